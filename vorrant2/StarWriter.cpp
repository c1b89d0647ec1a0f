// The writer: the Unparse operations of every tree class and the layout rules they share
// (indentation, padded tag names, number alignment in loop columns, the empty-loop box,
// save-frame closing and the skipped texts put back).
#include "StarWriter.h"

#include "StarLimits.h"
#include "StarReservedWords.h"
#include "ValueShape.h"
#include "vorrant2.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

std::ostream* os = nullptr;
namespace {
// One indentation level, as the writer measures it.
constexpr std::string_view kIndent = "   ";
} // namespace

const std::string INDENT(kIndent);
int g_columnPadSpaces = 1;
StarFileNode* g_root = nullptr;
int prevCheckLineNum = -1;

namespace {

// ---- the output ----

// Output is collected in one buffer and handed to `os` whenever the buffer is full; a text long
// enough that copying it would only cost goes to the stream directly, after what is collected.
// The stream is flushed once, when the outermost Unparse returns. The writers ask for room for
// what they write next and then store without checks; stores of blanks and of short texts are
// made in whole blocks, which may reach up to kSlack bytes past what they keep.
constexpr size_t kSlack = 128;
constexpr size_t kBufferBytes = 1u << 16;
constexpr size_t kDirectBytes = 1u << 14;

// Where to write and the end of the room (the slack lies past it).
struct Room {
    char* at;
    char* limit;
};

class Output {
public:
    char* end() { return bytes.get() + used; }
    char* limit() { return bytes.get() + capacity; }
    // The bytes up to `upTo` are written.
    void keep(char* upTo) { used = static_cast<size_t>(upTo - bytes.get()); }
    Room room(size_t need) {
        if (capacity - used >= need)
            return {end(), limit()};
        return makeRoom(need);
    }
    // Hands the collected bytes to the stream (or drops them when there is none).
    void handOver() {
        if (os && used > 0)
            os->write(bytes.get(), static_cast<std::streamsize>(used));
        used = 0;
    }
    void direct(const char* text, size_t n) {
        handOver();
        if (os)
            os->write(text, static_cast<std::streamsize>(n));
    }
    int depth = 0;

private:
    Room makeRoom(size_t need) {
        handOver();
        if (capacity < need) {
            size_t grown = std::max(need, kBufferBytes);
            bytes.reset(new char[grown + kSlack]);
            capacity = grown;
        }
        return {end(), limit()};
    }

    std::unique_ptr<char[]> bytes;
    size_t capacity = 0;
    size_t used = 0;
};

Output out;

// Brackets every public Unparse: the outermost one writes what is left and flushes once.
struct WriteScope {
    WriteScope() { ++out.depth; }
    ~WriteScope() {
        if (--out.depth == 0) {
            out.handOver();
            if (os)
                os->flush();
        }
    }
};

// A narrow field of a loop column (layNarrowValue): its width and the most text it holds.
constexpr long kNarrowField = 32;
constexpr long kNarrowText = 16;

constexpr char kBlankBlock[32] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                  ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                  ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// 32 blanks from `at` on.
[[gnu::always_inline]] inline void blank32(char* at) {
#if defined(__SSE2__)
    const __m128i blanks = _mm_set1_epi8(' ');
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), blanks);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16), blanks);
#else
    std::memcpy(at, kBlankBlock, sizeof kBlankBlock);
#endif
}

// Writes into room asked for beforehand: the hot paths' target.
struct RoomSink {
    char* p;
    [[gnu::always_inline]] void ch(char c) { *p++ = c; }
    [[gnu::always_inline]] void blankIf(bool yes) {
        *p = ' ';
        p += yes;
    }
    [[gnu::always_inline]] void blanks(long n) {
        if (n <= 0)
            return;
        char* block = p;
        p += n;
        do {
            std::memcpy(block, kBlankBlock, sizeof kBlankBlock);
            block += sizeof kBlankBlock;
        } while (block < p);
    }
    // `readable` is the end of the bytes that may be read from `from` on.
    [[gnu::always_inline]] void text(const char* from, size_t n, const char* readable) {
        if (n <= 16 && readable - from >= 16)
            std::memcpy(p, from, 16);
        else
            RowBytes::copy_short(p, from, n);
        p += n;
    }
};

// Writes through the output piece by piece, for what is written seldom or is large.
struct OutputSink {
    void ch(char c) {
        Room r = out.room(1);
        *r.at = c;
        out.keep(r.at + 1);
    }
    void blankIf(bool yes) {
        if (yes)
            ch(' ');
    }
    void blanks(long n) {
        while (n > 0) {
            long part = std::min(n, static_cast<long>(kBufferBytes / 2));
            RoomSink to{out.room(static_cast<size_t>(part)).at};
            to.blanks(part);
            out.keep(to.p);
            n -= part;
        }
    }
    void text(const char* from, size_t n, const char* readable = nullptr) {
        if (n >= kDirectBytes) {
            out.direct(from, n);
            return;
        }
        RoomSink to{out.room(n).at};
        to.text(from, n, readable ? readable : from + n);
        out.keep(to.p);
    }
};

OutputSink sink;

void write(std::string_view text) {
    sink.text(text.data(), text.size());
}

void lf() {
    sink.ch('\n');
}

void spaces(long n) {
    sink.blanks(n);
}

// Deeper than any nesting the parser takes: further levels would say nothing more, and would make
// the text of a deeply built tree grow with the square of its depth.
constexpr int kMaxIndentLevels = kMaxLoopNest + 10;

// The blanks of `indent` levels; none for a level of 0 or less.
long indentWidth(int indent) {
    return static_cast<long>(kIndent.size()) * std::clamp(indent, 0, kMaxIndentLevels);
}

void indentBy(int indent) {
    spaces(indentWidth(indent));
}

// A line end and `indent` levels, in one piece of room.
void lineStart(int indent) {
    long width = indentWidth(indent);
    RoomSink to{out.room(static_cast<size_t>(width) + 1).at};
    to.ch('\n');
    to.blanks(width);
    out.keep(to.p);
}

