// Processes an outside program leaves behind, wherever they went: in the program's process
// group, in a group of their own (as a csh "&" job gets) or in a session of their own. Each
// writes its pid into a file before its work, so that a test can tell whether it is still there
// once the run is over.
#pragma once

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include <cerrno>
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "BoundedWaits.h"
#include "SiteBoundGuard.h"
#include "TestSupport.h"
#include "VelkGlobals.h"

namespace leftover_test {

// The site's bound, set for a test's runs and put back whatever fails.
using bounded_test::SiteBound;

struct Escape {
    const char* what;
    const char* start; // the words of a bash line before the command put in the background
};

inline constexpr Escape kEscapes[] = {
    {"left in the program's process group", ""},
    {"in a process group of its own", "set -m; "},
    {"in a session of its own", "setsid "},
};

// Bash lines that start `work` in the background as the escape leaves it and wait until it has
// written its pid: bash -c runs it with $0 the pid file, which it writes first, and $1 `argument`.
inline std::string left_behind(const Escape& e, const std::string& work, const std::string& pidFile,
                               const std::string& argument = "")
{
    return std::string(e.start) + "bash -c 'echo $$ > \"$0\"; " + work + "' \"" + pidFile + "\" \"" + argument +
           "\" &\nuntil [ -s \"" + pidFile + "\" ]; do sleep 0.01; done\n";
}

// A mail program that hands the letter on its standard input to a delivery of its own and ends
// at once, before the delivery has read it, as a site's mail program may. The delivery, left as
// the escape leaves it, takes a moment and then writes the letter into `letterFile` once it has
// all of it; one that hangs never does.
inline std::string handing_on_mail(const Escape& e, bool hangs, const std::string& pidFile,
                                   const std::string& letterFile)
{
    const char* work = hangs ? "exec sleep 600" : "sleep 0.5; cat <&3 > \"$1.part\" && mv \"$1.part\" \"$1\"";
    // A job put in the background reads /dev/null unless told otherwise: the letter is on 3.
    return "#!/bin/bash\nexec 3<&0\n" + left_behind(e, work, pidFile, letterFile) + "exit 0\n";
}

// Whether the process that wrote pidFile is gone (ended and reaped), waiting a little for the
// kernel; false too when it never wrote its pid.
inline bool gone(const std::string& pidFile)
{
    pid_t pid = 0;
    std::ifstream(pidFile) >> pid;
    if (pid <= 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (kill(pid, 0) == 0 || errno != ESRCH) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Runs `send`, which mails a letter through the site's mail program (VELK_QARN_MAIL_PROG) and
// says whether it went, with a mail program that hands the letter on, for every escape of its
// delivery, and for each once with a delivery that hangs; the site's bound is two seconds. The
// delivery is waited for and writes `letter` whole, and the letter went; one that hangs is ended
// at the bound, and the letter did not go. No delivery is left.
template <class Send>
void expect_letters_handed_on_whole(const std::string& dir, const std::string& letter, Send send)
{
    const SiteBound bound(2);
    const std::string program = dir + "/handing-on-mail", pid = dir + "/delivery.pid", record = dir + "/delivered";
    for (const Escape& e : kEscapes) {
        for (const bool hangs : {false, true}) {
            SCOPED_TRACE(std::string(e.what) + (hangs ? ", the delivery hanging" : ""));
            std::remove(pid.c_str());
            std::remove(record.c_str());
            velk_test::write_file(program, handing_on_mail(e, hangs, pid, record));
            chmod(program.c_str(), 0700);
            velk_set_text(VELK_QARN_MAIL_PROG, program.c_str());
            const auto ran = bounded_test::within(
                std::chrono::seconds(20), "the mail", [&] { return static_cast<bool>(send()); }, [&] {
                    pid_t p = 0;
                    std::ifstream(pid) >> p;
                    if (p > 0) kill(p, SIGKILL);
                });
            EXPECT_TRUE(gone(pid)) << "the delivery was left";
            EXPECT_EQ(ran.result, !hangs) << "a letter cut at the bound counts as sent, or one delivered as failed";
            if (hangs) {
                EXPECT_GE(ran.took, std::chrono::seconds(2));
                EXPECT_FALSE(velk_test::file_exists(record));
            } else {
                EXPECT_LT(ran.took, std::chrono::seconds(2));
                EXPECT_EQ(velk_test::file_exists(record) ? velk_test::read_file(record) : "(nothing delivered)", letter);
            }
        }
    }
}

} // namespace leftover_test
