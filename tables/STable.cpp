// STable: column store, name lookup and the row, column and cell operations of
// the plain table. Columns may be ragged; a write past a column's end pads it
// with empty strings first.
#include "STable.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>

// Keeps a table as an array of columns, each a growable array of strings, with the names in a
// parallel array at the same indices. Single cells are written through SetCell, which fills the
// gap when a column is shorter than the row asked for. Lookups by name scan a small table and use
// a hash index on a larger one; that index is a cache, built on demand and either extended or
// dropped when names change. Column slots are raw memory, so columns are constructed, moved and
// destroyed by hand, and _numColumns must match the number of constructed ones whenever ColumnRoom
// runs.
STable::STable(int colCaseSense) : STable(nullptr, colCaseSense) {}

STable::STable(const char* name, int colCaseSense)
    : _tableName(name != nullptr ? name : ""), _numColumns(0), _numRows(0), _colAlloc(0),
      _columns(nullptr), _colRoom(0), _colCaseSense(colCaseSense) {}

STable::~STable() {
    Delete();
}

// Only forgets the columns: nothing is freed and _columnNames is left alone, so Delete releases
// both before it calls this.
void STable::Clear() {
    _tableName.Clear();
    _numColumns = 0;
    _numRows = 0;
    _colAlloc = 0;
    _columns = nullptr;
    _colRoom = 0;
}

void STable::Delete() {
    _columnNames.Clear();
    DropNameIndex();
    // The slots come from realloc, so the column objects must be destroyed one by one before their
    // memory is freed.
    cif_array_core::destroy(_columns, 0, static_cast<unsigned>(_numColumns));
    std::free(static_cast<void*>(_columns));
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
    DropNameIndex();
    _colAlloc = src->_colAlloc;
    _colCaseSense = src->_colCaseSense;
    // ColumnRoom reads _numColumns as the number of columns already constructed, so the count
    // restarts at zero and rises with each copy. If a copy throws, Delete then destroys only the
    // columns that exist.
    _numColumns = 0;
    for (int i = 0; i < src->_numColumns; ++i) {
        ::new (ColumnRoom(i)) ReVarCifArray<CifString>(src->_columns[i]);
        _numColumns = i + 1;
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

// Whether a column name equals the n-byte name: byte for byte, or without regard to case
// when the table ignores case (the orderings of strcmp and strcasecmp).
bool same_name(const CifString& have, const char* name, size_t n, int ignoreCase) {
    // Equal lengths keep memcmp inside both names and stop a mere prefix from matching.
    if (have.Length() != n) {
        return false;
    }
    return (ignoreCase == 0 ? std::memcmp(have.Text(), name, n)
                            : strncasecmp(have.Text(), name, n)) == 0;
}

// Hash of a name with bit 0x20 of every byte set: names that differ only in the case of
// their letters hash alike, so the hash serves both case modes. Eight bytes at a time.
size_t folded_hash(const char* name, size_t n) {
    // Setting the bit turns 'A' (0x41) into 'a' (0x61). It also merges pairs that are not letters,
    // such as '[' (0x5B) and '{' (0x7B), so an equal hash proves nothing until same_name has
    // compared the names.
    constexpr uint64_t FOLD = 0x2020202020202020ULL;
    constexpr uint64_t MIX = 0xff51afd7ed558ccdULL;
    // The length seeds the hash because a zero byte of the tail folds to 0x20, the same as a
    // space: without it "a" and "a " would hash alike.
    uint64_t hash = n * 0x9E3779B97F4A7C15ULL;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, name + i, 8);
        hash = (hash ^ (word | FOLD)) * MIX;
        // A product's low bits depend only on the low bits of its factors, and the slot is taken
        // from the low bits, so the high half is folded down.
        hash ^= hash >> 32;
    }
    uint64_t tail = 0;
    // Between 0 and 7 bytes remain here, and the rest of tail stays zero. A name of 11 bytes gives
    // one full word and a tail of 3.
    std::memcpy(&tail, name + i, n - i);
    hash = (hash ^ (tail | FOLD)) * MIX;
    hash ^= hash >> 29;
    return static_cast<size_t>(hash);
}

} // namespace

