// Outside programs run by fork and exec with their output in files and their wait status
// handed back; each leads a process group of its own, which the run's deadline ends.
#include "OutsideProgram.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CheckedWrites.h"
#include "ProgramRunner.h"
#include "RunDeadline.h"
#include "UploadBound.h"
#include "jeq_misclib.h"

namespace {

int open_output(const std::string& path)
{
    if (path.empty()) return open("/dev/null", O_WRONLY | O_CLOEXEC);
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0640);
}

// Holds a descriptor for the scope of one run.
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0) close(fd);
    }
};

// Copies what the program writes into the pipe `from` on into `to` until the program closes
// it, keeping its first kKeptErrorText bytes in `kept`; a copy the file does not take is
// dropped there only.
void pass_error_text(int from, int to, std::string& kept)
{
    char buffer[16384];
    for (;;) {
        const ssize_t n = read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        const std::size_t got = static_cast<std::size_t>(n);
        kept.append(buffer, std::min(got, kKeptErrorText - std::min(kKeptErrorText, kept.size())));
        if (to >= 0 && !write_all(to, buffer, got)) to = -1;
    }
}

} // namespace

std::vector<std::string> command_words(const char* configured)
{
    return split_command_words(configured);
}

bool program_runnable(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

int run_outside_program(const OutsideRun& run, bool* overLimit)
{
    if (overLimit != nullptr) *overLimit = false;
    if (run.timedOut != nullptr) *run.timedOut = false;
    Descriptor out{open_output(run.outPath)};
    Descriptor err{run.errPath.empty() ? -1 : open_output(run.errPath)};
    if (out.fd < 0 || (!run.errPath.empty() && err.fd < 0)) {
        jeq_log_message(1, "%s:%d: cannot open the output of %s: %s", __FILE__, __LINE__, run.program.c_str(),
                        std::strerror(errno));
        return -1;
    }
    std::vector<std::string> words;
    words.reserve(run.args.size() + 1);
    words.push_back(run.program);
    words.insert(words.end(), run.args.begin(), run.args.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (const std::string& w : words) jeq_log_message_text(10, "- |%s|", w.c_str());

    // A bounded output, or a standard error kept, comes through a pipe that this process copies
    // into its file.
    const bool bounded = run.outLimit >= 0;
    const bool keepError = !bounded && run.errorText != nullptr;
    int ends[2] = {-1, -1};
    if ((bounded || keepError) && pipe2(ends, O_CLOEXEC) != 0) {
        jeq_log_message(1, "%s:%d: cannot make the pipe for %s: %s", __FILE__, __LINE__, run.program.c_str(),
                        std::strerror(errno));
        return -1;
    }
    Descriptor readEnd{ends[0]}, writeEnd{ends[1]};
    const int childOut = bounded ? writeEnd.fd : out.fd;
    const int errorFile = err.fd >= 0 ? err.fd : out.fd;
    const int childError = keepError ? writeEnd.fd : errorFile;
    const pid_t child = fork();
    if (child < 0) {
        jeq_log_message(1, "%s:%d: cannot fork for %s: %s", __FILE__, __LINE__, run.program.c_str(),
                        std::strerror(errno));
        return -1;
    }
    if (child == 0) {
        // Only async-signal-safe calls here: the child never returns into the caller's code. The
        // program leads a process group of its own, which ends with it at the deadline.
        setpgid(0, 0);
        if (!run.workDir.empty() && chdir(run.workDir.c_str()) != 0) _exit(127);
        dup2(childOut, STDOUT_FILENO);
        dup2(childError, STDERR_FILENO);
        execv(run.program.c_str(), argv.data());
        _exit(127);
    }
    setpgid(child, child); // whichever of the two comes first
    RunDeadline deadline(child, run.timeLimit);
    if (keepError) {
        close(writeEnd.fd);
        writeEnd.fd = -1;
        run.errorText->clear();
        pass_error_text(readEnd.fd, errorFile, *run.errorText);
    }
    if (bounded) {
        close(writeEnd.fd);
        writeEnd.fd = -1;
        const BoundedCopy copied = copy_within(readEnd.fd, out.fd, run.outLimit);
        // A program whose output is no longer taken (at the bound, or the output file full) is
        // ended, with what it started: it would wait for the pipe for ever, and nothing past the
        // bound is written.
        if (copied != BoundedCopy::Complete) kill(-child, SIGKILL);
        if (copied == BoundedCopy::OverLimit) {
            if (overLimit != nullptr) *overLimit = true;
            jeq_log_message(1, "%s:%d: %s wrote more than %lld bytes; ended", __FILE__, __LINE__, run.program.c_str(),
                            run.outLimit);
        }
        close(readEnd.fd);
        readEnd.fd = -1;
    }
    wait_for_end(child);
    deadline.Stop();
    if (deadline.Passed()) {
        if (run.timedOut != nullptr) *run.timedOut = true;
        jeq_log_message(1, "%s:%d: %s ran longer than %d seconds; ended", __FILE__, __LINE__, run.program.c_str(),
                        deadline.Seconds());
    }
    const int status = wait_for_child(child);
    jeq_log_message(10, "%s:%d: %s ended with wait status %d", __FILE__, __LINE__, run.program.c_str(), status);
    return status;
}

int exit_code_of(int waitStatus)
{
    if (waitStatus < 0 || !WIFEXITED(waitStatus)) return 255;
    return WEXITSTATUS(waitStatus);
}
