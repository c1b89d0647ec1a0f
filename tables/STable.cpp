// STable: column store, name lookup and the row, column and cell operations of
// the plain table. Columns may be ragged; a write past a column's end pads it
// with empty strings first.
#include "STable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

STable::STable(int colCaseSense)
    : _numColumns(0), _numRows(0), _colAlloc(0), _theData(nullptr), _colCaseSense(colCaseSense) {}

STable::~STable() {
    Delete();
}

void STable::Clear() {
    _tableName.Clear();
    _numColumns = 0;
    _numRows = 0;
    _colAlloc = 0;
    _theData = nullptr;
}

void STable::Delete() {
    _columnNames.Clear();
    for (int i = 0; i < _colAlloc && _theData != nullptr; ++i) {
        delete _theData[i];
    }
    delete[] _theData;
    Clear();
}

void STable::Copy(STable* src) {
    if (src == nullptr || src == this) {
        return;
    }
    Delete(); // a table that already had columns would otherwise leak them
    _tableName = src->_tableName;
    _numColumns = src->_numColumns;
    _numRows = src->_numRows;
    _columnNames = src->_columnNames;
    _colAlloc = src->_colAlloc;
    _colCaseSense = src->_colCaseSense;
    if (_colAlloc > 0) {
        _theData = new ReVarCifArray<CifString>*[_colAlloc]();
        for (int i = 0; i < _numColumns; ++i) {
            _theData[i] = new ReVarCifArray<CifString>(*src->_theData[i]);
        }
    }
}

void STable::Rename(const char* name) {
    if (name != nullptr) {
        _tableName = name;
    }
}

// ---- helpers ---------------------------------------------------------------

namespace {

// Padding cells share one empty string; a cell that is later edited detaches
// with the same capacity a fresh empty string would have.
const CifString& empty_cell() {
    static const CifString empty;
    return empty;
}

} // namespace

void STable::PadColumn(int col, unsigned count) {
    ReVarCifArray<CifString>& column = *_theData[col];
    const CifString& empty = empty_cell();
    while (column.Length() < count && column.Add(empty) == 1) {
    }
}

void STable::SetCell(int col, unsigned row, const CifString& value) {
    PadColumn(col, row);
    ReVarCifArray<CifString>& column = *_theData[col];
    if (column.Length() == row) {
        column.Add(value);
    } else {
        column[row] = value;
    }
}

void STable::GrowColumnSlots() {
    if (_numColumns < _colAlloc) {
        return;
    }
    int slots = _colAlloc + ALLOC_INCR;
    auto** fresh = new ReVarCifArray<CifString>*[slots]();
    std::copy(_theData, _theData + _colAlloc, fresh);
    delete[] _theData;
    _theData = fresh;
    _colAlloc = slots;
}

// Scans the row from the last column towards the first and returns the column
// after the last non-empty cell; columns without a cell at row are padded on the way.
int STable::AppendScanStart(int row) {
    for (int col = _numColumns - 1; col >= 0; --col) {
        if (CellCount(col) > unsigned(row)) {
            if ((*_theData[col])[row].Length() != 0) {
                return col + 1;
            }
        } else {
            PadColumn(col, row + 1);
        }
    }
    return 0;
}

// ---- columns ---------------------------------------------------------------

int STable::GetColumnIndex(const char* name) const {
    if (name == nullptr) {
        return COLUMN_NAME_NOT_FOUND;
    }
    for (unsigned i = 0; i < _columnNames.Length(); ++i) {
        const char* other = _columnNames[i].Text();
        if ((_colCaseSense == 0 ? std::strcmp(other, name) : strcasecmp(other, name)) == 0) {
            return static_cast<int>(i);
        }
    }
    return COLUMN_NAME_NOT_FOUND;
}

int STable::AddColumn(const char* name) {
    if (name == nullptr || GetColumnIndex(name) >= 0) {
        return -1;
    }
    _columnNames.Add(CifString(name));
    GrowColumnSlots();
    _theData[_numColumns] = new ReVarCifArray<CifString>();
    _numColumns = static_cast<int>(_columnNames.Length());
    return _numColumns - 1;
}

int STable::InsertColumn(const char* name, int index) {
    if (name == nullptr || GetColumnIndex(name) >= 0 || index < 0 || index > _numColumns) {
        return -1;
    }
    if (index == _numColumns) {
        return AddColumn(name);
    }
    GrowColumnSlots();
    std::copy_backward(_theData + index, _theData + _numColumns, _theData + _numColumns + 1);
    _theData[index] = new ReVarCifArray<CifString>();
    CifString copy(name);
    _columnNames.InsertNAt(index, &copy, 1);
    _numColumns = static_cast<int>(_columnNames.Length());
    return index;
}

int STable::InsertColumn(ReVarCifArray<CifString>& values, const char* name, int index) {
    // A refused insertion fills nothing: the column at index belongs to someone else.
    int result = InsertColumn(name, index);
    if (result < 0) {
        return result;
    }
    FillColumn(values, index);
    return index;
}

