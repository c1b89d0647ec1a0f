// The subreaper role while runs last, the record of the programs of runs in progress, and the
// look through /proc for this process's children: the kernel keeps a process's parent there,
// and no cheaper list of children exists on every system.
#include "LeftoverProcesses.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DescriptorHolders.h"
#include "RunOwners.h"

namespace {

// What every run of the process shares.
struct Record {
    std::mutex mutex;
    int watches = 0;           // runs in progress
    bool wasSubreaper = false; // the process was one before its first run, and stays one
    std::set<pid_t> programs;  // the programs of every run in progress
    // How the process took its children's ends before its first run, when that let the kernel
    // reap them at once: a program's number, and its group's, stays the run's only while the
    // program is unreaped, so runs take their ends themselves.
    bool childEndsRestored = false;
    struct sigaction childEnds {};
};

// Whether ended children are reaped by the kernel itself under this action.
bool reaped_unseen(const struct sigaction& action)
{
    return action.sa_handler == SIG_IGN || (action.sa_flags & SA_NOCLDWAIT) != 0;
}

// The default action for SIGCHLD while runs last, when the process had one that lets the kernel
// reap its children; the caller holds the record.
void take_child_ends(Record& r)
{
    struct sigaction now {};
    if (sigaction(SIGCHLD, nullptr, &now) != 0 || !reaped_unseen(now)) return;
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    if (sigaction(SIGCHLD, &plain, nullptr) == 0) {
        r.childEnds = now;
        r.childEndsRestored = true;
    }
}

void give_child_ends_back(Record& r)
{
    if (r.childEndsRestored) sigaction(SIGCHLD, &r.childEnds, nullptr);
    r.childEndsRestored = false;
}

Record& record()
{
    static Record r;
    return r;
}

// Whether this process has a child at all, alive or ended: the kernel answers that without a
// look at every process, which is the common case of a run that left nothing.
bool has_children()
{
    siginfo_t info{};
    return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT | __WALL) == 0 || errno != ECHILD;
}

struct StatLine {
    char state = '?';
    pid_t parent = 0;
    pid_t group = 0;
    unsigned long long started = 0; // clock ticks after boot
};

// The parent and start time of a process, from /proc/<pid>/stat (after the command name, which
// may hold any byte and ends at the line's last ')'); a zero parent when it cannot be read.
StatLine stat_of(const char* pid)
{
    StatLine line;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
    const UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return line;
    char text[1024];
    const ssize_t n = read(fd.get(), text, sizeof text - 1);
    if (n <= 0) return line;
    text[n] = '\0';
    const char* afterName = std::strrchr(text, ')');
    int parent = 0;
    int group = 0;
    char state = '?';
    // State, parent, process group, then 16 numbers before the start time.
    if (afterName == nullptr ||
        std::sscanf(afterName + 1, " %c %d %d %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu",
                    &state, &parent, &group, &line.started) != 4)
        return line;
    line.state = state;
    line.parent = parent;
    line.group = group;
    return line;
}

// A process as its line in /proc tells it.
struct Seen {
    pid_t pid;
    StatLine line;
};

// Every process whose line can be read.
std::vector<Seen> every_process()
{
    std::vector<Seen> all;
    const UniqueFolder proc(opendir("/proc"));
    if (!proc) return all;
    while (const dirent* e = readdir(proc.get())) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        const StatLine line = stat_of(e->d_name);
        if (line.parent != 0) all.push_back({static_cast<pid_t>(std::atol(e->d_name)), line});
    }
    return all;
}

bool is_live(const StatLine& line) { return line.state != 'Z' && line.state != 'X'; }

// Now, in the clock ticks of the start times in /proc (boot time, as the kernel counts them).
unsigned long long ticks_now()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const long perSecond = sysconf(_SC_CLK_TCK);
    const unsigned long long hz = perSecond > 0 ? static_cast<unsigned long long>(perSecond) : 100;
    return static_cast<unsigned long long>(now.tv_sec) * hz +
           static_cast<unsigned long long>(now.tv_nsec) / (1000000000ULL / hz);
}