// `indent` levels, then the text left-aligned in a field of `width`, in one piece of room.
void indentedField(int indent, std::string_view text, long width) {
    long before = indentWidth(indent);
    long after = std::max(width - static_cast<long>(text.size()), 0L);
    size_t need = static_cast<size_t>(before + after) + text.size();
    if (text.size() >= kDirectBytes || need > kBufferBytes / 2) {
        spaces(before);
        write(text);
        spaces(after);
        return;
    }
    RoomSink to{out.room(need).at};
    to.blanks(before);
    to.text(text.data(), text.size(), text.data() + text.size());
    to.blanks(after);
    out.keep(to.p);
}

// A comment as printComment writes it: its lines, each line end followed by the indentation, and
// then a line end and the indentation.
void writeComment(std::string_view comment, int indent) {
    for (size_t from = 0; from < comment.size();) {
        size_t end = comment.find('\n', from);
        if (end == std::string_view::npos) {
            write(comment.substr(from));
            break;
        }
        write(comment.substr(from, end - from));
        lineStart(indent);
        from = end + 1;
    }
    lineStart(indent);
}

const char* const kEmptyLoopBox[] = {
    "#### ###################################", "####  The vorrant library has commented ",
    "####  ths loop out because it contains  ", "####  no data values, which is illegal  ",
    "####  syntax in STAR.                   ", "#### ###################################",
};

// The plain decimal numbers of isItNumeric: blanks, a sign, digits, a point, digits, blanks.
bool numericText(std::string_view str) {
    size_t i = 0, n = str.size();
    auto space = [&str](size_t k) { return std::isspace(static_cast<unsigned char>(str[k])); };
    while (i < n && space(i))
        ++i;
    if (i < n && (str[i] == '+' || str[i] == '-'))
        ++i;
    while (i < n && std::isdigit(static_cast<unsigned char>(str[i])))
        ++i;
    if (i < n && str[i] == '.')
        ++i;
    while (i < n && std::isdigit(static_cast<unsigned char>(str[i])))
        ++i;
    while (i < n && space(i))
        ++i;
    return i == n;
}

// The delimiter a bare value that misreads is written with. Parsed bare values seldom misread (a
// reserved word the scanner took as a value does); edited ones may. Such words are written
// with the delimiter the value's own rule chooses.
int delimiterForMisread(std::string_view text) {
    int chosen = DataValueNode::findAppropriateDelimiterType(text);
    // Only a text with a NUL byte is chosen bare here, for its part before that byte.
    return chosen == DataValueNode::NON ? DataValueNode::DOUBLE : chosen;
}

// The blanks after a value that is no number, in a column that holds numbers or not.
constexpr int gapAfter(int postsize) {
    return postsize < 0 ? 0 : std::max(postsize, 1) + (postsize > 0 ? 1 : 0);
}

// A column's layout, with `extra` blanks after each value of its rows. The widths of a bare value
// are those of layWord for a value that its column's widths were measured from: a word's text
// fits the field of pre - 1, a number's integer part that field too and its point and decimals
// the field of post + 1, so that only the kind of value tells the width.
constexpr ColumnLayout layoutOf(int presize, int postsize, bool allNonQuoted, long extra) {
    long lead = allNonQuoted ? 0 : 1;
    int gap = gapAfter(postsize);
    ColumnLayout column{presize,
                        postsize,
                        gap,
                        allNonQuoted,
                        lead,
                        lead + presize - 1 + gap + extra,
                        lead + presize + postsize + extra,
                        lead + presize - 1 + (postsize > 0 ? postsize + 1 : 0) + extra,
                        lead + presize - 1,
                        postsize >= 0 ? value_shape::kWord : 0u};
    return column;
}

// The widest field of a column's bare values.
constexpr long widestField(const ColumnLayout& column) {
    return std::max({column.wordWidth, column.pointWidth, column.intWidth});
}

// Where a bare value of each kind is put in a narrow field of a loop column (one at most
// kNarrowField bytes wide, holding at most kNarrowText bytes of text): where its text starts in
// the field, and the field's width with the blanks after it; a width of 0 for a kind that
// layNarrowValue does not lay out (kOther, and every kind in a column that is not narrow).
struct NarrowPlaces {
    unsigned char start[value_shape::kKinds];
    unsigned char width[value_shape::kKinds];
};

// The places of a column, as layKnownValue lays out the values of each kind; whether the column
// is narrow. A number's integer part is at most pre - 1 bytes long, and only "." is a number in a
// column that holds no number; any other kind is given no place.
bool setPlaces(NarrowPlaces& places, const ColumnLayout& column) {
    using namespace value_shape;
    std::memset(places.width, 0, sizeof places.width);
    // A word's text is at most pre - 1 bytes long, a number's pre + post.
    if (widestField(column) > kNarrowField ||
        static_cast<long>(column.pre) + std::max(column.post, 0) > kNarrowText)
        return false;
    auto place = [&places](unsigned kind, long start, long width) {
        places.start[kind] = static_cast<unsigned char>(start);
        places.width[kind] = static_cast<unsigned char>(width);
    };
    place(kWord, column.lead, column.wordWidth);
    if (column.numberBelow == 0) {
        // Numbers are laid out as words.
        place(numberKind(0, false), column.lead, column.wordWidth);
        place(numberKind(0, true), column.lead, column.wordWidth);
        return true;
    }
    // A number of `i` bytes before its point starts i bytes before numberStart.
    const long lengths = std::min<long>(column.pre, kMostIntLength + 1);
    for (long i = 0; i < lengths; ++i) {
        const auto intLength = static_cast<uint32_t>(i);
        place(numberKind(intLength, false), column.numberStart - i, column.intWidth);
        place(numberKind(intLength, true), column.numberStart - i, column.pointWidth);
    }
    return true;
}

