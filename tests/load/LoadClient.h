// A small load client for the served site: many threads sending requests through lighttpd,
// each answer checked whole, with the request rate and latency percentiles of the run.
// Shared by the short load test and the longer run in bench/.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../site/SiteServer.h"

namespace load_test {

// One request of a worker; `done` says whether the answer is complete and right.
struct Request {
    std::string path;
    std::string form; // posted when not empty
    std::function<bool(const site_test::Answer&)> done;
};

struct LoadResult {
    long requests = 0;
    long failures = 0;
    std::vector<std::string> failureSamples; // a few failed answers, for the message
    double seconds = 0;
    std::vector<double> latenciesMs;

    double perSecond() const { return seconds > 0 ? requests / seconds : 0; }
    double percentile(double p) const
    {
        if (latenciesMs.empty()) return 0;
        std::vector<double> sorted = latenciesMs;
        std::sort(sorted.begin(), sorted.end());
        const size_t at = std::min(sorted.size() - 1, static_cast<size_t>(p / 100.0 * sorted.size()));
        return sorted[at];
    }
};

// Runs `workers` threads; worker w sends next(w, i) for i = 0, 1, ... until it returns an
// empty path or the time is up (a time of zero: until the requests run out).
inline LoadResult RunLoad(int port, int workers, std::chrono::milliseconds time,
                      const std::function<Request(int worker, int index)>& next)
{
    LoadResult result;
    std::mutex m;
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + time;
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            std::vector<double> latencies;
            long failures = 0;
            std::vector<std::string> samples;
            for (int i = 0;; ++i) {
                if (time.count() > 0 && std::chrono::steady_clock::now() >= until) break;
                const Request r = next(w, i);
                if (r.path.empty()) break;
                const auto t0 = std::chrono::steady_clock::now();
                const site_test::Answer a =
                    r.form.empty() ? site_test::Get(port, r.path) : site_test::Post(port, r.path, r.form);
                latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
                if (a.status != 200 || !r.done(a)) {
                    ++failures;
                    if (samples.size() < 3) samples.push_back(r.path + " -> " + std::to_string(a.status) + "\n" + a.body.substr(0, 600));
                }
            }
            std::lock_guard<std::mutex> lock(m);
            result.requests += static_cast<long>(latencies.size());
            result.failures += failures;
            result.latenciesMs.insert(result.latenciesMs.end(), latencies.begin(), latencies.end());
            for (auto& s : samples)
                if (result.failureSamples.size() < 5) result.failureSamples.push_back(std::move(s));
        });
    }
    for (auto& t : threads) t.join();
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

inline bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The session id of sorbane's refresh page ("" when the answer has none).
inline std::string RefreshedSession(const std::string& page)
{
    const size_t at = page.find("URL=");
    const size_t start = at == std::string::npos ? at : page.find("ufid=", at);
    if (start == std::string::npos) return "";
    const size_t end = page.find_first_of("&\"", start);
    return page.substr(start + 5, end - start - 5);
}

// Whole answers of the programs the load runs.
inline bool WholeRefreshPage(const site_test::Answer& a)
{
    return !RefreshedSession(a.body).empty() && EndsWith(a.body, "</html>\n");
}
inline bool WholeProgress(const site_test::Answer& a)
{
    return a.body.rfind("<?xml", 0) == 0 && EndsWith(a.body, "</progressbar>\n");
}
inline bool WholeHelp(const site_test::Answer& a) { return a.body.find("sorbane?ufid=") != std::string::npos && EndsWith(a.body, "</HTML>\n"); }
inline bool WholeDescription(const site_test::Answer& a) { return EndsWith(a.body, "</BODY>\n</HTML>\n"); }

} // namespace load_test
