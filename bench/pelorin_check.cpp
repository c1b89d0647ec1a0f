// Times pelorin on a 1.5 MB chemical-shift file (the test entry's shift loop with its rows
// repeated) in text and in HTML mode, as a real process with its output discarded.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The shift loop of the entry, its value rows repeated until the file reaches `bytes`.
std::string big_shift_file(std::size_t bytes) {
    std::string entry = read_all(std::string(VELK_TESTDATA_DIR) + "/entry-15000-v3.str");
    auto tag = entry.find("_Atom_chem_shift.ID");
    auto loop = entry.rfind("loop_", tag);
    auto stop = entry.find("stop_", tag);
    if (tag == std::string::npos || loop == std::string::npos || stop == std::string::npos)
        throw std::runtime_error("no shift loop in the test entry");
    std::string loopText = entry.substr(loop, stop - loop);
    // Rows start after the header's blank line.
    auto rowsAt = loopText.find("\n\n") + 2;
    std::string header = loopText.substr(0, rowsAt);
    std::string rows = loopText.substr(rowsAt);
    std::string out = "data_bench\nsave_shifts\n   _Assigned_chem_shift_list.Sf_category "
                      "assigned_chemical_shifts\n\n   " +
                      header;
    while (out.size() < bytes)
        out += rows;
    out += "   stop_\nsave_\n";
    return out;
}

// The bench file, written once and removed when the program ends.
struct BenchFile {
    std::string path = "/tmp/bench_pelorin_" + std::to_string(getpid()) + ".str";
    BenchFile() { std::ofstream(path) << big_shift_file(1500 * 1024); }
    ~BenchFile() { unlink(path.c_str()); }
};

const std::string& shift_file() {
    static const BenchFile file;
    return file.path;
}

void run(benchmark::State& state, const std::string& options) {
    const std::string command =
        std::string(VELK_BIN_DIR) + "/pelorin " + options + " " + shift_file() + " >/dev/null 2>&1";
    for (auto _ : state) {
        int status = std::system(command.c_str());
        if (status == -1 || WEXITSTATUS(status) >= 4) {
            state.SkipWithError("pelorin reported errors on the bench file");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1500 * 1024);
}

void BM_CheckText(benchmark::State& state) {
    run(state, "--nowarn");
}
void BM_CheckHtml(benchmark::State& state) {
    run(state, "--html");
}

BENCHMARK(BM_CheckText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckHtml)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
