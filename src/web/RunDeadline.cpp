// The bound of outside programs and its watcher thread, which ends a program's whole process
// group when the bound has passed.
#include "RunDeadline.h"

#include <cerrno>
#include <chrono>

#include <signal.h>
#include <sys/wait.h>

#include "ProgramRunner.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

int outside_program_seconds()
{
    const int configured = VELK_CONVERTER_TIME_LIMIT;
    return configured >= 1 && configured <= kLongestRunSeconds ? configured : kDefaultRunSeconds;
}

RunDeadline::RunDeadline(pid_t group, int seconds) : seconds_(seconds > 0 ? seconds : outside_program_seconds())
{
    watcher_ = std::thread([this, group] { Watch(group); });
}

RunDeadline::~RunDeadline() { Stop(); }

void RunDeadline::Stop()
{
    if (!watcher_.joinable()) return;
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        stopped_ = true;
    }
    woken_.notify_one();
    watcher_.join();
}

void RunDeadline::Watch(pid_t group)
{
    std::unique_lock<std::mutex> hold(mutex_);
    if (woken_.wait_for(hold, std::chrono::seconds(seconds_), [this] { return stopped_; })) return;
    passed_ = true;
    kill(-group, SIGKILL);
    kill(group, SIGKILL); // should the group never have been made
}

void wait_for_end(pid_t child)
{
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
}

int reaped_within(pid_t child, RunDeadline& deadline, const char* what)
{
    wait_for_end(child);
    deadline.Stop();
    if (deadline.Passed())
        jeq_log_message(1, "%s:%d: %s ran longer than %d seconds; ended with every process it started", __FILE__,
                        __LINE__, what != nullptr ? what : "an outside program", deadline.Seconds());
    return wait_for_child(child);
}
