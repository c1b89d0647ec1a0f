// ISTable: the indexed table every program works with: a plain table plus an option byte per
// column, soft-deleted rows, named row indices kept up to date by every change, searches
// through them, whole-table utilities and the stored record run.
#ifndef ISTABLE_H
#define ISTABLE_H

#include <fstream>
#include <vector>

#include "CifString.h"
#include "PCifArray.h"
#include "ReVarCifArray.h"
#include "STable.h"
#include "TableStatusCodes.h"
#include "TblIndexObj.h"

class FileNavigator;
class RunSink;

class ISTable : public STable {
public:
    static constexpr char CASE_SENSE = 0;
    static constexpr char CASE_INSENSE = 1;
    static constexpr char W_SPACE_SENSE = 0;
    static constexpr char W_SPACE_INSENSE = 2;
    static constexpr char DT_STRING = 0x10;
    static constexpr char DT_INTEGER = 0x20;
    static constexpr char DT_DOUBLE = 0x30;
    // Public because callers outside the class library name the default option byte.
    static constexpr unsigned char DEFAULT_OPTIONS = 0x10;

    explicit ISTable(int colCaseSense = 0);
    ISTable(const char* name, int colCaseSense = 0);
    ~ISTable() override;
    ISTable(const ISTable&) = delete;
    ISTable& operator=(const ISTable&) = delete;

    // ---- whole table
    // Rows stored, live or soft-deleted, and whether any is soft-deleted.
    int GetNumStoredRows() const { return static_cast<int>(_numRows); }
    bool HasDeletedRows() const { return _numDels != 0; }
    int GetNumRows() const { return static_cast<int>(_numRows) - _numDels; }
    int ColumnLength(int col);
    int GetDataType(int col);
    int SetFlags(char flags, int col);
    int IsDelete(int row);
    int GetNumIndices() const { return static_cast<int>(_indexNames.Length()); }
    static const char* GetErrorMessage(int code);

    // ---- columns
    int AddColumn(const char* name, char options = DEFAULT_OPTIONS);
    int AddColumn(const CifString& name, char options = DEFAULT_OPTIONS);
    int InsertColumn(const char* name, int pos, char options = DEFAULT_OPTIONS);
    int InsertColumn(ReVarCifArray<CifString>& values, const char* name, int pos,
                     char options = DEFAULT_OPTIONS);
    int FillColumn(ReVarCifArray<CifString>& values, int col);
    int AppendToColumn(ReVarCifArray<CifString>& values, int col);
    int AppendToColumn(ReVarCifArray<CifString>& values, CifString& name);
    int AddElementToColumn(CifString& value, int col);
    // AddElementToColumn for a reader that fills a table value by value: the column must
    // exist and the value must not be null. Inline, as a reader calls it for every cell.
    void AppendCell(const CifString& value, int col) {
        ReVarCifArray<CifString>& column = _columns[col];
        column.Append(value);
        if (column.Length() > _numRows) {
            _numRows = column.Length();
            _deleted.Append(0u);
        }
    }
    // Appends the n strings that lie at `cells` and takes them over by their bytes: the
    // caller's storage is left raw, nothing there is destroyed. For a reader that gathers a
    // column's values before the table takes them; the column must exist. False when the
    // column cannot grow that far: the strings are released then.
    bool TakeCells(CifString* cells, unsigned n, int col);
    int ClearColumn(int col);
    int DeleteColumn(int col);
    int RemoveColumn(int col);
    ReVarCifArray<CifString>* GetColumn(int col);
    ReVarCifArray<CifString>* GetColumn(int col, CifString indexName);

    // ---- rows
    int AddRow();
    int InsertRow(int row);
    int InsertRow(ReVarCifArray<CifString>& values, int row);
    int FillRow(ReVarCifArray<CifString>& values, int row);
    int AddElementToRow(CifString& value, int row);
    int AppendToRow(ReVarCifArray<CifString>& values, int row);
    int ClearRow(int row);
    int DeleteRow(int row);
    int RemoveRow(int row);
    void CompressTable();
    int DeleteRowRenumber(int row);
    ReVarCifArray<CifString>* GetRow(int row);
    ReVarCifArray<CifString>* GetSubRow(int row, int from, int to);

