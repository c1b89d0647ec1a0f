// The direct program runner as the upload and finishing programs use it: argument
// vectors, log names and places, emptied logs, failed starts that end only the child,
// and a wait that leaves the caller's other children alone.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BoundedRun.h"
#include "BoundedWaits.h"
#include "CapturedLog.h"
#include "FileUtilities.h"
#include "ProgramRunner.h"
#include "SiteBoundGuard.h"
#include "TestSupport.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

using velk_test::CapturedLog;
using velk_test::file_exists;
using velk_test::read_file;
using velk_test::TempDir;
using velk_test::write_file;

namespace {

// Changes the working folder for one test and back.
class InFolder {
public:
    explicit InFolder(const std::string& dir)
    {
        getcwd(old_, sizeof old_);
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~InFolder() { EXPECT_EQ(chdir(old_), 0); }

private:
    char old_[4096];
};

// A program that prints its own argument vector: a copy of cat reading its command line.
std::string argv_printer(const TempDir& dir, const std::string& name)
{
    const std::string path = dir.file(name);
    copyfile("/bin/cat", path);
    chmod(path.c_str(), 0755);
    return path;
}

std::string nul_joined(std::initializer_list<const char*> words)
{
    std::string s;
    for (const char* w : words) s += std::string(w) + '\0';
    return s;
}

TEST(RunCmd, CommandLineIsSplitIntoAnArgumentVector)
{
    TempDir bin, work;
    const std::string tool = argv_printer(bin, "tool");
    InFolder in(work.path());
    const std::string log = runcmd(tool + "  /proc/self/cmdline \t /proc/self/cmdline");
    EXPECT_EQ(log, work.path() + "/tool.out");
    const std::string vec = nul_joined({"tool", "/proc/self/cmdline", "/proc/self/cmdline"});
    EXPECT_EQ(read_file(log), vec + vec);
    struct stat st;
    ASSERT_EQ(stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RunCmd, LogNamesAndWorkingFolder)
{
    TempDir bin, work, other;
    write_file(bin.file("conv.sh"), "#!/bin/sh\npwd\necho \"$@\"\n");
    chmod(bin.file("conv.sh").c_str(), 0755);
    const std::string conv = bin.file("conv.sh");
    const std::string elsewhere = other.file("run.log");
    struct Case {
        const char* log;
        std::string expected;
    };
    const Case cases[] = {
        {nullptr, work.path() + "/conv.out"},
        {"named.log", work.path() + "/named.log"},
        {elsewhere.c_str(), elsewhere},
    };
    for (const Case& c : cases) {
        const std::string log = runcmd(conv.c_str(), {"-f", "x y"}, work.path().c_str(), c.log);
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(read_file(log), work.path() + "\n-f x y\n");
    }
}

TEST(RunCmd, LogOfAnEarlierLongerRunIsEmptied)
{
    TempDir work;
    write_file(work.file("echo.out"), "ERROR: an old failure with a long message\n");
    const std::string log = runcmd("/bin/echo", {"ok"}, work.path().c_str(), nullptr);
    EXPECT_EQ(read_file(log), "ok\n");
}

// A running record keeps what it held and gets each run's output at its end; a missing one
// is made private to the site's user, as every runner log is.
TEST(RunCmd, AppendingRunsKeepTheLogsEarlierText)
{
    TempDir work;
    write_file(work.file("kept.log"), "Output of command: echo\n\n");
    int status = -1;
    runcmd_appending("/bin/echo", {"one"}, work.path().c_str(), "kept.log", &status);
    runcmd_appending("/bin/sh", {"-c", "echo two; exit 3"}, work.path().c_str(), "kept.log", &status);
    EXPECT_EQ(read_file(work.file("kept.log")), "Output of command: echo\n\none\ntwo\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
    const std::string fresh = runcmd_appending("/bin/echo", {"new"}, work.path().c_str(), "fresh.log");
    EXPECT_EQ(read_file(fresh), "new\n");
    struct stat st;
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RunCmd, FailedStartEndsOnlyTheChild)
{
    TempDir bin, work;
    write_file(bin.file("not-executable"), "#!/bin/sh\necho ran\n");
    const std::string prog = bin.file("not-executable");
    const std::string marker = work.file("after-run");
    struct Case {
        std::string prog;
        std::string wd;
        std::string log_text;  // what the log must hold
    };
    const Case cases[] = {
        {prog, work.path(), "Permission denied"},
        {"/no/such/program", work.path(), "No such file or directory"},
    };
    for (const Case& c : cases) {
        const std::string log = runcmd(c.prog.c_str(), {}, c.wd.c_str(), "run.log");
        EXPECT_EQ(log, work.file("run.log"));
        EXPECT_NE(read_file(log).find(c.log_text), std::string::npos) << read_file(log);
    }
    // A child that could not change folder must not come back as a second caller.
    runcmd("/bin/echo", {"x"}, work.file("missing-dir").c_str(), marker.c_str());
    std::FILE* f = std::fopen((marker + ".count").c_str(), "a");
    std::fputs("once\n", f);
    std::fclose(f);
    EXPECT_EQ(read_file(marker + ".count"), "once\n");
}

TEST(RunCmd, WaitingLeavesOtherChildrenAndSurvivesIgnoredSigchld)
{
    TempDir work;
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) _exit(7);
    usleep(20000);
    runcmd("/bin/true", {}, work.path().c_str(), nullptr);
    int status = 0;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    EXPECT_EQ(WEXITSTATUS(status), 7);

    // With SIGCHLD ignored the child is reaped by the system; the runner must not spin.
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGCHLD, &ignore, &old);
    const std::string log = runcmd("/bin/echo", {"done"}, work.path().c_str(), nullptr);
    sigaction(SIGCHLD, &old, nullptr);
    EXPECT_EQ(read_file(log), "done\n");

    // Nor may the caller lose the program's own end there: an exit 3 reads as one, not as -1,
    // whichever way the system would reap it, and the caller has its disposition back.
    const struct {
        const char* how;
        void (*handler)(int);
        int flags;
    } unseen[] = {
        {"SIGCHLD ignored", SIG_IGN, 0},
        {"the ends of children not waited for", SIG_DFL, SA_NOCLDWAIT},
    };
    for (const auto& c : unseen) {
        SCOPED_TRACE(c.how);
        struct sigaction asked {}, callers {}, after {};
        asked.sa_handler = c.handler;
        asked.sa_flags = c.flags;
        sigemptyset(&asked.sa_mask);
        sigaction(SIGCHLD, &asked, &callers);
        int status = -1;
        const std::string ended = runcmd("/bin/sh", {"-c", "echo done; exit 3"}, work.path().c_str(), nullptr, &status);
        sigaction(SIGCHLD, &callers, &after);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
        EXPECT_EQ(read_file(ended), "done\n");
        EXPECT_EQ(after.sa_handler, c.handler) << "the caller's SIGCHLD was not given back";
        EXPECT_EQ(after.sa_flags & SA_NOCLDWAIT, c.flags);
    }
}

// A program that hangs, with a process of its own beside it, is ended with that process at the
// site's bound, by each way of running a program; its log ends with the words that say so.
TEST(RunCmd, AProgramThatHangsIsEndedWithWhatItStartedAtTheBound)
{
    const bounded_test::SiteBound bound(1);
    TempDir dir;
    const std::string program = dir.file("hangs");
    const struct {
        const char* way;
        std::function<std::string(int&)> run;
    } cases[] = {
        {"runcmd", [&](int& st) { return runcmd(program.c_str(), {}, dir.path().c_str(), "hangs.log", &st); }},
        {"runcmd_with_input",
         [&](int& st) { return runcmd_with_input(program.c_str(), {}, dir.path().c_str(), "hangs.log", "x\n", &st); }},
        {"runcmd_appending",
         [&](int& st) { return runcmd_appending(program.c_str(), {}, dir.path().c_str(), "hangs.log", &st); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        const std::string mark = bounded_test::new_mark();
        write_file(program, std::string("#!/bin/bash\nexport ") + bounded_test::kMarkVariable + "=" + mark +
                                "\necho started\nsleep 600 &\nexec sleep 600\n");
        chmod(program.c_str(), 0755);
        int status = 0;
        const auto ran = bounded_test::within(
            std::chrono::seconds(15), "a program that hangs", [&] { return c.run(status); },
            [&] { bounded_test::end_processes_marked(mark); });
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        EXPECT_GE(ran.took, std::chrono::seconds(1));
        EXPECT_EQ(ran.result, dir.file("hangs.log"));
        const std::string log = read_file(dir.file("hangs.log"));
        EXPECT_NE(log.find("started\nhangs did not finish within 1 seconds and was stopped.\n"), std::string::npos)
            << log;
        EXPECT_TRUE(bounded_test::none_left(mark)) << "a process the program started was left";
    }
}

// A program that starts a process and ends at once leaves nothing running: the run returns
// without waiting for it, it is ended, and the log says so.
TEST(RunCmd, WhatAProgramLeavesRunningIsEndedWhenItEnds)
{
    const bounded_test::SiteBound bound(20);
    TempDir dir;
    const std::string log = dir.file("log");
    jeq_open_log("runcmd-test", log.c_str());
    const std::string mark = bounded_test::new_mark();
    const std::string program = dir.file("leaves");
    write_file(program, std::string("#!/bin/sh\nexport ") + bounded_test::kMarkVariable + "=" + mark +
                            "\nsleep 300 &\necho $! > " + dir.file("left") + "\nexit 0\n");
    chmod(program.c_str(), 0755);
    int status = -1;
    const auto ran = bounded_test::within(
        std::chrono::seconds(15), "a program that leaves a process",
        [&] { return runcmd(program.c_str(), {}, dir.path().c_str(), "leaves.log", &status); },
        [&] { bounded_test::end_processes_marked(mark); });
    jeq_close_log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_LT(ran.took, std::chrono::seconds(2)) << "the run waited for what the program left";
    EXPECT_TRUE(bounded_test::none_left(mark)) << "the sleep the program left runs on";
    const std::string left = read_file(dir.file("left"));
    ASSERT_FALSE(left.empty());
    EXPECT_NE(kill(static_cast<pid_t>(std::stol(left)), 0), 0);
    EXPECT_NE(read_file(log).find(program + " ended and left 1 process behind: 1 ended here\n"), std::string::npos)
        << read_file(log);
}

// A program that floods its log, ending by itself past the site's output limit or writing on,
// is ended at the limit: the log keeps what it held before (a log added to), the first part of
// the flood in the order written, and a last line that says why. The flood that writes on has a
// ceiling of its own, four times the limit: a runner that let it through fails here at once,
// with that much written, instead of filling the disk until the test's time runs out.
TEST(RunCmd, AProgramThatFloodsItsLogIsEndedAtTheLimit)
{
    TempDir dir;
    const std::string program = dir.file("floods");
    const std::string earlier = "an earlier run\n";
    const std::string note = "floods wrote more than " + std::to_string(kProgramOutputLimit) +
                             " bytes and was stopped; only the first " + std::to_string(kKeptOfCutOutput) +
                             " bytes of it are kept.\n";
    const std::string writesOn = "yes | head -c " + std::to_string(4 * kProgramOutputLimit);
    const struct {
        const char* way;
        std::string flood;
        bool appends;
    } cases[] = {
        {"output past the limit", "echo first; echo second >&2; yes | head -c 20000000; exit 0", false},
        {"errors writing on, added to the log", "echo first; echo second >&2; " + writesOn + " >&2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        write_file(dir.file("floods.log"), earlier);
        write_file(program, std::string("#!/bin/bash\n") + c.flood + "\n");
        chmod(program.c_str(), 0755);
        int status = 0;
        const auto ran = bounded_test::within(std::chrono::seconds(30), c.way, [&] {
            return c.appends ? runcmd_appending(program.c_str(), {}, dir.path().c_str(), "floods.log", &status)
                             : runcmd(program.c_str(), {}, dir.path().c_str(), "floods.log", &status);
        }, [] {});
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        const std::string log = read_file(dir.file("floods.log"));
        const std::string before = c.appends ? earlier : "";
        ASSERT_EQ(log.size(), before.size() + static_cast<std::size_t>(kKeptOfCutOutput) + note.size());
        EXPECT_EQ(log.substr(0, before.size() + 13), before + "first\nsecond\n");
        EXPECT_EQ(log.substr(log.size() - note.size()), note);
    }
}

// A log that finds no room (a full disk) is given up, and the program runs to its end: the
// caller gets its real status and what it made, and nothing says it was stopped.
TEST(RunCmd, AProgramWhoseLogFindsNoRoomRunsToItsEnd)
{
    TempDir dir;
    const std::string program = dir.file("logs");
    // More than a pipe holds, so that the program still writes when its log is found full.
    write_file(program, "#!/bin/bash\necho started\nyes | head -c 300000\necho made > product\nexit 3\n");
    chmod(program.c_str(), 0755);
    CapturedLog log;
    int status = -1;
    const auto ran = bounded_test::within(std::chrono::seconds(20), "a program whose log is full", [&] {
        return runcmd(program.c_str(), {}, dir.path().c_str(), "/dev/full", &status);
    }, [] {});
    EXPECT_EQ(ran.result, "/dev/full");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    EXPECT_EQ(file_exists(dir.file("product")) ? read_file(dir.file("product")) : "", "made\n");
    EXPECT_LT(ran.took, std::chrono::seconds(5));
    const std::string said = log.text();
    EXPECT_EQ(said.find(program + " wrote more than"), std::string::npos) << said;
    EXPECT_EQ(said.find(program + " ran longer than"), std::string::npos) << said;
}

} // namespace
