// One form cycle on the test entry's session, as whole processes of a laid-out
// demonstration site: grenwick draws a data group's form and folweth stores the page's
// values back, as a browser submitting the untouched form sends them. Besides the wall time
// it reports the CPU time (user + system) of each program per cycle, which a busy machine
// disturbs far less.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "../tests/forms/FormSessionMaker.h"
#include "../tests/forms/SubmittedForm.h"

namespace {

std::string siteRoot;
// The folder of the laid-out site goes when the benchmark program ends.
struct BenchFolder {
    std::string path;
    ~BenchFolder()
    {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
} benchFolder;
std::string sessionId;
bool entryInserted = false;

// CPU milliseconds (user + system) of the children waited for so far.
double children_cpu_ms()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return (static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3) +
           (static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3);
}

bool run_and_wait(const std::string& script)
{
    const int status = std::system(script.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs folweth with the body posted on its standard input; its exit status.
int post_form(const std::string& body)
{
    int in[2];
    if (pipe(in) != 0) return -1;
    const std::string program = siteRoot + "/cgi-bin/qarn-velk/folweth";
    const pid_t child = fork();
    if (child == 0) {
        dup2(in[0], 0);
        close(in[0]);
        close(in[1]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        setenv("REQUEST_METHOD", "POST", 1);
        setenv("SERVER_NAME", "localhost", 1);
        setenv("SERVER_PORT", "8080", 1);
        setenv("CONTENT_TYPE", "application/x-www-form-urlencoded", 1);
        setenv("CONTENT_LENGTH", std::to_string(body.size()).c_str(), 1);
        unsetenv("QUERY_STRING");
        if (chdir((siteRoot + "/cgi-bin/qarn-velk").c_str()) != 0) _exit(126);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    for (std::size_t done = 0; done < body.size();) {
        const ssize_t n = write(in[1], body.data() + done, body.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    close(in[1]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

bool prepare()
{
    if (!sessionId.empty()) return true;
    char templ[] = "/tmp/bench-form-cycle-XXXXXX";
    if (mkdtemp(templ) == nullptr) return false;
    benchFolder.path = templ;
    siteRoot = std::string(templ) + "/site";
    if (!run_and_wait(std::string(VELK_SOURCE_DIR) + "/site/layout.sh " + VELK_BIN_DIR + " " + siteRoot +
                      " >/dev/null 2>&1"))
        return false;
    sessionId = form_session::new_prepared_session(siteRoot);
    if (sessionId.empty()) return false;
    // Without the test entry the cycle still runs, on the site's default entry, and says so.
    entryInserted =
        form_session::insert_entry(siteRoot, sessionId, std::string(VELK_TESTDATA_DIR) + "/entry-15000-v3.str");
    return true;
}

void BM_FormCycle(benchmark::State& state, const char* group)
{
    if (!prepare()) {
        state.SkipWithError("the demonstration site or the session could not be prepared");
        return;
    }
    state.SetLabel(entryInserted ? "test entry" : "default entry (the test entry could not be inserted)");
    const std::string grenwick = siteRoot + "/cgi-bin/qarn-velk/grenwick";
    double grenwickCpu = 0;
    double folwethCpu = 0;
    // The values a browser posts back are read off the first page drawn: reading a large
    // page with the test's regular expressions costs far more than the programs measured,
    // and every later page of the cycle draws the same values.
    static std::map<std::string, std::string> bodies;
    std::string& body = bodies[group];
    for (auto _ : state) {
        const double t0 = children_cpu_ms();
        const form_session::Answer page =
            form_session::run_cgi(grenwick, "ufid=" + sessionId + "&action=new&grpid=" + group);
        const double t1 = children_cpu_ms();
        if (body.empty()) body = folweth_test::submitted_body(page.out, "Save Changes");
        const double t2 = children_cpu_ms();
        const int posted = post_form(body);
        const double t3 = children_cpu_ms();
        if (page.status != 0 || posted != 0) {
            state.SkipWithError("a form cycle failed");
            return;
        }
        grenwickCpu += t1 - t0;
        folwethCpu += t3 - t2;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["grenwick_cpu_ms"] = grenwickCpu / n;
    state.counters["folweth_cpu_ms"] = folwethCpu / n;
    state.counters["cycle_cpu_ms"] = (grenwickCpu + folwethCpu) / n;
}

BENCHMARK_CAPTURE(BM_FormCycle, entry_information, "entry_information")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(5);
BENCHMARK_CAPTURE(BM_FormCycle, assigned_chemical_shifts, "assigned_chemical_shifts")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(5);

} // namespace