int STable::RenameColumn(const char* oldName, const char* newName) {
    if (oldName == nullptr || newName == nullptr || GetColumnIndex(newName) >= 0) {
        return -1;
    }
    int col = GetColumnIndex(oldName);
    if (col < 0) {
        return -1;
    }
    _columnNames[col] = newName;
    return col;
}

int STable::DeleteColumn(int col) {
    if (!ValidColumn(col)) {
        return COLUMN_OUT_OF_BOUNDS;
    }
    _columnNames.DeleteAt(col, 1);
    delete _theData[col];
    std::copy(_theData + col + 1, _theData + _numColumns, _theData + col);
    _theData[_numColumns - 1] = nullptr;
    _numColumns = static_cast<int>(_columnNames.Length());
    return NO_TABLE_ERROR;
}

int STable::FillColumn(ReVarCifArray<CifString>& values, int col) {
    if (!ValidColumn(col)) {
        return COLUMN_OUT_OF_BOUNDS;
    }
    if (values.Length() == 0) {
        return ADD_UPDATE_NULL;
    }
    ReVarCifArray<CifString>& column = *_theData[col];
    if (column.Length() > values.Length()) {
        for (unsigned i = 0; i < values.Length(); ++i) {
            column[i] = values[i];
        }
    } else {
        column = values;
    }
    _numRows = std::max(_numRows, column.Length());
    return NO_TABLE_ERROR;
}

int STable::AppendToColumn(ReVarCifArray<CifString>& values, int col) {
    if (!ValidColumn(col)) {
        return COLUMN_OUT_OF_BOUNDS;
    }
    if (values.Length() == 0) {
        return ADD_UPDATE_NULL;
    }
    _theData[col]->Concatenate(values);
    _numRows = std::max(_numRows, CellCount(col));
    return NO_TABLE_ERROR;
}

int STable::AppendToColumn(ReVarCifArray<CifString>& values, CifString& name) {
    return AppendToColumn(values, GetColumnIndex(name.Text()));
}

int STable::AddElementToColumn(CifString& value, int col) {
    if (!ValidColumn(col)) {
        return COLUMN_OUT_OF_BOUNDS;
    }
    if (value.IsNull()) {
        return ADD_UPDATE_NULL;
    }
    _theData[col]->Add(value);
    _numRows = std::max(_numRows, CellCount(col));
    return NO_TABLE_ERROR;
}

int STable::ClearColumn(int col) {
    if (!ValidColumn(col)) {
        return COLUMN_OUT_OF_BOUNDS;
    }
    ReVarCifArray<CifString>& column = *_theData[col];
    for (unsigned i = 0; i < column.Length(); ++i) {
        column[i] = empty_cell();
    }
    return NO_TABLE_ERROR;
}

ReVarCifArray<CifString>* STable::GetColumn(int col) {
    if (!ValidColumn(col)) {
        return nullptr;
    }
    return new ReVarCifArray<CifString>(*_theData[col]);
}

ReVarCifArray<CifString>* STable::GetSubColumn(int col, int from, int to) {
    if (!ValidColumn(col) || to < from || from < 0 || unsigned(from) >= CellCount(col)) {
        return nullptr;
    }
    unsigned last = std::min(unsigned(to), CellCount(col) - 1);
    auto* cells = new ReVarCifArray<CifString>();
    cells->Concatenate(_theData[col]->Data() + from, last - from + 1);
    return cells;
}

ReVarCifArray<CifString>* STable::GetSubColumnByIndex(int col, ReVarPCifArray<int>* rows) {
    if (!ValidColumn(col)) {
        return nullptr;
    }
    auto* cells = new ReVarCifArray<CifString>();
    const ReVarCifArray<CifString>& column = *_theData[col];
    for (unsigned i = 0; rows != nullptr && i < rows->Length(); ++i) {
        int row = (*rows)[i];
        if (row >= 0 && unsigned(row) < column.Length()) {
            cells->Add(column[row]);
        }
    }
    return cells;
}

ReVarCifArray<CifString>* STable::GetColumnNames() {
    return new ReVarCifArray<CifString>(_columnNames);
}

ReVarCifArray<CifString>* STable::GetItemNames() {
    auto* names = new ReVarCifArray<CifString>();
    for (unsigned i = 0; i < _columnNames.Length(); ++i) {
        CifString item("_");
        item += _tableName;
        item += ".";
        item += _columnNames[i];
        names->Add(item);
    }
    return names;
}

// ---- rows and cells --------------------------------------------------------

int STable::AddRow() {
    for (int col = 0; col < _numColumns; ++col) {
        PadColumn(col, _numRows + 1);
    }
    return static_cast<int>(_numRows++);
}

int STable::InsertRow(int row) {
    if (row < 0 || unsigned(row) > _numRows) {
        return ROW_OUT_OF_BOUNDS;
    }
    if (unsigned(row) == _numRows) {
        return AddRow();
    }
    for (int col = 0; col < _numColumns; ++col) {
        if (CellCount(col) > unsigned(row)) {
            _theData[col]->InsertNAt(row, &empty_cell(), 1);
        } else {
            PadColumn(col, row + 1);
        }
    }
    return static_cast<int>(_numRows++);
}

