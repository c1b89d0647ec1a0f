// ISTable: the column option bytes, soft deletion and the row, column and cell operations
// with their index upkeep. Keys, indices and searches are in ISTableIndex.cpp.
#include "ISTable.h"

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------- construction

ISTable::ISTable(int colCaseSense) : ISTable(nullptr, colCaseSense) {}

// The index and key lists stay empty in most tables: they take no storage until used.
ISTable::ISTable(const char* name, int colCaseSense)
    : STable(name, colCaseSense), _version(4), _numDels(0), _indexNames(0), _listsOfColumns(0),
      _indices(0), _unique(0), _key(0) {}

ISTable::~ISTable() {
    Delete();
}

void ISTable::Clear() {
    STable::Clear();
    _precision.Clear();
    _compare_opts.Clear();
    _numDels = 0;
    _version = 4;
}

void ISTable::Delete() {
    STable::Delete();
    Clear();
}

const char* ISTable::GetErrorMessage(int code) {
    return table_status_text(code);
}

// ---------------------------------------------------------------- small helpers

bool ISTable::IsRowDeleted(int row) const {
    // A row past the end of the flags reads as not deleted, and so does a negative one, so a false
    // result does not prove that the row exists.
    return row >= 0 && static_cast<unsigned>(row) < _deleted.Length() && _deleted[row] != 0;
}

// A row filled ahead of its AddRow has no flag yet and counts as live.
bool ISTable::IsLiveRow(int row) const {
    return row >= 0 && !IsRowDeleted(row);
}

// The result has three outcomes: 1 for deleted, 0 for live, and ROW_OUT_OF_BOUNDS for a row
// outside the table. Callers must compare it rather than use it as a truth value.
int ISTable::IsDelete(int row) {
    if (!RowInTable(row))
        return ROW_OUT_OF_BOUNDS;
    return IsRowDeleted(row) ? 1 : 0;
}

// The index number is not checked here, so callers must pass one below GetNumIndices().
bool ISTable::IndexUsesColumn(int index, int col) const {
    const ReVarPCifArray<int>& list = _listsOfColumns[index];
    for (unsigned i = 0; i < list.Length(); ++i)
        if (list[i] == col)
            return true;
    return false;
}

int ISTable::IsColumnInIndex(int index, int col) {
    return IndexUsesColumn(index, col) ? 1 : 0;
}

void ISTable::UpdateIndicesUsing(int col, int row) {
    UpdateIndicesUsingAny(col, col + 1, row);
}

// Updates, for one row, every index whose column list holds a column of [fromCol, toCol).
void ISTable::UpdateIndicesUsingAny(int fromCol, int toCol, int row) {
    for (int i = 0; i < GetNumIndices(); ++i) {
        // The column scan stops at the first hit, so an index over several of the changed columns
        // is still updated only once for the row.
        bool uses = false;
        for (int c = fromCol; c < toCol && !uses; ++c)
            uses = IndexUsesColumn(i, c);
        if (uses)
            UpdateIndex(i, row);
    }
}

// The tree of every index over col is emptied; its definition stays.
void ISTable::EmptyIndicesUsing(int col) {
    for (int i = 0; i < GetNumIndices(); ++i)
        if (IndexUsesColumn(i, col))
            _indices[i].Clear();
}

// One live flag for every row an append or fill added.
void ISTable::AddRowFlags(unsigned oldRows) {
    // Callers read _numRows before the operation and pass it in. If the operation added no rows
    // the loop adds nothing; growing from 3 rows to 5 adds two flags.
    for (unsigned r = oldRows; r < _numRows; ++r)
        _deleted.Add(0u);
}

// Column numbers from pos on, in every index list and in the key, move by delta.
void ISTable::RenumberColumnsFrom(int pos, int delta) {
    // Inserting at 2 calls this with (2, 1) and turns a list {1, 2, 4} into {1, 3, 5}. Removing
    // column 2 calls it with (3, -1) and turns {1, 4} into {1, 3}.
    for (unsigned i = 0; i < _listsOfColumns.Length(); ++i) {
        ReVarPCifArray<int>& list = _listsOfColumns[i];
        for (unsigned j = 0; j < list.Length(); ++j)
            if (list[j] >= pos)
                list[j] += delta;
    }
    for (unsigned j = 0; j < _key.Length(); ++j)
        if (_key[j] >= pos)
            _key[j] += delta;
}

