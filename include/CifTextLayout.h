// Byte layout of CIF text as the CIF writer emits it: name fields, value quoting and
// text fields, one-row and loop layouts with their column arithmetic. Kept apart from
// the table file so the exact bytes can be built and tested on any table.
#pragma once

#include "CifString.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ISTable;

// What the layout needs of a table: its column names and the cells of its live rows. A
// cell gives its stored bytes; the layout ends a value at its first NUL byte, as a C
// string would end.
class CifTableSource {
public:
    virtual ~CifTableSource() = default;
    virtual int NumColumns() const = 0;
    virtual std::string_view ColumnName(int col) const = 0;
    virtual int NumRows() const = 0; // live rows only
    virtual std::string_view Cell(int col, int row) const = 0;
};

// An indexed table seen through its live rows (soft-deleted rows left out); a cell a
// ragged column lacks reads as null. Cells are read in place from the table, which must
// not change while the source is in use. Final, with its cell reader inline, so that the
// layout's walk over every cell of a table makes no call per cell.
class CifISTableSource final : public CifTableSource {
public:
    // A source without a table, to be attached to one: a writer walking many tables
    // reuses one source and its memory.
    CifISTableSource() = default;
    explicit CifISTableSource(ISTable& table) { Attach(table); }
    void Attach(ISTable& table);
    int NumColumns() const override { return static_cast<int>(_columns.size()); }
    std::string_view ColumnName(int col) const override;
    int NumRows() const override { return static_cast<int>(_numRows); }
    std::string_view Cell(int col, int row) const override {
        const size_t stored = StoredRow(row);
        const Column& column = _columns[static_cast<size_t>(col)];
        if (stored >= column.count) {
            return {};
        }
        const CifString& cell = column.cells[stored];
        return {cell.Text(), cell.Length()};
    }

private:
    struct Column {
        const CifString* cells;
        size_t count;
    };

public:
    // Whether every column holds a cell for every stored row (no column is ragged), as
    // RowCells and ColumnCells need.
    bool IsFull() const { return _full; }
    // The stored row of each live row; null when no row is deleted (live row = stored row).
    const int* LiveRows() const { return _rows.empty() ? nullptr : _rows.data(); }
    // A column's cells by stored row.
    const CifString* ColumnCells(size_t col) const { return _columns[col].cells; }
    // The cells of one live row of a full table, its stored row found once for all of them,
    // with the stored row `ahead` live rows on (or its own past the last) for the hints.
    class RowCells {
    public:
        RowCells(const Column* columns, size_t stored, size_t later)
            : _columns(columns), _stored(stored), _later(later) {}
        const CifString& At(size_t col) const { return _columns[col].cells[_stored]; }
        std::string_view operator[](size_t col) const {
            const CifString& cell = At(col);
            return {cell.Text(), cell.Length()};
        }
        // Asks for the bytes of the column's cell in the later row.
        void PrefetchLater(size_t col) const { PrefetchHint(_columns[col].cells[_later].Storage()); }

    private:
        const Column* _columns;
        size_t _stored;
        size_t _later;
    };
    RowCells CellsOfRow(int row, int ahead) const {
        const size_t stored = StoredRow(row);
        const size_t later = LaterRow(row, ahead);
        return {_columns.data(), stored, later == NO_ROW ? stored : later};
    }

    // Walking a large table row by row misses the cache on every row's cells and again on
    // their bytes. The bytes of a later row are asked for cell by cell, as a row is walked
    // (RowCells); this asks, in one walk over the columns, for the cells of the live row
    // `ahead` rows on. A cache line holds the cells of several rows, so they are asked for
    // only when that row starts a line of its own.
    void PrefetchCellsAhead(int row, int ahead) const {
        const size_t later = LaterRow(row, ahead);
        if (later == NO_ROW || (later % CELLS_A_LINE != 0 && _rows.empty())) {
            return;
        }
        for (const Column& column : _columns) {
            if (later < column.count) {
                PrefetchHint(column.cells + later);
            }
        }
    }

private:
    // An asm statement on x86, since GCC drops a loop that holds nothing but the builtin hint.
    static void PrefetchHint(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
        asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
        __builtin_prefetch(p);
#endif
    }
    static constexpr size_t NO_ROW = ~size_t{0};
    static constexpr size_t CELLS_A_LINE = 64 / sizeof(CifString);
    // The stored row of the live row `ahead` rows after `row`; NO_ROW past the last.
    size_t LaterRow(int row, int ahead) const {
        const size_t later = static_cast<size_t>(row) + static_cast<size_t>(ahead);
        return later < _numRows ? StoredRow(static_cast<int>(later)) : NO_ROW;
    }
    size_t StoredRow(int row) const {
        return _rows.empty() ? static_cast<size_t>(row) : static_cast<size_t>(_rows[static_cast<size_t>(row)]);
    }
    const ISTable* _table = nullptr;
    size_t _numRows = 0;
    bool _full = true; // every column holds a cell for every stored row
    // Stored row of each live row; empty when no row is deleted (live row = stored row).
    std::vector<int> _rows;
    std::vector<Column> _columns;
};