// A bare value written bare, within the widths of its loop column, and then `extra` blanks:
// `intLength` is the number of bytes before the point of a value that is a number to the
// writer's rule, -1 for any other; the bytes up to `readable` may be read.
template <class Sink>
[[gnu::always_inline]] inline void layWord(Sink& sink, const char* text, size_t n, long intLength,
                                           const ColumnLayout& column, const char* readable,
                                           long extra) {
    sink.blankIf(!column.allNonQuoted);
    // A number is aligned on its point in a column that holds numbers.
    if (intLength >= 0 && column.post >= 0) {
        sink.blanks(column.pre - 1 - intLength);
        sink.text(text, n, readable);
        long fraction = static_cast<long>(n) - intLength;
        if (fraction > 0)
            sink.blanks(std::max(column.post + 1 - fraction, 0L) + extra);
        else
            sink.blanks((column.post > 0 ? column.post + 1 : 0) + extra);
        return;
    }
    sink.text(text, n, readable);
    sink.blanks(std::max(column.pre - 1 - static_cast<long>(n), 0L) + column.gap + extra);
}

// For layWord, of a bare value written bare: without white space in it, the text reads as a
// number by the shape's rule alone.
long numberIntLength(const char* text, size_t n) {
    if (!(value_shape::firstByteClass(text[0]) & value_shape::kMayBeNumber))
        return -1;
    value_shape::NumberShape number = value_shape::numberShape(text, n);
    return number.number ? static_cast<long>(number.intLength) : -1;
}

// One value by its delimiter type, within the widths of its loop column, and then `extra`
// blanks. `words`: the text holds no blank or control byte (known for a whole row); the bytes
// up to `readable` may be read.
template <class Sink>
[[gnu::always_inline]] inline void layValue(Sink& sink, const char* text, size_t n, int delim,
                                            const ColumnLayout& column, bool words,
                                            const char* readable, long extra) {
    if (delim == DataValueNode::NON) {
        if (!value_shape::misreadsBare(text, n, words)) {
            // Only a column that holds numbers aligns them.
            long intLength = column.post >= 0 ? numberIntLength(text, n) : -1;
            layWord(sink, text, n, intLength, column, readable, extra);
            return;
        }
        delim = delimiterForMisread(std::string_view(text, n));
    }
    long field = 0;
    switch (delim) {
    case DataValueNode::DOUBLE:
    case DataValueNode::SINGLE: {
        char q = delim == DataValueNode::DOUBLE ? '"' : '\'';
        sink.ch(q);
        sink.text(text, n, readable);
        sink.ch(q);
        field = std::max(column.pre - static_cast<long>(n) - 2, 0L);
        break;
    }
    case DataValueNode::FRAMECODE:
        sink.ch('$');
        sink.text(text, n, readable);
        field = std::max(column.pre - static_cast<long>(n) - 1, 0L);
        break;
    case DataValueNode::SEMICOLON:
        sink.ch('\n');
        sink.ch(';');
        if (n == 0 || text[0] != ';')
            sink.ch('\n');
        sink.text(text, n, readable);
        if (n == 0 || text[n - 1] != '\n')
            sink.ch('\n');
        sink.ch(';');
        break;
    default:
        sink.blanks(extra);
        return;
    }
    sink.blanks(field + column.gap + extra);
}

// The most a value of `n` bytes writes in a column with `extra` (at least 0) blanks after it,
// besides its text: its delimiters or text-field line ends, its fields and its gap.
constexpr size_t roomBesidesText(const ColumnLayout& column, long extra) {
    return static_cast<size_t>(std::max(column.pre, 0)) +
           static_cast<size_t>(std::max(column.post, 0)) + static_cast<size_t>(extra) + 8;
}

// A stored value of a loop row that measuring its table left to the writer (delimited, or
// bare but written with delimiters), into room asked for beforehand; returns the new end.
[[gnu::noinline]] char* layStoredValue(char* at, const char* slot, size_t n,
                                       const ColumnLayout& column, const char* readable,
                                       long extra) {
    int code = static_cast<unsigned char>(slot[0]);
    int delim = (code >= DataValueNode::DOUBLE && code <= DataValueNode::FRAMECODE)
                    ? code
                    : static_cast<int>(DataValueNode::NON);
    RoomSink to{at};
    layValue(to, slot + 1, n, delim, column, false, readable, extra);
    return to.p;
}

// A value of a tabular row whose kind is known, in a column too wide for layNarrowValue or left
// to the writer by the measure (kOther), into room asked for beforehand; returns the new end. A
// bare value fills the width its kind takes in its column (layoutOf): its text is put at its
// place and the rest of the width is blanks.
[[gnu::noinline]] char* layKnownValue(char* at, const char* slot, size_t n, unsigned kind,
                                      const ColumnLayout& column, const char* readable, long pad) {
    if (kind == value_shape::kOther)
        return layStoredValue(at, slot, n, column, readable, pad);
    RoomSink to{at};
    const char* text = slot + 1;
    char* field = to.p;
    *to.p = ' ';
    to.p += column.lead;
    if (kind < column.numberBelow) {
        // A number: blanks, the integer part ending at the field's end, the point and the
        // decimals, blanks.
        long intLength = value_shape::intLengthOf(kind);
        to.blanks(column.pre - 1 - intLength);
        to.text(text, n, readable);
        char* fieldEnd =
            field + (value_shape::hasPoint(kind) ? column.pointWidth : column.intWidth);
        to.blanks(fieldEnd - to.p);
        return to.p;
    }
    to.text(text, n, readable);
    to.blanks(field + column.wordWidth - to.p);
    return to.p;
}

// `block` blanks from `at` on, in 16-byte stores.
template <long block>
[[gnu::always_inline]] inline void blankBlock(char* at) {
    if constexpr (block == 16) {
#if defined(__SSE2__)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_set1_epi8(' '));
#else
        std::memcpy(at, kBlankBlock, 16);
#endif
    } else {
        blank32(at);
    }
}

// layKnownValue in column c.
[[gnu::noinline]] char* layKnownValueOf(char* at, const char* slot, size_t n, unsigned kind,
                                        const ColumnLayout* columns, size_t c, const char* readable,
                                        long pad) {
    return layKnownValue(at, slot, n, kind, columns[c], readable, pad);
}

