// Cell helpers of the converter; see TableCells.h.
#include "TableCells.h"

#include "ISTable.h"

#include <cstring>

// Wraps cell access so that converter steps can read and write without first checking table,
// column and row. The overloads taking a column name resolve it through column_of and hand over to
// the index-based ones, where -1 turns a read into empty text and a write into nothing. row_cells
// and append_row use the table directly and need a non-null one.
bool same_text(const CifString& a, const char* b) {
    return std::strcmp(a.Text(), b) == 0;
}

int column_of(ISTable* table, const char* name) {
    if (table == nullptr) {
        return -1;
    }
    int col = table->GetColumnIndex(name);
    // Folds every negative code into -1; a caller that reports the code itself has to ask
    // GetColumnIndex directly.
    return col < 0 ? -1 : col;
}

CifString cell_text(ISTable* table, int col, int row) {
    // GetCell's outcome is not examined, so the value starts empty and a cell left unfilled reads
    // as empty.
    CifString value("");
    if (table != nullptr && col >= 0 && row >= 0) {
        table->GetCell(value, col, row);
    }
    return value;
}

CifString cell_text(ISTable* table, const char* colName, int row) {
    return cell_text(table, column_of(table, colName), row);
}

void write_cell(ISTable* table, int col, int row, const CifString& value) {
    if (table == nullptr || col < 0 || row < 0) {
        return;
    }
    CifString copy(value);
    table->UpdateCell(copy, col, row);
}

void write_cell(ISTable* table, const char* colName, int row, const CifString& value) {
    write_cell(table, column_of(table, colName), row, value);
}

int last_row(ISTable* table) {
    // An empty table gives 0 - 1 = -1, the same answer as a null one; remove_last_row tests for
    // both at once.
    return table == nullptr ? -1 : table->GetNumRows() - 1;
}

void remove_last_row(ISTable* table) {
    int last = last_row(table);
    if (last < 0) {
        return;
    }
    if (table->GetNumIndices() == 0) {
        table->RemoveRow(last);
    } else {
        table->DeleteRow(last);
        table->CompressTable();
    }
}

std::vector<CifString> row_cells(ISTable* table, int row) {
    std::vector<CifString> cells;
    int n = table->GetNumColumns();
    cells.reserve(static_cast<size_t>(n));
    for (int col = 0; col < n; ++col) {
        cells.push_back(cell_text(table, col, row));
    }
    return cells;
}

int append_row(ISTable* table, const std::vector<CifString>& values) {
    // With three rows before the call, AddRow answers 4 and the new row is 3.
    int row = table->AddRow() - 1; // AddRow answers the new row count
    ReVarCifArray<CifString> list;
    for (const CifString& v : values) {
        list.Add(v);
    }
    if (list.Length() > 0) {
        table->FillRow(list, row);
    }
    return row;
}

bool contains(const CifString& text, const char* part) {
    return std::strstr(text.Text(), part) != nullptr;
}
