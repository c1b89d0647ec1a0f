// The programs of a process that is killed while they hang: they die with it, and what they left
// running, wherever it went, is ended by a later request, which the owner's record tells that
// the process is gone; a process whose runs are over leaves no record, and a live one's runs are
// left alone.
#include <chrono>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "BoundedRun.h"
#include "BoundedWaits.h"
#include "CapturedLog.h"
#include "LeftoverProcesses.h"
#include "RunOwners.h"
#include "TestSupport.h"
#include "VelkGlobals.h"

using velk_test::CapturedLog;
using velk_test::file_exists;
using velk_test::files_in;
using velk_test::read_file;
using velk_test::TempDir;
using namespace std::chrono_literals;

namespace {

// The site's scratch folder set for a test and put back whatever fails.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& path) : kept_(VELK_SYS_TMP_PATH)
    {
        velk_set_text(VELK_SYS_TMP_PATH, (path + "/").c_str());
    }
    ~ScratchFolder() { velk_set_text(VELK_SYS_TMP_PATH, kept_.c_str()); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

private:
    std::string kept_;
};

using bounded_test::pid_written;

// Whether the process has ended (a process that is not this one's child may stay a zombie until
// the system's first process reaps it).
bool gone_within(pid_t pid, std::chrono::milliseconds bound)
{
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    while (process_started_at(pid) != 0) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A converter that ignores SIGTERM and hangs, with one process left in its group and one in a
// session of its own, each ignoring SIGTERM too; each writes its pid into a file of `dir`.
ProgramStart hanging_converter(const std::string& mark, const std::string& dir)
{
    ProgramStart p;
    p.path = "/usr/bin/env";
    p.argv = {"env", std::string(bounded_test::kMarkVariable) + "=" + mark, "/bin/sh", "-c",
              "trap '' TERM; sh -c 'trap \"\" TERM; echo $$ > G; exec sleep 600' & "
              "setsid sh -c 'trap \"\" TERM; echo $$ > S; exec sleep 600' & "
              "until [ -s G ] && [ -s S ]; do sleep 0.05; done; echo $$ > P; exec sleep 600"};
    p.workDir = dir;
    return p;
}

TEST(RunOwners, WhatAKilledProcessRanIsEndedWithItAndByALaterRequest)
{
    TempDir scratch, work;
    const ScratchFolder folder(scratch.path());
    const std::string mark = bounded_test::new_mark();
    const pid_t request = fork();
    ASSERT_GE(request, 0);
    if (request == 0) {
        run_bounded(hanging_converter(mark, work.path()), "the converter", RunBound{600, Leftovers::Ended});
        _exit(0);
    }
    const pid_t program = pid_written(work.file("P"));
    const pid_t inGroup = pid_written(work.file("G"));
    const pid_t ownSession = pid_written(work.file("S"));
    ASSERT_GT(program, 0);
    ASSERT_GT(inGroup, 0);
    ASSERT_GT(ownSession, 0);
    const std::string records = scratch.file("program-runs");
    EXPECT_EQ(files_in(records).size(), 1u) << "the running request has no record";
    EXPECT_TRUE(stopped_run_owners().empty()) << "a live request's runs were taken for a stopped one's";

    kill(request, SIGKILL);
    waitpid(request, nullptr, 0);
    EXPECT_TRUE(gone_within(program, 2s)) << "the program outlived the request that started it";
    // What it left is not the killed request's child: only a later request can end it.
    const std::vector<std::string> stopped = stopped_run_owners();
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped.front().substr(0, stopped.front().find('-')), std::to_string(request));
    CapturedLog log;
    EXPECT_EQ(end_runs_of(stopped), 2);
    EXPECT_TRUE(gone_within(inGroup, 2s)) << "the process left in the program's group runs on";
    EXPECT_TRUE(gone_within(ownSession, 2s)) << "the process in a session of its own runs on";
    EXPECT_TRUE(files_in(records).empty());
    EXPECT_NE(log.text().find("the runs of process " + std::to_string(request) +
                              ", which was stopped, left 2 processes running; ended"),
              std::string::npos)
        << log.text();
    EXPECT_TRUE(bounded_test::none_left(mark));

    // A run that ends as it should leaves no record.
    ProgramStart quick;
    quick.path = "/bin/true";
    EXPECT_EQ(run_bounded(quick, "a quick run").status(), 0);
    EXPECT_TRUE(files_in(records).empty());
}

} // namespace
