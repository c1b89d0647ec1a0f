// The runner of outside programs with programs that hang as real processes: each is ended at its
// bound with every process it started, whether it keeps its output open or closes it first, and
// whether the bound is given or is the site's.
#include <chrono>
#include <filesystem>
#include <string>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "BoundedWaits.h"
#include "OutsideProgram.h"
#include "TestSupport.h"
#include "VelkGlobals.h"

namespace {

// The site's bound for the test's own runs, put back afterwards.
class SiteBound {
public:
    explicit SiteBound(int seconds) : kept_(VELK_CONVERTER_TIME_LIMIT) { VELK_CONVERTER_TIME_LIMIT = seconds; }
    ~SiteBound() { VELK_CONVERTER_TIME_LIMIT = kept_; }
    SiteBound(const SiteBound&) = delete;
    SiteBound& operator=(const SiteBound&) = delete;

private:
    int kept_;
};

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

} // namespace