    // ---- cells
    int GetCell(CifString& value, int col, int row);
    int GetCell(const char** text, int col, int row);
    // The cell's own string, for readers that only look: null for a deleted row or a cell
    // outside the table (one a ragged column lacks). Valid until the table changes.
    const CifString* CellString(int col, int row) const;
    // A column's own strings by stored row, deleted rows included, for readers that walk
    // whole columns; count is set to the cells the column holds (a ragged column holds
    // fewer than the rows). Null, count 0, for a column outside the table. Valid until the
    // table changes.
    const CifString* ColumnCells(int col, unsigned& count) const {
        count = 0;
        if (!ValidColumn(col)) {
            return nullptr;
        }
        count = CellCount(col);
        return _columns[col].Data();
    }
    int UpdateCell(CifString& value, int col, int row);

    // ---- indices
    int CreateIndex(CifString name, ReVarCifArray<CifString>& colNames, int unique = 0);
    int CreateIndex(CifString name, ReVarPCifArray<int>& cols, int unique = 0);
    int CreateKey(ReVarPCifArray<int>& cols);
    int CreateKey(ReVarCifArray<CifString>& colNames);
    int FindIndex(CifString name);
    int RebuildIndex(int index);
    int RebuildIndex(CifString name);
    void RebuildIndices();
    int DeleteIndex(CifString name);

    // ---- searches (by index name or automatic; columns by number or by name)
    using Values = ReVarCifArray<CifString>;
    using Cols = ReVarPCifArray<int>;
    using Names = ReVarCifArray<CifString>;
    using Rows = ReVarPCifArray<int>;

    Rows* Search(CifString indexName, Values& values, Cols& cols, int& err);
    Rows* Search(CifString indexName, Values& values, Names& colNames, int& err);
    Rows* Search(Values& values, Cols& cols, int& err);
    Rows* Search(Values& values, Names& colNames, int& err);
    int FindFirst(CifString indexName, Values& values, Cols& cols, int& err);
    int FindFirst(CifString indexName, Values& values, Names& colNames, int& err);
    int FindFirst(Values& values, Cols& cols, int& err);
    int FindFirst(Values& values, Names& colNames, int& err);
    int CheckValue(CifString indexName, Values& values, Cols& cols, int& err);
    int CheckValue(CifString indexName, Values& values, Names& colNames, int& err);
    int CheckValue(Values& values, Cols& cols, int& err);
    int CheckValue(Values& values, Names& colNames, int& err);
    Rows* SearchGreaterThanEqual(CifString indexName, Values& values, Cols& cols, int& err);
    Rows* SearchGreaterThanEqual(CifString indexName, Values& values, Names& colNames, int& err);
    Rows* SearchGreaterThanEqual(Values& values, Cols& cols, int& err);
    Rows* SearchGreaterThanEqual(Values& values, Names& colNames, int& err);
    Rows* SearchGreaterThan(CifString indexName, Values& values, Cols& cols, int& err);
    Rows* SearchGreaterThan(CifString indexName, Values& values, Names& colNames, int& err);
    Rows* SearchGreaterThan(Values& values, Cols& cols, int& err);
    Rows* SearchGreaterThan(Values& values, Names& colNames, int& err);
    Rows* SearchLessThan(CifString indexName, Values& values, Cols& cols, int& err);
    Rows* SearchLessThan(CifString indexName, Values& values, Names& colNames, int& err);
    Rows* SearchLessThan(Values& values, Cols& cols, int& err);
    Rows* SearchLessThan(Values& values, Names& colNames, int& err);
    Rows* SearchLessThanEqual(CifString indexName, Values& values, Cols& cols, int& err);
    Rows* SearchLessThanEqual(CifString indexName, Values& values, Names& colNames, int& err);
    Rows* SearchLessThanEqual(Values& values, Cols& cols, int& err);
    Rows* SearchLessThanEqual(Values& values, Names& colNames, int& err);
    Rows* SearchBetween(CifString indexName, Values& lower, Values& upper, Cols& cols, int& err);
    Rows* SearchBetween(CifString indexName, Values& lower, Values& upper, Names& colNames,
                        int& err);
    Rows* SearchBetween(Values& lower, Values& upper, Cols& cols, int& err);
    Rows* SearchBetween(Values& lower, Values& upper, Names& colNames, int& err);
    Rows* SearchColumn(CifString& value, int col, int& err);
    Rows* SearchColumn(CifString& value, CifString& colName, int& err);