// ---------------------------------------------------------------- options

void ISTable::ValidateOptions(int col) {
    // An invalid column is ignored without an error, so callers that must report one check the
    // column first.
    if (!ValidColumn(col))
        return;
    auto byte = static_cast<unsigned char>(_compare_opts[col]);
    // The data type sits in the high four bits. A byte of 0x0F has type 0, so the whole byte is
    // replaced by DEFAULT_OPTIONS, and its other option bits are lost with it.
    const unsigned type = (byte & DT_MASK) >> 4;
    if (type == 0 || type > LAST_DT_VALUE)
        byte = DEFAULT_OPTIONS;
    // Bits 2 and 3 are cleared in every stored byte, including one just taken from the defaults.
    byte &= static_cast<unsigned char>(~0x0Cu);
    _compare_opts[col] = static_cast<char>(byte);
}

int ISTable::SetFlags(char flags, int col) {
    if (!ValidColumn(col))
        return COLUMN_OUT_OF_BOUNDS;
    auto byte = static_cast<unsigned char>(_compare_opts[col]);
    const auto f = static_cast<unsigned char>(flags);
    // A zero type in flags means keep the present type. The SC_MASK and WS_MASK bits have no such
    // rule: they are always taken from flags, so leaving them out switches them off.
    if (f & DT_MASK)
        byte = static_cast<unsigned char>((byte & ~DT_MASK) | (f & DT_MASK));
    byte = static_cast<unsigned char>((byte & ~(SC_MASK | WS_MASK)) | (f & (SC_MASK | WS_MASK)));
    _compare_opts[col] = static_cast<char>(byte);
    // The merged byte is checked last because flags may carry a type above LAST_DT_VALUE, which
    // resets the column to the default options while the call still returns NO_TABLE_ERROR.
    ValidateOptions(col);
    return NO_TABLE_ERROR;
}

int ISTable::ColumnLength(int col) {
    if (!ValidColumn(col))
        return COLUMN_OUT_OF_BOUNDS;
    // This is the column's own cell count. Columns may be shorter than the table, so it can be
    // less than _numRows.
    return static_cast<int>(CellCount(col));
}

int ISTable::GetDataType(int col) {
    if (!ValidColumn(col))
        return 0;
    // The cast matters where char is signed: a byte of 0x90 would otherwise be shifted as -112 and
    // give -7 instead of 9.
    return static_cast<unsigned char>(_compare_opts[col]) >> 4;
}

// ---------------------------------------------------------------- columns

int ISTable::AddColumn(const char* name, char options) {
    return AddColumnOptions(STable::AddColumn(name), options);
}

int ISTable::AddColumn(const CifString& name, char options) {
    return AddColumnOptions(STable::AddColumn(name), options);
}

// The option byte and precision of a column just added (none for a refused one).
int ISTable::AddColumnOptions(int col, char options) {
    if (col < 0)
        return col;
    // _compare_opts and _precision run parallel to the columns, one entry each in column order, so
    // each must grow with every accepted column. The byte has to be stored before ValidateOptions
    // can correct it in place.
    _compare_opts.Add(options);
    _precision.Add(DEFAULT_PRECISION);
    ValidateOptions(col);
    return col;
}

int ISTable::InsertColumn(const char* name, int pos, char options) {
    // Inserting at the end moves no column, so it is a plain append and needs no renumbering of
    // index lists or key.
    if (pos == _numColumns)
        return AddColumn(name, options);
    const int result = STable::InsertColumn(name, pos);
    if (result < 0)
        return result;
    const unsigned precision = DEFAULT_PRECISION;
    _compare_opts.InsertNAt(static_cast<unsigned>(pos), &options, 1);
    _precision.InsertNAt(static_cast<unsigned>(pos), &precision, 1);
    ValidateOptions(pos);
    // The column that was at pos is now at pos + 1, so renumbering starts at pos itself. Without
    // it the indices and the key would name the new column in place of the old one.
    RenumberColumnsFrom(pos, 1);
    return result;
}