// Reaps the child; whether it ended of the SIGKILL sent here (false too when the system had
// reaped it already, SIGCHLD being ignored).
bool reaped_killed(pid_t child)
{
    int status = 0;
    pid_t got;
    while ((got = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    return got == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

} // namespace

unsigned long long process_started_at(pid_t pid)
{
    char name[32];
    std::snprintf(name, sizeof name, "%d", static_cast<int>(pid));
    const StatLine line = stat_of(name);
    return is_live(line) ? line.started : 0;
}

LeftoverWatch::LeftoverWatch()
{
    Record& r = record();
    const std::lock_guard<std::mutex> hold(r.mutex);
    if (r.watches++ == 0) {
        int was = 0;
        r.wasSubreaper = prctl(PR_GET_CHILD_SUBREAPER, &was) == 0 && was != 0;
        if (!r.wasSubreaper) prctl(PR_SET_CHILD_SUBREAPER, 1);
        take_child_ends(r);
        record_run_owner();
    }
    // Taken once the process is the subreaper: whatever came to it before the run is not the run's.
    if (has_children()) {
        const pid_t self = getpid();
        for (const Seen& p : every_process())
            if (p.line.parent == self) known_.insert(p.pid);
    }
    began_ = ticks_now();
}

LeftoverWatch::~LeftoverWatch()
{
    Record& r = record();
    const std::lock_guard<std::mutex> hold(r.mutex);
    for (const pid_t p : programs_) r.programs.erase(p);
    // Nothing of this run is left to come back: the subreaper role ends with the last run, so
    // that between runs orphans go where they always went.
    if (--r.watches == 0) {
        if (!r.wasSubreaper) prctl(PR_SET_CHILD_SUBREAPER, 0);
        give_child_ends_back(r);
        forget_run_owner();
    }
}

pid_t LeftoverWatch::Fork(void (*inChild)(const void*), const void* arg)
{
    Record& r = record();
    const std::lock_guard<std::mutex> hold(r.mutex);
    const pid_t child = fork();
    if (child == 0) inChild(arg);
    if (child > 0) {
        r.programs.insert(child);
        programs_.insert(child);
        // The kernel's own count for the program's start, should its clock for start times
        // differ from the one read for the run's start: no process the program starts is older.
        const unsigned long long started = process_started_at(child);
        if (started != 0 && started < began_) began_ = started;
    }
    return child;
}

void LeftoverWatch::Forget(pid_t program)
{
    Record& r = record();
    const std::lock_guard<std::mutex> hold(r.mutex);
    r.programs.erase(program);
    programs_.erase(program);
}

namespace {

// Those of `all` that are this process's children and no one's program, begun since `began`.
std::vector<pid_t> left_among(const std::vector<Seen>& all, const std::set<pid_t>& known,
                              const std::set<pid_t>& programs, const std::set<pid_t>& unended,
                              unsigned long long began)
{
    std::vector<pid_t> left;
    const pid_t self = getpid();
    for (const Seen& p : all) {
        if (p.line.parent != self) continue;
        const bool onPurpose = known.count(p.pid) != 0 || programs.count(p.pid) != 0;
        if (!onPurpose && unended.count(p.pid) == 0 && p.line.started >= began) left.push_back(p.pid);
    }
    return left;
}

} // namespace

LeftoverWatch::Look LeftoverWatch::LookAt(pid_t group) const
{
    Record& r = record();
    const std::lock_guard<std::mutex> hold(r.mutex);
    Look look;
    // Without a group to look at, a process with no child at all has nothing to look through.
    if (group <= 0 && known_.empty() && r.programs.empty() && unended_.empty() && !has_children()) return look;
    const std::vector<Seen> all = every_process();
    look.left = left_among(all, known_, r.programs, unended_, began_);
    if (group > 0)
        for (const Seen& p : all)
            if (p.line.group == group && is_live(p.line)) ++look.liveInGroup;
    return look;
}

LeftoverWatch::Ended LeftoverWatch::EndThese(const std::vector<pid_t>& left)
{
    Ended done;
    for (const pid_t p : left)
        if (kill(p, SIGKILL) != 0 && errno == EPERM) unended_.insert(p);
    for (const pid_t p : left) {
        if (unended_.count(p) != 0) continue;
        ++(reaped_killed(p) ? done.ended : done.endedByThemselves);
    }
    done.unended = static_cast<int>(unended_.size());
    return done;
}

int LeftoverWatch::ReapEnded(const std::vector<pid_t>& left)
{
    int reaped = 0;
    for (const pid_t p : left) {
        siginfo_t info{};
        const int got = waitid(P_PID, static_cast<id_t>(p), &info, WEXITED | WNOHANG);
        // ECHILD: the system reaped it already.
        if ((got == 0 && info.si_pid == p) || (got != 0 && errno == ECHILD)) ++reaped;
    }
    return reaped;
}

std::vector<pid_t> LeftoverWatch::Remaining(pid_t group) const
{
    const std::vector<Seen> all = every_process();
    std::set<pid_t> programs;
    std::set<pid_t> found;
    {
        Record& r = record();
        const std::lock_guard<std::mutex> hold(r.mutex);
        programs = r.programs;
        const std::vector<pid_t> left = left_among(all, known_, r.programs, unended_, began_);
        found.insert(left.begin(), left.end());
    }
    // From the run's own programs too: what they started that has not come back to this process.
    found.insert(programs_.begin(), programs_.end());
    for (const Seen& s : all)
        if (group > 0 && s.line.group == group) found.insert(s.pid);
    // Whatever those started, down to the last generation: each pass adds one.
    for (bool grew = true; grew;) {
        grew = false;
        for (const Seen& s : all)
            if (found.count(s.pid) == 0 && found.count(s.line.parent) != 0 && s.line.started >= began_) {
                found.insert(s.pid);
                grew = true;
            }
    }
    std::vector<pid_t> live;
    for (const Seen& s : all)
        if (found.count(s.pid) != 0 && programs.count(s.pid) == 0 && is_live(s.line)) live.push_back(s.pid);
    return live;
}
