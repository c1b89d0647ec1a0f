// Throughput of reading CIF text into a table file and of writing it back as CIF
// text, on a few megabytes made of copies of the real mmCIF test entry.
#include "CifFileObj.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr int COPIES = 30;
constexpr int CREATE_MODE = 2;

const std::string& InputPath() {
    static const std::string path = [] {
        std::ifstream in(std::string(VELK_TESTDATA_DIR) + "/mmcif-5i55.cif", std::ios::binary);
        std::stringstream entry;
        entry << in.rdbuf();
        std::string p = "bench-cif-input.cif";
        std::ofstream out(p, std::ios::binary);
        for (int i = 0; i < COPIES; ++i) {
            out << entry.str();
        }
        return p;
    }();
    return path;
}

long FileSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return static_cast<long>(in.tellg());
}

// A create-mode table file holding the whole input; the block names of the copies
// after the first are made up by the file object (one warning each).
CifFileObj* ReadInput() {
    auto* obj = new CifFileObj("bench-cif.odb", CREATE_MODE, 140, "?", 0, 0);
    char* diags = nullptr;
    obj->Read(InputPath().c_str(), diags);
    delete[] diags;
    return obj;
}

void BM_ReadCif(benchmark::State& state) {
    long bytes = FileSize(InputPath());
    for (auto _ : state) {
        CifFileObj* obj = ReadInput();
        benchmark::DoNotOptimize(obj);
        state.PauseTiming();
        delete obj;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ReadCif)->Unit(benchmark::kMillisecond);

// Writing needs block names the writer can write: the made-up names of the copies
// hold blanks, so each copy's block is renamed first.
void BM_WriteCif(benchmark::State& state) {
    CifFileObj* obj = ReadInput();
    for (int i = 0; i < obj->GetNumBlocks(); ++i) {
        obj->RenameBlock(("copy" + std::to_string(i)).c_str(), i);
    }
    for (auto _ : state) {
        if (obj->Write("bench-cif-output.cif", 0, 0) != 1) {
            state.SkipWithError("write failed");
        }
    }
    state.SetBytesProcessed(state.iterations() * FileSize("bench-cif-output.cif"));
    delete obj;
}
BENCHMARK(BM_WriteCif)->Unit(benchmark::kMillisecond);

} // namespace
