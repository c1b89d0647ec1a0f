// Benchmarks of CifString: appends (amortised by the doubling step), copies
// (shared against byte copies) and the byte-wise comparison.
#include "CifString.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Each benchmark hands its result to DoNotOptimize, so the compiler cannot drop the work being
// timed. The append functions start from an empty string in every pass, which puts all growth
// inside the timing, while the copy and compare functions build their operands before the loop.
// The registered argument arrives as state.range(0) and sets either a number of appends or a text
// length.
void AppendChars(benchmark::State& state) {
    for (auto _ : state) {
        CifString s;
        for (int64_t i = 0; i < state.range(0); ++i) {
            s += 'x';
        }
        benchmark::DoNotOptimize(s.Text());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(AppendChars)->Arg(1000)->Arg(100000);

void AppendWords(benchmark::State& state) {
    for (auto _ : state) {
        CifString s;
        for (int64_t i = 0; i < state.range(0); ++i) {
            s += "value ";
            // Two appends make one counted item: an argument of 10000 means 20000 appends per
            // pass, reported as 10000 items.
            s += static_cast<int>(i);
        }
        benchmark::DoNotOptimize(s.Text());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(AppendWords)->Arg(10000);

void CopyShared(benchmark::State& state) {
    CifString source(std::string(state.range(0), 'c').c_str());
    for (auto _ : state) {
        CifString copy(source);
        benchmark::DoNotOptimize(copy.Text());
    }
}
BENCHMARK(CopyShared)->Arg(16)->Arg(4096);

void CopyBytes(benchmark::State& state) {
    CifString source(std::string(state.range(0), 'c').c_str());
    for (auto _ : state) {
        CifString copy;
        copy.Copy(source);
        benchmark::DoNotOptimize(copy.Text());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(CopyBytes)->Arg(16)->Arg(4096);

void CompareEqual(benchmark::State& state) {
    std::string text(state.range(0), 'k');
    CifString a(text.c_str());
    CifString b(text.c_str());
    for (auto _ : state) {
        benchmark::DoNotOptimize(Compare(a, b));
    }
    // Counts the length of one operand, although an equal pair holds that text twice.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(CompareEqual)->Arg(16)->Arg(4096);

void CompareNoCaseEqual(benchmark::State& state) {
    std::string text(state.range(0), 'k');
    CifString a(text.c_str());
    CifString b(text.c_str());
    // Makes the operands differ in case at every letter, 'k' against 'K', so equality cannot come
    // from identical bytes.
    b.ToUpper();
    for (auto _ : state) {
        benchmark::DoNotOptimize(CompareNoCase(a, b));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(CompareNoCaseEqual)->Arg(4096);

} // namespace
