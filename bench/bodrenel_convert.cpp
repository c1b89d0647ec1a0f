// bodrenel as a process on NMR-STAR files of 2.5, 5 and 10 MB made from the test entry with its
// chemical-shift loop repeated: time per conversion, input size and the process's peak memory,
// to show that both grow linearly with the file.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The test entry with the rows of its shift loop repeated until the file has `bytes` bytes.
std::string grown_entry(std::size_t bytes) {
    const std::string entry = read_text(std::string(VELK_TESTDATA_DIR) + "/entry-15000-v3.str");
    const std::size_t lastTag = entry.rfind("_Atom_chem_shift.");
    const std::size_t rowsStart = entry.find("\n\n", lastTag) + 2;
    const std::size_t rowsEnd = entry.find("stop_", rowsStart);
    const std::string rows = entry.substr(rowsStart, rowsEnd - rowsStart);
    std::string text = entry.substr(0, rowsEnd);
    while (text.size() + (entry.size() - rowsEnd) < bytes)
        text += rows;
    return text + entry.substr(rowsEnd);
}

struct Workspace {
    std::string dir;
    Workspace() {
        char pattern[] = "/tmp/bodrenel-bench-XXXXXX";
        dir = mkdtemp(pattern);
    }
    ~Workspace() { std::filesystem::remove_all(dir); }
};

Workspace& workspace() {
    static Workspace ws;
    return ws;
}

// Runs bodrenel on the file; the exit status and the child's peak resident memory in kB.
int run_bodrenel(const std::string& input, long& peakKb) {
    std::string program = std::string(VELK_BIN_DIR) + "/bodrenel";
    std::string dictionary = std::string(VELK_SOURCE_DIR) + "/data/sample/cif_qarn.dic";
    std::string f = "-f";
    std::string in = input;
    std::vector<char*> argv = {program.data(), f.data(), dictionary.data(), in.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    peakKb = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_BodrenelShiftLoop(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20;
    const std::string input = workspace().dir + "/entry-" + std::to_string(state.range(0)) + ".str";
    {
        std::ofstream(input, std::ios::binary) << grown_entry(bytes);
    }
    const auto size = std::filesystem::file_size(input);
    long peakKb = 0;
    for (auto _ : state) {
        if (run_bodrenel(input, peakKb) != 0) {
            state.SkipWithError("bodrenel failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.counters["input_MB"] = static_cast<double>(size) / (1 << 20);
    state.counters["peak_MB"] = static_cast<double>(peakKb) / 1024.0;
}

} // namespace

BENCHMARK(BM_BodrenelShiftLoop)->Arg(2)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
