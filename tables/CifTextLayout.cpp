// Byte layout of written CIF text: the column counting, line breaking and quoting
// rules of the CIF writer, with the guards that keep every written value readable.
#include "CifTextLayout.h"

#include "ISTable.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

bool StartsWithKeyword(std::string_view v, std::string_view keyword) {
    if (v.size() < keyword.size()) {
        return false;
    }
    for (size_t i = 0; i < keyword.size(); ++i) {
        char c = v[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != keyword[i]) {
            return false;
        }
    }
    return true;
}

bool IsCifWhite(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool HoldsWhite(std::string_view s) {
    return std::any_of(s.begin(), s.end(), IsCifWhite);
}

// Byte classes of the quoting choice.
enum ValueByte : unsigned char { BLANK = 1, TAB_CR = 2, LINE_FEED = 4, QUOTE = 8 };
constexpr unsigned ANY_WHITE = BLANK | TAB_CR | LINE_FEED;

struct ValueByteTable {
    unsigned char of[256] = {};
    constexpr ValueByteTable() {
        of[static_cast<unsigned char>(' ')] = BLANK;
        of[static_cast<unsigned char>('\t')] = TAB_CR;
        of[static_cast<unsigned char>('\r')] = TAB_CR;
        of[static_cast<unsigned char>('\n')] = LINE_FEED;
        of[static_cast<unsigned char>('\'')] = QUOTE;
        of[static_cast<unsigned char>('"')] = QUOTE;
    }
};
constexpr ValueByteTable VALUE_BYTES;

// Whether a value written as a text field reads back unchanged: no line of it may
// start with ";", and no line end may be CR LF (the reader makes it LF).
bool TextFieldReadsBack(std::string_view v) {
    if (v.back() == '\r') {
        return false;
    }
    for (size_t i = 0; i + 1 < v.size(); ++i) {
        if ((v[i] == '\n' && v[i + 1] == ';') || (v[i] == '\r' && v[i + 1] == '\n')) {
            return false;
        }
    }
    return true;
}

} // namespace

CifISTableSource::CifISTableSource(ISTable& table)
    : _table(table), _numRows(static_cast<size_t>(table.GetNumRows())) {
    if (table.HasDeletedRows()) {
        for (int r = 0; r < table.GetNumStoredRows(); ++r) {
            if (table.IsDelete(r) == 0) {
                _rows.push_back(r);
            }
        }
        _numRows = _rows.size();
    }
}

int CifISTableSource::NumColumns() const {
    return _table.GetNumColumns();
}

std::string_view CifISTableSource::ColumnName(int col) const {
    const CifString& name = _table.ColumnNameAt(col);
    return {name.Text(), name.Length()};
}

std::string_view CifISTableSource::Cell(int col, int row) const {
    int physical = _rows.empty() ? row : _rows[static_cast<size_t>(row)];
    const CifString* cell = _table.CellString(col, physical);
    if (cell == nullptr) {
        return {};
    }
    const char* text = cell->Text();
    const void* nul = std::memchr(text, '\0', cell->Length());
    size_t n = nul == nullptr ? cell->Length() : static_cast<size_t>(static_cast<const char*>(nul) - text);
    return {text, n};
}

CifTextLayout::CifTextLayout(std::string& out, int maxLineLength, std::string_view nullString)
    : _out(out), _max(maxLineLength), _null(nullString.empty() ? "?" : nullString) {}

void CifTextLayout::PrintItemName(std::string_view category, std::string_view item, int& col) {
    _out.push_back('_');
    _out.append(category);
    _out.push_back('.');
    _out.append(item);
    _out.push_back(' ');
    col = static_cast<int>(category.size() + item.size() + 3);
}

