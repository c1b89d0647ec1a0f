// The one bound in time of every outside program a request runs, and the watcher that holds a
// program to it: a program that hangs is ended with every process it started, so that it never
// holds the request, and with it the session, for longer than the site allows.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/types.h>

// The bound a site gets when its configuration names none, or names a value that is not a
// whole number of seconds from 1 to kLongestRunSeconds.
inline constexpr int kDefaultRunSeconds = 600;
inline constexpr int kLongestRunSeconds = 86400;

// The most seconds one outside program of a request may run: the site's bound as its
// configuration was read (CONVERTER_TIME_LIMIT_SECONDS), or kDefaultRunSeconds in a process
// that has read none. Never 0: no outside program runs unbounded.
int outside_program_seconds();

// Ends a program's process group once its time is up, unless stopped first: a watcher beside
// the process's own work, which is reading the program's output or waiting for its end. The
// program must lead a process group of its own, set on both sides of the fork (setpgid(0, 0)
// in the child, setpgid(child, child) in the parent), so that what it starts ends with it.
class RunDeadline {
public:
    // seconds of 0 or less: the site's bound.
    RunDeadline(pid_t group, int seconds);
    ~RunDeadline();
    RunDeadline(const RunDeadline&) = delete;
    RunDeadline& operator=(const RunDeadline&) = delete;

    // To be called once the program has ended but before it is reaped, so that its group's
    // number is still its own if the watcher ends it meanwhile.
    void Stop();
    // Whether the time was up and the group was ended; read after Stop.
    bool Passed() const { return passed_; }
    int Seconds() const { return seconds_; }

private:
    void Watch(pid_t group);

    int seconds_;
    std::mutex mutex_;
    std::condition_variable woken_;
    bool stopped_ = false;
    bool passed_ = false;
    std::thread watcher_;
};

// Waits until the child has ended, leaving it to be reaped (its wait status stays for the
// caller's own wait).
void wait_for_end(pid_t child);

// Reaps the child held to `deadline`, the deadline made for it as soon as it was forked (the
// child leading a group of its own): waits for its end, stops the deadline before the child is
// reaped, and names in the shared log a child ended at the bound (`what` saying which). The
// child's wait status, or -1 when waiting fails.
int reaped_within(pid_t child, RunDeadline& deadline, const char* what);