// A bare value at its place in a narrow field (`start`, `width`, not 0), as layKnownValue lays it,
// in three stores: blanks over its field, its text (with what follows it in the row's storage, up
// to 16 bytes) at its place, and blanks from the text's end on. `block` is the widest field of
// the row's narrow columns, 16 or 32; up to 2 * block bytes from `at` are written.
template <long block>
[[gnu::always_inline]] inline char* layNarrowValue(char* at, const char* text, size_t n,
                                                   unsigned start, unsigned width) {
    blankBlock<block>(at);
    std::memcpy(at + start, text, 16);
    blankBlock<block>(at + start + n);
    return at + width;
}

// The values of columns [0, count) of a tabular row whose shapes are known (so their kinds), into
// room for them all that starts at `at` (the slot of column c starts at starts[c], the last one
// ends at `lastEnd`), as layKnownValue lays each; returns the new end. Values with a place in their
// column (`places`; narrow fields are at most `block` bytes wide) are laid out by a loop of
// their own, which calls nothing; the texts must be readable 16 bytes from their start on.
template <long block>
[[gnu::always_inline]] inline char*
writeKnownValues(char* at, const char* bytes, const uint32_t* starts, size_t count, size_t lastEnd,
                 const uint32_t* shapes, const NarrowPlaces* places, const ColumnLayout* columns,
                 const char* readable, long pad) {
    const size_t last = count - 1;
    size_t c = 0;
    size_t from = starts[0];
    for (;;) {
        for (; c < last; ++c) {
            const unsigned kind = value_shape::kindOf(shapes[c]);
            const unsigned width = places[c].width[kind];
            if (width == 0) [[unlikely]]
                break;
            const size_t next = starts[c + 1];
            at = layNarrowValue<block>(at, bytes + from + 1, next - from - 1, places[c].start[kind],
                                       width);
            from = next;
        }
        const size_t next = c < last ? starts[c + 1] : lastEnd;
        const unsigned kind = value_shape::kindOf(shapes[c]);
        const unsigned width = places[c].width[kind];
        if (width != 0)
            at = layNarrowValue<block>(at, bytes + from + 1, next - from - 1, places[c].start[kind],
                                       width);
        else
            at =
                layKnownValueOf(at, bytes + from, next - from - 1, kind, columns, c, readable, pad);
        from = next;
        if (c++ == last)
            return at;
    }
}

// The same, each value by layKnownValue.
char* layKnownValues(char* at, const char* bytes, const uint32_t* starts, size_t count,
                     size_t lastEnd, const uint32_t* shapes, const ColumnLayout* columns,
                     const char* readable, long pad) {
    for (size_t c = 0; c < count; ++c) {
        const size_t end = c + 1 < count ? starts[c + 1] : lastEnd;
        at = layKnownValue(at, bytes + starts[c], end - starts[c] - 1,
                           value_shape::kindOf(shapes[c]), columns[c], readable, pad);
    }
    return at;
}

// A value of the tree (not of a loop row's storage), through the output.
void writeValue(std::string_view text, int delim, int presize, int postsize, bool allNonQuoted) {
    const char* from = text.data();
    const char* to = from + text.size();
    ColumnLayout column = layoutOf(presize, postsize, allNonQuoted, 0);
    size_t need = text.size() + roomBesidesText(column, 0);
    if (text.size() >= kDirectBytes || need > kBufferBytes / 2) {
        layValue(sink, from, text.size(), delim, column, false, to, 0);
        return;
    }
    Room r = out.room(need);
    RoomSink room{r.at};
    layValue(room, from, text.size(), delim, column, false, to, 0);
    out.keep(room.p);
}

bool isSaveframeCategory(std::string_view name) {
    return name == "_Saveframe_category";
}

// A loop's name lines as LoopNameListNode::Unparse writes them when no skipped text can come
// back (names keep no comments), all in one piece of room when they fit in one, each in one
// piece otherwise; false, writing nothing, when a name is too long for that.
bool writeNameLines(const ASTlist<DataNameNode*>& names, int indent, bool isEmpty,
                    const std::string& comment) {
    constexpr std::string_view kCommentedOut = "#### ";
    const long nameIndent = indentWidth(indent + 1);
    // The most a name's line takes besides its name.
    const size_t lineRoom = static_cast<size_t>(nameIndent) + 8;
    size_t room = 0;
    for (const DataNameNode* name : names) {
        const size_t n = name->nameText().size();
        if (n >= kDirectBytes)
            return false;
        room += lineRoom + n;
    }
    if (isEmpty)
        write(kCommentedOut);
    if (!comment.empty())
        writeComment(comment, indent);
    indentedField(indent, star_words::kLoop, 0);
    lf();
    auto line = [&](RoomSink& to, std::string_view text) {
        if (isSaveframeCategory(text))
            to.ch('\n');
        if (isEmpty) {
            std::memcpy(to.p, kCommentedOut.data(), kCommentedOut.size());
            to.p += kCommentedOut.size();
        }
        to.blanks(nameIndent);
        to.text(text.data(), text.size(), text.data() + text.size());
        to.ch('\n');
    };
    if (room <= kBufferBytes / 2) {
        RoomSink to{out.room(room).at};
        for (const DataNameNode* name : names)
            line(to, name->nameText());
        out.keep(to.p);
        return true;
    }
    for (const DataNameNode* name : names) {
        const std::string_view text = name->nameText();
        RoomSink to{out.room(lineRoom + text.size()).at};
        line(to, text);
        out.keep(to.p);
    }
    return true;
}

// What an empty nested table writes: its closing "stop_", so that reading the text back gives
// the same rows.
void writeEmptyNestedTable(int indent, bool indFlag) {
    lf();
    indentBy(indent > 0 && indFlag ? indent - 1 : 0);
    write(star_words::kStop);
}

} // namespace

