// Byte layout of written CIF text: the column counting, line breaking and quoting
// rules of the CIF writer, with the guards that keep every written value readable.
#include "CifTextLayout.h"

#include "ISTable.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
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
enum ValueByte : unsigned char { BLANK = 1, TAB_CR = 2, LINE_FEED = 4, QUOTE = 8, NUL = 16 };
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
        of[0] = NUL;
    }
};
constexpr ValueByteTable VALUE_BYTES;

// The byte classes a value holds, and whether a quote is followed by white space.
struct ValueBytes {
    unsigned seen = 0;
    bool quoteThenWhite = false;
};

ValueBytes ScanValue(const unsigned char* p, size_t n) {
    unsigned seen = 0;
    unsigned afterQuote = 0; // white space bits when the previous byte was a quote
    unsigned quoteThenWhite = 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned k = VALUE_BYTES.of[p[i]];
        quoteThenWhite |= afterQuote & k;
        afterQuote = (k & QUOTE) != 0 ? ANY_WHITE : 0;
        seen |= k;
    }
    return {seen, quoteThenWhite != 0};
}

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

// Rows ahead of the one being worked on whose cells, and whose cells' bytes, are asked for.
constexpr int CELLS_AHEAD = 16;
constexpr int BYTES_AHEAD = 8;

template <class Source>
void Prefetch(const Source& t, int row) {
    if constexpr (std::is_same_v<Source, CifISTableSource>) {
        t.PrefetchCells(row + CELLS_AHEAD);
        t.PrefetchBytes(row + BYTES_AHEAD);
    }
}

// Two overlapping words cover every length from one word to two without reading past
// the end of the value.
template <class Word>
void CopyOverlapping(char* to, const char* from, size_t n) {
    Word head = 0;
    Word tail = 0;
    std::memcpy(&head, from, sizeof(Word));
    std::memcpy(&tail, from + n - sizeof(Word), sizeof(Word));
    std::memcpy(to, &head, sizeof(Word));
    std::memcpy(to + n - sizeof(Word), &tail, sizeof(Word));
}

// Cell form codes kept between the check and the write: the form in the low bits, and
// a mark for a value whose stored bytes run on past a NUL byte.
constexpr unsigned char FORM_BITS = 3;
constexpr unsigned char CUT_AT_NUL = 4;

// Text for a string, appended as it comes.
class StringSink : public CifTextSink {
public:
    explicit StringSink(std::string& out) : _out(out) {}
    bool Take(const char* data, size_t n) override {
        _out.append(data, n);
        return true;
    }

private:
    std::string& _out;
};

// A string's text is handed on after every call, so a small buffer does; text for a sink
// goes in blocks large enough that each costs one system call per quarter megabyte.
constexpr size_t STRING_BUFFER = 4096;
constexpr size_t SINK_BUFFER = 256 * 1024;

} // namespace

void CifISTableSource::Attach(ISTable& table) {
    _table = &table;
    _numRows = static_cast<size_t>(table.GetNumRows());
    _rows.clear();
    if (table.HasDeletedRows()) {
        for (int r = 0; r < table.GetNumStoredRows(); ++r) {
            if (table.IsDelete(r) == 0) {
                _rows.push_back(r);
            }
        }
        _numRows = _rows.size();
    }
    const int numCols = table.GetNumColumns();
    _columns.clear();
    for (int c = 0; c < numCols; ++c) {
        unsigned count = 0;
        const CifString* cells = table.ColumnCells(c, count);
        _columns.push_back({cells, count});
    }
}

std::string_view CifISTableSource::ColumnName(int col) const {
    const CifString& name = _table->ColumnNameAt(col);
    return {name.Text(), name.Length()};
}

CifTextLayout::CifTextLayout(std::string& out, int maxLineLength, std::string_view nullString)
    : _ownSink(std::make_unique<StringSink>(out)), _sink(_ownSink.get()), _string(&out),
      _capacity(STRING_BUFFER), _buffer(new char[_capacity]), _pos(_buffer.get()),
      _end(_pos + _capacity), _max(maxLineLength), _null(nullString.empty() ? "?" : nullString) {}