// Quoting choice. A value is quoted when it holds a blank, starts with a character or
// word the grammar reserves, or holds a quote. It is a text field when it holds a line
// feed, a quote together with a special start or blank, or is at least M bytes long.
// Beyond that, so that the reader gives back exactly what was written: a tab or
// carriage return (white space to the reader) or the keyword stop_ forces quotes, and
// a quote followed by any white space (which would end a quoted string) forces a
// text field. One pass over the bytes also gives the loop width rule and the lossless
// check.
CifTextLayout::CellText CifTextLayout::Classify(std::string_view v) const {
    CellText cell{v.data(), static_cast<uint32_t>(v.size()), Form::Bare, false, true};
    if (v.empty()) {
        return cell;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(v.data());
    const size_t n = v.size();
    unsigned seen = 0;
    bool quoteThenWhite = false;
    for (size_t i = 0; i < n; ++i) {
        unsigned k = VALUE_BYTES.of[p[i]];
        if (k == 0) {
            continue;
        }
        seen |= k;
        if ((k & QUOTE) != 0 && i + 1 < n && (VALUE_BYTES.of[p[i + 1]] & ANY_WHITE) != 0) {
            quoteThenWhite = true;
        }
    }
    char first = v[0];
    bool keyword = (first == 'd' || first == 'D' || first == 'l' || first == 'L' ||
                    first == 's' || first == 'S') &&
                   (StartsWithKeyword(v, "data_") || StartsWithKeyword(v, "loop_") ||
                    StartsWithKeyword(v, "save_"));
    bool blank = (seen & BLANK) != 0;
    bool quote = (seen & QUOTE) != 0;
    bool special = blank || first == '_' || first == ';' || first == '#' || keyword;
    bool stop = n == 5 && StartsWithKeyword(v, "stop_");
    if ((seen & LINE_FEED) != 0 || (quote && special) || quoteThenWhite ||
        n >= static_cast<size_t>(_max)) {
        cell.form = Form::TextField;
        cell.writable = TextFieldReadsBack(v);
    } else if (special || quote || (seen & TAB_CR) != 0 || stop) {
        cell.form = Form::Quoted;
    }
    cell.quotable = first == '_' || (seen & (BLANK | LINE_FEED | QUOTE)) != 0 || keyword;
    return cell;
}

int CifTextLayout::PrintItemValue(std::string_view v, int& col) {
    return PrintCell(Classify(v), col);
}

int CifTextLayout::PrintCell(const CellText& cell, int& col) {
    std::string_view v = cell.Text();
    if (v.empty()) {
        if (col + 2 < _max) {
            col += 2;
        } else {
            Newline();
            col = 2;
        }
        _out.append(_null);
        _out.push_back(' ');
        return 1;
    }
    int len = static_cast<int>(v.size());
    switch (cell.form) {
    case Form::TextField:
        if (col != 0) {
            Newline();
        }
        _out.push_back(';');
        _out.append(v);
        _out.append("\n;\n");
        col = 0;
        return len + 2;
    case Form::Bare:
        if (col + len + 2 <= _max) {
            col += len + 1;
        } else {
            Newline();
            col = len + 1;
        }
        _out.append(v);
        _out.push_back(' ');
        return len;
    case Form::Quoted:
        if (col + len + 4 <= _max) {
            col += len + 3;
        } else {
            Newline();
            col = len + 3;
        }
        _out.push_back('\'');
        _out.append(v);
        _out.append("' ");
        return len + 2;
    }
    return len;
}

int CifTextLayout::IsQuotableText(std::string_view v) {
    if (v.empty()) {
        return 0;
    }
    if (v[0] == '_') {
        return 1;
    }
    for (char c : v) {
        if (c == ' ' || c == '\n' || c == '\'' || c == '"') {
            return 1;
        }
    }
    if (StartsWithKeyword(v, "data_") || StartsWithKeyword(v, "loop_") ||
        StartsWithKeyword(v, "save_")) {
        return 1;
    }
    return 0;
}

void CifTextLayout::WriteBlockHeading(std::string_view blockName) {
    _out.append("data_");
    _out.append(blockName);
    Newline();
}

void CifTextLayout::WriteSeparator() {
    _out.append("# \n");
}

void CifTextLayout::WriteTable(std::string_view category, const CifTableSource& t, int emptyTable) {
    int numCols = t.NumColumns();
    int rows = t.NumRows();
    if (rows == 0 && emptyTable == 0) {
        return;
    }
    int k = 0;
    for (int c = 0; c < numCols; ++c) {
        k = std::max(k, static_cast<int>(t.ColumnName(c).size()));
    }
    _cells.clear();
    _cells.reserve(static_cast<size_t>(numCols) * static_cast<size_t>(rows));
    // Row by row: the cells' bytes were stored in that order, so the walk stays local.
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < numCols; ++c) {
            _cells.push_back(Classify(t.Cell(c, r)));
        }
    }
    auto cell = [&](int c, int r) -> const CellText& {
        return _cells[static_cast<size_t>(r) * static_cast<size_t>(numCols) + static_cast<size_t>(c)];
    };
    int col = 0;
    if (rows == 0) {
        for (int c = 0; c < numCols; ++c) {
            std::string_view name = t.ColumnName(c);
            PrintItemName(category, name, col);
            Blanks(k + 2 - static_cast<int>(name.size()));
            _out.append(_null);
            Newline();
        }
        return;
    }
    if (rows == 1) {
        // Values line up after the longest name; col counts from K + 2, not from the
        // true position on the line.
        for (int c = 0; c < numCols; ++c) {
            std::string_view name = t.ColumnName(c);
            PrintItemName(category, name, col);
            Blanks(k + 2 - static_cast<int>(name.size()));
            col = k + 2;
            PrintCell(cell(c, 0), col);
            if (col != 0) {
                Newline();
            }
        }
        return;
    }
    _out.append("loop_\n");
    for (int c = 0; c < numCols; ++c) {
        PrintItemName(category, t.ColumnName(c), col);
        Newline();
    }
    std::vector<int> width(static_cast<size_t>(numCols), -1);
    for (int c = 0; c < numCols; ++c) {
        int& w = width[static_cast<size_t>(c)];
        for (int r = 0; r < rows; ++r) {
            const CellText& v = cell(c, r);
            w = std::max(w, static_cast<int>(v.size) + (v.quotable ? 2 : 0));
        }
    }
    // Alignment blanks follow each value while the row fits; d may be negative and is
    // counted even when no blanks are written, so col is not always the true column.
    for (int r = 0; r < rows; ++r) {
        col = 0;
        for (int c = 0; c < numCols; ++c) {
            int w = PrintCell(cell(c, r), col);
            if (col != 0) {
                int d = width[static_cast<size_t>(c)] - w;
                if (col + d < _max && d > 0) {
                    Blanks(d);
                }
                col += d;
            }
        }
        if (col != 0) {
            Newline();
        }
    }
}

