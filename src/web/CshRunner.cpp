// Runners of csh command lines: each hands its line to /bin/csh through the site's runner of
// outside programs, with its limits and mask set up in the child and its output passed on within
// the site's output limit, within the bound that ends the line with every process it started.
#include "CshRunner.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BoundedRun.h"
#include "DescriptorHolders.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

namespace {

const char kCsh[] = "/bin/csh";

// The limits a command may need for large files and conversions; each soft limit goes
// up to its hard limit (a process cannot go further, and Linux refuses an unlimited
// descriptor count).
const int kRaisedLimits[] = {RLIMIT_STACK, RLIMIT_DATA, RLIMIT_NOFILE};

void raise_limits()
{
    for (int resource : kRaisedLimits) {
        struct rlimit lim;
        if (getrlimit(resource, &lim) == 0 && lim.rlim_cur != lim.rlim_max) {
            lim.rlim_cur = lim.rlim_max;
            setrlimit(resource, &lim);
        }
    }
}

// The set-up of a wsystem line's shell just before its exec.
void raise_limits_and_mask()
{
    raise_limits();
    umask(027);
}

int open_output(const std::string& path)
{
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

// How a runner meets a csh that cannot be started.
struct CshStart {
    const char* argv0;
    int out, err;          // -1: the caller's
    void (*inChild)();     // set-up before the exec, or null
    const char* failureLabel; // before the reason on the shell's standard error (null: the path)
    const char* forkWord;  // for perror when no child can be made (null: none)
    int forkExit;          // the process's exit status then
    // Output and errors pass through this process within the site's output limit, into `out`
    // and `err` (errors with the output when both are one file), instead of being given them.
    bool bounded = false;
};

// A copy of one stream of a line into its file, within the site's output limit.
// A file that finds no room is given up: the line's own outputs tell how it did.
OutputCopy bounded_copy(int into)
{
    return OutputCopy{into, false, nullptr, 0, kProgramOutputLimit, kKeptOfCutOutput, false};
}

// Runs the line through csh within `seconds` (0 or less: the site's bound), every process it
// starts ended with it.
RunEnd run_csh(const char* command, const CshStart& how, int seconds)
{
    ProgramStart program;
    program.path = kCsh;
    program.argv = {how.argv0, "-c", command};
    program.out = how.out;
    program.err = how.err;
    if (how.bounded) {
        program.outCopy = bounded_copy(how.out);
        if (how.err == how.out)
            program.errWithOut = true;
        else
            program.errCopy = bounded_copy(how.err);
    }
    program.inChild = how.inChild;
    program.failedStatus = 1;
    program.failureLabel = how.failureLabel;
    BoundedRun run(command, RunBound{seconds, Leftovers::Ended});
    if (!run.Start(program)) {
        if (how.forkWord != nullptr) perror(how.forkWord);
        exit(how.forkExit);
    }
    return run.Finish();
}

// A wsystem line into the given files, within the site's output limit.
CshStart bounded_start(int out, int err)
{
    return {"csh", out, err, raise_limits_and_mask, "csh", nullptr, -1, true};
}

} // namespace

int wsystem(const char* command) { return wsystem_within(command, 0); }

int wsystem_within(const char* command, int seconds, bool* timedOut)
{
    if (timedOut != nullptr) *timedOut = false;
    if (command == nullptr || *command == '\0') return -1;

    const std::string out_path = std::string(VELK_SYS_TMP_PATH) + "SYS-STDOUT";
    const std::string err_path = std::string(VELK_SYS_TMP_PATH) + "SYS-STDERR";
    const UniqueFd out(open_output(out_path));
    if (out.get() < 0) return -1;
    const UniqueFd err(open_output(err_path));
    if (err.get() < 0) return -1;
    const RunEnd end = run_csh(command, bounded_start(out.get(), err.get()), seconds);
    if (timedOut != nullptr) *timedOut = end.passed;
    return end.status();
}

CshEnd wsystem_logged(const char* command, const std::string& log, LogWriting writing, int seconds)
{
    CshEnd result;
    if (command == nullptr || *command == '\0') return result;
    const int keep = writing == LogWriting::Appended ? O_APPEND : O_TRUNC;
    const UniqueFd out(open(log.c_str(), O_WRONLY | O_CREAT | keep | O_CLOEXEC, 0666));
    if (out.get() < 0) {
        jeq_log_message(1, "%s:%d: cannot open the log %s of a command: %s", __FILE__, __LINE__, log.c_str(),
                        std::strerror(errno));
        return result;
    }
    const RunEnd end = run_csh(command, bounded_start(out.get(), out.get()), seconds);
    const std::string note = stopped_note("The command", end);
    if (!note.empty()) (void)!write(out.get(), note.data(), note.size());
    result.status = end.status();
    result.timedOut = end.passed;
    result.overLimit = end.overLimit;
    return result;
}

int wsystem1(const char* command)
{
    return run_csh(command, {kCsh, -1, -1, nullptr, "exec error", "fork", 1}, 0).status();
}

int wsystem2(const char* command)
{
    const UniqueFd devnull(open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (devnull.get() < 0) return -1;

    // As system() does: the caller is not interrupted by the terminal's signals meant
    // for the command, and the command's end is not taken by a SIGCHLD handler.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction old_int {}, old_quit {};
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);
    sigset_t block, old_mask;
    sigemptyset(&block);
    sigaddset(&block, SIGCHLD);
    sigprocmask(SIG_BLOCK, &block, &old_mask);

    const int status = run_csh(command, {kCsh, devnull.get(), devnull.get(), nullptr, "csh", nullptr, 1}, 0).status();
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    return status;
}
