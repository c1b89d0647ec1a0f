// The processes an outside program leaves behind, wherever they went: while a run lasts this
// process is the subreaper of its descendants, so that every process a program started comes
// back to it as its child once its parent has ended, whatever process group or session it moved
// to, and can be ended and reaped here. What tells them apart from the children this process
// started on purpose is the record kept here: the children it had when the run began, the
// programs of the runs in progress, and the time the run began (a process older than the run is
// none of its own).
#pragma once

#include <ctime>
#include <set>
#include <vector>

#include <sys/types.h>

// When a live process began, in the clock ticks of /proc/<pid>/stat; 0 when it is gone or ended:
// with its pid, what tells one process from a later one given the same number.
unsigned long long process_started_at(pid_t pid);

// The watch of one run over the processes its programs leave behind. Runs of one process may
// overlap (threads): each keeps to its own programs, but a process left behind is ended by the
// first run that finds it. A child this process forks past this module while a run lasts would
// be taken for one left behind, so every outside program starts through it.
class LeftoverWatch {
public:
    LeftoverWatch();
    ~LeftoverWatch();
    LeftoverWatch(const LeftoverWatch&) = delete;
    LeftoverWatch& operator=(const LeftoverWatch&) = delete;

    // Forks with the record held, so that no other run takes the new child for a leftover. The
    // child runs inChild(arg), which never returns (it execs or _exits); in the parent the child
    // is one of the programs of a run in progress until Forget. The child's pid, or -1.
    pid_t Fork(void (*inChild)(const void*), const void* arg);
    // The program has been reaped.
    void Forget(pid_t program);

    // One look through the processes: the children of this process that no one started on
    // purpose (left behind by a program), and how many live members process group `group` has,
    // wherever their parents are. A group's unreaped leader is no live member: it keeps the
    // group's number the run's while what remains of it is ended.
    struct Look {
        std::vector<pid_t> left;
        int liveInGroup = 0;
    };
    Look LookAt(pid_t group) const;

    struct Ended {
        int ended = 0;             // ended here (killed) and reaped
        int endedByThemselves = 0; // found ended by the time they were reaped
        int unended = 0;           // beyond this process's reach: they run on
    };
    // Ends and reaps the processes found left behind; `unended` counts every one this process
    // could not end, of this look and the earlier ones.
    Ended EndThese(const std::vector<pid_t>& left);
    // Reaps those found left behind that have ended by themselves; how many.
    int ReapEnded(const std::vector<pid_t>& left);

    // The live processes the run's programs started, besides the programs of any run: those in
    // process group `group`, those left to this process, and whatever those started in turn.
    // Read before they are ended, they are what a program left: once ended, some are reaped by
    // parents of their own and never seen here.
    std::vector<pid_t> Remaining(pid_t group) const;

private:
    std::set<pid_t> known_;   // children this process had when the run began
    std::set<pid_t> programs_;
    std::set<pid_t> unended_; // left behind, and beyond this process's reach
    unsigned long long began_ = 0; // the run's start in the clock ticks of /proc/<pid>/stat
};