// Opens a raw slot at index at, between 0 and _numColumns, and returns its address. The caller
// must construct a column there and then raise _numColumns. Room grows 4, 8, 16 and so on; since
// the block may move, references to columns taken earlier are not valid afterwards.
void* STable::ColumnRoom(int at) {
    const auto n = static_cast<unsigned>(_numColumns);
    if (n == _colRoom) {
        const unsigned room = std::max(2 * _colRoom, 4u);
        auto* fresh = static_cast<ReVarCifArray<CifString>*>(
            std::realloc(static_cast<void*>(_columns), size_t(room) * sizeof(*_columns)));
        // A failed realloc leaves the old block alive and _columns still points to it, so the
        // existing columns survive the exception.
        if (fresh == nullptr) {
            throw std::bad_alloc();
        }
        _columns = fresh;
        _colRoom = room;
    }
    // With 3 columns and at 1, columns 1 and 2 move to slots 2 and 3; for an append nothing moves.
    cif_array_core::move_raw(_columns + at + 1, _columns + at, n - static_cast<unsigned>(at));
    return &_columns[at];
}

// Does not count the new column; the callers set _numColumns afterwards.
ReVarCifArray<CifString>& STable::MakeColumnAt(int at, int growStep) {
    auto* column = ::new (ColumnRoom(at)) ReVarCifArray<CifString>();
    column->ChgGrowByInc(growStep);
    return *column;
}

void STable::PadColumn(int col, unsigned count) {
    ReVarCifArray<CifString>& column = _columns[col];
    const CifString& empty = empty_cell();
    // A column that already has count cells or more is left as it is. Testing the result of Add
    // ends the loop when a cell cannot be added.
    while (column.Length() < count && column.Add(empty) == 1) {
    }
}

void STable::SetCell(int col, unsigned row, const CifString& value) {
    // Pads up to row, not through it, so a new cell is added with its value at once. With 2 cells
    // and row 5, cells 2 to 4 are padded and Add puts the value at 5.
    PadColumn(col, row);
    ReVarCifArray<CifString>& column = _columns[col];
    if (column.Length() == row) {
        column.Add(value);
    } else {
        column[row] = value;
    }
}

// The slot count only: the columns' storage grows by itself.
void STable::GrowColumnSlots() {
    if (_numColumns >= _colAlloc) {
        _colAlloc += ALLOC_INCR;
    }
}

