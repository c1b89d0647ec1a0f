// Byte layout of written CIF text: the column counting, line breaking and quoting
// rules of the CIF writer, with the guards that keep every written value readable.
#include "CifTextLayout.h"

#include "ISTable.h"

#include <algorithm>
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

} // namespace

CifISTableSource::CifISTableSource(ISTable& table) {
    ReVarCifArray<CifString>* names = table.GetColumnNames();
    for (unsigned i = 0; i < names->Length(); ++i) {
        _names.emplace_back((*names)[i].Text(), (*names)[i].Length());
    }
    delete names;
    std::vector<int> rows; // physical row of each live row
    for (int r = 0; table.IsDelete(r) >= 0; ++r) {
        if (table.IsDelete(r) == 0) {
            rows.push_back(r);
        }
    }
    _numRows = rows.size();
    _cells.reserve(_names.size() * _numRows);
    for (int c = 0; c < static_cast<int>(_names.size()); ++c) {
        for (int r : rows) {
            const char* text = nullptr;
            if (table.GetCell(&text, c, r) != 0 || text == nullptr) {
                _cells.emplace_back();
            } else {
                _cells.emplace_back(text);
            }
        }
    }
}

int CifISTableSource::NumColumns() const {
    return static_cast<int>(_names.size());
}

std::string_view CifISTableSource::ColumnName(int col) const {
    return _names[static_cast<size_t>(col)];
}

std::string_view CifISTableSource::Cell(int col, int row) const {
    return _cells[static_cast<size_t>(col) * _numRows + static_cast<size_t>(row)];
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
// text field.
CifTextLayout::Form CifTextLayout::ChooseForm(std::string_view v) const {
    bool blank = false, white = false, newline = false, quote = false, quoteThenWhite = false;
    for (size_t i = 0; i < v.size(); ++i) {
        char c = v[i];
        switch (c) {
        case ' ':
            blank = true;
            break;
        case '\t':
        case '\r':
            white = true;
            break;
        case '\n':
            newline = true;
            break;
        case '\'':
        case '"':
            quote = true;
            if (i + 1 < v.size() && IsCifWhite(v[i + 1])) {
                quoteThenWhite = true;
            }
            break;
        default:
            break;
        }
    }
    char first = v[0];
    bool special = blank || first == '_' || first == ';' || first == '#' ||
                   StartsWithKeyword(v, "data_") || StartsWithKeyword(v, "loop_") ||
                   StartsWithKeyword(v, "save_");
    bool stop = v.size() == 5 && StartsWithKeyword(v, "stop_");
    if (newline || (quote && special) || quoteThenWhite || v.size() >= static_cast<size_t>(_max)) {
        return Form::TextField;
    }
    if (special || quote || white || stop) {
        return Form::Quoted;
    }
    return Form::Bare;
}

int CifTextLayout::PrintItemValue(std::string_view v, int& col) {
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
    switch (ChooseForm(v)) {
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
    int k = 0;
    for (int c = 0; c < numCols; ++c) {
        k = std::max(k, static_cast<int>(t.ColumnName(c).size()));
    }
    int col = 0;
    if (rows == 0) {
        if (emptyTable == 0) {
            return;
        }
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
            PrintItemValue(t.Cell(c, 0), col);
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
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < numCols; ++c) {
            std::string_view v = t.Cell(c, r);
            int w = static_cast<int>(v.size()) + (IsQuotableText(v) ? 2 : 0);
            width[static_cast<size_t>(c)] = std::max(width[static_cast<size_t>(c)], w);
        }
    }
    // Alignment blanks follow each value while the row fits; d may be negative and is
    // counted even when no blanks are written, so col is not always the true column.
    for (int r = 0; r < rows; ++r) {
        col = 0;
        for (int c = 0; c < numCols; ++c) {
            int w = PrintItemValue(t.Cell(c, r), col);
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

bool CifTextLayout::IsWritableValue(std::string_view v) const {
    if (v.empty() || ChooseForm(v) != Form::TextField) {
        return true;
    }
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

bool CifTextLayout::IsWritableBlockName(std::string_view name) {
    return !name.empty() && !HoldsWhite(name);
}

bool CifTextLayout::IsWritableTableName(std::string_view name) {
    return !name.empty() && !HoldsWhite(name) && name.find('.') == std::string_view::npos;
}

bool CifTextLayout::IsWritableColumnName(std::string_view name) {
    return !HoldsWhite(name);
}

bool CifTextLayout::IsWritableTable(std::string_view category, const CifTableSource& t) const {
    if (!IsWritableTableName(category)) {
        return false;
    }
    int numCols = t.NumColumns();
    for (int c = 0; c < numCols; ++c) {
        if (!IsWritableColumnName(t.ColumnName(c))) {
            return false;
        }
    }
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
