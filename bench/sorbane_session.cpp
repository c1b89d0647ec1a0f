// A new deposition session from the first request to a folder ready for the forms: sorbane
// run as a CGI process of a laid-out demonstration site, then the editor driver in a process
// of its own (start-up, state, driver, state written), as ovinrod runs it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CgiStartup.h"
#include "CifStateObj.h"
#include "EditorDrivers.h"
#include "VelkGlobals.h"

namespace {

std::string siteRoot;

int run_and_wait(const std::string& program, const std::string& script, std::string* out)
{
    int pipeFd[2];
    if (pipe(pipeFd) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeFd[1], 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(pipeFd[0]);
        close(pipeFd[1]);
        if (!program.empty()) {
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFd[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(pipeFd[0], buf, sizeof buf)) > 0)
        if (out != nullptr) out->append(buf, static_cast<std::size_t>(n));
    close(pipeFd[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

bool lay_out_site()
{
    char templ[] = "/tmp/bench-sorbane-XXXXXX";
    if (mkdtemp(templ) == nullptr) return false;
    siteRoot = std::string(templ) + "/site";
    const std::string cmd = std::string(VELK_SOURCE_DIR) + "/site/layout.sh " + VELK_BIN_DIR + " " + siteRoot;
    return run_and_wait("", cmd, nullptr) == 0;
}

// The editor driver in a forked process, as ovinrod would run it for the new session.
int prepare_session(const std::string& id)
{
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        setenv("QUERY_STRING", ("ufid=" + id).c_str(), 1);
        velk_get_environment(1, (siteRoot + "/cgi-bin/qarn-velk/ovinrod").c_str());
        CifStateObj state(VELK_STATE_OBJECT_FILE_PATH, "state", CifStateObj::MODE_UPDATE, 0);
        UPD_HANDLE upd{};
        velk_editor_drv(id.c_str(), &upd, &state);
        state.Close();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

void BM_NewSessionToReadyFolder(benchmark::State& state)
{
    if (siteRoot.empty() && !lay_out_site()) {
        state.SkipWithError("the site could not be laid out");
        return;
    }
    setenv("REQUEST_METHOD", "GET", 1);
    setenv("SERVER_NAME", "localhost", 1);
    setenv("SERVER_PORT", "8080", 1);
    const std::string sorbane = siteRoot + "/cgi-bin/qarn-velk/sorbane";
    const std::string defaultEntry = siteRoot + "/velk/config/qarn-velk/default-entry.odb";
    // The processes' own CPU time, apart from the waits of a loaded machine.
    const auto childCpuMs = [] {
        rusage use{};
        getrusage(RUSAGE_CHILDREN, &use);
        return (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1e3 + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e3;
    };
    const double cpuBefore = childCpuMs();
    for (auto _ : state) {
        unsetenv("QUERY_STRING");
        std::string page;
        run_and_wait(sorbane, "", &page);
        const std::size_t at = page.find("ufid=");
        if (at == std::string::npos) {
            state.SkipWithError("sorbane made no session");
            return;
        }
        const std::string id = page.substr(at + 5, page.find('&', at) - at - 5);
        // The import of the default entry that ovinrod runs before the driver.
        const std::string table = siteRoot + "/velk/sessions/qarn-velk/" + id + "/Table-db.odb";
        if (std::FILE* in = std::fopen(defaultEntry.c_str(), "rb")) {
            std::FILE* out = std::fopen(table.c_str(), "wb");
            char buf[65536];
            std::size_t n;
            while (out != nullptr && (n = std::fread(buf, 1, sizeof buf, in)) > 0) std::fwrite(buf, 1, n, out);
            if (out != nullptr) std::fclose(out);
            std::fclose(in);
        }
        if (prepare_session(id) != 0) {
            state.SkipWithError("the editor driver failed");
            return;
        }
    }
    state.counters["process_cpu_ms"] =
        benchmark::Counter((childCpuMs() - cpuBefore) / static_cast<double>(state.iterations()));
}

BENCHMARK(BM_NewSessionToReadyFolder)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
