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

namespace {

// What every run of the process shares.
struct Record {
    std::mutex mutex;
    int watches = 0;           // runs in progress
    bool wasSubreaper = false; // the process was one before its first run, and stays one
    std::set<pid_t> programs;  // the programs of every run in progress
};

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

struct Child {
    pid_t pid;
    unsigned long long started;
};

std::vector<Child> children_of_this_process()
{
    std::vector<Child> found;
    const UniqueFolder proc(opendir("/proc"));
    if (!proc) return found;
    const pid_t self = getpid();
    while (const dirent* e = readdir(proc.get())) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        const StatLine line = stat_of(e->d_name);
        if (line.parent == self) found.push_back({static_cast<pid_t>(std::atol(e->d_name)), line.started});
    }
    return found;
}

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

unsigned long long started_at(pid_t pid)
{
    char name[32];
    std::snprintf(name, sizeof name, "%d", static_cast<int>(pid));
    return stat_of(name).started;
}

} // namespace

LeftoverWatch::LeftoverWatch()
{
    Record& r = record();
    const std::lock_guard<std::mutex> hold(r.mutex);
    if (r.watches++ == 0) {
        int was = 0;
        r.wasSubreaper = prctl(PR_GET_CHILD_SUBREAPER, &was) == 0 && was != 0;
        if (!r.wasSubreaper) prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    // Taken once the process is the subreaper: whatever came to it before the run is not the run's.
    if (has_children())
        for (const Child& c : children_of_this_process()) known_.insert(c.pid);
    began_ = ticks_now();
}

LeftoverWatch::~LeftoverWatch()
{
    Record& r = record();
    const std::lock_guard<std::mutex> hold(r.mutex);
    for (const pid_t p : programs_) r.programs.erase(p);
    // Nothing of this run is left to come back: the subreaper role ends with the last run, so
    // that between runs orphans go where they always went.
    if (--r.watches == 0 && !r.wasSubreaper) prctl(PR_SET_CHILD_SUBREAPER, 0);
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
        const unsigned long long started = started_at(child);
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

std::vector<pid_t> LeftoverWatch::Left() const
{
    Record& r = record();
    const std::lock_guard<std::mutex> hold(r.mutex);
    std::vector<pid_t> left;
    if (known_.empty() && r.programs.empty() && unended_.empty() && !has_children()) return left;
    for (const Child& c : children_of_this_process()) {
        const bool onPurpose = known_.count(c.pid) != 0 || r.programs.count(c.pid) != 0;
        if (!onPurpose && unended_.count(c.pid) == 0 && c.started >= began_) left.push_back(c.pid);
    }
    return left;
}

LeftoverWatch::Ended LeftoverWatch::EndAll()
{
    Ended done;
    // A process ended here hands its own children on to this process as it ends: the next look
    // finds them, until none is left.
    for (std::vector<pid_t> left = Left(); !left.empty(); left = Left()) {
        for (const pid_t p : left)
            if (kill(p, SIGKILL) != 0 && errno == EPERM) unended_.insert(p);
        for (const pid_t p : left) {
            if (unended_.count(p) != 0) continue;
            ++(reaped_killed(p) ? done.ended : done.endedByThemselves);
        }
    }
    done.unended = static_cast<int>(unended_.size());
    return done;
}

int LeftoverWatch::ReapEnded()
{
    int reaped = 0;
    for (const pid_t p : Left()) {
        siginfo_t info{};
        const int got = waitid(P_PID, static_cast<id_t>(p), &info, WEXITED | WNOHANG);
        // ECHILD: the system reaped it already (SIGCHLD ignored).
        if ((got == 0 && info.si_pid == p) || (got != 0 && errno == ECHILD)) ++reaped;
    }
    return reaped;
}

std::vector<pid_t> LeftoverWatch::Remaining(pid_t group) const
{
    struct Seen {
        pid_t pid;
        StatLine line;
    };
    std::vector<Seen> all;
    {
        const UniqueFolder proc(opendir("/proc"));
        if (!proc) return {};
        while (const dirent* e = readdir(proc.get())) {
            if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
            const StatLine line = stat_of(e->d_name);
            if (line.parent != 0) all.push_back({static_cast<pid_t>(std::atol(e->d_name)), line});
        }
    }
    const std::vector<pid_t> left = Left();
    // From the run's own programs too: what they started that has not come back to this process.
    std::set<pid_t> found(left.begin(), left.end());
    found.insert(programs_.begin(), programs_.end());
    std::set<pid_t> programs;
    {
        Record& r = record();
        const std::lock_guard<std::mutex> hold(r.mutex);
        programs = r.programs;
    }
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
        if (found.count(s.pid) != 0 && programs.count(s.pid) == 0 && s.line.state != 'Z' && s.line.state != 'X')
            live.push_back(s.pid);
    return live;
}

int LeftoverWatch::GroupMembers(pid_t group)
{
    int members = 0;
    const UniqueFolder proc(opendir("/proc"));
    if (!proc) return 0;
    while (const dirent* e = readdir(proc.get())) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        if (stat_of(e->d_name).group == group) ++members;
    }
    return members;
}
