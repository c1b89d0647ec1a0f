// Small helpers the view's modules share for reading its tables: cell texts, row counts
// that include soft-deleted rows, and the test for a given (non-empty) name.
#pragma once

#include "CifString.h"
#include "ISTable.h"

namespace view_access {

inline bool Given(const char* text) {
    return text != nullptr && text[0] != '\0';
}

// The text of a cell; an empty text for a missing column, row or cell. Valid until the
// table changes.
inline const char* CellText(ISTable* table, int col, int row) {
    const char* text = nullptr;
    if (table == nullptr || table->GetCell(&text, col, row) != NO_TABLE_ERROR || text == nullptr) {
        return "";
    }
    return text;
}

inline CifString Cell(ISTable* table, int col, int row) {
    return CifString(CellText(table, col, row));
}

// The number of rows, soft-deleted ones included: row numbers run from 0 below it.
inline int RowCount(ISTable* table) {
    int rows = table->GetNumRows();
    while (table->IsDelete(rows) != ROW_OUT_OF_BOUNDS) {
        ++rows;
    }
    return rows;
}

inline bool IsLive(ISTable* table, int row) {
    return table->IsDelete(row) == 0;
}

} // namespace view_access