// A refused insertion fills nothing: the fill would overwrite another column's cells.
int ISTable::InsertColumn(ReVarCifArray<CifString>& values, const char* name, int pos,
                          char options) {
    const int result = InsertColumn(name, pos, options);
    if (result < 0)
        return result;
    FillColumn(values, pos);
    return pos;
}

int ISTable::FillColumn(ReVarCifArray<CifString>& values, int col) {
    const unsigned oldRows = _numRows;
    const int result = STable::FillColumn(values, col);
    if (result != NO_TABLE_ERROR)
        return result;
    // The old values no longer match the trees over this column, so these are emptied. They are
    // not refilled here.
    EmptyIndicesUsing(col);
    AddRowFlags(oldRows);
    return NO_TABLE_ERROR;
}

int ISTable::AppendToColumn(ReVarCifArray<CifString>& values, int col) {
    const unsigned oldRows = _numRows;
    const int result = STable::AppendToColumn(values, col);
    if (result != NO_TABLE_ERROR)
        return result;
    AddRowFlags(oldRows);
    return NO_TABLE_ERROR;
}

int ISTable::AppendToColumn(ReVarCifArray<CifString>& values, CifString& name) {
    const int col = GetColumnIndex(name.Text());
    // The name is resolved first, so an unknown one returns COLUMN_NAME_NOT_FOUND before any cell
    // is added.
    if (col < 0)
        return COLUMN_NAME_NOT_FOUND;
    return AppendToColumn(values, col);
}

// Takes ownership of n constructed strings by moving their bytes, so the caller must not destroy
// them afterwards, whatever the result. This needs a CifString that holds no pointer into itself.
// The column number is not checked, and no index is updated.
bool ISTable::TakeCells(CifString* cells, unsigned n, int col) {
    ReVarCifArray<CifString>& column = _columns[col];
    CifString* to = column.AppendRaw(n);
    if (to == nullptr) {
        // When no room was obtained the strings are destroyed here, which keeps the ownership rule
        // the same for failure and success.
        for (unsigned i = 0; i < n; ++i)
            cells[i].~CifString();
        return false;
    }
    // Moved one string at a time: the copy stays in registers and needs no call.
    for (unsigned i = 0; i < n; ++i)
        std::memcpy(static_cast<void*>(to + i), static_cast<const void*>(cells + i),
                    sizeof(CifString));
    // The table grows only if this column became its longest. With 10 rows, a column going from 4
    // to 8 cells changes neither the row count nor the flags.
    if (column.Length() > _numRows) {
        const unsigned oldRows = _numRows;
        _numRows = column.Length();
        AddRowFlags(oldRows);
    }
    return true;
}

int ISTable::AddElementToColumn(CifString& value, int col) {
    const unsigned oldRows = _numRows;
    const int result = STable::AddElementToColumn(value, col);
    if (result != NO_TABLE_ERROR)
        return result;
    AddRowFlags(oldRows);
    return NO_TABLE_ERROR;
}

int ISTable::ClearColumn(int col) {
    const int result = STable::ClearColumn(col);
    if (result != NO_TABLE_ERROR)
        return result;
    EmptyIndicesUsing(col);
    return NO_TABLE_ERROR;
}

// The cells go, the column and its name stay.
int ISTable::DeleteColumn(int col) {
    if (!ValidColumn(col))
        return COLUMN_OUT_OF_BOUNDS;
    // Measured before the cells go. If the column was shorter than the table, its loss cannot
    // change the row count, and the scan over all columns is skipped.
    const bool heldAll = CellCount(col) >= _numRows;
    _columns[col].Clear();
    if (heldAll)
        ShrinkRowsToLongestColumn();
    return NO_TABLE_ERROR;
}

// After the longest column lost its cells the table has as many rows as its longest
// remaining column; the flags of the rows that went go with them, so that a row added later
// never inherits an old row's deletion flag.
void ISTable::ShrinkRowsToLongestColumn() {
    unsigned longest = 0;
    for (int c = 0; c < _numColumns; ++c)
        longest = std::max(longest, CellCount(c));
    _numRows = longest;
    if (_deleted.Length() > _numRows) {
        // Shrink takes the number of entries to drop, not the new length: going from 10 flags to 7
        // rows drops 3. The deletions are then recounted, since some of the dropped flags may have
        // been set.
        _deleted.Shrink(_deleted.Length() - _numRows);
        _numDels = static_cast<int>(std::count(_deleted.Data(), _deleted.Data() + _numRows, 1u));
    }
}

