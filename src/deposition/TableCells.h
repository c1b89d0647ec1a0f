// Cell reads and writes the deposition core shares: a cell that cannot be read reads as
// empty, and a cell that cannot be written is left alone.
#pragma once

#include <string>
#include <vector>

#include "ISTable.h"

inline std::string cell_text(ISTable* t, int col, int row) {
    const char* text = "";
    t->GetCell(&text, col, row);
    return text;
}

inline void set_cell(ISTable* t, int col, int row, const char* value) {
    CifString v(value);
    t->UpdateCell(v, col, row);
}

// The live (not soft-deleted) rows of a table, in table order.
inline std::vector<int> live_rows(ISTable* t) {
    std::vector<int> rows;
    for (int row = 0; t->IsDelete(row) >= 0; ++row)
        if (t->IsDelete(row) == 0) rows.push_back(row);
    return rows;
}