// Only a text field can fail to read back, and only through a line feed or a carriage
// return; values without either (nearly all) need no classification.
bool CifTextLayout::IsWritableValue(std::string_view v) const {
    // Values are short: one plain loop costs less than library calls per value.
    for (char c : v) {
        if (c == '\n' || c == '\r') {
            return Classify(v).writable;
        }
    }
    return true;
}

bool CifTextLayout::IsWritableBlockName(std::string_view name) {
    return !name.empty() && !HoldsWhite(name);
}

bool CifTextLayout::IsWritableTableName(std::string_view name) {
    return !name.empty() && !HoldsWhite(name) && name.find('.') == std::string_view::npos;
}

bool CifTextLayout::IsWritableColumnName(std::string_view name) {
    return !HoldsWhite(name);
}

bool CifTextLayout::WritableNames(std::string_view category, const CifTableSource& t) {
    if (!IsWritableTableName(category)) {
        return false;
    }
    int numCols = t.NumColumns();
    for (int c = 0; c < numCols; ++c) {
        if (!IsWritableColumnName(t.ColumnName(c))) {
            return false;
        }
    }
    return true;
}

bool CifTextLayout::IsWritableTable(std::string_view category, const CifTableSource& t) const {
    if (!WritableNames(category, t)) {
        return false;
    }
    int numCols = t.NumColumns();
    int rows = t.NumRows();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < numCols; ++c) {
            if (!IsWritableValue(t.Cell(c, r))) {
                return false;
            }
        }
    }
    return true;
}

std::string_view CifTextLayout::CategoryOfItem(std::string_view itemName) {
    if (itemName.size() < 2) {
        return {};
    }
    std::string_view rest = itemName.substr(1);
    return rest.substr(0, rest.find('.'));
}

bool CifTextLayout::KeywordOfItem(std::string_view itemName, std::string_view& keyword) {
    keyword = {};
    if (itemName.size() <= 2 || itemName[1] == '.') {
        return false;
    }
    size_t dot = itemName.find('.', 2);
    if (dot == std::string_view::npos) {
        return false;
    }
    keyword = itemName.substr(dot + 1);
    return true;
}
