// Two writers of a deposit's outcome at once: the worker, which writes it at its end, and a
// page of the session, which writes it again from the journal when it finds it missing. Each
// is held at the moment its outcome is staged (a stop point) while the other writes: whatever
// the order, the outcome is one whole text, neither writer fails, and no work file is left.
#include <signal.h>

#include <future>
#include <string>

#include <gtest/gtest.h>

#include "../finishing/FinishingSite.h"
#include "FaultProcess.h"

namespace {

using velk_test::file_exists;
using velk_test::files_in;
using velk_test::read_file;

TEST(OutcomeWriters, TwoWritersAtOnceLeaveOneWholeOutcome)
{
    ASSERT_SITE_LAID_OUT();
    using namespace finishing_test;
    const std::map<std::string, std::string> held{{"VELK_PAUSE_AT", "outcome staged"}};
    const struct Case {
        const char* what;
        bool pageHeldToo; // the page stops at its staging as well and goes on last
    } cases[] = {
        {"the page writes while the worker is held", false},
        {"the worker writes while the page is held", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = prepared_session();
        const std::string dir = session_dir(id);
        const std::string body = "ufid=" + id + "&submit_button=DEPOSIT+ENTRY&deposit_anyway=yes";
        ASSERT_EQ(run_cgi("casvary", "POST", body, held).status, 0);
        const pid_t worker = fault_test::paused_process("casvary");
        ASSERT_GT(worker, 0);
        const std::string code = cell(id, "Entry", "Assigned_QARN_deposition_code");
        // The journal says the deposit is finished; its outcome is staged, not yet written.
        ASSERT_NE(read_file(dir + "finishing-steps.txt").find("\nfinished\n"), std::string::npos);
        EXPECT_FALSE(file_exists(dir + "finishing-status.txt"));

        // A page of the session (the restart of a deposited session) finds the outcome missing.
        auto page = std::async(std::launch::async, [&] {
            return run_cgi("sorbane", "GET", "ufid=" + id + "&context=deposit-en",
                           c.pageHeldToo ? held : std::map<std::string, std::string>{});
        });
        pid_t pageProcess = -1;
        if (c.pageHeldToo) {
            pageProcess = fault_test::paused_process("sorbane");
            ASSERT_GT(pageProcess, 0);
        } else {
            EXPECT_NE(page.get().out.find("already been sumbitted"), std::string::npos);
            EXPECT_EQ(read_file(dir + "finishing-status.txt"), "finished " + code + "\n");
        }
        kill(worker, SIGCONT);
        ASSERT_TRUE(fault_test::none_running("casvary"));
        EXPECT_EQ(read_file(dir + "finishing-status.txt"), "finished " + code + "\n");
        if (c.pageHeldToo) {
            kill(pageProcess, SIGCONT);
            EXPECT_NE(page.get().out.find("already been sumbitted"), std::string::npos);
        }
        EXPECT_EQ(read_file(dir + "finishing-status.txt"), "finished " + code + "\n");
        for (const std::string& f : files_in(dir)) EXPECT_EQ(f.find("finishing-status.txt."), std::string::npos) << f;
        const std::string log = Site().root + "/velk/scratch/qarn-velk-8080.log";
        EXPECT_EQ(read_file(log).find("cannot write " + dir + "finishing-status.txt"), std::string::npos);
    }
}

} // namespace