    // ---- utilities
    static Rows* SetUnion(Rows* a, Rows* b);
    static Rows* SetIntersect(Rows* a, Rows* b);
    static Rows* SetUnion(Rows** lists, int n);
    static Rows* SetIntersect(Rows** lists, int n);
    void Copy(ISTable* src);
    int Merge(ISTable* other, int mode);
    int Diff(ISTable* other);
    int FindRedundantRows(ReVarCifArray<CifString>& keyNames, std::ofstream& log, int check);
    int Assert(int col);
    void PrintTable();
    void PrintTable(CifString indexName);

    // ---- stored record run
    int WriteObject(FileNavigator* navigator);
    int GetObject(Word n, FileNavigator* navigator);
    // Whether the run stored from item `first` on is exactly the run WriteObject would append
    // now (an index's search cursor aside): then storing the table again changes nothing.
    bool SameAsStoredRun(Word first, FileNavigator* navigator);

    // Debug check that every index agrees with the rows: node k belongs to row k, each live
    // row's node is linked and holds the row's key, each deleted row's node is detached, and
    // every tree is sound. Indices emptied or cleared on purpose are skipped when
    // skipInconsistent is set. 0 when all agree, else a negative number naming the fault.
    int CheckIndices(bool skipInconsistent = false);

protected:
    static constexpr int EXPONENT = 4;
    static constexpr int MAX_PRECISION = 15;
    static constexpr int MANTISSA = 17;
    static constexpr int INT_LIMIT = 11;
    static constexpr unsigned char DT_STRING_VAL = 1;
    static constexpr unsigned char DT_INTEGER_VAL = 2;
    static constexpr unsigned char DT_DOUBLE_VAL = 3;
    static constexpr unsigned char DT_MASK = 0xF0;
    static constexpr unsigned char SC_MASK = 1;
    static constexpr unsigned char WS_MASK = 2;
    static constexpr unsigned char LAST_DT_VALUE = 3;
    static constexpr unsigned int DEFAULT_PRECISION = 15;

    void Clear();
    void Delete();
    void MakeTableRectangular();
    void ValidateOptions(int col);
    int ClearAt(int col, int row);
    int DeleteAt(int col, int row, int recompute);

    int UpdateIndex(int index, int row);
    int UpdateIndex(CifString name, int row);
    void UpdateIndices(int row);
    void ClearIndex(int index);
    void ClearIndices();
    void DeleteIndex(int index);
    int IsColumnInIndex(int index, int col);
    void _sort(ReVarPCifArray<int>* list, int n);

    CifString ValueOfCell(CifString value, int col);
    CifString ValueOfColumn(int col, int row);
    CifString ConvertToInt(CifString value);
    CifString ConvertDouble(CifString value);
    CifString ConvertToLower(CifString value);
    CifString ConvertToNoWhiteSpace(CifString value);
    CifString ConvertToLowerNoWhiteSpace(CifString value);

    Rows* Search(int index, Values& values, Cols& cols, int& err);
    Rows* Search(int index, Values& values, Names& colNames, int& err);
    int FindFirst(int index, Values& values, Cols& cols, int& err);
    int FindFirst(int index, Values& values, Names& colNames, int& err);
    int CheckValue(int index, Values& values, Cols& cols, int& err);
    int CheckValue(int index, Values& values, Names& colNames, int& err);
    Rows* SearchGreaterThanEqual(int index, Values& values, Cols& cols, int& err);
    Rows* SearchGreaterThanEqual(int index, Values& values, Names& colNames, int& err);
    Rows* SearchGreaterThan(int index, Values& values, Cols& cols, int& err);
    Rows* SearchGreaterThan(int index, Values& values, Names& colNames, int& err);
    Rows* SearchLessThan(int index, Values& values, Cols& cols, int& err);
    Rows* SearchLessThan(int index, Values& values, Names& colNames, int& err);
    Rows* SearchLessThanEqual(int index, Values& values, Cols& cols, int& err);
    Rows* SearchLessThanEqual(int index, Values& values, Names& colNames, int& err);
    Rows* SearchBetween(int index, Values& lower, Values& upper, Cols& cols, int& err);
    Rows* SearchBetween(int index, Values& lower, Values& upper, Names& colNames, int& err);