// What writing a table's rows takes: the columns' layouts (all of them, and the places of the
// narrow columns, whose fields are at most 16 bytes wide when narrow16), the most the columns write
// besides a row's stored bytes, the indentation of a row's line, the blanks after each value,
// rows per line, whether a row without an inner table writes an empty one's stop_, the number
// of rows whose kinds the measure kept, the table's indentation and its scratch.
struct TableWriting {
    const ColumnLayout* columns;
    const NarrowPlaces* places;
    size_t count;
    size_t columnsRoom;
    long lineIndent;
    long pad;
    bool narrow16;
    size_t perLine;
    int stopDue;
    size_t rowsWithKinds;
    int indent;
    TableScratch* scratch;
};

// Where writing a table's rows stands: the row and its place on its line.
struct RowCursor {
    size_t row = 0;
    size_t onLine = 0;
    // The shapes of the row's values kept by the measure (null when it kept none).
    const uint32_t* shapes(const TableWriting& table) const {
        if (row >= table.rowsWithKinds)
            return nullptr;
        return table.scratch->shapes.data() + row * table.count;
    }
    // The place on its line of the row after one at `onLine`, of `perLine` rows a line.
    static size_t placeAfter(size_t onLine, size_t perLine) {
        return onLine + 1 == perLine ? 0 : onLine + 1;
    }
    void advance(const TableWriting& table) {
        ++row;
        onLine = placeAfter(onLine, table.perLine);
    }
    // shapes, then advance.
    const uint32_t* next(const TableWriting& table) {
        const uint32_t* known = shapes(table);
        advance(table);
        return known;
    }
};

namespace {

// A column's layout, its places, the most its values write besides their texts and whether it is
// narrow in fields of at most 16 bytes (or not narrow), made from its widths and pad.
struct MadeColumn {
    bool made;
    ColumnWidths widths;
    long pad;
    ColumnLayout layout;
    NarrowPlaces places;
    size_t room;
    bool narrow16;
};

// The columns made lately, by their widths: what is made of a column follows from its widths
// alone, and the tables of a tree have few widths that differ.
class MadeColumns {
public:
    const MadeColumn& of(const ColumnWidths& widths, long pad) {
        const auto key = static_cast<unsigned>(widths.pre) * 7u +
                         static_cast<unsigned>(widths.post) * 3u + (widths.allNonQuoted ? 1u : 0u);
        MadeColumn& made = held[key % kHeld];
        if (!made.made || made.widths.pre != widths.pre || made.widths.post != widths.post ||
            made.widths.allNonQuoted != widths.allNonQuoted || made.pad != pad)
            make(made, widths, pad);
        return made;
    }

private:
    static void make(MadeColumn& made, const ColumnWidths& widths, long pad) {
        made.made = true;
        made.widths = widths;
        made.pad = pad;
        made.layout = layoutOf(widths.pre, widths.post, widths.allNonQuoted, pad);
        made.room = roomBesidesText(made.layout, pad);
        const bool narrow = setPlaces(made.places, made.layout);
        made.narrow16 = !narrow || widestField(made.layout) <= 16;
    }
    static constexpr size_t kHeld = 64;
    MadeColumn held[kHeld] = {};
};

MadeColumns madeColumns;

// Whether a skipped text may be put back by the root being written.
bool skipsPossible() {
    return g_root && g_root->numSkipTexts() != 0;
}

// One TableScratch for each table being written at once (a row's inner table is written while
// its own table is).
class ScratchStack {
public:
    TableScratch& enter() {
        if (depth == held.size())
            held.push_back(std::make_unique<TableScratch>());
        return *held[depth++];
    }
    void leave() { --depth; }

private:
    std::vector<std::unique_ptr<TableScratch>> held;
    size_t depth = 0;
};

ScratchStack scratches;

struct ScratchUse {
    ScratchUse() : scratch(scratches.enter()) {}
    ~ScratchUse() { scratches.leave(); }
    ScratchUse(const ScratchUse&) = delete;
    ScratchUse& operator=(const ScratchUse&) = delete;
    TableScratch& scratch;
};

// The column of an item's value: no widths.
constexpr ColumnLayout kItemColumn = layoutOf(0, -1, false, 0);

// An item's line as DataItemNode::Unparse writes it when no skipped text can come back and the
// item has no comment (its name and value nodes keep none), in one piece of room; false, writing
// nothing, when its texts are too long for that.
bool writeItemLine(int indent, std::string_view name, int padsize, std::string_view value,
                   int delim) {
    const size_t n = name.size();
    if (n >= kDirectBytes || value.size() >= kDirectBytes)
        return false;
    const long before = indentWidth(indent);
    // The name left-aligned in a field of padsize.
    const long field = std::max(static_cast<long>(padsize), static_cast<long>(n));
    const size_t need =
        static_cast<size_t>(before + field) + value.size() + roomBesidesText(kItemColumn, 0) + 4;
    if (need > kBufferBytes / 2)
        return false;
    char* const at = out.room(need).at;
    // Blanks over the indentation, the name's field and the two blanks after it, then the name.
    RoomSink to{at};
    to.blanks(before + field + 2);
    RowBytes::copy_short(at + before, name.data(), n);
    layValue(to, value.data(), value.size(), delim, kItemColumn, false, value.data() + value.size(),
             0);
    to.ch('\n');
    if (isSaveframeCategory(name))
        to.ch('\n');
    out.keep(to.p);
    return true;
}

} // namespace

// ---- free functions ----

void printSkipped(int thisLineNum) {
    // Without skipped texts, or at the line already considered, nothing can change.
    if (!g_root || g_root->numSkipTexts() == 0 || thisLineNum == prevCheckLineNum)
        return;
    int found = -1;
    std::string text = g_root->getSkipTextBetween(prevCheckLineNum + 1, thisLineNum, found);
    if (found != -1) {
        lf();
        write(text);
        prevCheckLineNum = found;
    } else if (thisLineNum > 0) {
        prevCheckLineNum = thisLineNum;
    }
}

bool isItNumeric(std::string str) {
    return numericText(str);
}

void setColumnPadSpaces(int columnPadSpaces) {
    g_columnPadSpaces = columnPadSpaces;
}

void setNMRSTARFormat(StarFileNode*, StarFileNode*) {}

