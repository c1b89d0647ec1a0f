// Cell reads, writes and searches the deposition core shares: a cell that cannot be read
// reads as empty, a cell that cannot be written is left alone, a failed search finds nothing.
#pragma once

#include <strings.h>

#include <memory>
#include <string>
#include <vector>

#include "ISTable.h"
#include "LetterCase.h"

inline std::string cell_text(ISTable* t, int col, int row) {
    const char* text = "";
    t->GetCell(&text, col, row);
    return text;
}

inline void set_cell(ISTable* t, int col, int row, const char* value) {
    CifString v(value);
    t->UpdateCell(v, col, row);
}

// Rows whose column holds the value, ascending; null when none or on a search error.
inline std::unique_ptr<ISTable::Rows> matching_rows(ISTable* t, int col, const char* value) {
    CifString key(value);
    int err = 0;
    std::unique_ptr<ISTable::Rows> rows(t->SearchColumn(key, col, err));
    if (err < 0 || !rows || rows->Length() == 0)
        return nullptr;
    return rows;
}

// The text of a cell without a copy, valid until the table changes; "" for a missing
// column, row or cell.
inline const char* cell_ptr(ISTable* t, int col, int row) {
    const char* text = nullptr;
    if (t == nullptr || col < 0 || t->GetCell(&text, col, row) != 0 || text == nullptr)
        return "";
    return text;
}

// The row numbers of the live rows in order; soft-deleted rows keep their numbers, so
// walking this list never reads a deleted row in place of a live one.
inline std::vector<int> live_rows(ISTable* t) {
    std::vector<int> rows;
    if (t == nullptr)
        return rows;
    rows.reserve(static_cast<std::size_t>(t->GetNumRows()));
    for (int row = 0; t->IsDelete(row) >= 0; ++row)
        if (t->IsDelete(row) == 0)
            rows.push_back(row);
    return rows;
}

// The column named `name` compared without regard to case, as the view compares names;
// -1 when the table (or the name) is missing.
inline int column_no_case(ISTable* t, const char* name) {
    if (t == nullptr || name == nullptr)
        return -1;
    std::unique_ptr<ReVarCifArray<CifString>> names(t->GetColumnNames());
    for (unsigned i = 0; names && i < names->Length(); ++i)
        if (same_name((*names)[i].Text(), name))
            return static_cast<int>(i);
    return -1;
}

// Rows by stored position: soft-deleted rows keep their place until the table is compressed.
inline bool row_exists(ISTable* t, int row) { return t->IsDelete(row) >= 0; }
inline bool live_row(ISTable* t, int row) { return t->IsDelete(row) == 0; }
// The number of stored rows, soft-deleted ones included.
inline int stored_rows(ISTable* t) {
    int n = t->GetNumRows();
    while (row_exists(t, n)) ++n;
    return n;
}