// Where laid-out text goes when the layout's buffer fills or is flushed.
class CifTextSink {
public:
    virtual ~CifTextSink() = default;
    // Takes n bytes; false when they could not be written.
    virtual bool Take(const char* data, size_t n) = 0;
};

// Each live cell's form and each loop column's width, as the pass that checks a file's
// tables finds them, kept for the pass that writes them: every value is checked before the
// first byte goes out, and no value's bytes are examined twice. Tables are taken back in the
// order they were classified. A cell takes two bits, so that a file's forms are a small
// fraction of its text: memory touched for the first time costs a page fault per page.
class CifTableForms {
public:
    // Room for the tables still to come: their live rows and cells and the columns of their
    // loops.
    void Reserve(size_t rows, size_t cells, size_t columns);
    void Clear();

private:
    friend class CifTextLayout;
    // Codes of a cell; a cell not marked is bare (or null).
    static constexpr unsigned BARE = 0;
    static constexpr unsigned QUOTED = 1;
    static constexpr unsigned TEXT_FIELD = 2;
    static constexpr unsigned CLASSIFY_AGAIN = 3; // its stored bytes run on past a NUL byte

    // Room for the next `cells` cells, all bare; the number of the first.
    size_t AddCells(size_t cells);
    // Room for the next `rows` rows, none marked; the number of the first. A row is marked
    // when one of its cells is; the writing pass writes an unmarked row without its codes.
    size_t AddRows(size_t rows);
    void MarkRow(size_t row) { _rowMarks[row / 64] |= uint64_t{1} << (row % 64); }
    bool RowMarked(size_t row) const { return (_rowMarks[row / 64] >> (row % 64) & 1u) != 0; }
    void Mark(size_t cell, unsigned code) {
        _codes[cell / 4] = static_cast<unsigned char>(_codes[cell / 4] | code << (cell % 4 * 2));
    }
    unsigned CodeAt(size_t cell) const { return _codes[cell / 4] >> (cell % 4 * 2) & 3u; }
    // Marks the cell of a table's row and column, the table's first cell and row given, and
    // its row. Out of line: few cells are marked.
    [[gnu::noinline]] void MarkCell(size_t firstCell, size_t numCols, size_t firstRow, size_t row,
                                    size_t col, unsigned code);

    std::vector<unsigned char> _codes; // four cells a byte, row by row, table after table
    size_t _numCells = 0;
    std::vector<uint64_t> _rowMarks; // a bit a row, table after table
    size_t _numRows = 0;
    std::vector<int> _widths; // one per column of a table of two or more live rows
    size_t _nextCell = 0;     // where the writing pass takes the next table's part
    size_t _nextRow = 0;
    size_t _nextWidth = 0;
};

class CifTextLayout {
public:
    // Text is appended to `out` by the end of each call; M is the maximum line length; a
    // value of length 0 is null and written as `nullString` ("?" when that is empty).
    CifTextLayout(std::string& out, int maxLineLength, std::string_view nullString);
    // Text is gathered in a buffer of fixed size and handed to `sink` whenever the buffer
    // fills and on Flush; once the sink has failed, nothing more is handed to it.
    CifTextLayout(CifTextSink& sink, int maxLineLength, std::string_view nullString);
    ~CifTextLayout();
    CifTextLayout(const CifTextLayout&) = delete;
    CifTextLayout& operator=(const CifTextLayout&) = delete;

    // Hands the gathered text on; false when the sink has failed, now or before.
    bool Flush();

    // "_" + category + "." + item + " "; col becomes the number of bytes written.
    void PrintItemName(std::string_view category, std::string_view item, int& col);
    // Writes one value (bare, single-quoted or as a text field) and returns its width.
    int PrintItemValue(std::string_view value, int& col);
    // The width rule of loop columns: 1 when the value counts two bytes wider.
    static int IsQuotableText(std::string_view value);

    // The text of one table (one-row, loop or empty form), without its separator line.
    // Each live cell is read and classified once.
    void WriteTable(std::string_view category, const CifTableSource& table, int emptyTable);
    // "data_" + name and a line end.
    void WriteBlockHeading(std::string_view blockName);
    // "# " and a line end.
    void WriteSeparator();

    // Lossless checks: false when the text would read back differently through the
    // CIF reader (a text-field line starting with ";", a line end CR LF inside a text
    // field, names holding white space).
    bool IsWritableValue(std::string_view value) const;
    // Why a value has no lossless form: it is written as a text field (it holds a line end,
    // say), and a line of it after the first begins with ";", which would end the field, or a
    // line end of it is CR LF (or it ends in CR), which the reader gives back as LF.
    enum class ValueFault { NONE, SEMICOLON_LINE, CR_LF };
    ValueFault FaultOf(std::string_view value) const;
    static bool IsWritableBlockName(std::string_view name);
    static bool IsWritableTableName(std::string_view name);
    static bool IsWritableColumnName(std::string_view name);
    // Checks every name and live cell of a table.
    bool IsWritableTable(std::string_view category, const CifTableSource& table) const;

