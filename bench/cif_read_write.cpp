// Throughput of reading CIF text into tables and of writing tables back as CIF text,
// on a few megabytes made of copies of the real mmCIF test entry.
#include "CifParser.h"
#include "CifTextLayout.h"
#include "ISTable.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int COPIES = 30;

// A file object that keeps the parsed tables in memory, in the order stored.
class Collector : public CifTableStore {
public:
    int WriteTable(ISTable* t, const char* block, const char* name) override {
        std::string key = std::string(block) + '\n' + name;
        auto it = _index.find(key);
        if (it != _index.end()) {
            tables[it->second].table.reset(t);
            return 0;
        }
        _index[key] = tables.size();
        tables.push_back({block, name, std::unique_ptr<ISTable>(t)});
        _current = block;
        return 0;
    }
    int IsTablePresent(const char* block, const char* name) override {
        return _index.count(std::string(block) + '\n' + name) ? 1 : 0;
    }
    ISTable* GetTable(const char*, const char*) override { return nullptr; }
    ISTable* GetTablePtr(const char*, const char*) override { return nullptr; }
    std::vector<std::string> BlockNames() override { return {}; }
    std::vector<std::string> TableNames(const std::string&) override { return {}; }
    CifString AddDataBlock(const char* name) override {
        std::string r = name;
        if (r.empty() || _blockSet.count(r)) {
            r += " # " + std::to_string(_blockSet.size() + 1);
        }
        _blockSet[r] = 1;
        return CifString(r.c_str());
    }
    void SetDataBlock(const char* name) override { _current = name; }
    const char* GetDataBlock() override { return _current.c_str(); }
    int GetCaseSensitivity() override { return 0; }

    struct Entry {
        std::string block;
        std::string name;
        std::unique_ptr<ISTable> table;
    };
    std::vector<Entry> tables;

private:
    std::map<std::string, size_t> _index;
    std::map<std::string, int> _blockSet;
    std::string _current = " # 1";
};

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

void Read(Collector& target) {
    FILE* f = std::fopen(InputPath().c_str(), "r");
    CifParser parser(f, target, 0, CifFileReadDef());
    parser.Parse();
    parser.Finish();
    std::fclose(f);
}

std::string Write(Collector& target) {
    std::string out;
    CifTextLayout layout(out, 140, "?");
    std::string block;
    for (auto& e : target.tables) {
        if (e.block != block) {
            if (!block.empty()) {
                layout.WriteSeparator();
            }
            block = e.block;
            layout.WriteBlockHeading(block);
        }
        layout.WriteSeparator();
        CifISTableSource source(*e.table);
        layout.WriteTable(e.name, source, 0);
    }
    layout.WriteSeparator();
    return out;
}

void BM_ReadCif(benchmark::State& state) {
    long bytes = FileSize(InputPath());
    for (auto _ : state) {
        auto* target = new Collector;
        Read(*target);
        benchmark::DoNotOptimize(target->tables.size());
        state.PauseTiming();
        delete target;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ReadCif)->Unit(benchmark::kMillisecond);

void BM_WriteCif(benchmark::State& state) {
    Collector target;
    Read(target);
    long bytes = 0;
    for (auto _ : state) {
        std::string text = Write(target);
        std::ofstream out("bench-cif-output.cif", std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        bytes = static_cast<long>(text.size());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_WriteCif)->Unit(benchmark::kMillisecond);

} // namespace
