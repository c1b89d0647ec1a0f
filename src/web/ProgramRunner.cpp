// Direct program runner: the program runs through the site's runner of outside programs in its
// folder, reading the caller's input (when given) from memory, with its output in the run's log,
// within the site's bound.
#include "ProgramRunner.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "FileUtilities.h"
#include "BoundedRun.h"
#include "jeq_misclib.h"

namespace {

const char kSource[] = "src/web/ProgramRunner.cpp";

const char* or_null(const char* text) { return text != nullptr ? text : "(null)"; }

std::string default_log_name(const char* prog)
{
    std::string name = base_name(prog);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name + ".out";
}

} // namespace

std::vector<std::string> split_command_words(const char* cmd)
{
    std::vector<std::string> words;
    const char* p = cmd != nullptr ? cmd : "";
    static const char kBlank[] = " \t\r\n\f\v";
    while (*p != '\0') {
        p += std::strspn(p, kBlank);
        const std::size_t n = std::strcspn(p, kBlank);
        if (n > 0) words.emplace_back(p, n);
        p += n;
    }
    return words;
}


namespace {

// Runs the program, its output and errors into the log, within the site's bound and output
// limit; its wait status. A program stopped at either is named at the end of its own log too,
// which its caller's message points to.
int run_within_bound(const char* prog, const std::vector<std::string>& words, const std::string& dir, int log_fd,
                     int in_fd, const std::string& log_path)
{
    ProgramStart program;
    program.path = prog;
    program.argv = words;
    program.workDir = dir;
    program.in = in_fd;
    // The log passes through the runner within the site's output limit, output and errors in
    // the order written: a program that floods its log is ended there, its first part kept. A
    // log that finds no room is given up; the program's own outputs tell how it did.
    program.outCopy = OutputCopy{log_fd, false, nullptr, 0, kProgramOutputLimit, kKeptOfCutOutput, false};
    program.errWithOut = true;
    BoundedRun run(prog);
    if (!run.Start(program)) {
        const int e = errno;
        jeq_log_message(1, "%s:%d: can't fork %s > %s: %s\n", kSource, __LINE__, prog, log_path.c_str(),
                        std::strerror(e));
        if (log_fd >= 0) close(log_fd);
        if (in_fd >= 0) close(in_fd);
        throw std::runtime_error("Can't fork");
    }
    const RunEnd end = run.Finish();
    const ProgramEnd& ended = end.programs.front();
    if (ended.failedAt == StartStep::Folder)
        jeq_log_message(1, "%s:%d: can't chdir to %s: %s\n", kSource, __LINE__, dir.c_str(),
                        std::strerror(ended.failure));
    else if (ended.failedAt != StartStep::Started)
        jeq_log_message(1, "%s:%d: return from execp %s > %s: %s\n", kSource, __LINE__, prog, log_path.c_str(),
                        std::strerror(ended.failure));
    const std::string note = stopped_note(base_name(prog), end);
    if (!note.empty() && log_fd >= 0) write_all(log_fd, note);
    return end.status();
}

// How a run treats what its log already holds.
enum class LogStart { Emptied, Appended };

// A descriptor of the process's own that reads `input` from its start, or -1 (errno set). It
// lives in memory: the program reads a text no other process can change meanwhile.
int input_descriptor(const std::string& input)
{
    const int fd = memfd_create("program-input", MFD_CLOEXEC);
    if (fd < 0) return -1;
    errno = 0;
    if (!write_all(fd, input) || lseek(fd, 0, SEEK_SET) != 0) {
        const int e = errno != 0 ? errno : EIO;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

std::string run_logged(const char* prog, const std::vector<std::string>& args, const char* wd,
                       const char* log, int* status, LogStart start, const std::string* input = nullptr)
{
    std::vector<std::string> words;
    words.reserve(args.size() + 1);
    words.push_back(base_name(prog));
    words.insert(words.end(), args.begin(), args.end());
    const std::string log_name = log != nullptr ? log : default_log_name(prog);
    std::string dir;
    if (wd != nullptr) {
        dir = wd;
    } else {
        char cwd[4096];
        dir = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
    }
    const std::string log_path =
        log_name.find('/') == std::string::npos ? dir + "/" + log_name : log_name;

    jeq_log_message(1, "%s:%d: rincmd(): got", kSource, __LINE__);
    for (const std::string& a : args) jeq_log_message_text(1, "- |%s|", a.c_str());
    jeq_log_message(1, "%s:%d: about to exec: %s > %s in %s", kSource, __LINE__, prog,
                    log_path.c_str(), dir.c_str());
    for (const std::string& w : words) jeq_log_message_text(1, "- |%s|", w.c_str());

    // Emptied at the open unless the caller keeps a running record: the caller reads the
    // outcome from this file, so nothing of an earlier run may stay behind the new output.
    const int keep = start == LogStart::Appended ? O_APPEND : O_TRUNC;
    int log_fd = open(log_path.c_str(), O_RDWR | O_CREAT | keep | O_CLOEXEC, 0600);
    if (log_fd < 0) {
        jeq_log_message(1, "%s:%d: can't open %s: %s", kSource, __LINE__, log_path.c_str(),
                        std::strerror(errno));
        // The program's output must not run into the caller's own answer.
        log_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    } else {
        jeq_log_message(1, "%s:%d: (parent) %s open", kSource, __LINE__, log_path.c_str());
    }

    const int in_fd = input != nullptr ? input_descriptor(*input) : -1;
    if (input != nullptr && in_fd < 0) {
        const std::string why = std::strerror(errno);
        jeq_log_message(1, "%s:%d: can't make the input of %s ready: %s", kSource, __LINE__, prog, why.c_str());
        if (log_fd >= 0) close(log_fd);
        throw std::runtime_error("Can't make the input of " + std::string(prog) + " ready: " + why);
    }
    jeq_log_message(1, "%s:%d: exec: %s in %s", kSource, __LINE__, prog, dir.c_str());
    const int waited = run_within_bound(prog, words, dir, log_fd, in_fd, log_path);
    if (in_fd >= 0) close(in_fd);
    if (status != nullptr) *status = waited;
    if (log_fd >= 0) {
        fsync(log_fd);
        close(log_fd);
    }
    return log_path;
}

} // namespace

std::string runcmd(const char* prog, const std::vector<std::string>& args, const char* wd,
                   const char* log, int* status)
{
    return run_logged(prog, args, wd, log, status, LogStart::Emptied);
}

std::string runcmd_with_input(const char* prog, const std::vector<std::string>& args, const char* wd,
                              const char* log, const std::string& input, int* status)
{
    return run_logged(prog, args, wd, log, status, LogStart::Emptied, &input);
}

std::string runcmd_appending(const char* prog, const std::vector<std::string>& args,
                             const char* wd, const char* log, int* status)
{
    return run_logged(prog, args, wd, log, status, LogStart::Appended);
}

std::string runcmd(const char* cmd, const char* wd, const char* log)
{
    const std::vector<std::string> words = split_command_words(cmd);
    jeq_log_message(1, "%s:%d: runcmd( %s, ... , %s, %s )", kSource, __LINE__, or_null(cmd),
                    or_null(wd), or_null(log));
    for (const std::string& w : words) jeq_log_message_text(1, "+ |%s|", w.c_str());
    if (words.empty()) return "";
    const std::vector<std::string> args(words.begin() + 1, words.end());
    return runcmd(words.front().c_str(), args, wd, log);
}

std::string runcmd(const std::string& cmd) { return runcmd(cmd.c_str(), nullptr, nullptr); }