// ---- node output ----

void ASTnode::printIndent(int indent) {
    indentBy(indent);
}

void ASTnode::printComment(int indent) {
    const std::string& comment = getPreComment();
    if (!comment.empty())
        writeComment(comment, indent);
}

void StarFileNode::Unparse(int indent) {
    WriteScope scope;
    g_root = this;
    prevCheckLineNum = getLineNum();
    printSkipped(getLineNum());
    printComment(indent);
    if (myStarList)
        myStarList->Unparse(indent);
    g_root = nullptr;
    prevCheckLineNum = -1;
}

void StarListNode::Unparse(int indent) {
    WriteScope scope;
    printSkipped(getLineNum());
    printComment(indent);
    for (BlockNode* b : *myKids)
        b->Unparse(indent);
}

void BlockNode::Unparse(int indent) {
    WriteScope scope;
    printSkipped(getLineNum());
    printComment(indent);
    if (myHeading)
        myHeading->Unparse(indent);
    if (myDataList)
        myDataList->Unparse(indent + 1);
}

void HeadingNode::Unparse(int indent) {
    WriteScope scope;
    printSkipped(getLineNum());
    printComment(indent);
    indentedField(indent, myHeading, 0);
    lf();
}

// Items, loops and save frames of a block or save frame; a loop after an item gets an empty line
// before it, and a save frame's list also puts one after every loop but the last child.
static void writeContents(ASTlist<DataNode*>& kids, int indent, int padsize, bool lineAfterLoops) {
    bool previousWasLoop = false;
    for (size_t i = 0; i < kids.size(); ++i) {
        DataNode* child = kids[i];
        bool isLoop = child->isOfType(ASTnode::DATALOOPNODE);
        if (isLoop && !previousWasLoop)
            lf();
        child->Unparse(indent, padsize);
        if (isLoop && lineAfterLoops && i + 1 < kids.size())
            lf();
        previousWasLoop = isLoop;
    }
}

void DataListNode::Unparse(int indent) {
    WriteScope scope;
    printSkipped(getLineNum());
    printComment(indent);
    printSkipped(getLineNum());
    writeContents(*myKids, indent, myLongestStr(), false);
}

void DataItemNode::Unparse(int indent, int padsize) {
    WriteScope scope;
    if (!skipsPossible() && preComment.empty() && myDataName && myDataValue &&
        writeItemLine(indent, myDataName->nameText(), padsize, myDataValue->valueText(),
                      myDataValue->myDelimType()))
        return;
    printSkipped(getLineNum());
    printComment(indent);
    if (myDataName)
        myDataName->Unparse(indent, padsize);
    write("  ");
    if (myDataValue)
        myDataValue->Unparse(indent);
    lf();
    if (myDataName && isSaveframeCategory(myDataName->nameText()))
        lf();
}

void DataNameNode::Unparse(int indent) {
    Unparse(indent, 0);
}

void DataNameNode::Unparse(int indent, int padsize) {
    WriteScope scope;
    printSkipped(getLineNum());
    printComment(indent);
    indentedField(indent, myStrVal.view(), padsize);
}

void DataValueNode::Unparse(int indent) {
    Unparse(indent, 0, -1, false);
}

void DataValueNode::Unparse(int indent, int presize, int postsize, bool allNonQuoted) {
    WriteScope scope;
    printSkipped(getLineNum());
    printComment(indent);
    writeValue(myStrVal, myDelimType(), presize, postsize, allNonQuoted);
}

void DataLoopNode::Unparse(int indent) {
    WriteScope scope;
    printSkipped(getLineNum());
    printComment(indent);
    bool isEmpty = myValList.empty();
    if (isEmpty) {
        lf();
        for (const char* line : kEmptyLoopBox) {
            write(line);
            lf();
        }
    }
    if (myDefList)
        myDefList->Unparse(indent, isEmpty);
    myValList.Unparse(indent + 1);
}

void DataLoopNameListNode::Unparse(int indent, bool isEmpty) {
    WriteScope scope;
    printSkipped(getLineNum());
    printComment(indent);
    for (size_t k = 0; k < myKids->size(); ++k)
        (*myKids)[k]->Unparse(indent + static_cast<int>(k), isEmpty);
}

void LoopNameListNode::Unparse(int indent, bool isEmpty) {
    WriteScope scope;
    if (!skipsPossible() && writeNameLines(*myKids, indent, isEmpty, getPreComment()))
        return;
    printSkipped(getLineNum());
    if (isEmpty)
        write("#### ");
    printComment(indent);
    printIndent(indent);
    write(star_words::kLoop);
    lf();
    for (DataNameNode* name : *myKids) {
        if (isSaveframeCategory(name->nameText()))
            lf();
        if (isEmpty)
            write("#### ");
        name->Unparse(indent + 1);
        lf();
    }
}

