// The csh runners as the CGI programs use them: wait statuses, the two shared output
// files, the mask and limits a command runs with, a caller's other children, and the bound in
// time that ends a line that hangs with every process it started.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BoundedRun.h"
#include "BoundedWaits.h"
#include "CshRunner.h"
#include "SiteBoundGuard.h"
#include "TestSupport.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

using velk_test::file_exists;
using velk_test::read_file;
using velk_test::TempDir;
using velk_test::write_file;

namespace {

class CshRunnerTest : public ::testing::Test {
protected:
    void SetUp() override { velk_set_text(VELK_SYS_TMP_PATH, (scratch.path() + "/").c_str()); }
    void TearDown() override { velk_set_text(VELK_SYS_TMP_PATH, ""); }

    std::string out() const { return read_file(scratch.file("SYS-STDOUT")); }
    std::string err() const { return read_file(scratch.file("SYS-STDERR")); }
    std::string in_dir(const std::string& command) const
    {
        return "cd " + *csh_quote(work.path()) + " && " + command;
    }

    TempDir scratch;
    TempDir work;
};

TEST_F(CshRunnerTest, RefusesMissingCommandWithoutStartingAnything)
{
    EXPECT_EQ(wsystem(nullptr), -1);
    EXPECT_EQ(wsystem(""), -1);
    EXPECT_FALSE(file_exists(scratch.file("SYS-STDOUT")));
    EXPECT_FALSE(file_exists(scratch.file("SYS-STDERR")));
}

TEST_F(CshRunnerTest, UnwritableScratchFolderGivesMinusOne)
{
    velk_set_text(VELK_SYS_TMP_PATH, (scratch.path() + "/missing/").c_str());
    EXPECT_EQ(wsystem(in_dir("touch ran").c_str()), -1);
    EXPECT_FALSE(file_exists(work.file("ran")));
}

TEST_F(CshRunnerTest, ExitCodesReachTheCaller)
{
    struct Case {
        const char* command;
        int code;
    };
    const Case cases[] = {{"true", 0}, {"exit 3", 3}, {"sh -c 'exit 42'", 42},
                          {"/no/such/program", 1}};
    for (const Case& c : cases) {
        const int status = wsystem(c.command);
        ASSERT_TRUE(WIFEXITED(status)) << c.command;
        EXPECT_EQ(WEXITSTATUS(status), c.code) << c.command;
    }
}

TEST_F(CshRunnerTest, OutputAndErrorsGoToTheSharedFilesAndAreEmptiedNextTime)
{
    ASSERT_EQ(wsystem("echo to-out; sh -c 'echo to-err >&2'"), 0);
    EXPECT_EQ(out(), "to-out\n");
    EXPECT_EQ(err(), "to-err\n");
    ASSERT_EQ(wsystem("true"), 0);
    EXPECT_EQ(out(), "");
    EXPECT_EQ(err(), "");
}

TEST_F(CshRunnerTest, CommandsCreateFilesUnderMask027)
{
    const mode_t before = umask(0);
    umask(before);
    ASSERT_EQ(wsystem(in_dir("mkdir made-dir && touch made-file").c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(work.file("made-file").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(stat(work.file("made-dir").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    const mode_t after = umask(before);
    EXPECT_EQ(after, before) << "the caller's own mask must stay";
}

TEST_F(CshRunnerTest, CommandsRunWithLimitsRaisedToTheHardLimits)
{
    // Lower the caller's soft limits so that raising them shows.
    struct Limit {
        int resource;
        const char* flag;
    };
    const Limit limits[] = {{RLIMIT_NOFILE, "-n"}, {RLIMIT_STACK, "-s"}};
    struct rlimit saved[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(getrlimit(limits[i].resource, &saved[i]), 0);
        struct rlimit low = saved[i];
        low.rlim_cur = limits[i].resource == RLIMIT_NOFILE ? 64 : 1 << 20;
        if (low.rlim_max != RLIM_INFINITY && low.rlim_cur > low.rlim_max) low.rlim_cur = low.rlim_max;
        ASSERT_EQ(setrlimit(limits[i].resource, &low), 0);
    }
    std::string command;
    for (const Limit& l : limits)
        command += std::string("sh -c 'ulimit ") + l.flag + "; ulimit -H " + l.flag + "'; ";
    const int status = wsystem(command.c_str());
    for (int i = 0; i < 2; ++i) setrlimit(limits[i].resource, &saved[i]);

    ASSERT_EQ(status, 0) << err();
    const std::string text = out();
    std::size_t pos = 0;
    for (const Limit& l : limits) {
        const std::size_t a = text.find('\n', pos);
        const std::size_t b = text.find('\n', a + 1);
        ASSERT_NE(b, std::string::npos) << text;
        EXPECT_EQ(text.substr(pos, a - pos), text.substr(a + 1, b - a - 1)) << l.flag << "\n" << text;
        pos = b + 1;
    }
}

TEST_F(CshRunnerTest, WaitingLeavesTheCallersOtherChildrenAlone)
{
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) _exit(7);
    usleep(20000);  // the other child has ended before the runner waits
    EXPECT_EQ(wsystem("true"), 0);
    EXPECT_EQ(WEXITSTATUS(wsystem1("exit 5")), 5);
    EXPECT_EQ(wsystem2("true"), 0);
    int status = 0;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST_F(CshRunnerTest, QuietRunnerDiscardsOutputAndRestoresSignalHandling)
{
    struct sigaction before {};
    sigaction(SIGINT, nullptr, &before);
    sigset_t mask_before;
    sigprocmask(SIG_SETMASK, nullptr, &mask_before);

    const int status = wsystem2(in_dir("echo hidden | cat > piped; exit 4").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 4);
    EXPECT_EQ(read_file(work.file("piped")), "hidden\n");

    struct sigaction after {};
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    sigset_t mask_after;
    sigprocmask(SIG_SETMASK, nullptr, &mask_after);
    EXPECT_EQ(sigismember(&mask_after, SIGCHLD), sigismember(&mask_before, SIGCHLD));
}

// Every runner ends a line that hangs, and what it started, at its bound: the one given, or the
// site's; the caller learns that the line was ended and which way.
TEST_F(CshRunnerTest, ALineThatHangsIsEndedWithWhatItStartedAtTheBound)
{
    const bounded_test::SiteBound bound(1);
    struct Case {
        const char* runner;
        std::function<int(const std::string& line, bool& timedOut)> run;
        bool tellsTimedOut;
    };
    const Case cases[] = {
        {"wsystem_within, bound given",
         [](const std::string& line, bool& t) { return wsystem_within(line.c_str(), 1, &t); }, true},
        {"wsystem_within, the site's bound",
         [](const std::string& line, bool& t) { return wsystem_within(line.c_str(), 0, &t); }, true},
        {"wsystem", [](const std::string& line, bool&) { return wsystem(line.c_str()); }, false},
        {"wsystem1", [](const std::string& line, bool&) { return wsystem1(line.c_str()); }, false},
        {"wsystem2", [](const std::string& line, bool&) { return wsystem2(line.c_str()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runner);
        const std::string mark = bounded_test::new_mark();
        const std::string program = work.file("hangs");
        velk_test::write_file(program, std::string("#!/bin/bash\nexport ") + bounded_test::kMarkVariable + "=" + mark +
                                           "\nsleep 600 &\nexec sleep 600\n");
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        bool timedOut = false;
        const auto ran = bounded_test::within(
            std::chrono::seconds(15), "a line that hangs", [&] { return c.run(*csh_quote(program), timedOut); },
            [&] { bounded_test::end_processes_marked(mark); });
        EXPECT_TRUE(WIFSIGNALED(ran.result) && WTERMSIG(ran.result) == SIGKILL) << ran.result;
        if (c.tellsTimedOut) {
            EXPECT_TRUE(timedOut);
        }
        EXPECT_GE(ran.took, std::chrono::seconds(1));
        EXPECT_LT(ran.took, std::chrono::seconds(1 + 10));
        EXPECT_TRUE(bounded_test::none_left(mark)) << "a process the line started was left";
    }
}

// csh gives an `&` job a process group of its own: the job is ended all the same, when the line
// hangs past its bound and when the line ends before it, and the log counts it.
TEST_F(CshRunnerTest, AnAndJobIsEndedWithItsLine)
{
    const bounded_test::SiteBound bound(2);
    const struct Case {
        const char* tail;
        bool hangs;
        const char* logged;
    } cases[] = {
        {"sleep 30", true,
         " ran longer than 2 seconds; ended with every process it started; 2 processes besides it were still there: 2 "
         "ended here\n"},
        {"true", false, " ended and left 1 process behind: 1 ended here\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        const TempDir logDir;
        jeq_open_log("csh-test", logDir.file("log").c_str());
        const std::string mark = bounded_test::new_mark();
        const std::string line = std::string("env ") + bounded_test::kMarkVariable + "=" + mark + " sleep 300 & " + c.tail;
        bool timedOut = false;
        const auto ran = bounded_test::within(
            std::chrono::seconds(15), "a line with an & job", [&] { return wsystem_within(line.c_str(), 0, &timedOut); },
            [&] { bounded_test::end_processes_marked(mark); });
        jeq_close_log();
        EXPECT_EQ(timedOut, c.hangs);
        if (c.hangs) {
            EXPECT_TRUE(WIFSIGNALED(ran.result) && WTERMSIG(ran.result) == SIGKILL) << ran.result;
            EXPECT_GE(ran.took, std::chrono::seconds(2));
            EXPECT_LT(ran.took, std::chrono::seconds(6));
        } else {
            EXPECT_EQ(ran.result, 0);
            EXPECT_LT(ran.took, std::chrono::seconds(2)) << "the line waited for its job";
        }
        EXPECT_TRUE(bounded_test::none_left(mark)) << "the sleep of the & job runs on";
        const std::string logged = read_file(logDir.file("log"));
        EXPECT_NE(logged.find(line + c.logged), std::string::npos) << logged;
    }
}

} // namespace

namespace {

// A line that floods what the site keeps of its output, ending by itself or writing on, is
// ended at the site's output limit: each file it wrote keeps the first part, after what a log
// it adds to held before, and a log says why it ends there. The line that writes on has a
// ceiling of its own, four times the limit: a runner that let it through fails here at once,
// with that much written, instead of filling the disk until the test's time runs out.
TEST_F(CshRunnerTest, AFloodIsEndedAtTheOutputLimitAndLeavesOnlyItsFirstPart)
{
    const std::string past = "yes | head -c " + std::to_string(kProgramOutputLimit + 1000000);
    const std::string writesOn = "sh -c 'yes | head -c " + std::to_string(4 * kProgramOutputLimit) + " >&2'";
    const std::string earlier = "an earlier run\n";
    const std::string note = "The command wrote more than " + std::to_string(kProgramOutputLimit) +
                             " bytes and was stopped; only the first " + std::to_string(kKeptOfCutOutput) +
                             " bytes of it are kept.\n";
    const struct Case {
        const char* what;
        std::string line;
        const char* log; // "" for wsystem's own files
        LogWriting writing;
    } cases[] = {
        {"the output of a line", past, "", LogWriting::Emptied},
        {"the errors of a line writing on", writesOn, "", LogWriting::Emptied},
        {"a log emptied first", writesOn, "run.log", LogWriting::Emptied},
        {"a log added to", past, "run.log", LogWriting::Appended},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(work.file("run.log"), earlier);
        int status = -1;
        const auto ran = bounded_test::within(std::chrono::seconds(30), c.what, [&] {
            if (c.log[0] == '\0') return wsystem(c.line.c_str());
            const CshEnd end = wsystem_logged(c.line.c_str(), work.file(c.log), c.writing);
            EXPECT_TRUE(end.overLimit);
            EXPECT_FALSE(end.timedOut);
            return end.status;
        }, [] {});
        status = ran.result;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        if (c.log[0] == '\0') {
            EXPECT_EQ(static_cast<long long>(out().size() + err().size()), kKeptOfCutOutput);
            continue;
        }
        const std::string log = read_file(work.file(c.log));
        const std::string before = c.writing == LogWriting::Appended ? earlier : "";
        ASSERT_EQ(static_cast<long long>(log.size()), static_cast<long long>(before.size()) + kKeptOfCutOutput +
                                                          static_cast<long long>(note.size()));
        EXPECT_EQ(log.substr(0, before.size()), before);
        EXPECT_EQ(log.substr(before.size(), 4), "y\ny\n");
        EXPECT_EQ(log.substr(log.size() - note.size()), note);
    }
}

// A line's output and errors reach the log in the order written, as ">&" at its end puts them.
TEST_F(CshRunnerTest, ALoggedLineWritesItsOutputAndErrorsIntoItsLog)
{
    write_file(work.file("run.log"), "old\n");
    const CshEnd end =
        wsystem_logged("echo one; sh -c 'echo two >&2'; echo three; exit 4", work.file("run.log"), LogWriting::Emptied);
    EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 4) << end.status;
    EXPECT_FALSE(end.overLimit);
    EXPECT_EQ(read_file(work.file("run.log")), "one\ntwo\nthree\n");
    EXPECT_EQ(wsystem_logged("echo four", work.file("run.log"), LogWriting::Appended).status, 0);
    EXPECT_EQ(read_file(work.file("run.log")), "one\ntwo\nthree\nfour\n");
    EXPECT_EQ(wsystem_logged("true", work.file("missing/run.log"), LogWriting::Emptied).status, -1);
}

} // namespace
