// Benchmarks of the indexed table at 10,000 and 100,000 rows: building a table with a
// two-column index, 100,000 searches through it, 10,000 updates of indexed cells, and
// writing and reading the table as a record run of an item store file.
#include "ISTable.h"
#include "FileNavigator.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

namespace {

// Rows are generated from their row number alone, so a search can recompute the key of any row
// without reading the table. BuildTable makes the indexed table, and SharedTable keeps one per
// size for the search, update, write and read benchmarks, so the cost of building stays out of
// their loops. WriteRun stores a table and returns the position that GetObject later needs to load
// it. Cells changed by the update benchmark stay changed for whatever uses the same table
// afterwards, but the number of rows does not.
constexpr int SEARCHES = 100000;
constexpr int UPDATES = 10000;

// The remainder here and the quotient in ResidueNumber together identify one row: row 1000 gives
// "H3" and "1", and no other row gives both. Either value alone repeats across rows.
std::string AtomName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "H%d", i % 997);
    return name;
}
std::string ResidueNumber(int i) {
    return std::to_string(i / 997);
}

// A chemical-shift-like table: atom, residue, value; indexed over (atom, residue).
std::unique_ptr<ISTable> BuildTable(int rows) {
    auto t = std::make_unique<ISTable>("shift", 0);
    t->AddColumn("atom");
    t->AddColumn("residue");
    t->AddColumn("value");
    ReVarCifArray<CifString> names;
    names.Add(CifString("atom"));
    names.Add(CifString("residue"));
    // The index is created while the table has no rows, so it already exists for each row filled
    // below.
    t->CreateIndex("atom_residue", names, 0);
    ReVarCifArray<CifString> values;
    for (int i = 0; i < rows; ++i) {
        // The array is reused for every row and must be emptied first; the values then go in by
        // column order: atom, residue, value.
        values.Clear();
        values.Add(CifString(AtomName(i).c_str()));
        values.Add(CifString(ResidueNumber(i).c_str()));
        values.Add(CifString(std::to_string(i * 0.01).c_str()));
        t->AddRow();
        // The table starts empty and gains one row per pass, so i is the position of the row just
        // added.
        t->FillRow(values, i);
    }
    return t;
}

// One prebuilt table per size, shared by the benchmarks that only read or touch cells.
ISTable& SharedTable(int rows) {
    static std::map<int, std::unique_ptr<ISTable>> tables;
    // A size not seen before gets a null pointer from the map, which the test below takes as the
    // sign to build.
    auto& t = tables[rows];
    if (!t)
        t = BuildTable(rows);
    return *t;
}

// A file name in the temporary folder, removed when done.
class TempFile {
public:
    // The process id keeps concurrent runs apart, but two objects in one process would name the
    // same path, so only one should be alive at a time.
    TempFile()
        : _path((std::filesystem::temp_directory_path() /
                 ("bench_istable_" + std::to_string(getpid()) + ".odb"))
                    .string()) {}
    ~TempFile() { std::remove(_path.c_str()); }
    const char* c_str() const { return _path.c_str(); }

private:
    std::string _path;
};

void BuildIndexedTable(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto t = BuildTable(rows);
        benchmark::DoNotOptimize(t.get());
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BuildIndexedTable)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void SearchTwoColumns(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    ISTable& t = SharedTable(rows);
    // A fixed seed repeats the same sequence of rows in each run, which keeps timings comparable.
    std::mt19937 rng(7);
    // Column positions in the order of the index's columns; the searched values must be added in
    // that same order.
    ReVarPCifArray<int> cols;
    cols.Add(0);
    cols.Add(1);
    for (auto _ : state) {
        int found = 0;
        for (int k = 0; k < SEARCHES; ++k) {
            const int i = static_cast<int>(rng() % rows);
            ReVarCifArray<CifString> values;
            values.Add(CifString(AtomName(i).c_str()));
            values.Add(CifString(ResidueNumber(i).c_str()));
            int err = 0;
            ReVarPCifArray<int>* hits = t.Search(values, cols, err);
            found += hits != nullptr ? static_cast<int>(hits->Length()) : 0;
            // Each search result is released here, and deleting a null pointer does nothing.
            delete hits;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * SEARCHES);
}
BENCHMARK(SearchTwoColumns)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void UpdateIndexedCells(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    ISTable& t = SharedTable(rows);
    std::mt19937 rng(11);
    for (auto _ : state) {
        for (int k = 0; k < UPDATES; ++k) {
            const int row = static_cast<int>(rng() % rows);
            // Residue numbers move between rows; the atom column changes case of its text.
            CifString residue(ResidueNumber(static_cast<int>(rng() % rows)).c_str());
            // Column 1 is the second half of the index key, so each of these updates touches an
            // indexed cell.
            t.UpdateCell(residue, 1, row);
        }
    }
    state.SetItemsProcessed(state.iterations() * UPDATES);
}
BENCHMARK(UpdateIndexedCells)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The header is read after opening and before the table is written, and the file is closed before
// the position is returned, so a caller can reopen it at once.
Word WriteRun(ISTable& t, const char* path) {
    FileNavigator nav;
    nav.OpenFile(path, WRITE_MODE, 0);
    nav.ReadFileHeader();
    const Word first = t.WriteObject(&nav);
    nav.CloseFile();
    return first;
}

void WriteRecordRun(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    ISTable& t = SharedTable(rows);
    TempFile file;
    // Every pass opens, writes and closes the same path, so file handling is part of the measured
    // time.
    for (auto _ : state)
        benchmark::DoNotOptimize(WriteRun(t, file.c_str()));
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(WriteRecordRun)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void ReadRecordRun(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    ISTable& t = SharedTable(rows);
    TempFile file;
    // Written once before the loop, so only opening, reading and closing are timed.
    const Word first = WriteRun(t, file.c_str());
    for (auto _ : state) {
        FileNavigator nav;
        nav.OpenFile(file.c_str(), READ_MODE, 0);
        nav.ReadFileHeader();
        // A new table for every pass, so rows loaded earlier cannot satisfy the check below.
        ISTable back(0);
        const int result = back.GetObject(first, &nav);
        nav.CloseFile();
        if (result != 0 || back.GetNumRows() != t.GetNumRows())
            state.SkipWithError("the record run did not read back");
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(ReadRecordRun)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
