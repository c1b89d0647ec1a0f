// The staff programs' direct runner with real programs: a program that hangs is ended with what
// it started at the site's bound, whether it waits for its input or writes nothing.
#include <sys/wait.h>

#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "DirectProgram.h"
#include "HangingProgram.h"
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

} // namespace