    void PrintTable(int index);

    int GetObjectV2(Word first, FileNavigator* navigator);
    int GetObjectV1_1(Word first, FileNavigator* navigator);
    int GetObjectV1(Word first, FileNavigator* navigator);

    int _version;
    ReVarPCifArray<unsigned int> _deleted;
    int _numDels;
    ReVarCifArray<CifString> _indexNames;
    ReVarCifArray<ReVarPCifArray<int>> _listsOfColumns;
    ReVarCifArray<TblIndexObj> _indices;
    ReVarPCifArray<unsigned int> _unique;
    ReVarPCifArray<int> _key;
    ReVarPCifArray<unsigned int> _precision;
    ReVarPCifArray<char> _compare_opts;

private:
    // A prepared search: the index, the searched columns and their values' key texts.
    struct Probe {
        int index = -1;
        std::vector<int> cols;
        std::vector<CifString> texts;
        CifString key;
    };
    enum class RangeKind { AtLeast, Above, Below, AtMost };

    bool IsLiveRow(int row) const;
    bool IsRowDeleted(int row) const;
    bool IndexUsesColumn(int index, int col) const;
    void UpdateIndicesUsing(int col, int row);
    void UpdateIndicesUsingAny(int fromCol, int toCol, int row);
    void EmptyIndicesUsing(int col);
    void AddRowFlags(unsigned oldRows);
    int AddColumnOptions(int col, char options);
    void ShrinkRowsToLongestColumn();
    void RenumberColumnsFrom(int pos, int delta);
    void RefillTree(int index, bool keepType);
    CifString RowKey(int index, int row);
    bool HasDuplicate(int index, int row, const CifString& key);
    int TreeTypeFor(int firstCol) const;

    int Prepare(int index, Values& values, Cols& cols, int& err, Probe& probe);
    bool InZone(const TblIndexObj& tree, int node, const Probe& probe) const;
    bool RowEquals(int row, const Probe& probe);
    int RowCompare(int row, const std::vector<int>& cols, const std::vector<CifString>& texts);
    std::vector<int> MatchingNodes(const Probe& probe, bool firstOnly);
    Rows* Collect(const std::vector<int>& rows, int& err);
    Rows* RangeSearch(int index, Values& values, Cols& cols, int& err, RangeKind kind);

    int ColumnsFromNames(Names& colNames, Values& values, Cols& cols, Values& keptValues);
    template <class R, class Core>
    R WithColumnNames(Names& colNames, Values& values, int& err, Core core);
    Rows* RangeByNames(int index, Values& values, Names& colNames, int& err, RangeKind kind);
    Rows* RangeByIndexName(CifString indexName, Values& values, Cols& cols, int& err,
                           RangeKind kind);
    Rows* RangeByIndexName(CifString indexName, Values& values, Names& colNames, int& err,
                           RangeKind kind);
    Rows* RangeAuto(Values& values, Cols& cols, int& err, RangeKind kind);
    Rows* RangeAuto(Values& values, Names& colNames, int& err, RangeKind kind);
    int AutoIndex(Cols& cols, bool exactList, int& err);
    int MatchKeys(ISTable* other, ReVarPCifArray<int>& otherKeyCols);

    void EmitRun(RunSink& out);
    int ReadColumnsAndCells(Word& pos, FileNavigator* nav, int columns, int colAlloc);
    int ReadIndexObjects(Word& pos, FileNavigator* nav, int count);
    bool TreeAgreesWithRows(int index);
    int GetOlderRun(Word first, FileNavigator* nav, bool withVersion);
};

#endif