int ISTable::RemoveColumn(int col) {
    if (!ValidColumn(col))
        return COLUMN_OUT_OF_BOUNDS;
    // Taken before STable::DeleteColumn, after which col names a different column or none.
    const bool heldAll = CellCount(col) >= _numRows;
    _precision.DeleteAt(static_cast<unsigned>(col), 1);
    _compare_opts.DeleteAt(static_cast<unsigned>(col), 1);
    STable::DeleteColumn(col);
    if (heldAll)
        ShrinkRowsToLongestColumn();
    // Indices over the column are deleted before the renumbering, while col in their lists still
    // means the removed column. After a deletion i stays put, because the loop relies on
    // DeleteIndex lowering the number of indices.
    for (int i = 0; i < GetNumIndices();) {
        if (IndexUsesColumn(i, col))
            DeleteIndex(i);
        else
            ++i;
    }
    // The key loses the column too: it would otherwise name whatever column moved in.
    for (unsigned j = 0; j < _key.Length();) {
        if (_key[j] == col)
            _key.DeleteAt(j, 1);
        else
            ++j;
    }
    // By now no list and no key entry holds col itself, so only the higher numbers remain to be
    // moved down by one.
    RenumberColumnsFrom(col + 1, -1);
    return NO_TABLE_ERROR;
}

ReVarCifArray<CifString>* ISTable::GetColumn(int col) {
    return STable::GetColumn(col);
}

// Returns the column's live cells in the order of the named index, in a new array that the caller
// must delete. An unknown index or column gives nullptr.
ReVarCifArray<CifString>* ISTable::GetColumn(int col, CifString indexName) {
    const int index = FindIndex(indexName);
    if (!ValidColumn(col) || index < 0)
        return nullptr;
    auto* out = new ReVarCifArray<CifString>;
    const TblIndexObj& tree = _indices[index];
    const ReVarCifArray<CifString>& column = _columns[col];
    for (int n = tree.LowerBound(CifString()); n >= 0; n = tree.NextOf(n)) {
        // The numbers walked in the tree are row numbers. Deleted rows are skipped, and so are
        // numbers at or beyond the current row count.
        if (!IsLiveRow(n) || static_cast<unsigned>(n) >= _numRows)
            continue;
        // A row beyond the end of a short column still contributes an empty string, so the output
        // has one entry for each live row visited.
        out->Add(static_cast<unsigned>(n) < column.Length() ? column[n] : CifString());
    }
    return out;
}

// ---------------------------------------------------------------- rows

int ISTable::AddRow() {
    // InsertRow leaves the indices alone when the row goes at the end, so the new last row is
    // entered into them here. The return value is the new row count, one more than the new row's
    // number.
    const int result = InsertRow(static_cast<int>(_numRows));
    if (result < TABLE_WARNING)
        return result;
    UpdateIndices(static_cast<int>(_numRows) - 1);
    return static_cast<int>(_numRows);
}

// A row inserted before the end shifts every later row, so every index is rebuilt over the
// new numbering; the indices keep their columns.
int ISTable::InsertRow(int row) {
    const unsigned oldRows = _numRows;
    const int result = STable::InsertRow(row);
    if (result < 0)
        return result;
    const unsigned live = 0;
    if (static_cast<unsigned>(row) == oldRows) {
        _deleted.Add(live);
    } else {
        // The flag goes in at the same position as the row, so later flags stay with their rows.
        // Inserting at 2 in a table of 5 turns rows 2 to 4 into 3 to 5.
        _deleted.InsertNAt(static_cast<unsigned>(row), &live, 1);
        for (int i = 0; i < GetNumIndices(); ++i)
            RefillTree(i, true);
    }
    return static_cast<int>(_numRows);
}

int ISTable::InsertRow(ReVarCifArray<CifString>& values, int row) {
    const int result = InsertRow(row);
    if (result < 0)
        return result;
    FillRow(values, row);
    return row;
}

int ISTable::FillRow(ReVarCifArray<CifString>& values, int row) {
    const int result = STable::FillRow(values, row);
    if (result < 0)
        return result;
    // Any column may have changed, so every index is brought up to date for this row. InsertRow
    // with values depends on this for a row added at the end.
    UpdateIndices(row);
    return NO_TABLE_ERROR;
}

