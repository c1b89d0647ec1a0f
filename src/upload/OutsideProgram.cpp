// Outside programs run through the site's runner with their output in files and their wait
// status handed back; each is ended at its bound, or past an output's limit, with every
// process it started.
#include "OutsideProgram.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BoundedRun.h"
#include "DescriptorHolders.h"
#include "ProgramRunner.h"
#include "jeq_misclib.h"

namespace {

int open_output(const std::string& path)
{
    if (path.empty()) return open("/dev/null", O_WRONLY | O_CLOEXEC);
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0640);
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
    const UniqueFd out(open_output(run.outPath));
    const UniqueFd err(run.errPath.empty() ? -1 : open_output(run.errPath));
    if (out.get() < 0 || (!run.errPath.empty() && err.get() < 0)) {
        jeq_log_message(1, "%s:%d: cannot open the output of %s: %s", __FILE__, __LINE__, run.program.c_str(),
                        std::strerror(errno));
        return -1;
    }
    ProgramStart program;
    program.path = run.program;
    program.argv.reserve(run.args.size() + 1);
    program.argv.push_back(run.program);
    program.argv.insert(program.argv.end(), run.args.begin(), run.args.end());
    for (const std::string& w : program.argv) jeq_log_message_text(10, "- |%s|", w.c_str());
    program.workDir = run.workDir;
    program.in = -1;
    // Both outputs pass through this process on their way to their files, within their limits.
    const bool oneFile = err.get() < 0;
    // Errors that find no room are given up, and still read and kept for the caller.
    program.outCopy = OutputCopy{out.get(), false, nullptr, 0, run.outLimit, kKeptOfCutOutput, !run.outIsLog};
    if (oneFile && run.errorText == nullptr)
        program.errWithOut = true;
    else
        program.errCopy = OutputCopy{oneFile ? out.get() : err.get(), false, run.errorText,
                                     run.errorText != nullptr ? kKeptErrorText : 0, kProgramOutputLimit,
                                     kKeptOfCutOutput, false};

    BoundedRun started(run.program, RunBound{run.timeLimit, Leftovers::Ended});
    if (!started.Start(program)) return -1; // the runner has said why
    const RunEnd end = started.Finish();
    if (overLimit != nullptr) *overLimit = end.overLimit;
    if (run.timedOut != nullptr) *run.timedOut = end.passed;
    if (run.errorsCut != nullptr) *run.errorsCut = end.overLimit && end.cutStream == 2;
    return end.status();
}

int exit_code_of(int waitStatus)
{
    if (waitStatus < 0 || !WIFEXITED(waitStatus)) return 255;
    return WEXITSTATUS(waitStatus);
}
