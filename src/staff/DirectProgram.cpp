// The fork-and-exec runner of the staff programs: no shell ever sees the arguments, and the
// child gets only the descriptors it is given.
#include "DirectProgram.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DescriptorHolders.h"
#include "ProgramRunner.h"
#include "RunDeadline.h"

namespace {

// The write end of a pipe whose reader may end early: SIGPIPE is ignored while it is fed.
bool feed(int fd, const std::string& text)
{
    struct sigaction ignore{}, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    std::size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    sigaction(SIGPIPE, &old, nullptr);
    return ok;
}

[[noreturn]] void exec_child(std::vector<std::string> words, int in, int out)
{
    setpgid(0, 0);
    if (dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(127);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "%s: cannot be started\n", argv[0]);
    _exit(127);
}

} // namespace

DirectProgramRun run_direct_program(const std::vector<std::string>& argv, const DirectProgramInput& input,
                                    std::size_t outLimit)
{
    DirectProgramRun run;
    if (argv.empty() || argv[0].empty()) return run;
    UniqueFd inRead, inWrite;
    if (input.text != nullptr) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return run;
        inRead.reset(ends[0]);
        inWrite.reset(ends[1]);
    } else {
        inRead.reset(open(input.file != nullptr ? input.file : "/dev/null", O_RDONLY | O_CLOEXEC));
        if (inRead.get() < 0) return run;
    }
    int outEnds[2];
    if (pipe2(outEnds, O_CLOEXEC) != 0) return run;
    UniqueFd outRead(outEnds[0]), outWrite(outEnds[1]);

    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return run;
    if (child == 0) exec_child(argv, inRead.get(), outWrite.get());
    // Held to the site's bound from its start, with every process it starts: a program that
    // never closes its output ends there too.
    setpgid(child, child);
    RunDeadline deadline(child, 0);
    inRead.reset();
    outWrite.reset();
    if (input.text != nullptr) feed(inWrite.get(), *input.text);
    inWrite.reset();

    char buffer[4096];
    for (;;) {
        const ssize_t n = read(outRead.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const std::size_t room = outLimit > run.out.size() ? outLimit - run.out.size() : 0;
        run.out.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    }
    run.status = reaped_within(child, deadline, argv.front().c_str());
    return run;
}

bool direct_program_succeeded(const DirectProgramRun& run)
{
    return run.status >= 0 && WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
}
