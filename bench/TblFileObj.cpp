// Benchmarks of a session-sized table file: 60 tables, one of them 20,000 rows. Opening it in
// read mode and fetching five tables (which must not read the large one unless asked), and
// opening it in update mode, changing one cell and closing (which appends that table again
// and a new directory, then writes the item index and header).
#include "TblFileObj.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr int TABLES = 60;
constexpr int BIG_ROWS = 20000;
constexpr int SMALL_ROWS = 20;
constexpr int COLUMNS = 6;
const char* BLOCK = "session";

std::string TableName(int i) {
    return std::string("category_").append(std::to_string(i));
}

ISTable* MakeTable(const std::string& name, int rows) {
    auto* t = new ISTable(name.c_str(), 0);
    for (int c = 0; c < COLUMNS; ++c)
        t->AddColumn(std::string("item_").append(std::to_string(c)).c_str());
    ReVarCifArray<CifString> values;
    for (int r = 0; r < rows; ++r) {
        values.Clear();
        for (int c = 0; c < COLUMNS; ++c)
            values.Add(CifString(std::string("v").append(std::to_string(r * COLUMNS + c)).c_str()));
        t->AddRow();
        t->FillRow(values, r);
    }
    return t;
}

// The pristine file, made once; table 0 is the large one.
class SessionFile {
public:
    SessionFile() {
        char pattern[] = "/tmp/bench_tblfile_XXXXXX";
        _dir = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
        _pristine = _dir + "/pristine.odb";
        _work = _dir + "/Table-db.odb";
        TblFileObj f(_pristine.c_str(), WRITE_MODE, 0);
        for (int i = 0; i < TABLES; ++i)
            f.WriteTable(MakeTable(TableName(i), i == 0 ? BIG_ROWS : SMALL_ROWS), BLOCK,
                         TableName(i).c_str());
        f.CloseFile(TblFileObj::MAKE_BIN, 0);
        Restore();
    }
    ~SessionFile() { std::filesystem::remove_all(_dir); }

    void Restore() const {
        std::filesystem::copy_file(_pristine, _work,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    const char* Path() const { return _work.c_str(); }

private:
    std::string _dir;
    std::string _pristine;
    std::string _work;
};

SessionFile& File() {
    static SessionFile file;
    return file;
}

void FetchFive(benchmark::State& state, int firstTable) {
    SessionFile& file = File();
    for (auto _ : state) {
        TblFileObj f(file.Path(), READ_MODE, 0);
        for (int i = firstTable; i < firstTable + 5; ++i)
            benchmark::DoNotOptimize(f.GetTablePtr(BLOCK, TableName(i).c_str()));
    }
}

// Five small tables: the 20,000-row table is in the file but never read.
void BM_ReadOpenFetchFiveSmall(benchmark::State& state) {
    FetchFive(state, 1);
}
BENCHMARK(BM_ReadOpenFetchFiveSmall)->Unit(benchmark::kMicrosecond);

// The same with the large table among the five.
void BM_ReadOpenFetchFiveWithLarge(benchmark::State& state) {
    FetchFive(state, 0);
}
BENCHMARK(BM_ReadOpenFetchFiveWithLarge)->Unit(benchmark::kMillisecond);

// Update mode: one cell of a small table changed and stored again, then the close. The
// file is restored outside the timing, so every round starts from the same file.
void BM_UpdateOneCellAndClose(benchmark::State& state) {
    SessionFile& file = File();
    for (auto _ : state) {
        state.PauseTiming();
        file.Restore();
        state.ResumeTiming();
        TblFileObj f(file.Path(), UPDATE_MODE, 0);
        ISTable* t = f.GetTablePtr(BLOCK, TableName(7).c_str());
        CifString value("changed");
        t->UpdateCell(value, 3, 5);
        f.WriteTable(t, BLOCK, TableName(7).c_str());
        f.CloseFile(TblFileObj::DONT_MAKE_BIN, 0);
    }
}
BENCHMARK(BM_UpdateOneCellAndClose)->Unit(benchmark::kMicrosecond);

} // namespace
