// Byte layout of CIF text as the CIF writer emits it: name fields, value quoting and
// text fields, one-row and loop layouts with their column arithmetic. Kept apart from
// the table file so the exact bytes can be built and tested on any table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class ISTable;

// What the layout needs of a table: its column names and the cells of its live rows.
class CifTableSource {
public:
    virtual ~CifTableSource() = default;
    virtual int NumColumns() const = 0;
    virtual std::string_view ColumnName(int col) const = 0;
    virtual int NumRows() const = 0; // live rows only
    virtual std::string_view Cell(int col, int row) const = 0;
};

// An indexed table seen through its live rows (soft-deleted rows left out); a cell a
// ragged column lacks reads as null, and a cell's text ends at its first NUL byte, as a
// C string's would. Cells are read in place from the table, which must not change while
// the source is in use.
class CifISTableSource : public CifTableSource {
public:
    explicit CifISTableSource(ISTable& table);
    int NumColumns() const override;
    std::string_view ColumnName(int col) const override;
    int NumRows() const override { return static_cast<int>(_numRows); }
    std::string_view Cell(int col, int row) const override;

private:
    const ISTable& _table;
    size_t _numRows = 0;
    // Physical row of each live row; empty when no row is deleted (live row = row).
    std::vector<int> _rows;
};

class CifTextLayout {
public:
    // Text is appended to `out`; M is the maximum line length; a value of length 0 is
    // null and written as `nullString` ("?" when that is empty).
    CifTextLayout(std::string& out, int maxLineLength, std::string_view nullString);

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
    static bool IsWritableBlockName(std::string_view name);
    static bool IsWritableTableName(std::string_view name);
    static bool IsWritableColumnName(std::string_view name);
    // Checks every name and live cell of a table.
    bool IsWritableTable(std::string_view category, const CifTableSource& table) const;

    // Item names "_category.keyword". The category runs from the second character to
    // the first "." (or the end); always found. The keyword follows the first "." at
    // the third character or later; not found for names of two characters or fewer,
    // with "." second, or without such a ".".
    static std::string_view CategoryOfItem(std::string_view itemName);
    static bool KeywordOfItem(std::string_view itemName, std::string_view& keyword);

private:
    enum class Form : unsigned char { Bare, Quoted, TextField };
    // A value with what one pass over its bytes tells about it (16 bytes: a loop table
    // holds one per cell while it is laid out).
    struct CellText {
        const char* data;
        uint32_t size;
        Form form;
        bool quotable; // IsQuotableText
        bool writable; // IsWritableValue
        std::string_view Text() const { return {data, size}; }
    };
    CellText Classify(std::string_view value) const;
    int PrintCell(const CellText& cell, int& col);
    static bool WritableNames(std::string_view category, const CifTableSource& table);
    void Newline() { _out.push_back('\n'); }
    void Blanks(int n) { _out.append(static_cast<size_t>(n), ' '); }

    std::string& _out;
    int _max;
    std::string _null;
    std::vector<CellText> _cells; // the live cells of the table being laid out, by row
};