CifTextLayout::CifTextLayout(CifTextSink& sink, int maxLineLength, std::string_view nullString)
    : _sink(&sink), _string(nullptr), _capacity(SINK_BUFFER), _buffer(new char[_capacity]),
      _pos(_buffer.get()), _end(_pos + _capacity), _max(maxLineLength),
      _null(nullString.empty() ? "?" : nullString) {}

CifTextLayout::~CifTextLayout() = default;

bool CifTextLayout::Flush() {
    const size_t n = static_cast<size_t>(_pos - _buffer.get());
    if (n != 0 && !_failed && !_sink->Take(_buffer.get(), n)) {
        _failed = true;
    }
    _pos = _buffer.get();
    return !_failed;
}

void CifTextLayout::PutLong(const char* data, size_t n) {
    Flush();
    if (n >= _capacity) {
        if (!_failed && !_sink->Take(data, n)) {
            _failed = true;
        }
        return;
    }
    std::memcpy(_pos, data, n);
    _pos += n;
}

void CifTextLayout::Blanks(size_t n) {
    while (n != 0) {
        if (_pos == _end) {
            Flush();
        }
        const size_t k = std::min(n, static_cast<size_t>(_end - _pos));
        std::memset(_pos, ' ', k);
        _pos += k;
        n -= k;
    }
}

void CifTextLayout::CopySmall(char* to, const char* from, size_t n) {
    if (n >= 8 && n <= 16) {
        CopyOverlapping<uint64_t>(to, from, n);
    } else if (n >= 4 && n < 8) {
        CopyOverlapping<uint32_t>(to, from, n);
    } else if (n > 0 && n < 4) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    } else if (n > 16) {
        std::memcpy(to, from, n);
    }
}

void CifTextLayout::PrintItemName(std::string_view category, std::string_view item, int& col) {
    PutChar('_');
    Put(category);
    PutChar('.');
    Put(item);
    PutChar(' ');
    col = static_cast<int>(category.size() + item.size() + 3);
    Settle();
}

// Quoting choice. A value is quoted when it holds a blank, starts with a character or
// word the grammar reserves, or holds a quote. It is a text field when it holds a line
// feed, a quote together with a special start or blank, or is at least M bytes long.
// Beyond that, so that the reader gives back exactly what was written: a tab or
// carriage return (white space to the reader) or the keyword stop_ forces quotes, and
// a quote followed by any white space (which would end a quoted string) forces a
// text field. One pass over the bytes also gives the loop width rule and the lossless
// check.
CifTextLayout::CellText CifTextLayout::Classify(std::string_view stored) const {
    const auto* p = reinterpret_cast<const unsigned char*>(stored.data());
    size_t n = stored.size();
    ValueBytes bytes = ScanValue(p, n);
    const bool cut = (bytes.seen & NUL) != 0;
    if (cut) {
        n = static_cast<size_t>(static_cast<const unsigned char*>(std::memchr(p, 0, n)) - p);
        bytes = ScanValue(p, n);
    }
    CellText cell{stored.data(), n, Form::Bare, false, true, cut};
    if (n == 0) {
        return cell;
    }
    const std::string_view v(stored.data(), n);
    const unsigned seen = bytes.seen;
    const char first = v[0];
    const bool keyword = (first == 'd' || first == 'D' || first == 'l' || first == 'L' ||
                          first == 's' || first == 'S') &&
                         (StartsWithKeyword(v, "data_") || StartsWithKeyword(v, "loop_") ||
                          StartsWithKeyword(v, "save_"));
    const bool blank = (seen & BLANK) != 0;
    const bool quote = (seen & QUOTE) != 0;
    const bool special = blank || first == '_' || first == ';' || first == '#' || keyword;
    const bool stop = n == 5 && StartsWithKeyword(v, "stop_");
    if ((seen & LINE_FEED) != 0 || (quote && special) || bytes.quoteThenWhite ||
        n >= static_cast<size_t>(_max)) {
        cell.form = Form::TextField;
        cell.writable = TextFieldReadsBack(v);
    } else if (special || quote || (seen & TAB_CR) != 0 || stop) {
        cell.form = Form::Quoted;
    }
    cell.quotable = first == '_' || (seen & (BLANK | LINE_FEED | QUOTE)) != 0 || keyword;
    return cell;
}

