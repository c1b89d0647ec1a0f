// Waits of tests whose programs may hang, each within a bound of the test's own: the work runs
// on a thread of its own, and work not over in time fails the test with a message and has what
// holds it ended, so that the test goes on instead of running into the test runner's timeout.
// The processes a request starts carry a mark in their environment, by which the test finds
// every one of them that is left.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace bounded_test {

// The environment variable that marks the processes of one request.
inline constexpr const char* kMarkVariable = "VELK_TEST_RUN_MARK";

// A program that hangs, with a process of its own started beside it.
inline constexpr const char* kHangingProgram = "#!/bin/bash\nsleep 600 &\nexec sleep 600\n";

// A mark no other run of this or another test program carries.
inline std::string new_mark()
{
    static int count = 0;
    return std::to_string(getpid()) + "-" + std::to_string(++count) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

// The processes, other than this one, whose environment holds kMarkVariable=mark.
inline std::vector<pid_t> processes_marked(const std::string& mark)
{
    const std::string entry = std::string(kMarkVariable) + "=" + mark;
    std::vector<pid_t> found;
    std::error_code ignored;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos || std::stol(name) == getpid()) continue;
        // A process may end while it is read; what cannot be read is not counted.
        std::string environment;
        try {
            std::ifstream in(e.path().string() + "/environ", std::ios::binary);
            environment.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } catch (const std::exception&) {
            continue;
        }
        for (std::size_t at = 0; at < environment.size();) {
            const std::size_t end = std::min(environment.find('\0', at), environment.size());
            if (environment.compare(at, end - at, entry) == 0) {
                found.push_back(static_cast<pid_t>(std::stol(name)));
                break;
            }
            at = end + 1;
        }
    }
    return found;
}

// The pid a test's program wrote into `path` as a line, once it is there (0 when it never came).
inline pid_t pid_written(const std::string& path)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < giveUp) {
        std::ifstream in(path);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::stol(text));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

inline void end_processes_marked(const std::string& mark)
{
    for (const pid_t p : processes_marked(mark)) kill(p, SIGKILL);
}

// Whether no process carries the mark, waiting (at most `grace`) for those that are ending.
inline bool none_left(const std::string& mark, std::chrono::milliseconds grace = std::chrono::seconds(3))
{
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (!processes_marked(mark).empty()) {
        if (std::chrono::steady_clock::now() > deadline) {
            end_processes_marked(mark);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

template <class Result>
struct Timed {
    Result result;
    bool inTime = false;
    std::chrono::milliseconds took{0};
};

// Runs `work` and waits at most `bound` for it. Work not over by then fails the test (naming
// `what`) and `unstick` is called until it is over: it ends what the work waits for. Work that
// even then does not end within a minute stops the test program with a message.
template <class Work>
auto within(std::chrono::milliseconds bound, const std::string& what, Work work,
            const std::function<void()>& unstick) -> Timed<decltype(work())>
{
    using Result = decltype(work());
    std::packaged_task<Result()> task(std::move(work));
    std::future<Result> answer = task.get_future();
    const auto started = std::chrono::steady_clock::now();
    std::thread worker(std::move(task));
    Timed<Result> timed{};
    timed.inTime = answer.wait_for(bound) == std::future_status::ready;
    timed.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    if (!timed.inTime) {
        ADD_FAILURE() << what << " was not over within " << bound.count() << " ms";
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        do {
            unstick();
        } while (answer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready &&
                 std::chrono::steady_clock::now() < giveUp);
        if (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            std::fprintf(stderr, "%s could not be ended; the test program stops\n", what.c_str());
            std::abort();
        }
    }
    worker.join();
    timed.result = answer.get();
    return timed;
}

} // namespace bounded_test
