// Benchmarks of the plain table: filling 100,000 rows of five columns and
// reading every cell back, by cell and by row.
#include "STable.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Cell values come from a cache that grows on demand, and FillTable copies them into a table by
// adding the columns first and then one row at a time. The fill and update benchmarks build a new
// table in every pass; the read benchmarks fill one before the loop and only fetch from it. All of
// them count rows as items, so an item covers five cells.
constexpr int kColumns = 5;

// The cell values of every row, made once so the benchmarks time the table alone.
const std::vector<ReVarCifArray<CifString>>& RowValues(int rows) {
    // Kept between calls and only ever extended, so it may hold more rows than the caller asked
    // for. Its size serves as the number of the next row to make.
    static std::vector<ReVarCifArray<CifString>> values;
    while (values.size() < size_t(rows)) {
        ReVarCifArray<CifString> row;
        for (int c = 0; c < kColumns; ++c) {
            CifString value;
            // Row number, dot and column number form the text: row 12, column 3 becomes "12.3".
            value += static_cast<int>(values.size());
            value += '.';
            value += c;
            row.Add(value);
        }
        values.push_back(row);
    }
    return values;
}

// Expects a table without columns, since it adds all five itself.
void FillTable(STable& table, int rows) {
    const auto& values = RowValues(rows);
    for (int c = 0; c < kColumns; ++c) {
        table.AddColumn(("col" + std::to_string(c)).c_str());
    }
    for (int r = 0; r < rows; ++r) {
        // AddRow is evaluated before FillRow is entered, so the row exists by the time it is
        // filled. The cast is needed because the cached rows are const and FillRow takes a
        // non-const reference.
        table.FillRow(const_cast<ReVarCifArray<CifString>&>(values[r]), table.AddRow());
    }
}

void FillRows(benchmark::State& state) {
    // Fills the cache ahead of the loop; otherwise the first pass would also time the making of
    // the strings.
    RowValues(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        STable table(0);
        FillTable(table, static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(table.GetNumColumns());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(FillRows)->Arg(100000)->Unit(benchmark::kMillisecond);

void UpdateCells(benchmark::State& state) {
    for (auto _ : state) {
        STable table(0);
        for (int c = 0; c < kColumns; ++c) {
            table.AddColumn(("col" + std::to_string(c)).c_str());
        }
        CifString value("v");
        for (int r = 0; r < state.range(0); ++r) {
            for (int c = 0; c < kColumns; ++c) {
                // No AddRow comes before this, so the cell updates alone address each new row.
                table.UpdateCell(value, c, r);
            }
        }
        benchmark::DoNotOptimize(table.GetNumColumns());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(UpdateCells)->Arg(100000)->Unit(benchmark::kMillisecond);

void ReadCells(benchmark::State& state) {
    STable table(0);
    int rows = static_cast<int>(state.range(0));
    FillTable(table, rows);
    CifString value;
    for (auto _ : state) {
        size_t total = 0;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < kColumns; ++c) {
                table.GetCell(value, c, r);
                // Summing the lengths gives every fetched cell a use.
                total += value.Length();
            }
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ReadCells)->Arg(100000)->Unit(benchmark::kMillisecond);

void ReadRows(benchmark::State& state) {
    STable table(0);
    int rows = static_cast<int>(state.range(0));
    FillTable(table, rows);
    for (auto _ : state) {
        size_t total = 0;
        for (int r = 0; r < rows; ++r) {
            // The caller owns the array GetRow returns; the smart pointer frees it on each turn,
            // so that cost is timed too.
            std::unique_ptr<ReVarCifArray<CifString>> row(table.GetRow(r));
            total += row->Length();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ReadRows)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
