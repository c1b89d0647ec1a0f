// Fixtures of the deposition tests: small session table files written from rows given in
// the test, opened again in update mode, and tables read back as rows of text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CifFileObj.h"
#include "FileNavigator.h"
#include "ISTable.h"
#include "TestSupport.h"

namespace deposition_test {

using Rows = std::vector<std::vector<std::string>>;

struct TableSpec {
    std::string name;
    std::vector<std::string> columns;
    Rows rows;
};

inline ISTable* MakeTable(const TableSpec& spec) {
    auto* t = new ISTable(spec.name.c_str());
    for (const std::string& c : spec.columns) t->AddColumn(c.c_str());
    for (const auto& row : spec.rows) {
        ReVarCifArray<CifString> values;
        for (const std::string& v : row) values.Add(CifString(v.c_str()));
        t->InsertRow(values, t->GetNumRows());
    }
    return t;
}

// Writes the tables into block `block` of a new table file at `path`.
inline void WriteTables(const std::string& path, const std::string& block,
                        const std::vector<TableSpec>& tables) {
    CifFileObj file(path.c_str(), WRITE_MODE, 140, "?", 0, 0);
    file.AddDataBlock(block.c_str());
    for (const TableSpec& spec : tables)
        ASSERT_GE(file.WriteTable(MakeTable(spec), block.c_str(), spec.name.c_str()), 0);
    ASSERT_EQ(file.CloseFile(TblFileObj::MAKE_BIN, 0), 0);
}

inline std::unique_ptr<CifFileObj> OpenFile(const std::string& path, int mode = UPDATE_MODE) {
    return std::make_unique<CifFileObj>(path.c_str(), mode, 140, "?", 0, 0);
}

// The live rows of a table as text; {{"(no table)"}} when the block lacks it.
inline Rows RowsOf(ISTable* t) {
    if (t == nullptr) return {{"(no table)"}};
    Rows out;
    for (int row = 0; t->IsDelete(row) >= 0; ++row) {
        if (t->IsDelete(row) == 1) continue;
        std::vector<std::string> cells;
        for (int col = 0; col < t->GetNumColumns(); ++col) {
            const char* text = "";
            t->GetCell(&text, col, row);
            cells.emplace_back(text);
        }
        out.push_back(cells);
    }
    return out;
}

inline Rows RowsIn(const std::string& path, const std::string& block, const std::string& table) {
    std::unique_ptr<CifFileObj> file = OpenFile(path, READ_MODE);
    return RowsOf(file->GetTablePtr(block.c_str(), table.c_str()));
}

// A new[] text the functions handed out, as a string; "(null)" for none.
inline std::string Take(char* text) {
    std::unique_ptr<char[]> held(text);
    return held ? std::string(held.get()) : std::string("(null)");
}

} // namespace deposition_test
