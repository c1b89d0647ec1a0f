// STable: the plain in-memory table, a named set of columns of string cells kept
// column by column, with name lookup and row, column and cell editing. The
// indexed table ISTable builds on it and hides several of its operations under
// the same names; only the destructor is virtual.
#pragma once

#include "CifString.h"
#include "PCifArray.h"
#include "ReVarCifArray.h"
#include "TableStatusCodes.h"

#include <cstddef>
#include <vector>

class STable {
public:
    explicit STable(int colCaseSense);
    // A table of that name (none: the empty name).
    STable(const char* name, int colCaseSense);
    virtual ~STable();
    STable(const STable&) = delete;
    STable& operator=(const STable&) = delete;

    // Whole table.
    void Copy(STable* src);
    void Rename(const char* name);
    const char* GetName() const { return _tableName.Text(); }
    int GetNumColumns() const { return _numColumns; }
    void PrintTable();

    // Columns.
    int GetColumnIndex(const char* name) const;
    int AddColumn(const char* name);
    // The same with the name's string itself, shared with the caller (a name without NUL bytes).
    int AddColumn(const CifString& name);
    int InsertColumn(const char* name, int index);
    int InsertColumn(ReVarCifArray<CifString>& values, const char* name, int index);
    int RenameColumn(const char* oldName, const char* newName);
    int DeleteColumn(int col);
    int FillColumn(ReVarCifArray<CifString>& values, int col);
    int AppendToColumn(ReVarCifArray<CifString>& values, int col);
    int AppendToColumn(ReVarCifArray<CifString>& values, CifString& name);
    // Gives back the storage a column holds beyond its cells: for a reader that filled the
    // column a cell at a time, whose growth left room that nothing will take.
    void FitColumn(int col);
    int AddElementToColumn(CifString& value, int col);
    int ClearColumn(int col);
    ReVarCifArray<CifString>* GetColumn(int col);
    ReVarCifArray<CifString>* GetSubColumn(int col, int from, int to);
    ReVarCifArray<CifString>* GetSubColumnByIndex(int col, ReVarPCifArray<int>* rows);
    ReVarCifArray<CifString>* GetColumnNames();
    // The column names themselves, for readers that only look (no copy).
    const CifString& ColumnNameAt(int col) const { return _columnNames[static_cast<unsigned>(col)]; }
    ReVarCifArray<CifString>* GetItemNames();

    // Rows and cells.
    int AddRow();
    int InsertRow(int row);
    int FillRow(ReVarCifArray<CifString>& values, int row);
    int FillRowAt(ReVarCifArray<CifString>& values, int row);
    int InsertRow(ReVarCifArray<CifString>& values, int row);
    int AddElementToRow(CifString& value, int row);
    int AppendToRow(ReVarCifArray<CifString>& values, int row);
    int UpdateCell(CifString& value, int col, int row);
    int GetCell(CifString& value, int col, int row);
    int ClearRow(int row);
    int DeleteRow(int row);
    ReVarCifArray<CifString>* GetRow(int row);
    ReVarCifArray<CifString>* GetSubRow(int row, int from, int to);

protected:
    static constexpr int ALLOC_INCR = 5;
    static constexpr unsigned SCAN_LOOKUP_MAX = 8; // wider tables look names up by hash
    static constexpr int COLUMN_GROWTH_STEP = 4;   // first growth of a column: 8 cells
    static constexpr int READ_GROWTH_STEP = 1;     // a column read from a record run

    void Clear();
    void Delete();

    // Helpers shared with the indexed table.
    bool ValidColumn(int col) const { return col >= 0 && col < _numColumns; }
    bool RowInTable(int row) const { return row >= 0 && unsigned(row) < _numRows; }
    unsigned CellCount(int col) const { return _columns[col].Length(); }
    // Raw room for one more column at position `at`, the columns from there on moved up one
    // place: the caller makes the column there and counts it.
    void* ColumnRoom(int at);
    // An empty column made at `at` that grows by `growStep` (one filled a cell at a time grows
    // in larger steps from the start); the caller counts it.
    ReVarCifArray<CifString>& MakeColumnAt(int at, int growStep);
    void PadColumn(int col, unsigned count);
    void SetCell(int col, unsigned row, const CifString& value);
    void GrowColumnSlots();
    // Appends a column of that name; `index` enters the name into a current name index.
    int AppendColumn(const CifString& name, bool index = true);
    int AppendScanStart(int row);

    CifString _tableName;
    int _numColumns;
    unsigned int _numRows;
    ReVarCifArray<CifString> _columnNames;
    // The column slot count, which the stored record run keeps: at least the columns, and
    // raised by ALLOC_INCR whenever a column would not fit.
    int _colAlloc;
    // The columns themselves: [0, _numColumns) made, in storage for _colRoom. They lie side
    // by side (a column moves as its bytes, as array elements do), so a table's columns cost
    // no block each.
    ReVarCifArray<CifString>* _columns;
    unsigned _colRoom;
    int _colCaseSense;

private:
    // Name lookup. Narrow tables are scanned; wider ones keep an open-addressing table of
    // column numbers hashed by case-folded name, built on demand and dropped by every change
    // to the names other than an append. A name held by several columns finds the first.
    int FindColumnScanning(const char* name, size_t n) const;
    int FindColumnHashed(const char* name, size_t n) const;
    int FindColumnHashed(const char* name, size_t n, size_t& freeSlot) const;
    void BuildNameIndex() const;
    bool IndexColumnName(unsigned col) const;
    void NoteColumnAppended();
    void DropNameIndex() { _indexValid = false; }

    mutable std::vector<int> _nameSlots; // column + 1 per slot, 0 for an empty slot
    mutable unsigned _indexedColumns = 0;
    mutable int _indexedCaseSense = 0;
    mutable bool _indexValid = false;
};