void LoopTableNode::Unparse(int indent) {
    WriteScope scope;
    bool nested = !(parent && parent->isOfType(DATALOOPNODE));
    if (myIters.empty()) {
        if (nested && parent)
            writeEmptyNestedTable(indent, getIndentFlag());
        return;
    }
    printSkipped(getLineNum());
    int i = getIndentFlag() ? indent : 0;
    printComment(i);
    ScratchUse use;
    TableScratch& scratch = use.scratch;
    const size_t rowsWithKinds = printWidths(scratch, true);
    const size_t count = scratch.widths.size();
    std::vector<ColumnLayout>& columns = scratch.columns;
    if (columns.size() < count)
        columns.resize(count);
    std::vector<unsigned char>& placeBytes = scratch.places;
    if (placeBytes.size() < count * sizeof(NarrowPlaces))
        placeBytes.resize(count * sizeof(NarrowPlaces));
    auto* places = reinterpret_cast<NarrowPlaces*>(placeBytes.data());
    const long pad = std::max(g_columnPadSpaces, 0);
    size_t columnsRoom = 0;
    // Whether the narrow columns' fields are all at most 16 bytes wide.
    bool narrow16 = true;
    for (size_t c = 0; c < count; ++c) {
        const MadeColumn& made = madeColumns.of(scratch.widths[c], pad);
        columns[c] = made.layout;
        places[c] = made.places;
        columnsRoom += made.room;
        narrow16 &= made.narrow16;
    }
    if (scratch.spareWidths.size() < count)
        scratch.spareWidths.resize(count);
    const TableWriting table{
        columns.data(), places, count, columnsRoom, indentWidth(i), pad, narrow16,
        static_cast<size_t>(std::max(rowsPerLine, 1)),
        // The outermost table is at depth 0 of its loop.
        (nested ? innerStopDue() : static_cast<DataLoopNode*>(parent)->getMaxDepth() > 0) ? 1 : 0,
        rowsWithKinds, indent, &scratch};
    // Without skipped texts to put back, most rows are written in one piece each.
    const bool plain = !skipsPossible();
    const size_t rows = myIters.size();
    RowCursor at;
    for (;;) {
        if (plain)
            writePlainRows(table, at);
        if (at.row == rows)
            break;
        LoopRowNode* row = myIters[at.row];
        if (at.onLine == 0)
            lineStart(i);
        else
            sink.ch(' ');
        const uint32_t* rowShapes = at.next(table);
        row->writeRow(indent, table.columns, table.count, columnsRoom, rowShapes,
                      row->parent == this ? table.stopDue : -1);
    }
    lf();
    int closing = indent > 0 && getIndentFlag() ? indent - 1 : 0;
    if (!nested) {
        lf();
        if (static_cast<DataLoopNode*>(parent)->getShowStop()) {
            indentedField(closing, star_words::kStop, 0);
        } else {
            printIndent(closing);
            lf();
        }
        lf();
    } else {
        indentedField(closing, star_words::kStop, 0);
    }
}

void LoopTableNode::writePlainRows(const TableWriting& table, RowCursor& at) {
    const bool oneALine = table.perLine == 1;
    if (table.narrow16) {
        if (oneALine)
            writePlainRowsIn<16, true>(table, at);
        else
            writePlainRowsIn<16, false>(table, at);
    } else {
        if (oneALine)
            writePlainRowsIn<32, true>(table, at);
        else
            writePlainRowsIn<32, false>(table, at);
    }
}

template <long block, bool oneALine>
void LoopTableNode::writePlainRowsIn(const TableWriting& table, RowCursor& at) {
    const size_t rows = myIters.size();
    LoopRowNode* const* const rowNodes = rows ? &myIters[0] : nullptr;
    // What the loop reads of the table, in locals: the output's stores may alias what a
    // reference reaches.
    const size_t count = table.count;
    const long lineIndent = table.lineIndent;
    const size_t lineRoom = table.columnsRoom + static_cast<size_t>(lineIndent) + 1;
    // A row of more stored bytes goes to the output piece by piece.
    const size_t mostBytes = std::min(
        kDirectBytes - 1, kBufferBytes / 2 - std::min(table.columnsRoom, kBufferBytes / 2));
    const size_t perLine = table.perLine;
    const size_t rowsWithKinds = table.rowsWithKinds;
    const int stopDue = table.stopDue;
    const NarrowPlaces* const places = table.places;
    const ColumnLayout* const columns = table.columns;
    const long pad = table.pad;
    TableScratch& scratch = *table.scratch;
    const uint32_t* const keptShapes = scratch.shapes.data();
    size_t r = at.row;
    size_t onLine = at.onLine;
    // Where the output stands, kept here between the rows and handed back to it whenever
    // something else writes.
    Room room{out.end(), out.limit()};
    for (; r < rows; ++r, onLine = oneALine ? 0 : RowCursor::placeAfter(onLine, perLine)) {
        LoopRowNode* row = rowNodes[r];
        const size_t values = row->size();
        const size_t total = row->myVal.size();
        if (!row->getTabFlag() || !row->preComment.empty() || values - 1 >= count ||
            total > mostBytes)
            break;
        const uint32_t* shapes = keptShapes + r * count;
        if (r >= rowsWithKinds) {
            measureRow(*row, values, scratch.spareWidths.data(), scratch.rowShapes.data(),
                       scratch.rowCopy);
            shapes = scratch.rowShapes.data();
        }
        const char* bytes = row->myVal.begin();
        const char* readable = bytes + row->myVal.capacity();
        if (row->myVal.capacity() < total + kNarrowText) {
            // Narrow values are copied in blocks, which may reach past the storage: from a copy.
            scratch.rowCopy.resize(total + kNarrowText);
            std::memcpy(scratch.rowCopy.data(), bytes, total);
            bytes = scratch.rowCopy.data();
            readable = bytes + scratch.rowCopy.size();
        }
        const size_t need = total + lineRoom;
        if (static_cast<size_t>(room.limit - room.at) < need) {
            out.keep(room.at);
            room = out.room(need);
        }
        char* to = room.at;
        if (oneALine || onLine == 0) {
            *to = '\n';
            RoomSink line{to + 1};
            if (lineIndent <= kNarrowField) {
                blank32(line.p);
                line.p += lineIndent;
            } else {
                line.blanks(lineIndent);
            }
            to = line.p;
        } else {
            *to++ = ' ';
        }
        const uint32_t* starts = row->myStarts.data();
        room.at = writeKnownValues<block>(to, bytes, starts, values, total, shapes, places, columns,
                                          readable, pad);
        if (row->innerLoop || stopDue != 0 || row->parent != this) {
            out.keep(room.at);
            row->finishRow(table.indent, row->parent == this ? stopDue : -1);
            room = {out.end(), out.limit()};
        }
    }
    out.keep(room.at);
    at.row = r;
    at.onLine = onLine;
}

