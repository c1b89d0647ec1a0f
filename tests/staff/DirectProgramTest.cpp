// The staff programs' direct runner with real programs: a program that hangs is ended with what
// it started at the site's bound, whether it waits for its input or writes nothing; what a
// program hands on to a process of its own is ended with it, or, asked for, given until the
// bound to finish; input and output pass through within the output's limit.
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "DirectProgram.h"
#include "HangingProgram.h"
#include "SiteBoundGuard.h"
#include "TestSupport.h"

namespace {

TEST(DirectProgram, AProgramThatHangsIsEndedAtTheBound)
{
    velk_test::TempDir dir;
    const std::string input(1 << 20, 'x'); // more than a pipe holds, never read
    const struct {
        const char* what;
        DirectProgramInput input;
    } cases[] = {
        {"without input", {}},
        {"with an input it never reads", {&input, nullptr}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string program = dir.file("hangs");
        const DirectProgramRun run =
            bounded_test::ended_at_the_bound(program, [&] { return run_direct_program({program}, c.input, 4096); });
        EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGKILL) << run.status;
        EXPECT_FALSE(direct_program_succeeded(run));
    }
}

// As a mail program that hands its letter to a delivery of its own and ends: the delivery
// writes its file a moment later, or hangs past the bound, when the letter is cut and the run
// failed.
TEST(DirectProgram, WhatAProgramHandsOnIsEndedOrGivenTimeAsAsked)
{
    const bounded_test::SiteBound bound(2);
    const struct {
        const char* what;
        Leftovers leftovers;
        const char* takes; // seconds before the delivery writes its file
        bool delivered;
        bool succeeded;
    } cases[] = {
        {"ended with the program", Leftovers::Ended, "0.5", false, true},
        {"given time", Leftovers::WaitedFor, "0.5", true, true},
        {"given time, past the bound", Leftovers::WaitedFor, "30", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        velk_test::TempDir dir;
        const std::string mark = bounded_test::new_mark();
        const std::string delivered = dir.file("delivered");
        const std::string line = std::string("export ") + bounded_test::kMarkVariable + "=" + mark + "; cat > " + delivered +
                                 ".part; (sleep " + c.takes + "; mv " + delivered + ".part " + delivered +
                                 ") & echo handed on";
        const std::string letter = "Dear depositor,\n";
        const DirectProgramRun run = run_direct_program({"sh", "-c", line}, {&letter, nullptr}, 100, c.leftovers);
        EXPECT_EQ(direct_program_succeeded(run), c.succeeded) << run.status;
        EXPECT_EQ(run.out, "handed on\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(800)); // a delivery left running would be done
        EXPECT_EQ(velk_test::file_exists(delivered), c.delivered);
        if (c.delivered) {
            EXPECT_EQ(velk_test::read_file(delivered), letter);
        }
        EXPECT_TRUE(bounded_test::none_left(mark));
    }
}

} // namespace
