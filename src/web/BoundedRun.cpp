// The runner of outside programs: the fork through the watch over leftovers, the child's set-up
// before its exec (its owner's mark, its end with its parent), one poll loop that feeds the
// inputs, copies the outputs within their limits and sees the programs end, the end of whatever
// still runs at the bound, and the count of what was left behind, as the log tells it.
#include "BoundedRun.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BrokenPipes.h"
#include "DescriptorHolders.h"
#include "LeftoverProcesses.h"
#include "RunOwners.h"
#include "jeq_misclib.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// How often the loop looks for leftovers it has no descriptor to wait on, and how long the end
// of what a run left may take before what remains is counted as beyond reach.
constexpr auto kLookAgain = std::chrono::milliseconds(20);
constexpr auto kEndingTakes = std::chrono::seconds(3);
// Time to read what the programs wrote before they were ended, once no one writes any more.
constexpr auto kDrainTakes = std::chrono::seconds(2);

// What the child reports through its report pipe when it could not become the program.
struct StartReport {
    StartStep step;
    int error;
};

// All the child needs, made ready before the fork: the child only calls async-signal-safe
// functions, for the parent may have threads.
struct ChildPlan {
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    pid_t parent = 0; // the process that forks
    bool searchPath = false;
    const char* workDir = nullptr;
    pid_t group = 0; // 0: lead a group of its own
    int fds[3] = {-1, -1, -1};
    void (*inChild)() = nullptr;
    int failedStatus = 127;
    const char* label = nullptr;
    int report = -1;
};

// The child's last words when it cannot become the program: "label: reason" on its standard
// error, the step and error number to the parent, and its end.
[[noreturn]] void child_failed(const ChildPlan& plan, StartStep step, int error, const char* label)
{
    const StartReport report{step, error};
    (void)!write(plan.report, &report, sizeof report);
    const char* reason = strerrordesc_np(error);
    if (reason == nullptr) reason = "unknown error";
    char line[1024];
    std::size_t n = 0;
    for (const char* part : {label, ": ", reason, "\n"}) {
        const std::size_t len = std::min(std::strlen(part), sizeof line - n);
        std::memcpy(line + n, part, len);
        n += len;
    }
    (void)!write(STDERR_FILENO, line, n);
    _exit(plan.failedStatus);
}

[[noreturn]] void become_program(const void* arg)
{
    const ChildPlan& plan = *static_cast<const ChildPlan*>(arg);
    // A program never outlives the request that started it: it is ended when its parent is, and
    // a parent that was gone before that was asked has handed it to another already.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != plan.parent) _exit(plan.failedStatus);
    setpgid(0, plan.group);
    const char* label = plan.label != nullptr ? plan.label : plan.path;
    int fds[3] = {plan.fds[0], plan.fds[1], plan.fds[2]};
    // A source among the standard numbers would be overwritten by another's dup2: each moves
    // above them first.
    for (int i = 0; i < 3; ++i)
        if (fds[i] >= 0 && fds[i] <= 2 && fds[i] != i) fds[i] = fcntl(fds[i], F_DUPFD_CLOEXEC, 3);
    for (int i = 0; i < 3; ++i) {
        const StartStep step = i == 0 ? StartStep::Input : StartStep::Output;
        if (i > 0 && plan.fds[i] >= 0 && fds[i] < 0) child_failed(plan, step, errno, label);
        if (fds[i] < 0) {
            if (plan.fds[i] >= 0) child_failed(plan, step, errno, label);
            continue;
        }
        const bool same = fds[i] == i;
        if ((same && fcntl(i, F_SETFD, 0) != 0) || (!same && dup2(fds[i], i) < 0)) child_failed(plan, step, errno, label);
    }
    if (plan.workDir != nullptr && chdir(plan.workDir) != 0) child_failed(plan, StartStep::Folder, errno, plan.workDir);
    if (plan.inChild != nullptr) plan.inChild();
    if (plan.searchPath)
        execvpe(plan.path, plan.argv, plan.envp);
    else
        execve(plan.path, plan.argv, plan.envp);
    child_failed(plan, StartStep::Exec, errno, label);
}

