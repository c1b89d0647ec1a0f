// The owners' records, one empty file per owner named by its mark in "program-runs/" of the
// site's scratch folder, and the look through /proc for the processes that carry the mark of an
// owner that is gone: a process's environment as it began is there for its own user to read.
#include "RunOwners.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DescriptorHolders.h"
#include "LeftoverProcesses.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

namespace {

// How long the end of what a stopped owner's runs left may take: a process ended may have
// started another a moment before.
constexpr auto kEndingTakes = std::chrono::seconds(3);
constexpr auto kLookAgain = std::chrono::milliseconds(20);

// The folder of the records, "" where the site has no scratch folder (a program run outside
// the site).
std::string record_folder()
{
    const char* scratch = VELK_SYS_TMP_PATH;
    if (scratch == nullptr || scratch[0] != '/') return "";
    std::string folder = scratch;
    if (folder.back() != '/') folder += '/';
    return folder + "program-runs/";
}

// This process's mark: its pid and when it began.
std::string owner_name()
{
    const pid_t self = getpid();
    return std::to_string(self) + "-" + std::to_string(process_started_at(self));
}

// The pid and start of a record's name, or pid 0 for a name that is no record.
struct Owner {
    pid_t pid = 0;
    unsigned long long started = 0;
};

Owner owner_of(const char* name)
{
    Owner o;
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(name, &end, 10);
    if (errno != 0 || end == name || *end != '-' || pid <= 0) return {};
    const char* start = end + 1;
    const unsigned long long started = std::strtoull(start, &end, 10);
    if (errno != 0 || end == start || *end != '\0') return {};
    o.pid = static_cast<pid_t>(pid);
    o.started = started;
    return o;
}

bool still_running(const Owner& o) { return o.started != 0 && process_started_at(o.pid) == o.started; }

// Whether the environment a process began with holds `entry` (a whole "NAME=value").
bool environment_holds(const char* pid, const std::string& entry)
{
    const std::string path = std::string("/proc/") + pid + "/environ";
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    std::string text;
    char buffer[16384];
    ssize_t n;
    while ((n = read(fd.get(), buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\0', at), text.size());
        if (text.compare(at, end - at, entry) == 0) return true;
        at = end + 1;
    }
    return false;
}

std::vector<pid_t> processes_marked(const std::string& entry)
{
    std::vector<pid_t> found;
    const UniqueFolder proc(opendir("/proc"));
    if (!proc) return found;
    const pid_t self = getpid();
    while (const dirent* e = readdir(proc.get())) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
        if (pid != self && environment_holds(e->d_name, entry)) found.push_back(pid);
    }
    return found;
}

// Ends every process that carries the mark, until none is left; how many there were.
int end_marked(const std::string& entry)
{
    std::set<pid_t> ended;
    const auto giveUp = std::chrono::steady_clock::now() + kEndingTakes;
    for (;;) {
        const std::vector<pid_t> found = processes_marked(entry);
        if (found.empty()) break;
        for (const pid_t p : found)
            if (kill(p, SIGKILL) == 0) ended.insert(p);
        if (std::chrono::steady_clock::now() >= giveUp) break;
        std::this_thread::sleep_for(kLookAgain);
    }
    return static_cast<int>(ended.size());
}

} // namespace

std::string run_owner_entry() { return std::string(kRunOwnerVariable) + "=" + owner_name(); }

void record_run_owner()
{
    const std::string folder = record_folder();
    // A process that cannot tell when it began has no mark a later look could trust.
    if (folder.empty() || process_started_at(getpid()) == 0) return;
    if (mkdir(folder.c_str(), 0770) != 0 && errno != EEXIST) return;
    const std::string path = folder + owner_name();
    const UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0660));
    if (fd.get() < 0)
        jeq_log_message(1, "%s:%d: cannot record the runs of this process in %s: %s", __FILE__, __LINE__,
                        path.c_str(), std::strerror(errno));
}

void forget_run_owner()
{
    const std::string folder = record_folder();
    if (!folder.empty()) unlink((folder + owner_name()).c_str());
}

std::vector<std::string> stopped_run_owners()
{
    std::vector<std::string> stopped;
    const std::string folder = record_folder();
    if (folder.empty()) return stopped;
    const UniqueFolder dir(opendir(folder.c_str()));
    if (!dir) return stopped;
    while (const dirent* e = readdir(dir.get())) {
        const Owner o = owner_of(e->d_name);
        if (o.pid > 0 && !still_running(o)) stopped.emplace_back(e->d_name);
    }
    return stopped;
}

int end_runs_of(const std::vector<std::string>& owners)
{
    const std::string folder = record_folder();
    int total = 0;
    for (const std::string& name : owners) {
        const Owner o = owner_of(name.c_str());
        if (o.pid <= 0 || still_running(o)) continue;
        const int ended = end_marked(std::string(kRunOwnerVariable) + "=" + name);
        unlink((folder + name).c_str());
        if (ended > 0)
            jeq_log_message(1, "%s:%d: the runs of process %d, which was stopped, left %d %s running; ended", __FILE__,
                            __LINE__, static_cast<int>(o.pid), ended, ended == 1 ? "process" : "processes");
        total += ended;
    }
    return total;
}