unsigned char CifTextLayout::FormCode(const CellText& cell) {
    return static_cast<unsigned char>(static_cast<unsigned char>(cell.form) | (cell.cut ? CUT_AT_NUL : 0));
}

int CifTextLayout::PrintItemValue(std::string_view v, int& col) {
    const CellText cell = Classify(v);
    const int width = PrintCell(cell.form, cell.data, cell.size, col);
    Settle();
    return width;
}

int CifTextLayout::PrintForm(unsigned char code, std::string_view stored, int& col) {
    size_t n = stored.size();
    if ((code & CUT_AT_NUL) != 0) {
        n = static_cast<size_t>(static_cast<const char*>(std::memchr(stored.data(), 0, n)) - stored.data());
    }
    return PrintCell(static_cast<Form>(code & FORM_BITS), stored.data(), n, col);
}

int CifTextLayout::PrintCell(Form form, const char* data, size_t n, int& col) {
    if (n == 0) {
        if (col + 2 < _max) {
            col += 2;
        } else {
            Newline();
            col = 2;
        }
        Put(_null);
        PutChar(' ');
        return 1;
    }
    const int len = static_cast<int>(n);
    switch (form) {
    case Form::TextField:
        if (col != 0) {
            Newline();
        }
        PutChar(';');
        Put(data, n);
        Put("\n;\n", 3);
        col = 0;
        return len + 2;
    case Form::Bare:
        return PrintInline(data, n, false, col);
    case Form::Quoted:
        return PrintInline(data, n, true, col);
    }
    return len;
}

// A bare or quoted value on the current line, or on a new one when it would pass M:
// the value, in quotes or not, and one blank. Returns the width: L, or L + 2 quoted.
int CifTextLayout::PrintInline(const char* data, size_t n, bool quoted, int& col) {
    const int len = static_cast<int>(n);
    const int quotes = quoted ? 2 : 0;
    const bool fits = col + len + quotes + 2 <= _max;
    col = (fits ? col : 0) + len + quotes + 1;
    char* p = Room(n + static_cast<size_t>(quotes) + 2);
    if (p == nullptr) {
        // Longer than the buffer: piece by piece.
        if (!fits) {
            Newline();
        }
        if (quoted) {
            PutChar('\'');
        }
        Put(data, n);
        Put(quoted ? "' " : " ", static_cast<size_t>(quotes / 2 + 1));
        return len + quotes;
    }
    if (!fits) {
        *p++ = '\n';
    }
    if (quoted) {
        *p++ = '\'';
    }
    CopySmall(p, data, n);
    p += n;
    if (quoted) {
        *p++ = '\'';
    }
    *p++ = ' ';
    _pos = p;
    return len + quotes;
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
    Put("data_", 5);
    Put(blockName);
    Newline();
    Settle();
}

void CifTextLayout::WriteSeparator() {
    Put("# \n", 3);
    Settle();
}

template <class Source>
bool CifTextLayout::WritableNames(std::string_view category, const Source& t) {
    if (!IsWritableTableName(category)) {
        return false;
    }
    const int numCols = t.NumColumns();
    for (int c = 0; c < numCols; ++c) {
        if (!IsWritableColumnName(t.ColumnName(c))) {
            return false;
        }
    }
    return true;
}