int ISTable::AddElementToRow(CifString& value, int row) {
    // A row equal to _numRows is accepted, which lets a row be filled ahead of its AddRow.
    if (row < 0 || static_cast<unsigned>(row) > _numRows)
        return ROW_OUT_OF_BOUNDS;
    // The value goes to the first column whose cell is missing or empty: cells "a", "", "c" give
    // column 1. A row with no such cell returns ROW_OUT_OF_BOUNDS, so that code does not always
    // mean a bad row number.
    int target = -1;
    for (int c = 0; c < _numColumns && target < 0; ++c)
        if (CellCount(c) <= static_cast<unsigned>(row) || _columns[c][row].Length() == 0)
            target = c;
    if (target < 0)
        return ROW_OUT_OF_BOUNDS;
    SetCell(target, static_cast<unsigned>(row), value);
    UpdateIndicesUsing(target, row);
    return NO_TABLE_ERROR;
}

int ISTable::AppendToRow(ReVarCifArray<CifString>& values, int row) {
    if (!RowInTable(row))
        return ROW_OUT_OF_BOUNDS;
    if (values.Length() == 0)
        return ADD_UPDATE_NULL;
    const int start = AppendScanStart(row);
    // Values that do not fit are dropped without an error. With 5 columns, a start of 3 and 4
    // values, end is min(5, 7) = 5, and only the first two are stored.
    const int end = std::min(_numColumns, start + static_cast<int>(values.Length()));
    for (int c = start; c < end; ++c)
        SetCell(c, static_cast<unsigned>(row), values[static_cast<unsigned>(c - start)]);
    UpdateIndicesUsingAny(start, end, row);
    return NO_TABLE_ERROR;
}

int ISTable::ClearRow(int row) {
    const int result = STable::ClearRow(row);
    if (result != NO_TABLE_ERROR)
        return result;
    UpdateIndices(row);
    return NO_TABLE_ERROR;
}

int ISTable::DeleteRow(int row) {
    if (!RowInTable(row))
        return ROW_OUT_OF_BOUNDS;
    // Refusing a second deletion keeps _numDels equal to one count per deleted row.
    if (IsRowDeleted(row))
        return DELETED_ROW;
    // Only the flag changes; the cells stay until CompressTable. The flag is set before the index
    // update, which receives just the row number and must find the row already marked.
    _deleted[row] = 1;
    ++_numDels;
    UpdateIndices(row);
    return NO_TABLE_ERROR;
}

int ISTable::RemoveRow(int row) {
    if (!RowInTable(row))
        return ROW_OUT_OF_BOUNDS;
    STable::DeleteRow(row);
    if (static_cast<unsigned>(row) < _deleted.Length())
        _deleted.DeleteAt(static_cast<unsigned>(row), 1);
    return NO_TABLE_ERROR;
}

// One pass per column moves the cells of the live rows down over the deleted ones, then
// every index is rebuilt once.
void ISTable::CompressTable() {
    const unsigned rows = _numRows;
    for (int c = 0; c < _numColumns; ++c) {
        ReVarCifArray<CifString>& column = _columns[c];
        // kept is the next slot to write and never passes r, so no unread cell is overwritten.
        // With rows 1 and 3 of 5 deleted, cell 2 moves to 1 and cell 4 to 2, then the last two are
        // dropped. Each column uses its own length, so a short one stays short.
        unsigned kept = 0;
        for (unsigned r = 0; r < column.Length(); ++r) {
            if (r < rows && IsRowDeleted(static_cast<int>(r)))
                continue;
            if (kept != r)
                column[kept] = column[r];
            ++kept;
        }
        column.Shrink(column.Length() - kept);
    }
    // The flags are still needed here and for every column above, so they are cleared only after
    // this count.
    unsigned kept = 0;
    for (unsigned r = 0; r < rows; ++r)
        if (!IsRowDeleted(static_cast<int>(r)))
            ++kept;
    _numRows = kept;
    _deleted.Clear();
    for (unsigned r = 0; r < kept; ++r)
        _deleted.Add(0u);
    _numDels = 0;
    // Row numbers have changed, so the rebuild must come after the cells, the row count and the
    // flags have their final values.
    RebuildIndices();
}

