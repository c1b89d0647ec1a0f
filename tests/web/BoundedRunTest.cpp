// The runner of outside programs with real shells: what a program leaves behind, in its group,
// in a session of its own or in a csh job's group, is ended when the program ends or at the
// bound and counted truly in the log; an output past its limit ends all of it; leftovers given
// time finish their work; inputs, outputs and failed starts reach the caller.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "BoundedRun.h"
#include "BoundedWaits.h"
#include "CapturedLog.h"
#include "DescriptorHolders.h"
#include "SiteBoundGuard.h"
#include "TestSupport.h"
#include "jeq_misclib.h"

extern char** environ;

using velk_test::CapturedLog;
using velk_test::file_exists;
using velk_test::read_file;
using velk_test::TempDir;
using namespace std::chrono_literals;

namespace {

using bounded_test::pid_written;

// Whether the process is gone (not even a zombie), given a moment for the kernel.
bool gone(pid_t pid)
{
    const auto giveUp = std::chrono::steady_clock::now() + 2s;
    while (kill(pid, 0) == 0 || errno != ESRCH) {
        if (std::chrono::steady_clock::now() > giveUp) {
            kill(pid, SIGKILL);
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A run of `shell -c line` with the test's mark in its environment, so that whatever is left of
// it can be found.
ProgramStart marked(const std::string& mark, const char* shell, const std::string& line)
{
    ProgramStart p;
    p.path = "/usr/bin/env";
    p.argv = {"env", std::string(bounded_test::kMarkVariable) + "=" + mark, shell, "-c", line};
    return p;
}

struct Timed {
    RunEnd end;
    std::chrono::milliseconds took;
};

Timed run_marked(const ProgramStart& program, const std::string& mark, const std::string& what, RunBound bound = {})
{
    const auto ran = bounded_test::within(
        20s, what, [&] { return run_bounded(program, what, bound); }, [&] { bounded_test::end_processes_marked(mark); });
    return {ran.result, ran.took};
}

// A process left behind, which writes its pid into F and sleeps, started three ways; the program
// waits until the pid is there, then ends or hangs.
TEST(BoundedRun, WhatAProgramLeavesIsEndedWhereverItWentAndCountedTruly)
{
    const bounded_test::SiteBound bound(2);
    const std::string leftover = "sh -c 'echo $$ > F; exec sleep 300'";
    const std::string waitForIt = "sh -c 'until [ -s F ]; do sleep 0.05; done'";
    const struct Shape {
        const char* what;
        const char* shell;
        std::string line;
    } shapes[] = {
        {"a child left in its group", "/bin/sh", leftover + " & " + waitForIt + "; "},
        {"a child that left the session", "/bin/sh", "setsid " + leftover + " & " + waitForIt + "; "},
        {"a csh job in a group of its own", "/bin/csh", leftover + " & " + waitForIt + "; "},
    };
    const struct Ending {
        const char* tail;
        bool hangs;
        const char* logged; // the log line's end
    } endings[] = {
        {"exit 0", false, " ended and left 1 process behind: 1 ended here"},
        {"sleep 30; exit 0", true,
         " ran longer than 2 seconds; ended with every process it started; 2 processes besides it were still there: 2 "
         "ended here"},
    };
    for (const Shape& shape : shapes) {
        for (const Ending& ending : endings) {
            SCOPED_TRACE(std::string(shape.what) + ", " + ending.tail);
            TempDir dir;
            CapturedLog log;
            const std::string mark = bounded_test::new_mark();
            ProgramStart program = marked(mark, shape.shell, shape.line + ending.tail);
            program.workDir = dir.path();
            const Timed ran = run_marked(program, mark, shape.what);
            const pid_t left = pid_written(dir.file("F"));
            ASSERT_GT(left, 0) << "the leftover never started";
            EXPECT_TRUE(gone(left)) << "the process left behind runs on";
            EXPECT_TRUE(bounded_test::none_left(mark)) << "a process of the run runs on";
            EXPECT_EQ(ran.end.passed, ending.hangs);
            if (ending.hangs) {
                EXPECT_TRUE(WIFSIGNALED(ran.end.status()) && WTERMSIG(ran.end.status()) == SIGKILL) << ran.end.status();
                EXPECT_GE(ran.took, 2s);
                EXPECT_LT(ran.took, 6s);
            } else {
                EXPECT_TRUE(WIFEXITED(ran.end.status()) && WEXITSTATUS(ran.end.status()) == 0) << ran.end.status();
                EXPECT_LT(ran.took, 1500ms) << "the run waited for its leftover";
            }
            EXPECT_EQ(ran.end.leftBehind, ending.hangs ? 2 : 1);
            EXPECT_EQ(ran.end.leftEnded, ran.end.leftBehind);
            EXPECT_EQ(ran.end.unended, 0);
            EXPECT_NE(log.text().find(std::string(shape.what) + ending.logged + "\n"), std::string::npos) << log.text();
        }
    }
}

// An output past its limit ends the run at once with its whole group and what left it; what the
// output file got is cut at the limit. The flood has a ceiling of its own, far past the limit
// and more than a pipe holds, so that it still writes when it is ended and a runner that let it
// through would fail here with a few megabytes written, not fill the disk.
TEST(BoundedRun, AnOutputPastItsLimitEndsTheGroupAndWhatLeftIt)
{
    const bounded_test::SiteBound bound(20);
    TempDir dir;
    CapturedLog log;
    const std::string mark = bounded_test::new_mark();
    ProgramStart program = marked(mark, "/bin/sh",
                                  "sleep 300 & echo $! > G; setsid sh -c 'echo $$ > F; exec sleep 300' & "
                                  "until [ -s F ]; do sleep 0.05; done; head -c 4194304 /dev/zero");
    program.workDir = dir.path();
    const UniqueFd into(open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    std::string kept;
    program.outCopy = OutputCopy{into.get(), false, &kept, 100, 1000};
    const Timed ran = run_marked(program, mark, "the writer");
    EXPECT_TRUE(ran.end.overLimit);
    EXPECT_FALSE(ran.end.passed);
    EXPECT_LT(ran.took, 3s);
    EXPECT_EQ(read_file(dir.file("out")).size(), 1000u);
    EXPECT_EQ(kept, std::string(100, '\0'));
    for (const char* file : {"G", "F"}) {
        const pid_t left = pid_written(dir.file(file));
        ASSERT_GT(left, 0) << file;
        EXPECT_TRUE(gone(left)) << "the process in " << file << " runs on";
    }
    EXPECT_TRUE(bounded_test::none_left(mark));
    EXPECT_EQ(ran.end.leftBehind, 3) << "the two sleeps and head";
    EXPECT_EQ(ran.end.leftEnded, 3);
    EXPECT_NE(log.text().find("the writer wrote more than 1000 bytes; ended with every process it started; 3 "
                              "processes besides it were still there: 3 ended here\n"),
              std::string::npos)
        << log.text();
}

// A program that hands its work to a process of its own and ends (a mail program and its
// delivery): given time, the process finishes within the bound; past the bound it is ended and
// the run failed; not given time, it is ended with the program.
TEST(BoundedRun, LeftoversGivenTimeFinishTheirWorkWithinTheBound)
{
    const struct Case {
        const char* what;
        Leftovers leftovers;
        const char* work; // seconds before the leftover writes its file
        bool written;
        bool untilTheBound;
        const char* logged;
    } cases[] = {
        {"the mailer", Leftovers::WaitedFor, "0.5", true, false,
         "the mailer ended and left 2 processes behind: 2 ended by themselves within 2 seconds, 0 ended at the bound\n"},
        {"the slow mailer", Leftovers::WaitedFor, "30", false, true,
         "the slow mailer ended and left 2 processes behind: 0 ended by themselves within 2 seconds, 2 ended at the "
         "bound; what it handed on did not finish, and the run failed\n"},
        {"the hasty mailer", Leftovers::Ended, "0.5", false, false,
         "the hasty mailer ended and left 2 processes behind: 2 ended here\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        CapturedLog log;
        const std::string mark = bounded_test::new_mark();
        // The program ends once its leftover has started its own sleep: two processes are left.
        ProgramStart program =
            marked(mark, "/bin/sh",
                   std::string("sh -c 'sleep ") + c.work +
                       " & echo $! > P; wait; printf complete > F.part; mv F.part F' & "
                       "until [ -s P ]; do sleep 0.05; done; exit 0");
        program.workDir = dir.path();
        const Timed ran = run_marked(program, mark, c.what, RunBound{2, c.leftovers});
        std::this_thread::sleep_for(700ms); // time enough for a leftover that ran on to write
        EXPECT_EQ(file_exists(dir.file("F")), c.written);
        if (c.written) {
            EXPECT_EQ(read_file(dir.file("F")), "complete");
        }
        const int own = ran.end.programs.front().status;
        EXPECT_TRUE(WIFEXITED(own) && WEXITSTATUS(own) == 0) << own;
        EXPECT_FALSE(ran.end.passed) << "the program itself ended in time";
        // Work handed on and cut at the bound is a failed run, whatever the program said.
        EXPECT_EQ(ran.end.handedOnCut, c.untilTheBound);
        if (c.untilTheBound) {
            EXPECT_TRUE(WIFSIGNALED(ran.end.status()) && WTERMSIG(ran.end.status()) == SIGKILL) << ran.end.status();
        } else {
            EXPECT_EQ(ran.end.status(), own);
        }
        if (c.untilTheBound) {
            EXPECT_GE(ran.took, 2s);
        }
        EXPECT_LT(ran.took, c.untilTheBound ? 6s : 1500ms);
        EXPECT_TRUE(bounded_test::none_left(mark));
        EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
    }
}

// A mail program may end as soon as it has handed its standard input to a delivery of its own:
// given time, that delivery is fed the whole text, not only what the pipe held when the program
// ended.
TEST(BoundedRun, ATextFedInReachesTheLeftoverThatReadsIt)
{
    const std::string letter(200000, 'L');
    TempDir dir;
    const std::string mark = bounded_test::new_mark();
    ProgramStart program = marked(mark, "/bin/sh", "exec 3<&0; (sleep 0.3; cat <&3 > F.part; mv F.part F) & exit 0");
    program.workDir = dir.path();
    program.inText = &letter;
    const Timed ran = run_marked(program, mark, "the mailer", RunBound{5, Leftovers::WaitedFor});
    ASSERT_TRUE(file_exists(dir.file("F")));
    EXPECT_EQ(read_file(dir.file("F")).size(), letter.size());
    EXPECT_LT(ran.took, 4s);
    EXPECT_TRUE(bounded_test::none_left(mark));
}

// A text fed in comes out whole through a copy kept in memory, however long; a program that
// cannot be started, or not in its folder, says why on its standard error and ends with the
// status asked for.
TEST(BoundedRun, InputsOutputsAndFailedStartsReachTheCaller)
{
    const std::string text(1 << 20, 'x');
    const struct Case {
        const char* what;
        std::string path;
        std::string workDir;
        int exitCode;
        StartStep failedAt;
        int failure;
        const char* said; // on standard error
    } cases[] = {
        {"cat of a long text", "/bin/cat", "", 0, StartStep::Started, 0, ""},
        {"a program that is not there", "/no/such/program", "", 126, StartStep::Exec, ENOENT,
         "/no/such/program: No such file or directory\n"},
        {"a folder that is not there", "/bin/cat", "/no/such/folder", 126, StartStep::Folder, ENOENT,
         "/no/such/folder: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramStart program;
        program.path = c.path;
        program.workDir = c.workDir;
        program.inText = &text;
        program.failedStatus = 126;
        std::string out, err;
        program.outCopy = OutputCopy{-1, false, &out, text.size() + 1, -1};
        program.errCopy = OutputCopy{-1, false, &err, 4096, -1};
        const RunEnd end = run_bounded(program, c.what);
        ASSERT_TRUE(end.started());
        EXPECT_TRUE(WIFEXITED(end.status()) && WEXITSTATUS(end.status()) == c.exitCode) << end.status();
        EXPECT_EQ(end.programs.front().failedAt, c.failedAt);
        EXPECT_EQ(end.programs.front().failure, c.failure);
        EXPECT_EQ(err, c.said);
        EXPECT_EQ(out.size(), c.failedAt == StartStep::Started ? text.size() : 0u);
        EXPECT_EQ(out == text, c.failedAt == StartStep::Started);
    }
}

// Two programs of one run joined by a pipe through this process: the second reads what the
// first wrote and sees its end once the first is over, as a decompressor feeds an expander.
TEST(BoundedRun, ACopyIntoTheNextProgramIsClosedWhenTheOutputIsOver)
{
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    BoundedRun run("the pair");
    ProgramStart first;
    first.path = "/bin/sh";
    first.argv = {"sh", "-c", "printf 'one\\ntwo\\n'"};
    first.outCopy = OutputCopy{ends[1], true, nullptr, 0, 1000};
    ASSERT_TRUE(run.Start(first));
    ProgramStart second;
    second.path = "wc";
    second.argv = {"wc", "-l"};
    second.searchPath = true;
    second.in = ends[0];
    std::string counted;
    second.outCopy = OutputCopy{-1, false, &counted, 100, -1};
    ASSERT_TRUE(run.Start(second));
    close(ends[0]);
    const auto ran =
        bounded_test::within(10s, "the pair", [&] { return run.Finish(); }, [&] { kill(0, 0); });
    ASSERT_EQ(ran.result.programs.size(), 2u);
    EXPECT_EQ(counted, "2\n");
    for (const ProgramEnd& p : ran.result.programs) EXPECT_EQ(p.status, 0);
    EXPECT_FALSE(ran.result.overLimit);
}

// Runs of two threads overlap: a run that starts while another waits for its program's delivery
// leaves that delivery alone, for it is older than the run; once both are over this process no
// longer collects orphans.
TEST(BoundedRun, ARunLeavesWhatAnEarlierRunWaitsForAlone)
{
    TempDir dir;
    const std::string mark = bounded_test::new_mark();
    ProgramStart mailer = marked(mark, "/bin/sh",
                                 "sh -c 'echo $$ > P; sleep 1; printf complete > F.part; mv F.part F' & "
                                 "until [ -s P ]; do sleep 0.05; done; exit 0");
    mailer.workDir = dir.path();
    std::thread waiting([&] { run_bounded(mailer, "the mailer", RunBound{10, Leftovers::WaitedFor}); });
    ASSERT_GT(pid_written(dir.file("P")), 0);
    std::this_thread::sleep_for(200ms); // the mailer itself has ended: its delivery is waited for
    ProgramStart quick;
    quick.path = "/bin/sh";
    quick.argv = {"sh", "-c", "sleep 300 & exit 0"};
    const RunEnd other = run_bounded(quick, "the other run");
    waiting.join();
    EXPECT_EQ(other.leftBehind, 1) << "the other run counted what was not its own";
    EXPECT_EQ(file_exists(dir.file("F")) ? read_file(dir.file("F")) : "", "complete");
    EXPECT_TRUE(bounded_test::none_left(mark));
    int collects = -1;
    ASSERT_EQ(prctl(PR_GET_CHILD_SUBREAPER, &collects), 0);
    EXPECT_EQ(collects, 0);
}

} // namespace

namespace {

// A descriptor of the test's own standard numbers pointed at a file for a while, put back when
// the guard goes.
class StandardInto {
public:
    StandardInto(int number, const std::string& path) : number_(number), kept_(dup(number))
    {
        const UniqueFd file(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        dup2(file.get(), number_);
    }
    ~StandardInto()
    {
        dup2(kept_.get(), number_);
    }
    StandardInto(const StandardInto&) = delete;
    StandardInto& operator=(const StandardInto&) = delete;

private:
    int number_;
    UniqueFd kept_;
};

// An output copied on with a limit into a destination that takes no more (a full disk, a reader
// that is gone) is cut: the run is ended and says so, never taken for a whole output. Without a
// limit the destination is given up and the program runs to its end.
TEST(BoundedRun, AnOutputItsDestinationDoesNotTakeIsReportedAsCut)
{
    const struct Case {
        const char* what;
        bool fullDisk; // else a pipe whose reader is gone
        long long limit;
        bool cut;
    } cases[] = {
        {"a full disk", true, 1 << 20, true},
        {"a reader gone", false, 1 << 20, true},
        {"a full disk, no limit", true, -1, false},
        {"a reader gone, no limit", false, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CapturedLog log;
        UniqueFd into, reader;
        if (c.fullDisk) {
            into.reset(open("/dev/full", O_WRONLY | O_CLOEXEC));
        } else {
            int ends[2];
            ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
            reader.reset(ends[0]);
            into.reset(ends[1]);
            reader.reset(); // the reader is gone before anything is written
        }
        ASSERT_GE(into.get(), 0);
        ProgramStart program;
        program.path = "/bin/sh";
        program.argv = {"sh", "-c", "head -c 300000 /dev/zero; exit 0"};
        program.outCopy = OutputCopy{into.get(), false, nullptr, 0, c.limit};
        const auto ran = bounded_test::within(20s, c.what, [&] { return run_bounded(program, "the writer"); },
                                              [] {});
        EXPECT_EQ(ran.result.notTaken, c.cut);
        EXPECT_FALSE(ran.result.overLimit);
        EXPECT_FALSE(ran.result.passed);
        if (c.cut) {
            EXPECT_FALSE(WIFEXITED(ran.result.status()) && WEXITSTATUS(ran.result.status()) == 0)
                << "a cut output ended as a success";
            EXPECT_NE(log.text().find("the writer wrote more than its output could take; ended"), std::string::npos)
                << log.text();
        } else {
            EXPECT_TRUE(WIFEXITED(ran.result.status()) && WEXITSTATUS(ran.result.status()) == 0)
                << ran.result.status();
        }
    }
}

// Standard output and error reach the descriptors given, whatever numbers those have in the
// caller (the caller's own error as the program's output and its output as the program's
// errors), and together in the order written where errors go with the output.
TEST(BoundedRun, TheStandardStreamsReachTheDescriptorsGiven)
{
    TempDir dir;
    const std::string line = "echo out; echo err >&2; echo out again";
    {
        const StandardInto one(1, dir.file("one")), two(2, dir.file("two"));
        ProgramStart program;
        program.path = "/bin/sh";
        program.argv = {"sh", "-c", line};
        program.out = 2;
        program.err = 1;
        run_bounded(program, "the swapped streams");
    }
    EXPECT_EQ(read_file(dir.file("two")), "out\nout again\n");
    EXPECT_EQ(read_file(dir.file("one")), "err\n");

    ProgramStart together;
    together.path = "/bin/sh";
    together.argv = {"sh", "-c", line};
    std::string kept;
    together.outCopy = OutputCopy{-1, false, &kept, 100, -1};
    together.errWithOut = true;
    const RunEnd end = run_bounded(together, "the joined streams");
    EXPECT_EQ(end.status(), 0);
    EXPECT_EQ(kept, "out\nerr\nout again\n");
}

// A pipe or socket of the caller's (the CGI's own answer, which the server may read without
// blocking) is written without blocking while the run lasts and has its flags back after it.
TEST(BoundedRun, TheCallersDescriptorKeepsItsFlags)
{
    for (const bool nonBlocking : {false, true}) {
        SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC | (nonBlocking ? O_NONBLOCK : 0)), 0);
        const UniqueFd reader(ends[0]), writer(ends[1]);
        const int before = fcntl(writer.get(), F_GETFL);
        ProgramStart program;
        program.path = "/bin/sh";
        program.argv = {"sh", "-c", "echo answer"};
        program.outCopy = OutputCopy{writer.get(), false, nullptr, 0, 1000};
        const RunEnd end = run_bounded(program, "the answer");
        EXPECT_EQ(end.status(), 0);
        EXPECT_EQ(fcntl(writer.get(), F_GETFL), before);
        char got[16] = {};
        EXPECT_EQ(read(reader.get(), got, sizeof got), 7);
        EXPECT_STREQ(got, "answer\n");
    }
}

// A child the process started on its own just before a run (in the same tick of the clock that
// dates processes) is none of the run's leftovers: it runs on, while what the run's program
// left is ended.
TEST(BoundedRun, AChildTheProcessHadBeforeTheRunIsNoLeftoverOfIt)
{
    // Started as a tick of that clock begins, and quickly, so that the run begins in that tick.
    const auto tick = [] {
        timespec now{};
        clock_gettime(CLOCK_BOOTTIME, &now);
        return now.tv_nsec / (1000000000L / sysconf(_SC_CLK_TCK));
    };
    for (const auto was = tick(); tick() == was;) {
    }
    pid_t own = -1;
    char* const words[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
    ASSERT_EQ(posix_spawn(&own, "/bin/sleep", nullptr, nullptr, words, environ), 0);
    ProgramStart program;
    program.path = "/bin/sh";
    program.argv = {"sh", "-c", "sleep 300 & exit 0"};
    const RunEnd end = run_bounded(program, "the run");
    EXPECT_EQ(end.leftBehind, 1);
    EXPECT_EQ(end.leftEnded, 1);
    siginfo_t info{};
    EXPECT_EQ(waitid(P_PID, static_cast<id_t>(own), &info, WEXITED | WNOHANG | WNOWAIT), 0);
    EXPECT_EQ(info.si_pid, 0) << "the process's own child was ended";
    kill(own, SIGKILL);
    waitpid(own, nullptr, 0);
}

// While what a program handed on is given time, the program stays unreaped: its number, which
// is its group's, cannot pass to another process that the end of the group would then hit.
TEST(BoundedRun, AProgramStaysUnreapedWhileItsGroupIsGivenTime)
{
    TempDir dir;
    const std::string mark = bounded_test::new_mark();
    ProgramStart program =
        marked(mark, "/bin/sh",
               "leader=$$; (sleep 0.3; if [ -e /proc/$leader ]; then echo kept; else echo reaped; fi > F.part; "
               "mv F.part F) & exit 0");
    program.workDir = dir.path();
    const Timed ran = run_marked(program, mark, "the mailer", RunBound{10, Leftovers::WaitedFor});
    ASSERT_TRUE(file_exists(dir.file("F")));
    EXPECT_EQ(read_file(dir.file("F")), "kept\n");
    EXPECT_EQ(ran.end.status(), 0);
    EXPECT_FALSE(ran.end.handedOnCut);
    EXPECT_TRUE(bounded_test::none_left(mark));
}

// A log copied on within a limit, which finds no room (a full disk), is given up and the program
// goes on: it finishes its work and ends by itself with its own status, neither stopped nor
// counted as past its limit. What it writes is still read and counted, so that a flood past the
// limit ends the run all the same (a flood of four times the limit, its own ceiling).
TEST(BoundedRun, ALogThatFindsNoRoomIsGivenUpAndTheProgramFinishes)
{
    constexpr long long kLimit = 1 << 20;
    const struct Case {
        const char* what;
        std::string writes;
        bool pastTheLimit;
    } cases[] = {
        {"a log within its limit", "head -c 300000 /dev/zero", false},
        {"a log past its limit", "head -c " + std::to_string(4 * kLimit) + " /dev/zero", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        CapturedLog log;
        const UniqueFd full(open("/dev/full", O_WRONLY | O_CLOEXEC));
        ASSERT_GE(full.get(), 0);
        ProgramStart program;
        program.path = "/bin/sh";
        // More than a pipe holds, so that the program still writes when its log is found full.
        program.argv = {"sh", "-c", c.writes + "; echo finished > M; exit 3"};
        program.workDir = dir.path();
        std::string kept;
        program.outCopy = OutputCopy{full.get(), false, &kept, 100, kLimit, kKeptOfCutOutput, false};
        const auto ran = bounded_test::within(20s, c.what, [&] { return run_bounded(program, "the logger"); }, [] {});
        const RunEnd& end = ran.result;
        EXPECT_FALSE(end.notTaken) << "a log that found no room ended the run";
        EXPECT_FALSE(end.passed);
        EXPECT_EQ(end.overLimit, c.pastTheLimit);
        EXPECT_EQ(kept, std::string(100, '\0'));
        const std::string said = log.text();
        if (c.pastTheLimit) {
            EXPECT_TRUE(WIFSIGNALED(end.status()) && WTERMSIG(end.status()) == SIGKILL) << end.status();
            EXPECT_FALSE(file_exists(dir.file("M"))) << "the flood ran to its end";
            EXPECT_EQ(end.cutStream, 1);
            EXPECT_EQ(end.cutAt, kLimit);
            EXPECT_NE(said.find("the logger wrote more than 1048576 bytes; ended with every process it started"),
                      std::string::npos)
                << said;
        } else {
            EXPECT_TRUE(WIFEXITED(end.status()) && WEXITSTATUS(end.status()) == 3) << end.status();
            EXPECT_EQ(file_exists(dir.file("M")) ? read_file(dir.file("M")) : "", "finished\n");
            EXPECT_EQ(said.find("the logger wrote more than"), std::string::npos) << said;
            EXPECT_EQ(stopped_note("the logger", end), "");
        }
        EXPECT_LT(ran.took, 5s);
    }
}

// Where SIGCHLD would let the system reap children unseen (ignored, or SA_NOCLDWAIT), a run
// still reads its program's own end, not -1, and the caller has its disposition back after it.
TEST(BoundedRun, AProgramsEndIsReadWhereSigchldIsIgnored)
{
    const struct Case {
        const char* what;
        void (*handler)(int);
        int flags;
    } cases[] = {
        {"SIGCHLD ignored", SIG_IGN, 0},
        {"the ends of children not waited for", SIG_DFL, SA_NOCLDWAIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        struct sigaction asked {}, callers {}, after {};
        asked.sa_handler = c.handler;
        asked.sa_flags = c.flags;
        sigemptyset(&asked.sa_mask);
        sigaction(SIGCHLD, &asked, &callers);
        ProgramStart program;
        program.path = "/bin/sh";
        program.argv = {"sh", "-c", "sleep 300 & exit 3"};
        const RunEnd end = run_bounded(program, "the program");
        sigaction(SIGCHLD, &callers, &after);
        EXPECT_TRUE(WIFEXITED(end.status()) && WEXITSTATUS(end.status()) == 3) << end.status();
        EXPECT_EQ(end.leftBehind, 1);
        EXPECT_EQ(end.leftEnded, 1);
        EXPECT_EQ(after.sa_handler, c.handler) << "the caller's SIGCHLD was not given back";
        EXPECT_EQ(after.sa_flags & SA_NOCLDWAIT, c.flags);
    }
}

} // namespace
