// Small cell helpers every converter step shares (a null value is the strings' own rule,
// is_null_value in CifString.h): cell reads that never carry an old value over (a cell that a ragged column lacks, or a
// column the table lacks, reads as empty).
#pragma once

#include "CifString.h"

#include <string>
#include <vector>

class ISTable;

// Neither a null string nor empty, "?" or ".".
inline bool is_usable(const CifString& value) {
    return !value.IsNull() && !is_null_value(value);
}

// Byte-exact equality of a cell's text and a C string.
bool same_text(const CifString& a, const char* b);

// The column's index, or -1 when the table is null or has no such column.
int column_of(ISTable* table, const char* name);

// The cell's text; empty for a null table, a negative column, a row outside the table or a
// cell the column lacks.
CifString cell_text(ISTable* table, int col, int row);
CifString cell_text(ISTable* table, const char* colName, int row);

// Writes the cell when the column and the row exist; does nothing otherwise.
void write_cell(ISTable* table, int col, int row, const CifString& value);
void write_cell(ISTable* table, const char* colName, int row, const CifString& value);

// Index of the table's last live row, -1 when it has none (rows are kept compressed).
int last_row(ISTable* table);

// Removes the table's last row: at once when the table has no index (no other row moves),
// else by marking it and compressing the table, which rebuilds the indices.
void remove_last_row(ISTable* table);

// The row's cells in column order, each read as cell_text does.
std::vector<CifString> row_cells(ISTable* table, int row);

// Appends a row holding the values (missing ones empty) and returns its index.
int append_row(ISTable* table, const std::vector<CifString>& values);

bool contains(const CifString& text, const char* part);