int ISTable::DeleteRowRenumber(int row) {
    DeleteRow(row);
    // This drops every row marked so far, not just the given one, so row numbers held by the
    // caller may shift by more than one. It runs even when DeleteRow refused the row.
    CompressTable();
    return NO_TABLE_ERROR;
}

void ISTable::MakeTableRectangular() {
    for (int c = 0; c < _numColumns; ++c)
        PadColumn(c, _numRows);
}

ReVarCifArray<CifString>* ISTable::GetRow(int row) {
    // Both ends of the range are inclusive, hence the last column's number rather than the count.
    return GetSubRow(row, 0, _numColumns - 1);
}

ReVarCifArray<CifString>* ISTable::GetSubRow(int row, int from, int to) {
    // Only a deleted row is turned away here; a row out of range passes this test and is left to
    // the base class.
    if (IsRowDeleted(row))
        return nullptr;
    return STable::GetSubRow(row, from, to);
}

// ---------------------------------------------------------------- cells

int ISTable::GetCell(CifString& value, int col, int row) {
    if (RowInTable(row) && IsRowDeleted(row))
        return DELETED_ROW;
    return STable::GetCell(value, col, row);
}

int ISTable::GetCell(const char** text, int col, int row) {
    // Deletion is tested first, so a bad column on a deleted row reports DELETED_ROW. On any error
    // *text is left unwritten.
    if (RowInTable(row) && IsRowDeleted(row))
        return DELETED_ROW;
    if (!ValidColumn(col))
        return COLUMN_OUT_OF_BOUNDS;
    if (row < 0 || static_cast<unsigned>(row) >= CellCount(col))
        return ROW_OUT_OF_BOUNDS;
    *text = _columns[col][row].Text();
    return NO_TABLE_ERROR;
}

const CifString* ISTable::CellString(int col, int row) const {
    // nullptr covers a bad column, a row beyond this column's cells and a deleted row alike.
    // Otherwise the result points into the column's own storage, so it must not be kept across
    // changes to that column.
    if (!ValidColumn(col) || row < 0 || static_cast<unsigned>(row) >= CellCount(col) ||
        IsRowDeleted(row))
        return nullptr;
    return &_columns[col][row];
}

int ISTable::UpdateCell(CifString& value, int col, int row) {
    if (!ValidColumn(col))
        return COLUMN_OUT_OF_BOUNDS;
    if (!RowInTable(row))
        return ROW_OUT_OF_BOUNDS;
    // The row is checked against the table, not the column, so it may lie past the end of a short
    // column; SetCell has to cope with that.
    SetCell(col, static_cast<unsigned>(row), value);
    UpdateIndicesUsing(col, row);
    return NO_TABLE_ERROR;
}

int ISTable::ClearAt(int col, int row) {
    if (!ValidColumn(col))
        return COLUMN_OUT_OF_BOUNDS;
    if (!RowInTable(row))
        return ROW_OUT_OF_BOUNDS;
    // The cell is overwritten with an empty string and keeps its place, whereas DeleteAt moves the
    // later cells of the column up.
    SetCell(col, static_cast<unsigned>(row), CifString());
    UpdateIndicesUsing(col, row);
    return NO_TABLE_ERROR;
}

int ISTable::DeleteAt(int col, int row, int recompute) {
    if (!ValidColumn(col))
        return COLUMN_OUT_OF_BOUNDS;
    if (row < 0 || static_cast<unsigned>(row) >= CellCount(col))
        return ROW_OUT_OF_BOUNDS;
    // Only this column closes up, so its later cells now belong to other rows than before:
    // removing cell 1 puts the former cell 2 in row 1.
    _columns[col].DeleteAt(static_cast<unsigned>(row), 1);
    // With recompute zero the row count stays as it was, even if this was the only column that
    // long.
    if (recompute) {
        unsigned longest = 0;
        for (int c = 0; c < _numColumns; ++c)
            longest = std::max(longest, CellCount(c));
        _numRows = longest;
    }
    // This is the result of a successful deletion: the cells moved and no index was updated.
    // Callers must not take it for a refused call.
    return INDEX_CORRUPTED;
}
