// Byte layout of written CIF text: the column counting, line breaking and quoting
// rules of the CIF writer, with the guards that keep every written value readable.
#include "CifTextLayout.h"

#include "CifReservedWords.h"
#include "ISTable.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

// A bare value that begins with a reserved word, in any letter case, is no value to a reader
// (gemmi refuses "global_x" and "stop_x" as readily as "data_x").
bool StartsWithReservedWord(std::string_view v) {
    for (std::string_view word : cif_words::RESERVED) {
        if (cif_words::BeginsWith(v, word)) {
            return true;
        }
    }
    return false;
}

bool IsCifWhite(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Words of eight bytes asked at once about all their bytes.
constexpr uint64_t EVERY_BYTE = 0x0101010101010101u;
constexpr uint64_t HIGH_BITS = EVERY_BYTE * 0x80;

uint64_t WordAt(const unsigned char* p) {
    uint64_t x = 0;
    std::memcpy(&x, p, sizeof x);
    return x;
}

// The four to seven bytes at p in one word: its first four and its last four.
uint64_t HeadAndTail(const unsigned char* p, size_t n) {
    uint32_t head = 0;
    uint32_t tail = 0;
    std::memcpy(&head, p, sizeof head);
    std::memcpy(&tail, p + n - sizeof tail, sizeof tail);
    return head | static_cast<uint64_t>(tail) << 32;
}

// The high bit of a byte of the word is set where the byte is below 0x21, as every white space
// character is, or above such a byte: 0x21 subtracted from every byte, the lowest byte below it
// borrows and sets its high bit, and no byte does before it.
constexpr uint64_t BelowBlankBits(uint64_t x) {
    return (x - EVERY_BYTE * 0x21) & ~x & HIGH_BITS;
}

static_assert(BelowBlankBits(0x7E80FFC3A9215B61u) == 0 &&
              BelowBlankBits(0x6161612061616161u) != 0 &&
              BelowBlankBits(0x8080808080800980u) != 0 && BelowBlankBits(0x0A61616161616161u) != 0);

// Names are read a word at a time, all of a short name in one word (its bytes repeated); only
// one holding a byte that may be white space is looked at byte by byte.
bool HoldsWhite(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    uint64_t below = 0;
    if (n >= 8) {
        for (size_t i = 0; i + 8 < n; i += 8) {
            below |= BelowBlankBits(WordAt(p + i));
        }
        below |= BelowBlankBits(WordAt(p + n - 8));
    } else if (n >= 4) {
        below = BelowBlankBits(HeadAndTail(p, n));
    } else if (n != 0) {
        const uint64_t bytes =
            p[0] | static_cast<uint64_t>(p[n / 2]) << 8 | static_cast<uint64_t>(p[n - 1]) << 16;
        below = BelowBlankBits(bytes | (EVERY_BYTE * p[0] & ~uint64_t{0xFFFFFF}));
    }
    return below != 0 && std::any_of(s.begin(), s.end(), IsCifWhite);
}

// Byte classes of the quoting choice. A carriage return ends a line to every reader, as a line
// feed does; any other control byte is refused outside quotes by some reader.
enum ValueByte : unsigned char {
    BLANK = 1,
    TAB = 2,
    LINE_FEED = 4,
    QUOTE = 8,
    NUL = 16,
    CARRIAGE_RETURN = 32,
    CONTROL = 64,
};
constexpr unsigned LINE_END = LINE_FEED | CARRIAGE_RETURN;
constexpr unsigned ANY_WHITE = BLANK | TAB | LINE_END;

struct ValueByteTable {
    unsigned char of[256] = {};
    constexpr ValueByteTable() {
        for (unsigned c = 1; c < 0x20; ++c) {
            of[c] = CONTROL;
        }
        of[0x7F] = CONTROL;
        of[static_cast<unsigned char>(' ')] = BLANK;
        of[static_cast<unsigned char>('\t')] = TAB;
        of[static_cast<unsigned char>('\r')] = CARRIAGE_RETURN;
        of[static_cast<unsigned char>('\n')] = LINE_FEED;
        of[static_cast<unsigned char>('\'')] = QUOTE;
        of[static_cast<unsigned char>('"')] = QUOTE;
        of[0] = NUL;
    }
};
constexpr ValueByteTable VALUE_BYTES;

// The byte classes a value holds. Most values hold none of them.
unsigned SeenIn(const unsigned char* p, size_t n) {
    unsigned seen = 0;
    for (size_t i = 0; i < n; ++i) {
        seen |= VALUE_BYTES.of[p[i]];
    }
    return seen;
}

// Whether a value of one byte or more may hold a byte that SeenIn notes. A value of up to three
// bytes is its first, middle and last bytes, looked up. A longer one is read eight bytes at a
// time, and a word asked at once whether any of its bytes is below 0x28 or DEL: that takes in
// every byte of note and a few others ("!", "#" to "&"), for which Classify has the last word.
// Below 0x28: 0x28 subtracted from every byte, the lowest byte below it borrows and sets its
// high bit, and no byte does before it. DEL: only 0x7F and 0xFF set their high bit when their
// low seven bits are incremented.
constexpr bool MayHoldNotedByte(uint64_t x) {
    return (((x - EVERY_BYTE * 0x28) | ((x & ~HIGH_BITS) + EVERY_BYTE)) & ~x & HIGH_BITS) != 0;
}

static_assert(!MayHoldNotedByte(0x7E80FFC3A9285B61u) && MayHoldNotedByte(0x6161612061616161u) &&
              MayHoldNotedByte(0x0061616161616161u) && MayHoldNotedByte(0x6161616161616127u) &&
              MayHoldNotedByte(0x61617F6161616161u) && MayHoldNotedByte(0x8022808080808080u) &&
              MayHoldNotedByte(0xFF0AFFFFFFFFFFFFu) && !MayHoldNotedByte(0xFFFFFFFFFFFFFFFFu));

[[gnu::always_inline]] inline bool MayHoldNotedByte(const unsigned char* p, size_t n) {
    if (n <= 3) {
        return (VALUE_BYTES.of[p[0]] | VALUE_BYTES.of[p[n / 2]] | VALUE_BYTES.of[p[n - 1]]) != 0;
    }
    if (n < 8) {
        return MayHoldNotedByte(HeadAndTail(p, n));
    }
    for (size_t i = 0; i + 8 < n; i += 8) {
        if (MayHoldNotedByte(WordAt(p + i))) {
            return true;
        }
    }
    return MayHoldNotedByte(WordAt(p + n - 8));
}

// Whether a quote is followed by white space: looked for only in a value holding both.
bool QuoteThenWhite(const unsigned char* p, size_t n) {
    for (size_t i = 0; i + 1 < n; ++i) {
        if ((VALUE_BYTES.of[p[i]] & QUOTE) != 0 && (VALUE_BYTES.of[p[i + 1]] & ANY_WHITE) != 0) {
            return true;
        }
    }
    return false;
}

// Classes of a value's first byte: the starts that make a value special (those of the grammar:
// a name, a text field, a comment, a frame code, a list), and the letters that may begin a
// reserved word.
enum FirstByte : unsigned char { SPECIAL_START = 1, UNDERSCORE = 2, WORD_START = 4 };

struct FirstByteTable {
    unsigned char of[256] = {};
    constexpr FirstByteTable() {
        for (unsigned c = 0; c < 256; ++c) {
            of[c] = cif_words::RESERVED_FIRST.of[c] ? WORD_START : 0;
        }
        for (char c : {';', '#', '$', '[', ']'}) {
            of[static_cast<unsigned char>(c)] = SPECIAL_START;
        }
        of[static_cast<unsigned char>('_')] = SPECIAL_START | UNDERSCORE;
    }
};
constexpr FirstByteTable FIRST_BYTES;

// A value of several lines is written as a text field, whose first line follows the opening
// ";" on its line. It reads back unchanged when no later line starts with ";" (a line starts
// after a line feed or a carriage return), and no line end is CR LF, which the reader makes LF
// (a carriage return that ends the value would meet the field's closing line feed).
using ValueFault = CifTextLayout::ValueFault;

ValueFault TextFieldFaultOf(std::string_view v) {
    ValueFault fault = v.back() == '\r' ? ValueFault::CR_LF : ValueFault::NONE;
    for (size_t i = 0; i + 1 < v.size(); ++i) {
        if (v[i] != '\n' && v[i] != '\r') {
            continue;
        }
        if (v[i + 1] == ';') {
            return ValueFault::SEMICOLON_LINE;
        }
        if (v[i] == '\r' && v[i + 1] == '\n') {
            fault = ValueFault::CR_LF;
        }
    }
    return fault;
}

// Rows ahead of the one being worked on whose cells, and whose cells' bytes, are asked for.
constexpr int CELLS_AHEAD = 16;
constexpr int BYTES_AHEAD = 8;

// The cells of one live row of any source, column by column; a source seen through its virtual
// reader is not hinted at.
struct SourceRow {
    const CifTableSource& t;
    int row;
    std::string_view operator[](size_t col) const { return t.Cell(static_cast<int>(col), row); }
    void PrefetchLater(size_t) const {}
};

template <class Source>
void PrefetchCells(const Source& t, int row) {
    if constexpr (std::is_same_v<Source, CifISTableSource>) {
        t.PrefetchCellsAhead(row, CELLS_AHEAD);
    }
}

SourceRow CellsOfRow(const CifTableSource& t, int row) {
    return {t, row};
}

CifISTableSource::RowCells CellsOfRow(const CifISTableSource& t, int row) {
    return t.CellsOfRow(row, BYTES_AHEAD);
}

// Sixteen bytes, copied as one: names of items and categories are often longer than eight.
struct Block16 {
    unsigned char bytes[16];
};

// Two overlapping words cover every length from one word to two without reading past
// the end of the value.
template <class Word>
void CopyOverlapping(char* to, const char* from, size_t n) {
    Word head{};
    Word tail{};
    std::memcpy(&head, from, sizeof(Word));
    std::memcpy(&tail, from + n - sizeof(Word), sizeof(Word));
    std::memcpy(to, &head, sizeof(Word));
    std::memcpy(to + n - sizeof(Word), &tail, sizeof(Word));
}

// Most values are a few bytes, for which a library call costs more than the copy; the
// copy is put in place in the loops that write every cell.
[[gnu::always_inline]] inline void CopyValue(char* to, const char* from, size_t n) {
    if (n - 1 < 3) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    } else if (n - 4 < 4) {
        CopyOverlapping<uint32_t>(to, from, n);
    } else if (n - 8 < 9) {
        CopyOverlapping<uint64_t>(to, from, n);
    } else if (n - 17 < 16) {
        CopyOverlapping<Block16>(to, from, n);
    } else if (n > 32) {
        std::memcpy(to, from, n);
    }
}