// A descriptor above the standard numbers, which the child's set-up overwrites.
int above_standard(int fd)
{
    if (fd < 0 || fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

bool make_pipe(UniqueFd& readEnd, UniqueFd& writeEnd)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    readEnd.reset(above_standard(ends[0]));
    writeEnd.reset(above_standard(ends[1]));
    return readEnd.get() >= 0 && writeEnd.get() >= 0;
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

int open_pidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// The caller's environment with this process's mark as the owner of the run, in place of any
// mark it inherited.
std::vector<std::string> marked_environment()
{
    std::vector<std::string> words;
    const std::string prefix = std::string(kRunOwnerVariable) + "=";
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) words.emplace_back(*e);
    words.push_back(run_owner_entry());
    return words;
}

std::vector<char*> pointers_to(std::vector<std::string>& words)
{
    std::vector<char*> pointers;
    pointers.reserve(words.size() + 1);
    for (std::string& w : words) pointers.push_back(w.data());
    pointers.push_back(nullptr);
    return pointers;
}

std::string count_of(int n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

struct BoundedRun::State {
    struct Program {
        pid_t pid = -1;
        UniqueFd ended; // a pidfd, readable once the program has ended (-1: looked at in turns)
        bool over = false;
        ProgramEnd end;
    };
    // A text fed to a program's standard input.
    struct Feed {
        UniqueFd to;
        const std::string* text = nullptr;
        std::size_t done = 0;
    };
    // An output passing through.
    struct Copy {
        UniqueFd from;
        OutputCopy spec;
        UniqueFd ownedInto; // `into` when it is the run's
        int into = -1;      // -1 once given up
        int intoFlags = -1; // its flags before the run made it non-blocking, to be put back
        long long total = 0;
        std::string pending; // read, not yet taken by `into`
        bool cut = false;    // the limit was reached: nothing more goes on
        off_t intoStart = -1; // where the run's bytes begin in an `into` that is a regular file
        int stream = 1;       // the program's standard stream it copies
    };

    State(std::string w, RunBound b) : what(std::move(w)), bound(b) {}

    std::string what;
    RunBound bound;
    int seconds = 0;
    Clock::time_point deadline{};
    LeftoverWatch watch;
    pid_t group = -1;
    std::deque<Program> programs;
    std::deque<Feed> feeds;
    std::deque<Copy> copies;
    bool finished = false;
    long long trippedLimit = -1;
    RunEnd end;

    bool AllOver() const
    {
        return std::all_of(programs.begin(), programs.end(), [](const Program& p) { return p.over; });
    }
    bool Trouble() const { return end.overLimit || end.notTaken; }

    void SeeEnds();
    void Pass(Clock::time_point until, bool (*done)(State&));
    void CopyIn(Copy& c);
    void FlushOut(Copy& c);
    void KeepFirstPart(Copy& c);
    void CloseCopy(Copy& c);
    void EndPrograms();
    void EndLeftovers();
    bool LeftoversGone();
    void ReapPrograms();
    void Log() const;
};

namespace {

bool copies_done(BoundedRun::State& s)
{
    return std::all_of(s.copies.begin(), s.copies.end(),
                       [](const BoundedRun::State::Copy& c) { return c.from.get() < 0 && c.pending.empty(); });
}

bool programs_over(BoundedRun::State& s) { return s.AllOver() || s.Trouble(); }

bool leftovers_gone(BoundedRun::State& s) { return s.LeftoversGone(); }

// Where the run's bytes begin in `into` when it is a regular file, else -1: the end for a file
// opened to append, the offset otherwise.
off_t regular_file_start(int into)
{
    struct stat st;
    if (into < 0 || fstat(into, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    const int flags = fcntl(into, F_GETFL);
    if (flags >= 0 && (flags & O_APPEND) != 0) return st.st_size;
    return lseek(into, 0, SEEK_CUR);
}

} // namespace

// Marks the programs that have ended, leaving them unreaped: a program's number stays its own,
// and its group's, until the run is over with them.
void BoundedRun::State::SeeEnds()
{
    for (Program& p : programs) {
        if (p.over) continue;
        siginfo_t info{};
        const int got = waitid(P_PID, static_cast<id_t>(p.pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if ((got == 0 && info.si_pid == p.pid) || (got != 0 && errno == ECHILD)) p.over = true;
    }
}

namespace {

// Done with `into`: the run's own is closed, the caller's gets its flags back.
void give_up_into(BoundedRun::State::Copy& c)
{
    if (c.into >= 0 && c.intoFlags >= 0 && c.ownedInto.get() < 0) fcntl(c.into, F_SETFL, c.intoFlags);
    c.ownedInto.reset();
    c.into = -1;
    c.pending.clear();
}

} // namespace

void BoundedRun::State::CloseCopy(Copy& c)
{
    c.from.reset();
    give_up_into(c);
}

// Takes what `into` takes of the bytes read; an `into` that takes no more ends the run when the
// output has a limit (what it got would be cut), and is given up otherwise.
void BoundedRun::State::FlushOut(Copy& c)
{
    while (!c.pending.empty() && c.into >= 0) {
        const ssize_t n = write(c.into, c.pending.data(), c.pending.size());
        if (n > 0) {
            c.pending.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (c.spec.limit >= 0 && c.spec.endWhenNotTaken && !end.notTaken && !end.overLimit) {
            end.notTaken = true;
            end.cutStream = c.stream;
        }
        give_up_into(c);
    }
    if (c.into < 0) c.pending.clear();
}

void BoundedRun::State::CopyIn(Copy& c)
{
    char buffer[1 << 16];
    const ssize_t n = read(c.from.get(), buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
        c.from.reset();
        if (c.pending.empty() && c.ownedInto.get() >= 0) CloseCopy(c);
        return;
    }
    if (c.cut) return; // past the limit: read only so that no writer waits on the pipe
    std::size_t take = static_cast<std::size_t>(n);
    if (c.spec.limit >= 0 && c.total + n > c.spec.limit) {
        take = static_cast<std::size_t>(c.spec.limit - c.total);
        c.cut = true;
        if (!end.overLimit && !end.notTaken && !end.outputCut) {
            end.cutStream = c.stream;
            end.cutAt = c.spec.limit;
            end.keptOfCut = c.spec.keptOnCut;
        }
        if (c.spec.endPastLimit) {
            end.overLimit = true;
            trippedLimit = c.spec.limit;
        } else {
            end.outputCut = true;
        }
    }
    c.total += static_cast<long long>(take);
    if (c.spec.taken != nullptr) *c.spec.taken = c.total;
    if (c.spec.kept != nullptr && c.spec.kept->size() < c.spec.keep)
        c.spec.kept->append(buffer, std::min(take, c.spec.keep - c.spec.kept->size()));
    if (c.into >= 0) {
        c.pending.append(buffer, take);
        FlushOut(c);
    }
    if (c.cut) KeepFirstPart(c);
}

// An output cut at its limit leaves its first part in a regular file, the rest of what was
// written there taken back: so much shows what went wrong, and no more stays on the disk.
void BoundedRun::State::KeepFirstPart(Copy& c)
{
    if (c.spec.keptOnCut < 0 || c.into < 0 || c.intoStart < 0) return;
    const off_t keep = c.intoStart + static_cast<off_t>(c.spec.keptOnCut);
    struct stat st;
    if (fstat(c.into, &st) != 0 || st.st_size <= keep) return;
    c.pending.clear();
    if (ftruncate(c.into, keep) != 0) {
        jeq_log_message(1, "%s:%d: cannot cut the output of %s to its first %lld bytes: %s", __FILE__, __LINE__,
                        what.c_str(), c.spec.keptOnCut, std::strerror(errno));
        return;
    }
    const int flags = fcntl(c.into, F_GETFL);
    if (flags >= 0 && (flags & O_APPEND) == 0) lseek(c.into, keep, SEEK_SET);
}

// Feeds the inputs, copies the outputs and sees the programs end, until `done` or `until`.
void BoundedRun::State::Pass(Clock::time_point until, bool (*done)(State&))
{
    for (;;) {
        SeeEnds();
        // A text is given up with its programs, unless what they left behind is given time:
        // a delivery may be reading it still, and a pipe no one reads fails the next write.
        const bool feedLeftovers = bound.leftovers == Leftovers::WaitedFor && !Trouble();
        for (Feed& f : feeds)
            if (f.to.get() >= 0 && AllOver() && !feedLeftovers) f.to.reset();
        for (Copy& c : copies)
            if (c.from.get() < 0 && c.pending.empty() && c.ownedInto.get() >= 0) CloseCopy(c);
        if (done(*this)) return;
        const auto now = Clock::now();
        if (now >= until) return;

        std::vector<pollfd> watched;
        std::vector<std::function<void(short)>> onEvent;
        bool lookInTurns = done == leftovers_gone;
        for (Feed& f : feeds) {
            if (f.to.get() < 0) continue;
            watched.push_back({f.to.get(), POLLOUT, 0});
            onEvent.push_back([&f](short) {
                const ssize_t n = write(f.to.get(), f.text->data() + f.done, f.text->size() - f.done);
                if (n > 0) f.done += static_cast<std::size_t>(n);
                if ((n < 0 && errno != EINTR && errno != EAGAIN) || f.done >= f.text->size()) f.to.reset();
            });
        }
        for (Copy& c : copies) {
            if (!c.pending.empty() && c.into >= 0) {
                watched.push_back({c.into, POLLOUT, 0});
                onEvent.push_back([this, &c](short) { FlushOut(c); });
            } else if (c.from.get() >= 0) {
                watched.push_back({c.from.get(), POLLIN, 0});
                onEvent.push_back([this, &c](short) { CopyIn(c); });
            }
        }
        for (Program& p : programs) {
            if (p.over) continue;
            if (p.ended.get() < 0) {
                lookInTurns = true;
                continue;
            }
            watched.push_back({p.ended.get(), POLLIN, 0});
            onEvent.push_back([](short) {}); // seen by SeeEnds
        }
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now) + std::chrono::milliseconds(1);
        if (lookInTurns) wait = std::min<std::chrono::milliseconds>(wait, kLookAgain);
        const int ready = poll(watched.data(), watched.size(), static_cast<int>(wait.count()));
        if (ready < 0 && errno != EINTR) return;
        for (std::size_t i = 0; ready > 0 && i < watched.size(); ++i)
            if (watched[i].revents != 0) onEvent[i](watched[i].revents);
        if (Trouble()) return;
    }
}

// Ends the programs still running, with their group, and waits for their end.
void BoundedRun::State::EndPrograms()
{
    if (group > 0) killpg(group, SIGKILL);
    for (Program& p : programs) {
        if (p.over) continue;
        kill(p.pid, SIGKILL);
        siginfo_t info{};
        while (waitid(P_PID, static_cast<id_t>(p.pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        p.over = true;
    }
}

void BoundedRun::State::ReapPrograms()
{
    for (Program& p : programs) {
        int status = 0;
        pid_t got;
        while ((got = waitpid(p.pid, &status, 0)) < 0 && errno == EINTR) {
        }
        p.end.status = got == p.pid ? status : -1;
        p.ended.reset();
        watch.Forget(p.pid);
    }
}

// Whether nothing the run's programs left is there any more: no process left to this process
// that has not ended (those that have are reaped), and no live member of the group, whose leader
// is still unreaped.
bool BoundedRun::State::LeftoversGone()
{
    const LeftoverWatch::Look look = watch.LookAt(group);
    return watch.ReapEnded(look.left) == static_cast<int>(look.left.size()) && look.liveInGroup == 0;
}

// Ends every process of the group and every one left behind, wherever it went, until none is
// left: a process ended hands its own children to this process only as it goes, so the look is
// repeated for a while.
// The programs are still unreaped here, so the group's number is the run's: no process that
// took the number of one reaped can be signalled.
void BoundedRun::State::EndLeftovers()
{
    const auto giveUp = Clock::now() + kEndingTakes;
    int unended = 0;
    for (;;) {
        if (group > 0) killpg(group, SIGKILL);
        const LeftoverWatch::Look look = watch.LookAt(group);
        unended = watch.EndThese(look.left).unended;
        if (look.left.empty() && look.liveInGroup == 0) break;
        if (Clock::now() >= giveUp) {
            unended += look.liveInGroup;
            break;
        }
        std::this_thread::sleep_for(kLookAgain / 2);
    }
    end.unended = unended;
}

void BoundedRun::State::Log() const
{
    const bool stopped = end.passed || end.overLimit || end.notTaken;
    if (!stopped && !end.outputCut && end.leftBehind == 0 && end.unended == 0) {
        jeq_log_message(10, "%s:%d: %s ended with wait status %d", __FILE__, __LINE__, what.c_str(), end.status());
        return;
    }
    // Why the run was ended, the first that holds; a run that ended by itself just "ended".
    const struct {
        bool RunEnd::*when;
        std::string said;
    } causes[] = {
        {&RunEnd::passed, " ran longer than " + std::to_string(seconds) + " seconds; ended"},
        {&RunEnd::overLimit, " wrote more than " + std::to_string(trippedLimit) + " bytes; ended"},
        {&RunEnd::notTaken, " wrote more than its output could take; ended"},
    };
    std::string line = what + " ended";
    for (const auto& cause : causes)
        if (end.*cause.when) {
            line = what + cause.said;
            break;
        }
    if (stopped && end.unended == 0) line += " with every process it started";
    if (end.leftBehind > 0) {
        line += stopped ? "; " : " and left ";
        line += count_of(end.leftBehind, "process", "processes");
        line += stopped ? " besides it " + std::string(end.leftBehind == 1 ? "was" : "were") + " still there" : " behind";
        const int byThemselves = std::max(0, end.leftBehind - end.leftEnded - end.unended);
        if (!stopped && bound.leftovers == Leftovers::WaitedFor)
            line += ": " + std::to_string(byThemselves) + " ended by themselves within " + std::to_string(seconds) +
                    " seconds, " + std::to_string(end.leftEnded) + " ended at the bound";
        else
            line += ": " + std::to_string(end.leftEnded) + " ended here" +
                    (byThemselves > 0 ? ", " + std::to_string(byThemselves) + " ended by themselves" : "");
    }
    if (end.outputCut)
        line += "; its output past " + std::to_string(end.cutAt) + " bytes was dropped, and it was let go on";
    if (end.handedOnCut) line += "; what it handed on did not finish, and the run failed";
    if (end.unended > 0)
        line += "; " + count_of(end.unended, "process it started", "processes it started") +
                " could not be ended and " + (end.unended == 1 ? "runs" : "run") + " on";
    jeq_log_message(1, "%s:%d: %s", __FILE__, __LINE__, line.c_str());
}

BoundedRun::BoundedRun(std::string what, RunBound bound) : state_(std::make_unique<State>(std::move(what), bound))
{
    state_->seconds = bound.seconds > 0 ? bound.seconds : outside_program_seconds();
    state_->end.seconds = state_->seconds;
}

BoundedRun::~BoundedRun()
{
    if (!state_->finished) Finish();
}

bool BoundedRun::Start(const ProgramStart& program)
{
    State& s = *state_;
    // The run's own `into`s are its from here on, whatever becomes of the start.
    UniqueFd outInto(program.outCopy && program.outCopy->closeInto ? program.outCopy->into : -1);
    UniqueFd errInto(program.errCopy && program.errCopy->closeInto ? program.errCopy->into : -1);

    std::vector<std::string> words = program.argv;
    if (words.empty()) words.push_back(program.path);
    std::vector<char*> argv = pointers_to(words);
    std::vector<std::string> environment = marked_environment();
    std::vector<char*> envp = pointers_to(environment);

    UniqueFd inRead, inWrite, outRead, outWrite, errRead, errWrite, reportRead, reportWrite;
    const bool errCopied = program.errCopy.has_value() && !program.errWithOut;
    const bool piped = (!program.inText || make_pipe(inRead, inWrite)) &&
                       (!program.outCopy || make_pipe(outRead, outWrite)) &&
                       (!errCopied || make_pipe(errRead, errWrite)) && make_pipe(reportRead, reportWrite);
    if (!piped) {
        s.end.startError = errno;
        return false;
    }
    ChildPlan plan;
    plan.path = program.path.c_str();
    plan.argv = argv.data();
    plan.envp = envp.data();
    plan.parent = getpid();
    plan.searchPath = program.searchPath;
    plan.workDir = program.workDir.empty() ? nullptr : program.workDir.c_str();
    plan.group = s.group > 0 ? s.group : 0;
    plan.fds[0] = program.inText ? inRead.get() : program.in;
    plan.fds[1] = program.outCopy ? outWrite.get() : program.out;
    plan.fds[2] = program.errWithOut ? plan.fds[1] : errCopied ? errWrite.get() : program.err;
    plan.inChild = program.inChild;
    plan.failedStatus = program.failedStatus;
    plan.label = program.failureLabel;
    plan.report = reportWrite.get();

    if (s.programs.empty()) s.deadline = Clock::now() + std::chrono::seconds(s.seconds);
    const pid_t child = s.watch.Fork(become_program, &plan);
    if (child < 0) {
        const int e = errno;
        s.end.startError = e;
        jeq_log_message(1, "%s:%d: cannot fork for %s: %s", __FILE__, __LINE__, s.what.c_str(), std::strerror(e));
        errno = e;
        return false;
    }
    if (s.group <= 0) s.group = child;
    setpgid(child, s.group); // whichever of the two comes first
    reportWrite.reset();
    inRead.reset();
    outWrite.reset();
    errWrite.reset();

    State::Program& started = s.programs.emplace_back();
    started.pid = child;
    started.end.pid = child;
    started.ended.reset(open_pidfd(child));
    StartReport report{};
    ssize_t got;
    while ((got = read(reportRead.get(), &report, sizeof report)) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof report)) {
        started.end.failedAt = report.step;
        started.end.failure = report.error;
    }

    if (program.inText) {
        set_nonblocking(inWrite.get());
        State::Feed& f = s.feeds.emplace_back();
        f.to.reset(inWrite.release());
        f.text = program.inText;
    }
    const struct {
        const std::optional<OutputCopy>& spec;
        UniqueFd& from;
        UniqueFd& owned;
        int stream;
    } outputs[] = {{program.outCopy, outRead, outInto, 1}, {program.errCopy, errRead, errInto, 2}};
    for (const auto& o : outputs) {
        if (!o.spec || o.from.get() < 0) continue;
        State::Copy& c = s.copies.emplace_back();
        c.spec = *o.spec;
        set_nonblocking(o.from.get());
        c.from.reset(o.from.release());
        c.into = c.spec.into;
        c.stream = o.stream;
        c.intoStart = regular_file_start(c.into);
        c.ownedInto.reset(o.owned.release());
        if (c.spec.kept != nullptr) c.spec.kept->clear();
        if (c.spec.taken != nullptr) *c.spec.taken = 0;
        struct stat st;
        // A pipe or socket that its reader drains slowly must not hold the loop, and with it
        // the bound.
        if (c.into >= 0 && fstat(c.into, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
            c.intoFlags = fcntl(c.into, F_GETFL);
            if (c.intoFlags >= 0) fcntl(c.into, F_SETFL, c.intoFlags | O_NONBLOCK);
        }
    }
    return true;
}

RunEnd BoundedRun::Finish()
{
    State& s = *state_;
    if (s.finished) return s.end;
    s.finished = true;
    if (s.programs.empty()) {
        for (State::Copy& c : s.copies) s.CloseCopy(c);
        return s.end;
    }
    const BrokenPipesQuiet quiet;

    s.Pass(s.deadline, programs_over);
    const bool stopped = s.Trouble() || !s.AllOver();
    // Counted before anything is ended: a process ended may be reaped by a parent of its own.
    s.end.leftBehind = static_cast<int>(s.watch.Remaining(s.group).size());
    s.end.leftEnded = s.end.leftBehind;
    if (stopped) {
        s.end.passed = !s.Trouble();
        s.EndPrograms();
    }
    // The programs stay unreaped until all they left is ended. Those given time may end by
    // themselves meanwhile; those still there at the bound are ended with the rest, and their
    // work is lost.
    const bool givenTime = !stopped && s.bound.leftovers == Leftovers::WaitedFor;
    if (givenTime && s.end.leftBehind > 0) {
        s.Pass(s.deadline, leftovers_gone);
        s.end.leftEnded = static_cast<int>(s.watch.Remaining(s.group).size());
    }
    s.EndLeftovers();
    // Those beyond reach were not ended, whatever was asked of them.
    s.end.leftEnded = std::max(0, s.end.leftEnded - s.end.unended);
    s.end.handedOnCut = givenTime && s.end.leftEnded > 0;
    s.Pass(Clock::now() + kDrainTakes, copies_done);
    for (State::Copy& c : s.copies) s.CloseCopy(c);
    for (State::Feed& f : s.feeds) f.to.reset();
    s.ReapPrograms();

    for (const State::Program& p : s.programs) s.end.programs.push_back(p.end);
    s.Log();
    return s.end;
}

std::string stopped_note(const std::string& who, const RunEnd& end)
{
    if (end.passed) return who + " did not finish within " + std::to_string(end.seconds) + " seconds and was stopped.\n";
    if (end.overLimit) {
        std::string note = who + " wrote more than " + std::to_string(end.cutAt) + " bytes and was stopped";
        if (end.keptOfCut >= 0) note += "; only the first " + std::to_string(end.keptOfCut) + " bytes of it are kept";
        return note + ".\n";
    }
    if (end.notTaken) return who + " was stopped: its output found no more room.\n";
    return "";
}

std::string cut_output_note(const std::string& who, const RunEnd& end)
{
    if (!end.outputCut) return "";
    std::string note = who + " wrote more than " + std::to_string(end.cutAt) + " bytes; what came after them was dropped";
    if (end.keptOfCut >= 0) note += ", and only the first " + std::to_string(end.keptOfCut) + " bytes of it are kept";
    return note + ".\n";
}

ProgramStart program_in_path(std::vector<std::string> argv)
{
    ProgramStart program;
    program.path = argv.front();
    program.argv = std::move(argv);
    program.searchPath = true;
    return program;
}

RunEnd run_bounded(const ProgramStart& program, const std::string& what, RunBound bound)
{
    BoundedRun run(what, bound);
    run.Start(program);
    return run.Finish();
}
