// The runner of outside programs with programs that hang as real processes: each is ended at its
// bound with every process it started, whether it keeps its output open or closes it first, and
// whether the bound is given or is the site's; one that writes past its limit is ended with all
// it started; kept errors and failed starts reach the caller.
#include <chrono>
#include <filesystem>
#include <string>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "BoundedWaits.h"
#include "OutsideProgram.h"
#include "SiteBoundGuard.h"
#include "TestSupport.h"
#include "VelkGlobals.h"

namespace {

using bounded_test::SiteBound;

// A program that hangs as the runner meets it once its output has been read through: it closes
// the output this process reads (standard error kept, or a bounded standard output) and only
// then hangs, so that what ends its run is the deadline alone. The runner waits for its end
// within the deadline; stopping the deadline before that wait would leave it running for ever.
TEST(OutsideProgram, AProgramThatHangsIsEndedWithWhatItStartedAtItsBound)
{
    const SiteBound bound(1);
    const struct Case {
        const char* what;
        const char* prelude; // shell lines before the program hangs
        bool keepError;
        long long outLimit;
        int timeLimit; // -1: the run's default
    } cases[] = {
        {"keeps its output files open, bound given", "", false, -1, 1},
        {"closes the standard error this process keeps, the site's bound asked for with 0", "exec 2>/dev/null\n", true, -1,
         0},
        {"closes the bounded standard output, the site's bound by default", "exec >/dev/null\n", false, 1000, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        velk_test::TempDir dir;
        const std::string mark = bounded_test::new_mark();
        const std::string program = dir.file("hangs");
        velk_test::write_file(program, std::string("#!/bin/bash\nexport ") + bounded_test::kMarkVariable + "=" + mark +
                                           "\n" + c.prelude + "sleep 600 &\nexec sleep 600\n");
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        OutsideRun run{program, {}, "", dir.file("out"), dir.file("err"), c.outLimit};
        if (c.timeLimit >= 0) run.timeLimit = c.timeLimit;
        bool timedOut = false;
        run.timedOut = &timedOut;
        std::string kept;
        if (c.keepError) run.errorText = &kept;
        const auto ran = bounded_test::within(
            std::chrono::seconds(10), "the run of a program that hangs", [&] { return run_outside_program(run); },
            [&] { bounded_test::end_processes_marked(mark); });
        EXPECT_TRUE(timedOut);
        EXPECT_TRUE(WIFSIGNALED(ran.result) && WTERMSIG(ran.result) == SIGKILL) << ran.result;
        EXPECT_GE(ran.took, std::chrono::seconds(1));
        EXPECT_LT(ran.took, std::chrono::seconds(1 + 8));
        EXPECT_TRUE(bounded_test::none_left(mark)) << "a process the program started was left";
    }
}


// A program that writes past its output's limit is ended there with what it started, in its
// group or out of its session, and its file holds the limit's bytes; its standard error kept
// comes whole through this process, and a program that cannot start ends with 127. Its flood
// has a ceiling of its own, far past the limit and more than a pipe holds: a runner that let it
// through fails here with a few megabytes written.
TEST(OutsideProgram, AnOutputPastItsLimitEndsEveryProcessOfTheProgram)
{
    const SiteBound bound(20);
    velk_test::TempDir dir;
    const std::string mark = bounded_test::new_mark();
    const std::string program = dir.file("writes");
    velk_test::write_file(program, std::string("#!/bin/sh\nexport ") + bounded_test::kMarkVariable + "=" + mark +
                                       "\nsleep 300 &\nsetsid sleep 300 &\nhead -c 4194304 /dev/zero\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    OutsideRun run{program, {}, "", dir.file("out"), dir.file("err"), 5000};
    bool overLimit = false;
    const auto ran = bounded_test::within(
        std::chrono::seconds(10), "a program that writes past its limit",
        [&] { return run_outside_program(run, &overLimit); }, [&] { bounded_test::end_processes_marked(mark); });
    EXPECT_TRUE(overLimit);
    EXPECT_TRUE(WIFSIGNALED(ran.result) && WTERMSIG(ran.result) == SIGKILL) << ran.result;
    EXPECT_LT(ran.took, std::chrono::seconds(5));
    EXPECT_EQ(velk_test::read_file(dir.file("out")).size(), 5000u);
    EXPECT_TRUE(bounded_test::none_left(mark)) << "a process the program started was left";
}

TEST(OutsideProgram, KeptErrorsAndFailedStartsReachTheCaller)
{
    velk_test::TempDir dir;
    const std::string missing = dir.file("missing");
    const struct Case {
        const char* what;
        std::string program;
        int exitCode;
        std::string kept; // and in the error file
    } cases[] = {
        {"a program that says why it failed", "/bin/sh", 3, "no room\n"},
        {"a program that is not there", missing, 127, missing + ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string kept = "from before";
        OutsideRun run{c.program, {"-c", "echo 'no room' >&2; exit 3"}, "", dir.file("out"), dir.file("err")};
        run.errorText = &kept;
        EXPECT_EQ(exit_code_of(run_outside_program(run)), c.exitCode);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(velk_test::read_file(dir.file("err")), c.kept);
    }
}

// A standard output that is a log and finds no room (a full disk) is given up, with the errors
// that go with it or in a file of their own: the program runs to its end with its own status and
// what it made, and is never taken for one that went past its limit.
TEST(OutsideProgram, ALogThatFindsNoRoomLetsTheProgramFinish)
{
    const struct Case {
        const char* what;
        const char* errFile; // "": with the output
    } cases[] = {
        {"errors with the output", ""},
        {"errors in a file of their own", "err"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        velk_test::TempDir dir;
        const std::string program = dir.file("logs");
        // More than a pipe holds, so that the program still writes when its log is found full.
        velk_test::write_file(program, "#!/bin/sh\nhead -c 300000 /dev/zero\necho 'a warning' >&2\n"
                                       "echo made > product\nexit 3\n");
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        const std::string errPath = c.errFile[0] != '\0' ? dir.file(c.errFile) : "";
        OutsideRun run{program, {}, dir.path(), "/dev/full", errPath};
        run.outIsLog = true;
        bool timedOut = true;
        run.timedOut = &timedOut;
        bool overLimit = true;
        const auto ran = bounded_test::within(
            std::chrono::seconds(20), "a program whose log is full", [&] { return run_outside_program(run, &overLimit); },
            [] {});
        EXPECT_FALSE(overLimit) << "a log that found no room was taken for one past its limit";
        EXPECT_FALSE(timedOut);
        EXPECT_TRUE(WIFEXITED(ran.result) && WEXITSTATUS(ran.result) == 3) << ran.result;
        EXPECT_EQ(velk_test::file_exists(dir.file("product")) ? velk_test::read_file(dir.file("product")) : "",
                  "made\n");
        if (!errPath.empty()) {
            EXPECT_EQ(velk_test::read_file(errPath), "a warning\n");
        }
        EXPECT_LT(ran.took, std::chrono::seconds(5));
    }
}

} // namespace
