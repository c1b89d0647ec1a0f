// STAR tree workload of a large chemical-shift list: a loop of 100,000 rows by 24 columns is
// built, walked value by value through the value cache, and copied with peer links.
#include "vorrant2.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The table size is fixed at 100,000 rows by 24 columns, so one list holds 2,400,000 values; the
// item rates and bytes_per_value are computed from that product.
constexpr int kRows = 100000;
// Three places must agree on the column count: this constant, the strings in kTags and the values
// returned by rowValues. With fewer strings than kCols the rest of kTags would be null pointers,
// which buildShiftList would append to a std::string.
constexpr int kCols = 24;

const char* const kTags[kCols] = {"ID",
                                  "Assembly_atom_ID",
                                  "Entity_assembly_ID",
                                  "Entity_ID",
                                  "Comp_index_ID",
                                  "Seq_ID",
                                  "Comp_ID",
                                  "Atom_ID",
                                  "Atom_type",
                                  "Atom_isotope_number",
                                  "Val",
                                  "Val_err",
                                  "Assign_fig_of_merit",
                                  "Ambiguity_code",
                                  "Occupancy",
                                  "Resonance_ID",
                                  "Auth_entity_assembly_ID",
                                  "Auth_asym_ID",
                                  "Auth_seq_ID",
                                  "Auth_comp_ID",
                                  "Auth_atom_ID",
                                  "Details",
                                  "Entry_ID",
                                  "Assigned_chem_shift_list_ID"};

// Eight consecutive rows share a sequence number: rows 0 to 7 give 1, row 8 gives 2 and the last
// row, 99999, gives 12500. The shift cycles every 1000 rows; for r = 123, to_string makes
// "4.123000" and the cut to five characters leaves "4.123".
std::vector<std::string> rowValues(int r) {
    std::string seq = std::to_string(r / 8 + 1);
    return {std::to_string(r + 1),
            ".",
            "1",
            "1",
            seq,
            seq,
            "ALA",
            "HA",
            "H",
            "1",
            std::to_string(4 + (r % 1000) / 1000.0).substr(0, 5),
            "0.02",
            ".",
            "1",
            ".",
            ".",
            ".",
            ".",
            seq,
            "ALA",
            "HA",
            ".",
            "15000",
            "1"};
}

// The tree is held through `file`, while `loop` is a plain pointer into it and must not be used
// after the Workload is gone. Moving a Workload leaves the nodes where they are, so `loop` stays
// valid.
struct Workload {
    std::unique_ptr<StarFileNode> file;
    DataLoopNode* loop = nullptr;
    // Counts the characters of the values alone, without tags, terminators or node overhead.
    size_t valueBytes = 0;
};

Workload buildShiftList() {
    Workload w;
    w.loop = new DataLoopNode("tabulate");
    DataLoopNameListNode names;
    // A single name list takes all 24 tags, so the loop has one level and each row is flat.
    auto* level = new LoopNameListNode();
    for (const char* tag : kTags)
        level->insert(level->end(), new DataNameNode(std::string("_Atom_chem_shift.") + tag));
    names.insert(names.end(), level);
    w.loop->setNames(names);
    LoopTableNode& table = w.loop->getVals();
    // Reserving first keeps repeated growth of the table out of the build time and the peak
    // memory.
    table.reserve(kRows);
    for (int r = 0; r < kRows; ++r) {
        auto* row = new LoopRowNode(true, kCols);
        for (const std::string& v : rowValues(r)) {
            DataValueNode value(v);
            // Inserting at the current size appends, which keeps the values in the order of the
            // tags.
            row->insertElementAt(static_cast<int>(row->size()), value);
            w.valueBytes += v.size();
        }
        table.insert(table.end(), row);
    }
    // Hanging the loop in a block and the block in a file node lets the whole tree be released
    // through w.file.
    auto* block = new DataBlockNode("data_bench");
    block->GiveMyDataList()->AddToEnd(w.loop);
    w.file = std::make_unique<StarFileNode>();
    w.file->GiveMyDataBlockList()->AddToEnd(block);
    return w;
}

// Linux gives ru_maxrss in kilobytes, hence the factor 1024. It is a high-water mark: memory
// released later does not lower it.
long peakRssBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024L;
}

// Each iteration also times the making of the value strings and the destruction of the tree,
// because the Workload leaves scope inside the loop.
void BM_BuildShiftLoop(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) {
        Workload w = buildShiftList();
        bytes = w.valueBytes;
        benchmark::DoNotOptimize(w.loop);
    }
    // The iteration count is 64-bit and stands first, so the product is formed in 64 bits; 1000
    // iterations already give 2.4 billion items, too many for an int.
    state.SetItemsProcessed(state.iterations() * kRows * kCols);
    state.counters["value_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_WalkValuesThroughCache(benchmark::State& state) {
    Workload w = buildShiftList();
    for (auto _ : state) {
        // Summing the lengths gives the reads a result, so the compiler cannot drop them.
        size_t total = 0;
        for (LoopRowNode* row : w.loop->getVals())
            for (size_t c = 0; c < row->size(); ++c)
                total += (*row)[c]->myValue().size();
        benchmark::DoNotOptimize(total);
        // The cache is emptied outside the timing, so each pass starts without values left by the
        // one before.
        state.PauseTiming();
        ValCache::flushValCache();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows * kCols);
}

void BM_CopyWithPeers(benchmark::State& state) {
    Workload w = buildShiftList();
    for (auto _ : state) {
        auto* copy = new DataLoopNode(true, *w.loop);
        benchmark::DoNotOptimize(copy);
        // Only the copying is timed; deleting the copy here also keeps copies from piling up.
        state.PauseTiming();
        delete copy;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows * kCols);
}

// Peak resident memory of a process holding one built shift list, over the bytes of its values.
void BM_MemoryPerValueByte(benchmark::State& state) {
    long before = peakRssBytes();
    Workload w = buildShiftList();
    long after = peakRssBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(w.loop);
    state.counters["peak_rss_MB"] = static_cast<double>(after) / 1e6;
    state.counters["rss_growth_per_value_byte"] =
        static_cast<double>(after - before) / static_cast<double>(w.valueBytes);
    // The growth covers nodes and pointers as well as text. A growth of 240 MB, for example, would
    // be 100 bytes for each of the 2.4 million values.
    state.counters["bytes_per_value"] =
        static_cast<double>(after - before) / static_cast<double>(kRows * kCols);
}

} // namespace

// Runs first, while the process's peak RSS is still that of one workload.
BENCHMARK(BM_MemoryPerValueByte)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildShiftLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkValuesThroughCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyWithPeers)->Unit(benchmark::kMillisecond);