// Room a loop cell takes at most besides its value's bytes when written in place: a line
// end, two quotes, the blank after it and alignment blanks written as one block.
constexpr size_t ALIGN_BLOCK = 32;
constexpr size_t LOOP_CELL_EXTRA = 4 + ALIGN_BLOCK;
constexpr char ALIGN_BLANKS[ALIGN_BLOCK + 1] = "                                ";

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

// A string's text is handed on after every call, so a small buffer does. Text for a sink
// goes in blocks of 128 KiB: measured, a file's writes into the page cache cost less in
// blocks of that size than of 64 KiB (a call into the file system for half as many), and
// the 32 pages of the buffer are touched only once a write; blocks larger still would add
// to the process's peak size for little more.
constexpr size_t STRING_BUFFER = 4096;
constexpr size_t SINK_BUFFER = 128 * 1024;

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
    const size_t storedRows = _rows.empty() ? _numRows : static_cast<size_t>(_rows.back()) + 1;
    _columns.clear();
    _full = true;
    for (int c = 0; c < numCols; ++c) {
        unsigned count = 0;
        const CifString* cells = table.ColumnCells(c, count);
        _columns.push_back({cells, count});
        _full = _full && count >= storedRows;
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
    CopyValue(to, from, n);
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
// word the grammar reserves (every reserved word, in any letter case), or holds a quote. It
// is a text field when it holds a line feed, a quote together with a special start or blank,
// or is at least M bytes long. Beyond that, so that every reader gives back exactly what was
// written: a tab or another control byte (white space to the reader, or refused outside
// quotes) forces quotes, a carriage return (a line end, which no quoted value can hold) forces
// a text field, and so does a quote followed by any white space (which would end a quoted
// string). One pass over the bytes also gives the loop width rule and the lossless check; a
// value with no byte or start of note, nearly every one, needs nothing more.
CifTextLayout::CellText CifTextLayout::Classify(std::string_view stored) const {
    const auto* p = reinterpret_cast<const unsigned char*>(stored.data());
    size_t n = stored.size();
    unsigned seen = SeenIn(p, n);
    const bool cut = (seen & NUL) != 0;
    if (cut) {
        n = static_cast<size_t>(static_cast<const unsigned char*>(std::memchr(p, 0, n)) - p);
        seen = SeenIn(p, n);
    }
    CellText cell{stored.data(), n, Form::Bare, false, true, cut};
    if (n == 0) {
        return cell;
    }
    const unsigned start = FIRST_BYTES.of[p[0]];
    if ((seen | start) == 0 && n < static_cast<size_t>(_max)) {
        return cell;
    }
    const std::string_view v(stored.data(), n);
    const bool word = (start & WORD_START) != 0;
    const bool keyword = word && StartsWithReservedWord(v);
    const bool blank = (seen & BLANK) != 0;
    const bool quote = (seen & QUOTE) != 0;
    const bool special = blank || (start & SPECIAL_START) != 0 || keyword;
    const bool quoteThenWhite = quote && (seen & ANY_WHITE) != 0 && QuoteThenWhite(p, n);
    if ((seen & LINE_END) != 0 || (quote && special) || quoteThenWhite ||
        n >= static_cast<size_t>(_max)) {
        cell.form = Form::TextField;
        cell.writable = TextFieldFaultOf(v) == ValueFault::NONE;
    } else if (special || quote || (seen & (TAB | CONTROL)) != 0) {
        cell.form = Form::Quoted;
    }
    cell.quotable =
        (start & UNDERSCORE) != 0 || (seen & (BLANK | LINE_FEED | QUOTE)) != 0 || keyword;
    return cell;
}

// A value that Classify finds bare, not quotable and writable at its first look: null, or
// without a byte or start of note and shorter than M. A few others are left to Classify.
bool CifTextLayout::IsPlainValue(std::string_view v, size_t max) {
    const auto* p = reinterpret_cast<const unsigned char*>(v.data());
    return v.empty() ||
           (FIRST_BYTES.of[p[0]] == 0 && v.size() < max && !MayHoldNotedByte(p, v.size()));
}

// The form a cell is written in, kept between the check and the write; a value cut at a NUL
// byte (hardly ever seen) is classified again when written.
unsigned CifTextLayout::CodeOf(const CellText& cell) {
    if (cell.cut) {
        return CifTableForms::CLASSIFY_AGAIN;
    }
    static_assert(static_cast<unsigned>(Form::Quoted) == CifTableForms::QUOTED &&
                  static_cast<unsigned>(Form::TextField) == CifTableForms::TEXT_FIELD);
    return static_cast<unsigned>(cell.form);
}

int CifTextLayout::PrintItemValue(std::string_view v, int& col) {
    const CellText cell = Classify(v);
    const int width = PrintCell(cell.form, cell.data, cell.size, col);
    Settle();
    return width;
}

int CifTextLayout::PrintForm(unsigned code, std::string_view stored, int& col) {
    if (code == CifTableForms::CLASSIFY_AGAIN) {
        const CellText cell = Classify(stored);
        return PrintCell(cell.form, cell.data, cell.size, col);
    }
    return PrintCell(static_cast<Form>(code), stored.data(), stored.size(), col);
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
    CopyValue(p, data, n);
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
    return StartsWithReservedWord(v) ? 1 : 0;
}

void CifTextLayout::WriteBlockHeading(std::string_view blockName) {
    Put(cif_words::DATA);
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

template <class Source>
bool CifTextLayout::Writable(std::string_view category, const Source& t) const {
    CifTableForms forms;
    return WritableNames(category, t) && ClassifyCells(t, forms);
}

// Each live cell is read and classified once, its form kept for the output and its width
// counted into its column's. Only a text field can fail to read back. A full indexed table is
// walked by ClassifyBands; any other source row by row.
template <class Source>
bool CifTextLayout::ClassifyCells(const Source& t, CifTableForms& forms) const {
    if constexpr (std::is_same_v<Source, CifISTableSource>) {
        if (!t.IsFull()) {
            return ClassifyCells(static_cast<const CifTableSource&>(t), forms);
        }
        const int* live = t.LiveRows();
        if (live == nullptr) {
            return ClassifyBands(
                t, [](size_t row) { return row; }, forms);
        }
        return ClassifyBands(
            t, [live](size_t row) { return static_cast<size_t>(live[row]); }, forms);
    } else {
        return ClassifyRows(t, forms);
    }
}

// Any other source, row by row through its virtual reader.
bool CifTextLayout::ClassifyRows(const CifTableSource& t, CifTableForms& forms) const {
    const size_t numCols = static_cast<size_t>(t.NumColumns());
    const int rows = t.NumRows();
    if (rows == 0) {
        return true;
    }
    size_t cell = forms.AddCells(numCols * static_cast<size_t>(rows));
    const size_t firstRow = forms.AddRows(static_cast<size_t>(rows));
    // Widths are kept for a loop only; a one-row table's are counted and dropped.
    const size_t firstWidth = forms._widths.size();
    forms._widths.resize(firstWidth + numCols, -1);
    int* width = forms._widths.data() + firstWidth;
    bool writable = true;
    for (int r = 0; r < rows; ++r) {
        bool marked = false;
        for (size_t c = 0; c < numCols; ++c, ++cell) {
            const std::string_view v = t.Cell(static_cast<int>(c), r);
            if (IsPlainValue(v, static_cast<size_t>(std::max(_max, 0)))) {
                width[c] = std::max(width[c], static_cast<int>(v.size()));
                continue;
            }
            const CellText text = Classify(v);
            const unsigned code = CodeOf(text);
            forms.Mark(cell, code);
            marked = marked || code != CifTableForms::BARE;
            width[c] = std::max(width[c], static_cast<int>(text.size) + (text.quotable ? 2 : 0));
            writable = writable && text.writable;
        }
        if (marked) {
            forms.MarkRow(firstRow + static_cast<size_t>(r));
        }
    }
    if (rows == 1) {
        forms._widths.resize(firstWidth);
    }
    return writable;
}

// Cells that the check of a full indexed table takes at a time, column by column: few enough
// that the strings of a band's cells, read for its first column, are still in a near cache for
// the others, and enough that a column's run of cells is long enough for the processor to see
// it coming.
constexpr size_t BAND_CELLS = 8192;
constexpr size_t BAND_ROWS_AT_LEAST = 32;

// A full indexed table, band by band of rows and in each band column by column, so that the
// column's width and the string of the cell above stay at hand (`stored` gives the stored row
// of a live row). The reader shares one string among the cells that hold the same short text,
// so a cell holding the string of the cell above has that cell's form and width. Forms go in
// row by row, as the writing pass reads them.
template <class StoredRow>
bool CifTextLayout::ClassifyBands(const CifISTableSource& t, StoredRow stored,
                                  CifTableForms& forms) const {
    const size_t numCols = static_cast<size_t>(t.NumColumns());
    const size_t rows = static_cast<size_t>(t.NumRows());
    if (rows == 0) {
        return true;
    }
    const size_t firstCell = forms.AddCells(numCols * rows);
    const size_t firstRow = forms.AddRows(rows);
    // Widths are kept for a loop only; a one-row table's are counted and dropped.
    const size_t firstWidth = forms._widths.size();
    forms._widths.resize(firstWidth + numCols, -1);
    int* width = forms._widths.data() + firstWidth;
    // Kept in locals: a form marked might otherwise change them, to the compiler's eye.
    const size_t max = static_cast<size_t>(std::max(_max, 0));
    bool writable = true;
    const size_t band = std::max(BAND_ROWS_AT_LEAST, BAND_CELLS / std::max(numCols, size_t{1}));
    for (size_t top = 0; top < rows; top += band) {
        const size_t bottom = std::min(rows, top + band);
        for (size_t c = 0; c < numCols; ++c) {
            const CifString* column = t.ColumnCells(c);
            int w = width[c];
            const void* above = nullptr;
            unsigned code = CifTableForms::BARE;
            for (size_t r = top; r < bottom; ++r) {
                const CifString& s = column[stored(r)];
                if (s.Storage() != above) {
                    above = s.Storage();
                    const std::string_view v(s.Text(), s.Length());
                    if (IsPlainValue(v, max)) {
                        code = CifTableForms::BARE;
                        w = std::max(w, static_cast<int>(v.size()));
                        continue;
                    }
                    const CheckedCell checked = Check(v);
                    code = checked.code;
                    w = std::max(w, checked.width);
                    writable = writable && checked.writable;
                }
                if (code != CifTableForms::BARE) {
                    forms.MarkCell(firstCell, numCols, firstRow, r, c, code);
                }
            }
            width[c] = w;
        }
    }
    if (rows == 1) {
        forms._widths.resize(firstWidth);
    }
    return writable;
}

// A value that IsPlainValue leaves: its form's code, its width in a loop column and whether it
// can be written. Out of line, so that the walk over the plain ones keeps its values at hand.
CifTextLayout::CheckedCell CifTextLayout::Check(std::string_view v) const {
    // Most of these begin with a letter of a reserved word, such as "sing", and are plain.
    const auto* p = reinterpret_cast<const unsigned char*>(v.data());
    if (FIRST_BYTES.of[p[0]] == WORD_START && v.size() < static_cast<size_t>(_max) &&
        !MayHoldNotedByte(p, v.size()) && !StartsWithReservedWord(v)) {
        return {CifTableForms::BARE, static_cast<int>(v.size()), true};
    }
    const CellText text = Classify(v);
    return {CodeOf(text), static_cast<int>(text.size) + (text.quotable ? 2 : 0), text.writable};
}

void CifTableForms::MarkCell(size_t firstCell, size_t numCols, size_t firstRow, size_t row,
                             size_t col, unsigned code) {
    Mark(firstCell + row * numCols + col, code);
    MarkRow(firstRow + row);
}

// A loop cell: its value, then blanks up to its column's width while the row fits. A bare
// or quoted value with room in the buffer, nearly every one, is put in place at once.
[[gnu::always_inline]] inline void CifTextLayout::PrintLoopCell(unsigned code,
                                                                 std::string_view stored, int width,
                                                                 int& col) {
    const size_t n = stored.size();
    if (code <= CifTableForms::QUOTED && n != 0 &&
        n + LOOP_CELL_EXTRA <= static_cast<size_t>(_end - _pos)) {
        const bool quoted = code == CifTableForms::QUOTED;
        const int quotes = quoted ? 2 : 0;
        const int w = static_cast<int>(n) + quotes;
        const bool fits = col + w + 2 <= _max;
        col = (fits ? col : 0) + w + 1;
        char* p = _pos;
        *p = '\n';
        p += fits ? 0 : 1;
        *p = '\'';
        p += quotes / 2;
        CopyValue(p, stored.data(), n);
        p += n;
        *p = '\'';
        p += quotes / 2;
        *p++ = ' ';
        const int d = width - w;
        if (col + d < _max && d > 0) {
            if (static_cast<size_t>(d) <= ALIGN_BLOCK) {
                std::memcpy(p, ALIGN_BLANKS, ALIGN_BLOCK);
                p += d;
            } else {
                _pos = p;
                Blanks(static_cast<size_t>(d));
                p = _pos;
            }
        }
        col += d;
        _pos = p;
        return;
    }
    const int w = PrintForm(code, stored, col);
    if (col != 0) {
        const int d = width - w;
        if (col + d < _max && d > 0) {
            Blanks(static_cast<size_t>(d));
        }
        col += d;
    }
}

// A loop row none of whose cells is quoted, a text field or cut at a NUL byte, with room in
// the buffer for the widest such row: each value, its blank and its alignment blanks are put
// in place, as PrintLoopCell puts a bare value (a null takes its way).
template <class Cells>
void CifTextLayout::WritePlainRow(const Cells cells, size_t numCols, const int* width) {
    // Kept in locals: every byte stored through p might otherwise change them.
    char* p = _pos;
    const int max = _max;
    int col = 0;
    for (size_t c = 0; c < numCols; ++c) {
        cells.PrefetchLater(c);
        const std::string_view v = cells[c];
        const int n = static_cast<int>(v.size());
        if (n == 0) {
            _pos = p;
            col = PrintNullInLoop(width[c], col);
            p = _pos;
            continue;
        }
        const bool fits = col + n + 2 <= max;
        *p = '\n';
        p += fits ? 0 : 1;
        col = (fits ? col : 0) + n + 1;
        CopyValue(p, v.data(), v.size());
        p += n;
        *p++ = ' ';
        const int d = width[c] - n;
        if (col + d < max && d > 0) {
            if (static_cast<size_t>(d) <= ALIGN_BLOCK) {
                std::memcpy(p, ALIGN_BLANKS, ALIGN_BLOCK);
            } else {
                std::memset(p, ' ', static_cast<size_t>(d));
            }
            p += d;
        }
        col += d;
    }
    if (col != 0) {
        *p++ = '\n';
    }
    _pos = p;
}

// A row of a loop whose rows stay on one line (RowLength), its cells bare or quoted: each cell
// takes its column's width and one blank, the room PrintLoopCell gives it, so the row is
// `length` blanks with the values put in at fixed places. `codes` gives each cell's form. A
// null takes that room when it is written as one byte into a column of some width, a quoted
// value when its quotes are within its column's width; a row with any other cell is left to
// the cell by cell writing, nothing written.
template <class Cells, class Codes>
[[gnu::always_inline]] inline bool
CifTextLayout::WriteRowOnOneLine(const Cells cells, size_t numCols, const int* width, size_t length,
                                 Codes codes) {
    char* const start = _pos;
    for (size_t i = 0; i < length; i += ALIGN_BLOCK) {
        std::memcpy(start + i, ALIGN_BLANKS, ALIGN_BLOCK);
    }
    char* p = start;
    for (size_t c = 0; c < numCols; ++c) {
        cells.PrefetchLater(c);
        const std::string_view v = cells[c];
        const unsigned code = codes(c);
        if (code == CifTableForms::BARE) {
            if (v.empty()) {
                if (_null.size() != 1 || width[c] < 1) {
                    return false;
                }
                *p = _null[0];
            } else {
                CopyValue(p, v.data(), v.size());
            }
        } else if (code == CifTableForms::QUOTED && v.size() + 2 <= static_cast<size_t>(width[c])) {
            p[0] = '\'';
            CopyValue(p + 1, v.data(), v.size());
            p[v.size() + 1] = '\'';
        } else {
            return false;
        }
        p += width[c] + 1;
    }
    *p++ = '\n';
    _pos = p;
    return true;
}

// The length of a plain row of a loop, line end left out, when no row can reach the line
// length: every value is at most its column's width (a null, at least one byte), so every
// cell fits where PrintLoopCell puts it and is followed by all of its alignment blanks. 0 when
// a row may be broken.
size_t CifTextLayout::RowLength(const int* width, size_t numCols) const {
    size_t length = 0;
    for (size_t c = 0; c < numCols; ++c) {
        if (width[c] < 0 || length + static_cast<size_t>(std::max(width[c], 1)) + 2 >
                                static_cast<size_t>(std::max(_max, 0))) {
            return 0;
        }
        length += static_cast<size_t>(width[c]) + 1;
    }
    return length;
}

// "_", the category, ".", the item and a blank, put at p, which has room for them; the end.
[[gnu::always_inline]] inline char* CifTextLayout::PutItemName(char* p, std::string_view category,
                                                               std::string_view item) {
    *p++ = '_';
    CopyValue(p, category.data(), category.size());
    p += category.size();
    *p++ = '.';
    CopyValue(p, item.data(), item.size());
    p += item.size();
    *p++ = ' ';
    return p;
}

// One item of a one-row table put in place, as PrintItemName, Blanks and PrintForm put it with
// its line end: the name, blanks up to the values' column K + 2 and the value, bare, quoted or
// null, on a line of its own when it would pass M. False, with nothing written, for a text field
// or a value to classify again, or when the buffer cannot hold the item.
bool CifTextLayout::WritePairInPlace(std::string_view category, std::string_view name, int k,
                                     unsigned code, std::string_view value) {
    if (code > CifTableForms::QUOTED) {
        return false;
    }
    const size_t n = value.size();
    const size_t quotes = code == CifTableForms::QUOTED ? 2 : 0;
    const size_t pad = static_cast<size_t>(k) + 2 - name.size();
    char* p = Room(category.size() + name.size() + 3 + pad + ALIGN_BLOCK +
                   std::max(n, _null.size()) + quotes + 3);
    if (p == nullptr) {
        return false;
    }
    p = PutItemName(p, category, name);
    for (size_t i = 0; i < pad; i += ALIGN_BLOCK) {
        std::memcpy(p + i, ALIGN_BLANKS, ALIGN_BLOCK);
    }
    p += pad;
    const int col = k + 2;
    if (n == 0) {
        *p = '\n';
        p += col + 2 < _max ? 0 : 1;
        std::memcpy(p, _null.data(), _null.size());
        p += _null.size();
    } else {
        *p = '\n';
        p += col + static_cast<int>(n + quotes) + 2 <= _max ? 0 : 1;
        *p = '\'';
        p += quotes / 2;
        CopyValue(p, value.data(), n);
        p += n;
        *p = '\'';
        p += quotes / 2;
    }
    *p++ = ' ';
    *p++ = '\n';
    _pos = p;
    return true;
}

int CifTextLayout::PrintNullInLoop(int width, int col) {
    PrintLoopCell(CifTableForms::BARE, {}, width, col);
    return col;
}

// The text of a table classified before, from its part of `forms`.
template <class Source>
void CifTextLayout::WriteCells(std::string_view category, const Source& t, CifTableForms& forms,
                               int emptyTable) {
    if constexpr (std::is_same_v<Source, CifISTableSource>) {
        if (!t.IsFull()) {
            WriteCells(category, static_cast<const CifTableSource&>(t), forms, emptyTable);
            return;
        }
    }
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
    size_t cell = forms._nextCell;
    forms._nextCell += static_cast<size_t>(numCols) * static_cast<size_t>(rows);
    const size_t firstRow = forms._nextRow;
    forms._nextRow += static_cast<size_t>(rows);
    if (rows == 1) {
        // Values line up after the longest name; col counts from K + 2, not from the
        // true position on the line.
        for (int c = 0; c < numCols; ++c) {
            std::string_view name = t.ColumnName(c);
            const unsigned code = forms.CodeAt(cell);
            if (WritePairInPlace(category, name, k, code, t.Cell(c, 0))) {
                ++cell;
                continue;
            }
            PrintItemName(category, name, col);
            Blanks(static_cast<size_t>(k + 2 - static_cast<int>(name.size())));
            col = k + 2;
            PrintForm(forms.CodeAt(cell++), t.Cell(c, 0), col);
            if (col != 0) {
                Newline();
            }
        }
        return;
    }
    const int* width = forms._widths.data() + forms._nextWidth;
    forms._nextWidth += static_cast<size_t>(numCols);
    Put(cif_words::LOOP);
    Newline();
    for (int c = 0; c < numCols; ++c) {
        const std::string_view name = t.ColumnName(c);
        if (char* p = Room(category.size() + name.size() + 4)) {
            p = PutItemName(p, category, name);
            *p++ = '\n';
            _pos = p;
            continue;
        }
        PrintItemName(category, name, col);
        Newline();
    }
    // The most a plain row takes: each value is no wider than its column, and its line end,
    // blank and alignment blanks (written in blocks) fit in the room a loop cell may take; a
    // null is the null string and its blank.
    size_t plainRow = 1;
    for (int c = 0; c < numCols; ++c) {
        plainRow += static_cast<size_t>(std::max(width[c], 0)) + LOOP_CELL_EXTRA + _null.size();
    }
    const bool plainRowsFit = plainRow <= _capacity;
    const size_t oneLine = RowLength(width, static_cast<size_t>(numCols));
    // Alignment blanks follow each value while the row fits; d may be negative and is
    // counted even when no blanks are written, so col is not always the true column.
    const size_t n = static_cast<size_t>(numCols);
    for (int r = 0; r < rows; ++r) {
        PrefetchCells(t, r);
        const auto cells = CellsOfRow(t, r);
        const bool marked = forms.RowMarked(firstRow + static_cast<size_t>(r));
        if (plainRowsFit && plainRow > static_cast<size_t>(_end - _pos)) {
            Flush();
        }
        if (plainRowsFit && !marked) {
            if (oneLine == 0 || !WriteRowOnOneLine(cells, n, width, oneLine,
                                                   [](size_t) { return CifTableForms::BARE; })) {
                WritePlainRow(cells, n, width);
            }
            cell += n;
            continue;
        }
        if (plainRowsFit && oneLine != 0 &&
            WriteRowOnOneLine(cells, n, width, oneLine,
                              [&forms, cell](size_t c) { return forms.CodeAt(cell + c); })) {
            cell += n;
            continue;
        }
        col = 0;
        for (size_t c = 0; c < static_cast<size_t>(numCols); ++c) {
            cells.PrefetchLater(c);
            PrintLoopCell(forms.CodeAt(cell++), cells[c], width[c], col);
        }
        if (col != 0) {
            Newline();
        }
    }
}

template <class Source>
void CifTextLayout::Write(std::string_view category, const Source& t, int emptyTable) {
    _forms.Clear();
    ClassifyCells(t, _forms);
    WriteCells(category, t, _forms, emptyTable);
}

bool CifTextLayout::ClassifyTable(std::string_view category, const CifISTableSource& t,
                                  CifTableForms& forms) const {
    return WritableNames(category, t) && ClassifyCells(t, forms);
}

void CifTextLayout::WriteTable(std::string_view category, const CifISTableSource& t,
                               CifTableForms& forms, int emptyTable) {
    WriteCells(category, t, forms, emptyTable);
    Settle();
}

void CifTableForms::Reserve(size_t rows, size_t cells, size_t columns) {
    _codes.reserve((_numCells + cells + 3) / 4);
    _rowMarks.reserve((_numRows + rows + 63) / 64);
    _widths.reserve(_widths.size() + columns);
}

size_t CifTableForms::AddCells(size_t cells) {
    const size_t first = _numCells;
    _numCells += cells;
    _codes.resize((_numCells + 3) / 4);
    return first;
}

size_t CifTableForms::AddRows(size_t rows) {
    const size_t first = _numRows;
    _numRows += rows;
    _rowMarks.resize((_numRows + 63) / 64);
    return first;
}

void CifTableForms::Clear() {
    _codes.clear();
    _numCells = 0;
    _rowMarks.clear();
    _numRows = 0;
    _widths.clear();
    _nextCell = 0;
    _nextRow = 0;
    _nextWidth = 0;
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

CifTextLayout::ValueFault CifTextLayout::FaultOf(std::string_view v) const {
    const CellText cell = Classify(v);
    return cell.writable ? ValueFault::NONE : TextFieldFaultOf({cell.data, cell.size});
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
