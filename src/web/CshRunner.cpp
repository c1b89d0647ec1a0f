// Runners of csh command lines: fork, a child that leads a process group of its own, sets up
// its limits, mask and output and execs /bin/csh, and a parent that waits for exactly that
// child, within the deadline that ends the group.
#include "CshRunner.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ProgramRunner.h"
#include "RunDeadline.h"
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

int open_output(const std::string& path)
{
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

// Waits for the csh child, which leads its own group, within the deadline; its wait status.
int wait_within(pid_t child, const char* command, int seconds, bool* timedOut = nullptr)
{
    setpgid(child, child); // whichever of the two comes first
    RunDeadline deadline(child, seconds);
    const int status = reaped_within(child, deadline, command);
    if (timedOut != nullptr) *timedOut = deadline.Passed();
    return status;
}

} // namespace

int wsystem(const char* command) { return wsystem_within(command, 0); }

int wsystem_within(const char* command, int seconds, bool* timedOut)
{
    if (timedOut != nullptr) *timedOut = false;
    if (command == nullptr || *command == '\0') return -1;

    const std::string out_path = std::string(VELK_SYS_TMP_PATH) + "SYS-STDOUT";
    const std::string err_path = std::string(VELK_SYS_TMP_PATH) + "SYS-STDERR";
    const int out = open_output(out_path);
    if (out < 0) return -1;
    const int err = open_output(err_path);
    if (err < 0) {
        close(out);
        return -1;
    }

    const pid_t child = fork();
    if (child < 0) exit(-1);
    if (child == 0) {
        setpgid(0, 0);
        raise_limits();
        umask(027);
        if (dup2(err, STDERR_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(1);
        execl(kCsh, "csh", "-c", command, static_cast<char*>(nullptr));
        _exit(1);
    }

    const int status = wait_within(child, command, seconds, timedOut);
    close(out);
    close(err);
    return status;
}

int wsystem1(const char* command)
{
    const pid_t child = fork();
    if (child < 0) {
        perror("fork");
        exit(1);
    }
    if (child == 0) {
        setpgid(0, 0);
        execl(kCsh, kCsh, "-c", command, static_cast<char*>(nullptr));
        perror("exec error");
        _exit(1);
    }
    return wait_within(child, command, 0);
}

int wsystem2(const char* command)
{
    const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devnull < 0) return -1;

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

    const pid_t child = fork();
    if (child < 0) exit(1);
    if (child == 0) {
        setpgid(0, 0);
        if (dup2(devnull, STDOUT_FILENO) < 0 || dup2(devnull, STDERR_FILENO) < 0) _exit(1);
        execl(kCsh, kCsh, "-c", command, static_cast<char*>(nullptr));
        _exit(1);
    }

    const int status = wait_within(child, command, 0);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    close(devnull);
    return status;
}