void LoopRowNode::Unparse(int indent, List<int>* presizes, List<int>* postsizes,
                          List<int>* allNonQuoteds) {
    WriteScope scope;
    std::vector<ColumnLayout> columns;
    size_t columnsRoom = 0;
    if (presizes && postsizes && allNonQuoteds) {
        size_t count = std::min({presizes->size(), postsizes->size(), allNonQuoteds->size()});
        const long pad = std::max(g_columnPadSpaces, 0);
        for (size_t c = 0; c < count; ++c) {
            columns.push_back(
                layoutOf((*presizes)[c], (*postsizes)[c], (*allNonQuoteds)[c] != 0, pad));
            columnsRoom += roomBesidesText(columns.back(), pad);
        }
    }
    writeRow(indent, columns.data(), columns.size(), columnsRoom, nullptr, -1);
}

void LoopRowNode::writeRow(int indent, const ColumnLayout* columns, size_t count,
                           size_t columnsRoom, const uint32_t* shapes, int innerStopDue) {
    printSkipped(posBitsGetLineNum());
    if (!preComment.empty())
        printComment(indent);
    writeValues(indent, columns, count, columnsRoom, shapes);
    finishRow(indent, innerStopDue);
}

void LoopRowNode::finishRow(int indent, int innerStopDue) {
    if (innerLoop) {
        innerLoop->Unparse(indent + 1);
        return;
    }
    if (innerStopDue < 0) {
        auto* table = static_cast<LoopTableNode*>(parent);
        innerStopDue = table && parent->isOfType(LOOPTABLENODE) && table->innerStopDue() ? 1 : 0;
    }
    if (innerStopDue)
        writeEmptyNestedTable(indent + 1, true);
}

// The values from the row's storage, each as a value node of this row would write itself (it
// would report the row's line to the skip check), without making one.
void LoopRowNode::writeValues(int indent, const ColumnLayout* columns, size_t count,
                              size_t columnsRoom, const uint32_t* shapes) {
    const int line = posBitsGetLineNum();
    // A skipped text can come back before a value only while the check has not reached the
    // row's line (each one put back moves it less far).
    const bool mayPutBack = g_root && g_root->numSkipTexts() != 0 && line != prevCheckLineNum;
    const bool tabular = getTabFlag();
    // A pad below nothing writes nothing.
    const long pad = std::max(g_columnPadSpaces, 0);
    const char* const bytes = myVal.begin();
    const char* const readable = bytes + myVal.capacity();
    const size_t total = myVal.size();
    const uint32_t* const starts = myStarts.data();
    const size_t values = size();
    const size_t inColumns = tabular ? std::min(values, count) : 0;
    // With the measure's shapes, only the values it left to the writer are looked at again, each
    // by itself.
    const bool words =
        !shapes && value_shape::rowTextsAreWords(bytes, total, myVal.capacity(), values);
    auto valueAt = [&](size_t c, const char*& text, size_t& n) {
        size_t at = starts[c];
        size_t end = c + 1 < values ? starts[c + 1] : total;
        int code = static_cast<unsigned char>(bytes[at]);
        text = bytes + at + 1;
        n = end - at - 1;
        return (code >= DataValueNode::DOUBLE && code <= DataValueNode::FRAMECODE)
                   ? code
                   : static_cast<int>(DataValueNode::NON);
    };
    size_t c = 0;
    // Tabular values in their columns: the room of the whole row is asked for once, and the
    // values go straight into it.
    const size_t rowRoom = total + columnsRoom;
    if (inColumns > 0 && total < kDirectBytes && rowRoom <= kBufferBytes / 2) {
        if (shapes && !mayPutBack) {
            // The usual row: its values' kinds known, no skipped text to put back.
            size_t lastEnd = inColumns < values ? starts[inColumns] : total;
            char* at = out.room(rowRoom).at;
            out.keep(layKnownValues(at, bytes, starts, inColumns, lastEnd, shapes, columns,
                                    readable, pad));
            c = inColumns;
        }
        RoomSink to{out.room(rowRoom).at};
        for (; c < inColumns; ++c) {
            if (mayPutBack && line != prevCheckLineNum) {
                out.keep(to.p);
                printSkipped(line);
                to.p = out.room(rowRoom).at;
            }
            const char* text;
            size_t n;
            int delim = valueAt(c, text, n);
            unsigned kind = shapes ? value_shape::kindOf(shapes[c]) : value_shape::kOther;
            if (kind != value_shape::kOther) {
                long intLength = kind == value_shape::kWord
                                     ? -1
                                     : static_cast<long>(value_shape::intLengthOf(kind));
                layWord(to, text, n, intLength, columns[c], readable, pad);
            } else {
                layValue(to, text, n, delim, columns[c], words, readable, pad);
            }
        }
        out.keep(to.p);
    }
    // A row too large for that, linear rows and values past the columns, through the output
    // piece by piece.
    for (; c < values; ++c) {
        printSkipped(line);
        const char* text;
        size_t n;
        int delim = valueAt(c, text, n);
        bool hasColumn = c < count;
        ColumnLayout column = hasColumn ? columns[c] : layoutOf(0, -1, false, 0);
        if (hasColumn && !tabular)
            column.allNonQuoted = true;
        layValue(sink, text, n, delim, column, words, readable, tabular && hasColumn ? pad : 0);
        if (tabular) {
            if (!hasColumn)
                sink.ch('\t');
        } else {
            if (hasColumn)
                sink.ch(' ');
            lf();
            printIndent(indent);
        }
    }
}

void SaveFrameNode::Unparse(int indent, int) {
    WriteScope scope;
    int a = indent > 0 ? indent - 1 : 0;
    lf();
    printSkipped(getLineNum());
    printComment(a);
    if (myHeading)
        myHeading->Unparse(a);
    if (mySaveFrameList)
        mySaveFrameList->Unparse(a + 1);
    printIndent(a);
    lf();
    write(star_words::kSave);
    lf();
    lf();
}

void SaveFrameListNode::Unparse(int indent) {
    WriteScope scope;
    printSkipped(getLineNum());
    printComment(indent);
    writeContents(*myKids, indent, myLongestStr(), true);
}

void LoopValListNode::Unparse(int indent) {
    WriteScope scope;
    printSkipped(getLineNum());
    printComment(indent);
}

void DataLoopValListNode::Unparse(int indent) {
    WriteScope scope;
    printSkipped(getLineNum());
    printComment(indent);
}