int STable::FillRow(ReVarCifArray<CifString>& values, int row) {
    if (row < 0 || unsigned(row) > _numRows) {
        return ROW_OUT_OF_BOUNDS;
    }
    int count = std::min(_numColumns, static_cast<int>(values.Length()));
    for (int col = 0; col < count; ++col) {
        SetCell(col, row, values[col]);
    }
    return NO_TABLE_ERROR;
}

int STable::FillRowAt(ReVarCifArray<CifString>& values, int row) {
    int inserted = InsertRow(row);
    if (inserted < 0) {
        return inserted; // a refused insertion is not reported as success
    }
    int filled = FillRow(values, row);
    if (filled < TABLE_WARNING) {
        return filled;
    }
    return static_cast<int>(_numRows);
}

int STable::InsertRow(ReVarCifArray<CifString>& values, int row) {
    int inserted = InsertRow(row);
    if (inserted < 0) {
        return inserted;
    }
    int filled = FillRow(values, row);
    if (filled < TABLE_WARNING) {
        return filled;
    }
    return row;
}

int STable::AddElementToRow(CifString& value, int row) {
    if (row < 0 || unsigned(row) > _numRows) {
        return ROW_OUT_OF_BOUNDS;
    }
    for (int col = 0; col < _numColumns; ++col) {
        if (CellCount(col) <= unsigned(row) || (*_theData[col])[row].Length() == 0) {
            SetCell(col, row, value);
            return NO_TABLE_ERROR;
        }
    }
    return ROW_OUT_OF_BOUNDS;
}

int STable::AppendToRow(ReVarCifArray<CifString>& values, int row) {
    if (row < 0 || unsigned(row) > _numRows) {
        return ROW_OUT_OF_BOUNDS;
    }
    if (values.Length() == 0) {
        return ADD_UPDATE_NULL;
    }
    int start = AppendScanStart(row);
    for (unsigned i = 0; i < values.Length() && start + int(i) < _numColumns; ++i) {
        SetCell(start + int(i), row, values[i]);
    }
    return NO_TABLE_ERROR;
}

int STable::UpdateCell(CifString& value, int col, int row) {
    if (!ValidColumn(col)) {
        return COLUMN_OUT_OF_BOUNDS;
    }
    if (row < 0 || unsigned(row) > _numRows) {
        return ROW_OUT_OF_BOUNDS;
    }
    if (unsigned(row) == _numRows) {
        AddRow();
    }
    SetCell(col, row, value);
    return NO_TABLE_ERROR;
}

int STable::GetCell(CifString& value, int col, int row) {
    if (!ValidColumn(col)) {
        return COLUMN_OUT_OF_BOUNDS;
    }
    if (row < 0 || unsigned(row) >= CellCount(col)) {
        return ROW_OUT_OF_BOUNDS;
    }
    value.Copy((*_theData[col])[row]);
    return NO_TABLE_ERROR;
}

int STable::ClearRow(int row) {
    if (!RowInTable(row)) {
        return ROW_OUT_OF_BOUNDS;
    }
    for (int col = 0; col < _numColumns; ++col) {
        if (CellCount(col) > unsigned(row)) {
            (*_theData[col])[row] = empty_cell();
        }
    }
    return NO_TABLE_ERROR;
}

int STable::DeleteRow(int row) {
    if (!RowInTable(row)) {
        return ROW_OUT_OF_BOUNDS;
    }
    for (int col = 0; col < _numColumns; ++col) {
        _theData[col]->DeleteAt(row, 1);
    }
    return static_cast<int>(_numRows--);
}

ReVarCifArray<CifString>* STable::GetRow(int row) {
    return GetSubRow(row, 0, _numColumns - 1);
}

ReVarCifArray<CifString>* STable::GetSubRow(int row, int from, int to) {
    if (!RowInTable(row) || to < from || from < 0 || from >= _numColumns) {
        return nullptr;
    }
    int last = std::min(to, _numColumns - 1);
    auto* cells = new ReVarCifArray<CifString>();
    for (int col = from; col <= last; ++col) {
        cells->Add(CellCount(col) > unsigned(row) ? (*_theData[col])[row] : empty_cell());
    }
    return cells;
}

void STable::PrintTable() {
    std::printf("\nTable %s  Columns: %d  Rows: %u\n\n", _tableName.Text(), _numColumns, _numRows);
    for (int col = 0; col < _numColumns; ++col) {
        std::printf("%10s ", _columnNames[col].Text());
    }
    std::printf("\n");
    for (unsigned row = 0; row < _numRows; ++row) {
        for (int col = 0; col < _numColumns; ++col) {
            std::printf("%10s ", CellCount(col) > row ? (*_theData[col])[row].Text() : " ");
        }
        std::printf("\n");
    }
}
