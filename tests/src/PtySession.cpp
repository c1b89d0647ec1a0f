// A program run on a pseudo-terminal for the dialogue tests: posix_openpt, then a child that
// takes the terminal's slave side as its controlling terminal and standard streams.
#include "PtySession.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace velk_test {

namespace {

// Runs in the forked child and never returns: execv replaces the process, or _exit ends it without
// flushing stdio buffers copied from the parent. Status 126 means the slave could not be opened,
// 127 that execv failed; wait() returns either like the program's own status.
[[noreturn]] void child_start(const std::string& slave_name, int output_pipe,
                              const std::string& program, const std::vector<std::string>& args) {
    // The new session has no controlling terminal, so on Linux the open below, made without
    // O_NOCTTY, gives it this one. It must therefore come before the open.
    setsid();
    const int slave = open(slave_name.c_str(), O_RDWR);
    if (slave < 0)
        _exit(126);
    termios mode{};
    tcgetattr(slave, &mode);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);  // typed replies are not copied to the output
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST); // output bytes arrive as written
    tcsetattr(slave, TCSANOW, &mode);
    dup2(slave, 0);
    dup2(output_pipe >= 0 ? output_pipe : slave, 1);
    // Standard error stays on the terminal even with Output::Pipe, so in that mode output_ does
    // not contain it.
    dup2(slave, 2);
    // A descriptor that is already 0, 1 or 2 is now a standard stream and must stay open.
    if (slave > 2)
        close(slave);
    if (output_pipe > 2)
        close(output_pipe);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

} // namespace

PtySession::PtySession(const std::string& program, const std::vector<std::string>& args,
                       Output output) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        throw std::runtime_error("no pseudo-terminal");
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0)
        throw std::runtime_error("no pseudo-terminal name");
    const std::string slave_name = name;
    int pipe_ends[2] = {-1, -1};
    if (output == Output::Pipe && pipe(pipe_ends) != 0)
        throw std::runtime_error("no pipe");
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        close(master_);
        if (pipe_ends[0] >= 0)
            close(pipe_ends[0]);
        child_start(slave_name, pipe_ends[1], program, args);
    }
    if (output == Output::Pipe) {
        // While the parent held this writing end, the pipe would never report its end, even after
        // the program had exited.
        close(pipe_ends[1]);
        output_fd_ = pipe_ends[0];
    } else {
        output_fd_ = master_;
    }
}

PtySession::~PtySession() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    // With Output::Terminal both members hold the same descriptor, which must be closed only once.
    if (output_fd_ >= 0 && output_fd_ != master_)
        close(output_fd_);
    if (master_ >= 0)
        close(master_);
}

bool PtySession::read_some(int timeout_ms) {
    pollfd fd{output_fd_, POLLIN, 0};
    // A hang-up wakes poll too, so the end of output shows only in the read below.
    if (poll(&fd, 1, timeout_ms) <= 0)
        return false;
    char buffer[4096];
    const ssize_t n = read(output_fd_, buffer, sizeof buffer);
    if (n <= 0) // end of the pipe, or EIO once the program has closed its terminal
        return false;
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

bool PtySession::expect(const std::string& text, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Searching the whole unmatched tail finds text split across reads. If output_ is "ab?ab?"
        // and text is "ab?", the first call sets matched_ to 3 and the second to 6, so a repeated
        // prompt needs a new occurrence.
        const auto found = output_.find(text, matched_);
        if (found != std::string::npos) {
            matched_ = found + text.size();
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !read_some(static_cast<int>(left.count())))
            return false;
    }
}

void PtySession::type(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(master_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error("cannot type on the pseudo-terminal");
        done += static_cast<std::size_t>(n);
    }
}

int PtySession::wait(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    for (;;) {
        // Output is drained before the exit check because a program blocked on a full pipe or
        // terminal could not end.
        if (read_some(100))
            continue;
        if (waitpid(pid_, &status, WNOHANG) == pid_)
            break;
        if (std::chrono::steady_clock::now() >= deadline)
            return -1; // still running: the destructor ends it
    }
    // The child is reaped, so its pid may be reused; -1 keeps the destructor from killing another
    // process.
    pid_ = -1;
    while (read_some(0)) { // what the program wrote just before it ended
    }
    // A program ended by SIGKILL, signal 9, gives 128 + 9 = 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace velk_test
