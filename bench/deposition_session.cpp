// One request's work on a session through the deposition core: open the session's table
// file (60 categories), read and update 100 cells by name, store the flags, close.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "CifFileObj.h"
#include "ISTable.h"
#include "QarnUtils.h"
#include "TableAccess.h"

namespace {

constexpr int kCategories = 60;
constexpr int kColumns = 8;
// Item_0 holds the row number, 0 to 4, so the look-ups below for "3" and "2" each have one row to
// find. Fewer than four rows would leave the first without a match.
constexpr int kRows = 5;
const char* kBlock = "entry";

const std::string& Folder() {
    static const std::string path = [] {
        // TMPDIR chooses the disk, so the cost of the closes' syncs can be told apart.
        std::string dirTemplate =
            (std::filesystem::temp_directory_path() / "depositionbenchXXXXXX").string();
        // mkdtemp fills in the name inside the string's own buffer and returns a pointer to it, so
        // the result is copied before dirTemplate goes.
        const char* dir = mkdtemp(dirTemplate.data());
        if (dir == nullptr)
            std::abort();
        return std::string(dir);
    }();
    return path;
}

std::string CategoryName(int i) { return "Category_" + std::to_string(i); }
std::string ColumnName(int i) { return "Item_" + std::to_string(i); }

// The session's table file as it is before the request, written once.
const std::string& PristineTables() {
    static const std::string path = [] {
        const std::string file = Folder() + "/pristine.odb";
        CifFileObj out(file.c_str(), WRITE_MODE, 140, "?", 0, 0);
        out.AddDataBlock(kBlock);
        for (int c = 0; c < kCategories; ++c) {
            auto* t = new ISTable(CategoryName(c).c_str());
            for (int col = 0; col < kColumns; ++col)
                t->AddColumn(ColumnName(col).c_str());
            for (int row = 0; row < kRows; ++row) {
                ReVarCifArray<CifString> values;
                // Row 3 becomes "3" followed by seven "?" cells.
                for (int col = 0; col < kColumns; ++col)
                    values.Add(CifString(col == 0 ? std::to_string(row).c_str() : "?"));
                t->InsertRow(values, row);
            }
            out.WriteTable(t, kBlock, CategoryName(c).c_str());
        }
        // The path is handed out only after this close, so the benchmark copies a finished file.
        out.CloseFile(TblFileObj::MAKE_BIN, 0);
        return file;
    }();
    return path;
}

void BM_SessionRequest(benchmark::State& state) {
    const std::string tables = Folder() + "/Table-db.odb";
    const std::string flags = Folder() + "/QarnUtils.odb";
    // Removed once per run of the function, not per iteration: the first request starts without a
    // flag file, the later ones find the one left before them.
    std::filesystem::remove(flags);
    const std::string pristine = PristineTables();
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration starts from the pristine tables, untimed; otherwise the "v" and "w" cells
        // of earlier requests would change what the updates meet.
        std::filesystem::copy_file(pristine, tables, std::filesystem::copy_options::overwrite_existing);
        state.ResumeTiming();

        CifFileObj file(tables.c_str(), UPDATE_MODE, 140, "?", 0, 0);
        // Spreads the calls over categories, columns and four kinds of access, 25 of each. For i =
        // 67 that is Category_7, Item_5 and the default case. The column never is Item_0, which
        // would overwrite the keys. As 60 is a multiple of 4, a category visited twice gets the
        // same kind of access both times.
        for (int i = 0; i < 100; ++i) {
            const std::string category = CategoryName(i % kCategories);
            const std::string column = ColumnName(1 + i % (kColumns - 1));
            switch (i % 4) {
            case 0:
                // The value is returned in an array the caller must free; only the cost of getting
                // it matters here.
                delete[] get_attribute_value(&file, kBlock, category.c_str(), column.c_str());
                break;
            case 1:
                update_attribute_value_if_null(&file, kBlock, category.c_str(), column.c_str(), "v");
                break;
            case 2:
                delete[] get_attribute_value_where(&file, kBlock, category.c_str(), column.c_str(),
                                                   "Item_0", "3");
                break;
            default:
                set_attribute_value_where(&file, kBlock, category.c_str(), column.c_str(), "w",
                                          "Item_0", "2");
                break;
            }
        }
        {
            // The block ends the store's life before the tables are closed, so its destructor is
            // timed as part of the request.
            QarnUtils store(flags.c_str());
            store.SetNumExtraIterationsFor("Category_1", 1, 2);
            CifString reason("locked");
            store.SetEditable("_Category_1.Item_1", 0, false, reason);
        }
        // Kept inside the timed part, since saving the tables belongs to the cost of a request.
        file.CloseFile(TblFileObj::MAKE_BIN, 0);
    }
}
BENCHMARK(BM_SessionRequest)->Unit(benchmark::kMillisecond);

} // namespace