    // The same two for an indexed table, without a call per cell.
    void WriteTable(std::string_view category, const CifISTableSource& table, int emptyTable);
    bool IsWritableTable(std::string_view category, const CifISTableSource& table) const;

    // A file's tables in two passes. First each table in turn: its names and live cells are
    // checked and their forms appended to `forms` (nothing for a table without live rows);
    // false when the table has no lossless form. Then the same tables, unchanged, in the
    // same order: each is written from its part of `forms`, as WriteTable writes it.
    bool ClassifyTable(std::string_view category, const CifISTableSource& table,
                       CifTableForms& forms) const;
    void WriteTable(std::string_view category, const CifISTableSource& table,
                    CifTableForms& forms, int emptyTable);

    // Item names "_category.keyword". The category runs from the second character to
    // the first "." (or the end); always found. The keyword follows the first "." at
    // the third character or later; not found for names of two characters or fewer,
    // with "." second, or without such a ".".
    static std::string_view CategoryOfItem(std::string_view itemName);
    static bool KeywordOfItem(std::string_view itemName, std::string_view& keyword);

private:
    enum class Form : unsigned char { Bare, Quoted, TextField };
    // A value with what one pass over its bytes tells about it.
    struct CellText {
        const char* data;
        size_t size; // up to the first NUL byte
        Form form;
        bool quotable; // IsQuotableText
        bool writable; // IsWritableValue
        bool cut;      // the stored bytes hold a NUL byte
    };
    CellText Classify(std::string_view value) const;
    static bool IsPlainValue(std::string_view value, size_t maxLineLength);
    struct CheckedCell {
        unsigned code;
        int width;
        bool writable;
    };
    [[gnu::noinline]] CheckedCell Check(std::string_view value) const;
    static unsigned CodeOf(const CellText& cell);
    int PrintForm(unsigned code, std::string_view stored, int& col);
    void PrintLoopCell(unsigned code, std::string_view stored, int width, int& col);
    int PrintCell(Form form, const char* data, size_t len, int& col);
    int PrintInline(const char* data, size_t n, bool quoted, int& col);
    template <class Source>
    static bool WritableNames(std::string_view category, const Source& table);
    template <class Source>
    bool Writable(std::string_view category, const Source& table) const;
    template <class Source>
    bool ClassifyCells(const Source& table, CifTableForms& forms) const;
    bool ClassifyRows(const CifTableSource& table, CifTableForms& forms) const;
    template <class StoredRow>
    bool ClassifyBands(const CifISTableSource& table, StoredRow stored, CifTableForms& forms) const;
    template <class Cells>
    void WritePlainRow(const Cells cells, size_t numCols, const int* width);
    template <class Cells, class Codes>
    bool WriteRowOnOneLine(const Cells cells, size_t numCols, const int* width, size_t length,
                           Codes codes);
    size_t RowLength(const int* width, size_t numCols) const;
    static char* PutItemName(char* p, std::string_view category, std::string_view item);
    bool WritePairInPlace(std::string_view category, std::string_view name, int k, unsigned code,
                          std::string_view value);
    [[gnu::noinline]] int PrintNullInLoop(int width, int col);
    template <class Source>
    void WriteCells(std::string_view category, const Source& table, CifTableForms& forms,
                    int emptyTable);
    template <class Source>
    void Write(std::string_view category, const Source& table, int emptyTable);

    // The output buffer: _pos runs from _buffer to _end.
    void Put(const char* data, size_t n) {
        if (n <= static_cast<size_t>(_end - _pos)) {
            CopySmall(_pos, data, n);
            _pos += n;
        } else {
            PutLong(data, n);
        }
    }
    void Put(std::string_view text) { Put(text.data(), text.size()); }
    void PutChar(char c) {
        if (_pos == _end) {
            Flush();
        }
        *_pos++ = c;
    }
    // n bytes of room at _pos, flushing first when needed; null when n exceeds the buffer.
    char* Room(size_t n) {
        if (n > static_cast<size_t>(_end - _pos)) {
            if (n > _capacity) {
                return nullptr;
            }
            Flush();
        }
        return _pos;
    }
    void Newline() { PutChar('\n'); }
    void Blanks(size_t n);
    void PutLong(const char* data, size_t n);
    // Ends a public call: text meant for a string is appended to it at once.
    void Settle() {
        if (_string != nullptr) {
            Flush();
        }
    }
    // Copies a value; most are a few bytes, for which a library call costs more than the copy.
    static void CopySmall(char* to, const char* from, size_t n);

    std::unique_ptr<CifTextSink> _ownSink; // the sink that appends to a string
    CifTextSink* _sink;
    std::string* _string;
    size_t _capacity;
    std::unique_ptr<char[]> _buffer;
    char* _pos;
    char* _end;
    bool _failed = false;
    int _max;
    std::string _null;
    // The forms of the table that WriteTable is writing. Kept from table to table, so that
    // their memory is taken once for the largest.
    CifTableForms _forms;
};