// Row by row, as the cells' bytes were stored, so the walk stays local. Only a text
// field can fail to read back, and only through a line feed or a carriage return; a
// value without either (nearly all) needs no further look.
template <class Source>
bool CifTextLayout::Writable(std::string_view category, const Source& t) const {
    if (!WritableNames(category, t)) {
        return false;
    }
    const int numCols = t.NumColumns();
    const int rows = t.NumRows();
    for (int r = 0; r < rows; ++r) {
        Prefetch(t, r);
        for (int c = 0; c < numCols; ++c) {
            const std::string_view v = t.Cell(c, r);
            const ValueBytes bytes = ScanValue(reinterpret_cast<const unsigned char*>(v.data()), v.size());
            if ((bytes.seen & (LINE_FEED | TAB_CR | NUL)) != 0 && !Classify(v).writable) {
                return false;
            }
        }
    }
    return true;
}

// Each live cell is read and classified once, its form kept for the output that follows
// and its width counted into its column's; the output then reads the cells again, now
// from the cache.
template <class Source>
void CifTextLayout::Write(std::string_view category, const Source& t, int emptyTable) {
    const int numCols = t.NumColumns();
    const int rows = t.NumRows();
    if (rows == 0 && emptyTable == 0) {
        return;
    }
    int k = 0;
    for (int c = 0; c < numCols; ++c) {
        k = std::max(k, static_cast<int>(t.ColumnName(c).size()));
    }
    int col = 0;
    if (rows == 0) {
        for (int c = 0; c < numCols; ++c) {
            std::string_view name = t.ColumnName(c);
            PrintItemName(category, name, col);
            Blanks(static_cast<size_t>(k + 2 - static_cast<int>(name.size())));
            Put(_null);
            Newline();
        }
        return;
    }
    _forms.resize(static_cast<size_t>(numCols) * static_cast<size_t>(rows));
    _widths.assign(static_cast<size_t>(numCols), -1);
    unsigned char* form = _forms.data();
    int* width = _widths.data();
    for (int r = 0; r < rows; ++r) {
        Prefetch(t, r);
        for (int c = 0; c < numCols; ++c) {
            const CellText cell = Classify(t.Cell(c, r));
            *form++ = FormCode(cell);
            width[c] = std::max(width[c], static_cast<int>(cell.size) + (cell.quotable ? 2 : 0));
        }
    }
    form = _forms.data();
    if (rows == 1) {
        // Values line up after the longest name; col counts from K + 2, not from the
        // true position on the line.
        for (int c = 0; c < numCols; ++c) {
            std::string_view name = t.ColumnName(c);
            PrintItemName(category, name, col);
            Blanks(static_cast<size_t>(k + 2 - static_cast<int>(name.size())));
            col = k + 2;
            PrintForm(form[c], t.Cell(c, 0), col);
            if (col != 0) {
                Newline();
            }
        }
        return;
    }
    Put("loop_\n", 6);
    for (int c = 0; c < numCols; ++c) {
        PrintItemName(category, t.ColumnName(c), col);
        Newline();
    }
    // Alignment blanks follow each value while the row fits; d may be negative and is
    // counted even when no blanks are written, so col is not always the true column.
    for (int r = 0; r < rows; ++r) {
        col = 0;
        for (int c = 0; c < numCols; ++c) {
            const int w = PrintForm(*form++, t.Cell(c, r), col);
            if (col != 0) {
                const int d = width[c] - w;
                if (col + d < _max && d > 0) {
                    Blanks(static_cast<size_t>(d));
                }
                col += d;
            }
        }
        if (col != 0) {
            Newline();
        }
    }
}

void CifTextLayout::WriteTable(std::string_view category, const CifTableSource& t, int emptyTable) {
    Write(category, t, emptyTable);
    Settle();
}

void CifTextLayout::WriteTable(std::string_view category, const CifISTableSource& t, int emptyTable) {
    Write(category, t, emptyTable);
    Settle();
}

bool CifTextLayout::IsWritableValue(std::string_view v) const {
    return Classify(v).writable;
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
    return Writable(category, t);
}

bool CifTextLayout::IsWritableTable(std::string_view category, const CifISTableSource& t) const {
    return Writable(category, t);
}
