// Start-up of a CGI request as a whole process in a laid-out site: configuration from
// its cache, the request decoded, the session paths fixed and a page written; the
// median of 200 runs for a query string and for a small multipart upload, beside the
// cost of starting /bin/true the same way (what process creation alone costs here).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/web/cgi/TestSite.h"

namespace {

constexpr int RUNS = 200;

// A site in a scratch folder whose configuration cache is built once beforehand.
struct BenchSite {
    std::string W;
    std::string program;
    BenchSite()
    {
        char pattern[] = "/tmp/startup-bench-XXXXXX";
        W = mkdtemp(pattern);
        program = velk_site::lay_out(W, std::string(VELK_BIN_DIR) + "/web_startup_cgi");
        velk_site::write_config(W);
    }
    ~BenchSite() { std::filesystem::remove_all(W); }
};

BenchSite& site()
{
    static BenchSite s;
    return s;
}

struct Request {
    std::string method;
    std::string query;
    std::string contentType;
    std::string body;
    int opt;
};

// Runs the program (the site's start-up program by default) once with the request; its
// page is read through a pipe to the end.
bool run_request(const Request& r, std::string program = site().program)
{
    std::vector<std::string> env;
    for (const auto& [name, value] : velk_site::cgi_environment(site().W)) env.push_back(name + "=" + value);
    env.push_back("REQUEST_METHOD=" + r.method);
    env.push_back("QUERY_STRING=" + r.query);
    env.push_back("CONTENT_TYPE=" + r.contentType);
    env.push_back("CONTENT_LENGTH=" + std::to_string(r.body.size()));
    env.push_back("VELK_TEST_OPT=" + std::to_string(r.opt));
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {program.data(), nullptr};

    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, velk_site::cgi_dir(site().W).c_str());
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (rc == 0 && !r.body.empty()) {
        if (write(in[1], r.body.data(), r.body.size()) != static_cast<ssize_t>(r.body.size())) return false;
    }
    close(in[1]);
    char buf[65536];
    while (read(out[0], buf, sizeof buf) > 0) {
    }
    close(out[0]);
    if (rc != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void measure(benchmark::State& state, const Request& r, const std::string& program = site().program)
{
    if (!run_request(r, program)) { // also builds the configuration cache outside the timing
        state.SkipWithError("the start-up program failed");
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = run_request(r, program);
        const auto end = std::chrono::steady_clock::now();
        if (!ok) {
            state.SkipWithError("the start-up program failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

void BM_ProcessBaseline(benchmark::State& state)
{
    measure(state, {"GET", "ufid=S1", "", "", 1}, "/bin/true");
}

void BM_StartupQueryString(benchmark::State& state)
{
    measure(state, {"GET", "ufid=2026-12-17.velk.test.8080.0123456789abcdef4242&dbname=QARN&archdir=arch1"
                           "&email=depositor%40example.org&context=deposit-en&moltype=RNA",
                    "", "", 1});
}

void BM_StartupMultipartUpload(benchmark::State& state)
{
    const std::string b = "----benchBoundary";
    std::string body = "--" + b + "\r\nContent-Disposition: form-data; name=\"ufid\"\r\n\r\nS1\r\n";
    body += "--" + b + "\r\nContent-Disposition: form-data; name=\"upfile\"; filename=\"shifts.str\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n" + std::string(20000, 'x') + "\r\n--" + b + "--\r\n";
    measure(state, {"POST", "", "multipart/form-data; boundary=" + b, body, 2});
}

} // namespace

BENCHMARK(BM_ProcessBaseline)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(RUNS)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_StartupQueryString)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(RUNS)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_StartupMultipartUpload)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(RUNS)
    ->ReportAggregatesOnly(true);