// Scans the row from the last column towards the first and returns the column
// after the last non-empty cell; columns without a cell at row are padded on the way.
int STable::AppendScanStart(int row) {
    // For a row holding a, empty, c, empty the result is 3: the gap in column 1 is not offered,
    // because values are appended after the last one present.
    for (int col = _numColumns - 1; col >= 0; --col) {
        if (CellCount(col) > unsigned(row)) {
            if (_columns[col][row].Length() != 0) {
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
    size_t n = std::strlen(name);
    if (_columnNames.Length() <= SCAN_LOOKUP_MAX) {
        return FindColumnScanning(name, n);
    }
    return FindColumnHashed(name, n);
}

int STable::FindColumnScanning(const char* name, size_t n) const {
    for (unsigned i = 0; i < _columnNames.Length(); ++i) {
        if (same_name(_columnNames[i], name, n, _colCaseSense)) {
            return static_cast<int>(i);
        }
    }
    return COLUMN_NAME_NOT_FOUND;
}

int STable::FindColumnHashed(const char* name, size_t n) const {
    size_t freeSlot = 0;
    return FindColumnHashed(name, n, freeSlot);
}

// On a miss freeSlot is the empty slot where the name would be entered.
int STable::FindColumnHashed(const char* name, size_t n, size_t& freeSlot) const {
    // The index is rebuilt when it was dropped, or when the number of names or the case mode no
    // longer fits it. A lookup through a const table may therefore write the index.
    if (!_indexValid || _indexedColumns != _columnNames.Length() ||
        _indexedCaseSense != _colCaseSense) {
        BuildNameIndex();
    }
    size_t mask = _nameSlots.size() - 1;
    // The mask replaces a modulo because the slot count is a power of two. The probe ends because
    // the index is at most half full, so an empty slot is always met.
    for (size_t slot = folded_hash(name, n) & mask;; slot = (slot + 1) & mask) {
        // Slots hold the column number plus one, which leaves 0 free to mark an empty slot.
        int held = _nameSlots[slot];
        if (held == 0) {
            freeSlot = slot;
            return COLUMN_NAME_NOT_FOUND;
        }
        if (same_name(_columnNames[held - 1], name, n, _colCaseSense)) {
            return held - 1;
        }
    }
}

// Columns enter in order, so of several equal names the first one holds the slot.
void STable::BuildNameIndex() const {
    // Doubling until 2n + 2 slots fit keeps the index at most half full: 20 names need 42 and get
    // 64.
    size_t slots = 16;
    while (slots < 2 * size_t(_columnNames.Length()) + 2) {
        slots *= 2;
    }
    _nameSlots.assign(slots, 0);
    _indexedColumns = 0;
    _indexedCaseSense = _colCaseSense;
    for (unsigned col = 0; col < _columnNames.Length(); ++col) {
        IndexColumnName(col);
    }
    _indexValid = true;
}

// Enters one column; false when an earlier column already holds its name.
bool STable::IndexColumnName(unsigned col) const {
    const CifString& name = _columnNames[col];
    size_t mask = _nameSlots.size() - 1;
    size_t slot = folded_hash(name.Text(), name.Length()) & mask;
    for (; _nameSlots[slot] != 0; slot = (slot + 1) & mask) {
        if (same_name(_columnNames[_nameSlots[slot] - 1], name.Text(), name.Length(),
                      _colCaseSense)) {
            // A repeated name takes no slot but is still counted, because the count is compared
            // with the number of names to tell whether the index is current.
            ++_indexedColumns;
            return false;
        }
    }
    _nameSlots[slot] = static_cast<int>(col) + 1;
    ++_indexedColumns;
    return true;
}

// An appended name joins a current index while the index stays at most half full.
void STable::NoteColumnAppended() {
    // With 64 slots the 31st name still fits (2 * 31 + 2 = 64). The 32nd drops the index, and the
    // next hashed lookup builds one of 128 slots.
    unsigned count = _columnNames.Length();
    if (_indexValid && _indexedColumns + 1 == count && _indexedCaseSense == _colCaseSense &&
        2 * size_t(count) + 2 <= _nameSlots.size()) {
        IndexColumnName(count - 1);
    } else {
        DropNameIndex();
    }
}

int STable::AddColumn(const char* name) {
    if (name == nullptr || GetColumnIndex(name) >= 0) {
        return -1;
    }
    return AppendColumn(CifString(name));
}

// The lookup that refuses a name held already also finds the slot the new name takes in the
// name index, so the name is hashed once.
int STable::AddColumn(const CifString& name) {
    const char* text = name.Text();
    const size_t n = std::strlen(text);
    if (_columnNames.Length() <= SCAN_LOOKUP_MAX) {
        return FindColumnScanning(text, n) >= 0 ? -1 : AppendColumn(name);
    }
    size_t freeSlot = 0;
    if (FindColumnHashed(text, n, freeSlot) >= 0) {
        return -1;
    }
    // The hashed lookup has just made the index current, so this is the number of names before the
    // append.
    const unsigned indexed = _indexedColumns;
    // Passing false keeps AppendColumn from touching the index, so freeSlot still holds good
    // afterwards.
    const int col = AppendColumn(name, false);
    const unsigned count = _columnNames.Length();
    // The slot is filled only if exactly one name was added and the index stays at most half full;
    // otherwise the index is dropped and built again when needed.
    if (count == indexed + 1 && 2 * size_t(count) + 2 <= _nameSlots.size()) {
        _nameSlots[freeSlot] = col + 1;
        _indexedColumns = count;
    } else {
        DropNameIndex();
    }
    return col;
}

// Appends without checking for a duplicate; both AddColumn overloads do that first. _numColumns is
// raised only after MakeColumnAt, which needs the old count to find the slot.
int STable::AppendColumn(const CifString& name, bool index) {
    _columnNames.Add(name);
    if (index) {
        NoteColumnAppended();
    }
    GrowColumnSlots();
    MakeColumnAt(_numColumns, COLUMN_GROWTH_STEP);
    _numColumns = static_cast<int>(_columnNames.Length());
    return _numColumns - 1;
}

// Returns the index of the new column, or -1 for a null name, a name already held or an index
// outside 0 to _numColumns.
int STable::InsertColumn(const char* name, int index) {
    if (name == nullptr || GetColumnIndex(name) >= 0 || index < 0 || index > _numColumns) {
        return -1;
    }
    // Inserting at the end is a plain append, which can keep the name index.
    if (index == _numColumns) {
        return AddColumn(name);
    }
    GrowColumnSlots();
    MakeColumnAt(index, COLUMN_GROWTH_STEP);
    CifString copy(name);
    _columnNames.InsertNAt(index, &copy, 1);
    // The columns from index on have moved up by one, so the numbers stored for them in the index
    // are stale.
    DropNameIndex();
    _numColumns = static_cast<int>(_columnNames.Length());
    return index;
}

int STable::InsertColumn(ReVarCifArray<CifString>& values, const char* name, int index) {
    // A refused insertion fills nothing: the column at index belongs to someone else.
    int result = InsertColumn(name, index);
    if (result < 0) {
        return result;
    }
    // Empty values leave the new column without cells, and its index is still returned.
    FillColumn(values, index);
    return index;
}

// The new name must not be held by any column, the renamed one included: in a table that ignores
// case, changing "id" to "ID" returns -1.
int STable::RenameColumn(const char* oldName, const char* newName) {
    if (oldName == nullptr || newName == nullptr || GetColumnIndex(newName) >= 0) {
        return -1;
    }
    int col = GetColumnIndex(oldName);
    if (col < 0) {
        return -1;
    }
    _columnNames[col] = newName;
    DropNameIndex();
    return col;
}

int STable::DeleteColumn(int col) {
    if (!ValidColumn(col)) {
        return COLUMN_OUT_OF_BOUNDS;
    }
    _columnNames.DeleteAt(col, 1);
    DropNameIndex();
    // The column is destroyed first, because the move then overwrites its bytes with those of the
    // next one. Deleting column 1 of 4 moves two columns down, and the vacated last slot is not
    // destroyed again, since it lies past the new _numColumns.
    _columns[col].~ReVarCifArray<CifString>();
    cif_array_core::move_raw(_columns + col, _columns + col + 1,
                             static_cast<unsigned>(_numColumns - col - 1));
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
    ReVarCifArray<CifString>& column = _columns[col];
    // Values shorter than the column replace only its first cells: 3 values in a column of 5 leave
    // cells 3 and 4 as they were. Otherwise the whole column is replaced.
    if (column.Length() > values.Length()) {
        for (unsigned i = 0; i < values.Length(); ++i) {
            column[i] = values[i];
        }
    } else {
        column = values;
    }
    // The row count can only rise here; it follows the longest column.
    _numRows = std::max(_numRows, column.Length());
    return NO_TABLE_ERROR;
}

// The values go after this column's own last cell, not after the table's last row: a column of 2
// cells in a table of 5 rows receives the first value at row 2.
int STable::AppendToColumn(ReVarCifArray<CifString>& values, int col) {
    if (!ValidColumn(col)) {
        return COLUMN_OUT_OF_BOUNDS;
    }
    if (values.Length() == 0) {
        return ADD_UPDATE_NULL;
    }
    _columns[col].Concatenate(values);
    _numRows = std::max(_numRows, CellCount(col));
    return NO_TABLE_ERROR;
}

void STable::FitColumn(int col) {
    if (!ValidColumn(col)) {
        return;
    }
    ReVarCifArray<CifString>& column = _columns[col];
    // Gives back spare capacity only; an empty column keeps its storage.
    if (column.Length() > 0 && column.DimLength() > column.Length()) {
        column.Realloc(column.Length(), 1);
    }
}

int STable::AppendToColumn(ReVarCifArray<CifString>& values, CifString& name) {
    return AppendToColumn(values, GetColumnIndex(name.Text()));
}

int STable::AddElementToColumn(CifString& value, int col) {
    if (!ValidColumn(col)) {
        return COLUMN_OUT_OF_BOUNDS;
    }
    // A null string is refused, so the column gets no cell for it.
    if (value.IsNull()) {
        return ADD_UPDATE_NULL;
    }
    _columns[col].Add(value);
    _numRows = std::max(_numRows, CellCount(col));
    return NO_TABLE_ERROR;
}

// Empties the cells but keeps their number, so the column's length and the row count stay as they
// are.
int STable::ClearColumn(int col) {
    if (!ValidColumn(col)) {
        return COLUMN_OUT_OF_BOUNDS;
    }
    ReVarCifArray<CifString>& column = _columns[col];
    for (unsigned i = 0; i < column.Length(); ++i) {
        column[i] = empty_cell();
    }
    return NO_TABLE_ERROR;
}

// Returns a copy that the caller must delete, or null for an invalid column.
ReVarCifArray<CifString>* STable::GetColumn(int col) {
    if (!ValidColumn(col)) {
        return nullptr;
    }
    return new ReVarCifArray<CifString>(_columns[col]);
}

ReVarCifArray<CifString>* STable::GetSubColumn(int col, int from, int to) {
    if (!ValidColumn(col) || to < from || from < 0 || unsigned(from) >= CellCount(col)) {
        return nullptr;
    }
    // The range includes to, cut to the last cell: from 2 to 9 in a column of 4 gives cells 2 and
    // 3. The check of from above has already ruled out an empty column, so the subtraction cannot
    // wrap.
    unsigned last = std::min(unsigned(to), CellCount(col) - 1);
    auto* cells = new ReVarCifArray<CifString>();
    cells->Concatenate(_columns[col].Data() + from, last - from + 1);
    return cells;
}

ReVarCifArray<CifString>* STable::GetSubColumnByIndex(int col, ReVarPCifArray<int>* rows) {
    if (!ValidColumn(col)) {
        return nullptr;
    }
    auto* cells = new ReVarCifArray<CifString>();
    const ReVarCifArray<CifString>& column = _columns[col];
    for (unsigned i = 0; rows != nullptr && i < rows->Length(); ++i) {
        int row = (*rows)[i];
        // Rows the column does not have are skipped, so the result can be shorter than rows and
        // its positions need not line up with them. Repeated rows are copied each time, and a null
        // rows gives an empty array.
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
        // Builds names of the form _table.column: table "cell" and column "id" give "_cell.id".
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
    // Pads every column through the new row, which also brings shorter columns level. The result
    // is the index of that row.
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
        // A column that reaches row has its later cells shifted down. A shorter one has nothing to
        // shift and is padded through row instead: inserting at 1 turns columns of 3 and 1 cells
        // into 4 and 2.
        if (CellCount(col) > unsigned(row)) {
            _columns[col].InsertNAt(row, &empty_cell(), 1);
        } else {
            PadColumn(col, row + 1);
        }
    }
    // This is the row count before the insertion, not row; the callers below test only its sign.
    return static_cast<int>(_numRows++);
}

int STable::FillRow(ReVarCifArray<CifString>& values, int row) {
    if (row < 0 || unsigned(row) > _numRows) {
        return ROW_OUT_OF_BOUNDS;
    }
    // Surplus values are ignored, and columns beyond the last value keep their cells.
    int count = std::min(_numColumns, static_cast<int>(values.Length()));
    for (int col = 0; col < count; ++col) {
        SetCell(col, row, values[col]);
    }
    return NO_TABLE_ERROR;
}

// Inserts a row and fills it. On success the result is the new row count, whereas the InsertRow
// overload that takes values returns row.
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

// Puts the value in the leftmost column whose cell is missing or empty, so unlike AppendToRow it
// fills gaps. If every cell is taken, nothing changes and the result is ROW_OUT_OF_BOUNDS.
int STable::AddElementToRow(CifString& value, int row) {
    if (row < 0 || unsigned(row) > _numRows) {
        return ROW_OUT_OF_BOUNDS;
    }
    for (int col = 0; col < _numColumns; ++col) {
        if (CellCount(col) <= unsigned(row) || _columns[col][row].Length() == 0) {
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
    // Values that run past the last column are dropped without an error: with 4 columns and start
    // 2, the third value is not stored.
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
    // A row equal to the row count adds one row first; anything beyond that was refused above.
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
    // The limit is the column's own length, so a row inside the table but past the end of a short
    // column is out of bounds here, where GetSubRow would give an empty cell. On failure value is
    // left untouched.
    if (row < 0 || unsigned(row) >= CellCount(col)) {
        return ROW_OUT_OF_BOUNDS;
    }
    value.Copy(_columns[col][row]);
    return NO_TABLE_ERROR;
}

int STable::ClearRow(int row) {
    if (!RowInTable(row)) {
        return ROW_OUT_OF_BOUNDS;
    }
    for (int col = 0; col < _numColumns; ++col) {
        // A missing cell already reads as empty in GetSubRow, so short columns are not padded.
        if (CellCount(col) > unsigned(row)) {
            _columns[col][row] = empty_cell();
        }
    }
    return NO_TABLE_ERROR;
}

int STable::DeleteRow(int row) {
    if (!RowInTable(row)) {
        return ROW_OUT_OF_BOUNDS;
    }
    for (int col = 0; col < _numColumns; ++col) {
        _columns[col].DeleteAt(row, 1);
    }
    // The result is the row count before the deletion.
    return static_cast<int>(_numRows--);
}

// In a table without columns the upper bound is -1, which GetSubRow refuses with null.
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
        // An empty string stands in for a missing cell, so position i of the result belongs to
        // column from + i. The caller must delete the array.
        cells->Add(CellCount(col) > unsigned(row) ? _columns[col][row] : empty_cell());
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
            // A missing cell prints as blanks of the same width. The width of ten pads but does
            // not cut, so longer text pushes the rest of its line to the right.
            std::printf("%10s ", CellCount(col) > row ? _columns[col][row].Text() : " ");
        }
        std::printf("\n");
    }
}
