// Loop tables: rows in order, nesting, column-wide edits across a level, copies, searches,
// print sizes and destruction.
#include "LoopTableNode.h"

#include "DataLoopNode.h"
#include "ValueShape.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void globalSetTabFlag(LoopTableNode* tbl, bool value) {
    tbl->setTabFlag(value);
}

LoopTableNode::LoopTableNode(const std::string& tflag, bool indentFl, int rowsPerLn)
    : myIters(this), rowsPerLine(rowsPerLn) {
    bitFields.tFlag = tflag == "tabulate" ? 1 : 0;
    bitFields.indFlag = indentFl ? 1 : 0;
}

LoopTableNode::LoopTableNode(bool tflag) : myIters(this), rowsPerLine(1) {
    bitFields.tFlag = tflag ? 1 : 0;
    bitFields.indFlag = 1;
}

LoopTableNode::LoopTableNode(LoopTableNode& I)
    : ASTnode(), ASTnodeWithPosBits(), myIters(this), rowsPerLine(1) {
    copyFrom(I, false);
}

LoopTableNode::LoopTableNode(bool link, LoopTableNode& I)
    : ASTnode(), ASTnodeWithPosBits(), myIters(this), rowsPerLine(1) {
    copyFrom(I, link);
}

bool LoopTableNode::copyFrom(LoopTableNode& fromThis, bool linkWith) {
    ASTnode::copyFrom(fromThis);
    bitFields.tFlag = fromThis.bitFields.tFlag;
    bitFields.indFlag = fromThis.bitFields.indFlag;
    rowsPerLine = fromThis.rowsPerLine;
    setPreComment(fromThis.getPreComment());
    ASTlist<LoopRowNode*>& src = fromThis.myIters;
    LoopRowNode* current = src.AtEnd() ? nullptr : src.Current();
    myIters.FreeList();
    myIters.setParent(this);
    myIters.reserve(src.size());
    for (src.Reset(); !src.AtEnd(); src.Next())
        myIters.AddToEnd(new LoopRowNode(linkWith, *src.Current()));
    if (current)
        src.SeekTo(current);
    if (linkWith)
        linkPeers(this, &fromThis);
    return true;
}

LoopTableNode::~LoopTableNode() {
    bitFields.isDeleting = 1;
    unlinkMe();
    flushValCache();
    for (LoopRowNode* row : myIters)
        if (row && !row->getDeleteStatus())
            delete row;
    myIters.FreeList();
    bitFields.isDeleting = 0;
}

// Deletes rows [from, to) without each row searching the table for itself: a row cut loose
// from the table reaches nothing of it while it is destroyed, so the rows are deleted where
// they stand, last first, and their places erased afterwards.
void LoopTableNode::deleteRows(size_t from, size_t to) {
    for (size_t i = to; i-- > from;) {
        LoopRowNode* row = myIters[i];
        if (!row || row->getDeleteStatus())
            continue;
        row->setParent(nullptr);
        delete row;
    }
    myIters.erase(myIters.begin() + from, myIters.begin() + to);
}

LoopTableNode::iterator LoopTableNode::iteratorFor(const LoopRowNode* ptr) {
    return std::find(myIters.begin(), myIters.end(), ptr);
}

DataLoopNode* LoopTableNode::enclosingLoop(int* depth) {
    int d = -1;
    for (ASTnode* n = this; n; n = n->myParent()) {
        if (n->isOfType(DATALOOPNODE)) {
            if (depth)
                *depth = d;
            return static_cast<DataLoopNode*>(n);
        }
        if (n->isOfType(LOOPTABLENODE))
            ++d;
    }
    if (depth)
        *depth = d;
    return nullptr;
}

int LoopTableNode::getMyDepth() {
    int depth = -1;
    enclosingLoop(&depth);
    return depth;
}

int LoopTableNode::getMaxDepth() {
    DataLoopNode* loop = enclosingLoop(nullptr);
    return loop ? loop->getMaxDepth() : -1;
}

int LoopTableNode::getNumCols() {
    int level = -1;
    DataLoopNode* loop = enclosingLoop(&level);
    if (!loop || level < 0 || !loop->getNamesPtr())
        return 0;
    DataLoopNameListNode& names = loop->getNames();
    if (static_cast<size_t>(level) >= names.size())
        return 0;
    return static_cast<int>(names[level]->size());
}

void LoopTableNode::giveInnerTableIfNeeded(LoopRowNode* row) {
    if (parent && !row->myLoop() && getMyDepth() < getMaxDepth())
        row->setMyLoop(new LoopTableNode(row->getTabFlag()));
}

bool LoopTableNode::insert(iterator pos, std::vector<DataValueNode*>& v, bool tflag) {
    if (static_cast<int>(v.size()) != getNumCols())
        return false;
    auto* row = new LoopRowNode(v, tflag);
    myIters.insert(pos, row);
    if (getMyDepth() < getMaxDepth())
        row->setMyLoop(new LoopTableNode(tflag));
    return true;
}

bool LoopTableNode::insert(iterator pos, LoopRowNode* v) {
    if (parent && static_cast<int>(v->size()) != getNumCols())
        return false;
    myIters.insert(pos, v);
    giveInnerTableIfNeeded(v);
    return true;
}

bool LoopTableNode::appendRow(LoopRowNode* v, int numCols, bool inner) {
    if (parent && static_cast<int>(v->size()) != numCols)
        return false;
    myIters.insert(myIters.end(), v);
    if (parent && inner && !v->myLoop())
        v->setMyLoop(new LoopTableNode(v->getTabFlag()));
    return true;
}

bool LoopTableNode::insert(iterator pos, LoopRowNode& v) {
    auto* copy = new LoopRowNode(v);
    if (insert(pos, copy))
        return true;
    delete copy;
    return false;
}

// Copies keep the source order, each placed after the previous one.
bool LoopTableNode::insert(iterator pos, LoopTableNode* t) {
    size_t at = static_cast<size_t>(pos - myIters.begin());
    for (LoopRowNode* row : t->myIters) {
        if (static_cast<int>(row->size()) != getNumCols())
            return false;
        auto* copy = new LoopRowNode(*row);
        myIters.insert(myIters.begin() + at, copy);
        ++at;
        giveInnerTableIfNeeded(copy);
    }
    return true;
}

bool LoopTableNode::insert(iterator pos, LoopTableNode& t) {
    LoopTableNode copy(t);
    copy.setParent(nullptr);
    return insert(pos, &copy);
}

void LoopTableNode::erase(iterator pos) {
    size_t at = static_cast<size_t>(pos - myIters.begin());
    deleteRows(at, at + 1);
}

void LoopTableNode::erase(iterator from, iterator to) {
    deleteRows(static_cast<size_t>(from - myIters.begin()),
               static_cast<size_t>(to - myIters.begin()));
}

std::string LoopTableNode::getString(int row, int col) {
    if (row < 0 || static_cast<size_t>(row) >= size())
        return std::string();
    LoopRowNode* r = myIters[row];
    if (col < 0 || static_cast<size_t>(col) >= r->size())
        return std::string();
    return r->stringAt(col);
}

void LoopTableNode::setString(int row, int col, const std::string& val) {
    if (row < 0 || static_cast<size_t>(row) >= size())
        return;
    LoopRowNode* r = myIters[row];
    if (col < 0 || static_cast<size_t>(col) >= r->size())
        return;
    r->setStringAt(col, val);
}

void LoopTableNode::setTabFlag(bool setTo) {
    bitFields.tFlag = setTo ? 1 : 0;
    for (LoopRowNode* row : myIters)
        row->setTabFlag(setTo);
}

List<int>* LoopTableNode::checkValueAlignment() {
    auto* result = new List<int>;
    for (LoopRowNode* row : myIters) {
        int lnum = -1;
        if (bitFields.tFlag) {
            for (int c = 0; c < static_cast<int>(row->size()); ++c) {
                DataValueNode* v = row->elementAt(c);
                if (c == 0) {
                    lnum = v->getLineNum();
                    continue;
                }
                if (v->myDelimType() == DataValueNode::SEMICOLON)
                    break;
                if (v->getLineNum() != lnum) {
                    result->AddToEnd(lnum);
                    break;
                }
            }
        }
        if (row->myLoop()) {
            List<int>* inner = row->myLoop()->checkValueAlignment();
            result->AddToEnd(*inner);
            delete inner;
        }
    }
    return result;
}

void LoopTableNode::flushValCache() {
    // A row with no cached value has nothing to write back: most tables never have one.
    if (ValCache::cache().empty())
        return;
    for (LoopRowNode* row : myIters)
        row->flushValCache();
}

void LoopTableNode::addValue(DataLoopNameListNode::Status dstat, int row, int currRow,
                             DVNWithPos* value) {
    LoopRowNode* last = myIters.empty() ? nullptr : myIters.back();
    if (row == currRow && dstat != DataLoopNameListNode::STOP) {
        if (dstat == DataLoopNameListNode::SAME_ITER && last) {
            last->addValue(value);
            return;
        }
        auto* fresh = new LoopRowNode(getTabFlag());
        fresh->setParent(this);
        fresh->addValue(value);
        fresh->setLineNum(value->getLineNum());
        fresh->setColNum(value->getColNum());
        myIters.insert(myIters.end(), fresh);
        return;
    }
    if (last)
        last->addInnerLoopValue(dstat, row, currRow + 1, value);
}

void LoopTableNode::makeNewNestLevel() {
    for (LoopRowNode* row : myIters) {
        if (row->myLoop())
            row->myLoop()->makeNewNestLevel();
        else
            row->setMyLoop(new LoopTableNode(getTabFlag()));
    }
}

void LoopTableNode::truncateNestLevel(int depth) {
    if (depth != 0) {
        for (size_t i = myIters.size(); i-- > 0;)
            if (LoopTableNode* inner = myIters[i]->myLoop())
                inner->truncateNestLevel(depth - 1);
        return;
    }
    if (parent && parent->isOfType(DATALOOPNODE)) {
        deleteRows(0, myIters.size());
        return;
    }
    unlinkMe();
    parent = nullptr;
    if (!getDeleteStatus())
        delete this;
}

void LoopTableNode::insertAtPos(int nest, int rowPos, const DataValueNode& val) {
    if (nest > 0) {
        for (LoopRowNode* row : myIters)
            if (row->myLoop())
                row->myLoop()->insertAtPos(nest - 1, rowPos, val);
        return;
    }
    DataValueNode temp(val.myValue(), val.myDelimType());
    for (LoopRowNode* row : myIters)
        row->privateInsertElementAt(rowPos, temp);
}

// Rows are visited from the last to the first: a row that loses its last value deletes itself.
void LoopTableNode::eraseAtPos(int nest, int rowPos) {
    for (size_t i = myIters.size(); i-- > 0;) {
        if (i >= myIters.size())
            continue;
        LoopRowNode* row = myIters[i];
        if (nest > 0) {
            if (row->myLoop())
                row->myLoop()->eraseAtPos(nest - 1, rowPos);
            continue;
        }
        DataValueNode* dropped = nullptr;
        row->privateRemoveElementAt(rowPos, &dropped);
        if (dropped && !dropped->getDeleteStatus())
            delete dropped;
    }
}

List<ASTnode*>* LoopTableNode::searchForType(ASTtype type, int delim) {
    auto* result = new List<ASTnode*>;
    if (type != ASTNODE && type != DATAVALUENODE && type != LOOPROWNODE && type != LOOPTABLENODE)
        return result;
    if (isOfType(type))
        result->AddToEnd(this);
    for (LoopRowNode* row : myIters)
        takeHits(result, row->searchForType(type, delim));
    return result;
}

// Rows usually leave from the back (column removal walks backwards), so search from there.
bool LoopTableNode::unlinkChild(ASTnode* child) {
    for (size_t i = myIters.size(); i-- > 0;) {
        if (myIters[i] == child) {
            myIters.erase(myIters.begin() + i);
            return true;
        }
    }
    return false;
}

int LoopTableNode::myLongestStr() const {
    int longest = 0;
    for (LoopRowNode* row : myIters)
        longest = std::max(longest, row->myLongestStr());
    return longest;
}

namespace {

// Width of a plain decimal number: (integer part with sign and leading blanks, plus one;
// number of decimals), or nothing when the text is no such number.
bool numberWidths(std::string_view s, int* pre, int* post) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i;
    *pre = static_cast<int>(i) + 1;
    if (i < s.size() && s[i] == '.')
        ++i;
    size_t decimals = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i;
    *post = static_cast<int>(i - decimals);
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    return i == s.size() && s != ".";
}

struct ValueWidths {
    int pre;
    int post;
};

// A bare value with white space at an end (only edits make them): numberWidths byte by byte.
[[gnu::noinline]] ValueWidths spacedBareValueWidths(const char* text, size_t n) {
    ValueWidths w;
    if (!numberWidths(std::string_view(text, n), &w.pre, &w.post))
        w = {static_cast<int>(n) + 1, -1};
    return w;
}

// The widths and the kind of every bare value of one byte (most of a table's values: "." and
// single digits), as widenToBareValue would find them.
struct OneByteValues {
    signed char pre[256] = {};
    signed char post[256] = {};
    unsigned char kind[256] = {};
    constexpr OneByteValues() {
        using namespace value_shape;
        for (unsigned c = 0; c < 256; ++c) {
            unsigned first = kFirstByte.of[c];
            bool number = (first & kMayBeNumber) && c != '.';
            // numberWidths: a blank or a tab before nothing, or a line end, vertical tab or form
            // feed after nothing, reads as a number too.
            bool spaced = (first & kWhiteSpace) != 0;
            pre[c] = static_cast<signed char>(spaced && c != ' ' && c != '\t' ? 1 : 2);
            post[c] = static_cast<signed char>(number || spaced ? 0 : -1);
            if (spaced || c < 0x20 || c == 0x7F || (first & kStartsOther))
                kind[c] = kOther;
            else if (first & kMayBeNumber)
                kind[c] = c == '.' ? numberKind(0, true) : numberKind(1, false);
            else
                kind[c] = kWord;
        }
    }
};
inline constexpr OneByteValues kOneByteValues;

// Widens a column to a value's widths.
[[gnu::always_inline]] inline void widen(ColumnWidths& column, int pre, int post) {
    column.pre = std::max(column.pre, pre);
    column.post = std::max(column.post, post);
}

// Widens a column to the widths of a bare value (the rule of numberWidths: a plain decimal number
// by its integer part and decimals, any other text by its length and the blank before it) and
// tells what the writer needs of the value (a value_shape kind), for a value of other than one
// byte (kOneByteValues has those). Most texts are settled by their first byte; a number without
// white space at either end by a scan of its digits. `words`: the row's texts hold no blank or
// control byte.
[[gnu::always_inline]] inline void widenToBareValue(ColumnWidths& column, const char* text,
                                                    size_t n, bool words, unsigned char& kind) {
    using namespace value_shape;
    const int wordWidth = static_cast<int>(n) + 1; // a word's, with no decimals
    unsigned first = n > 0 ? firstByteClass(text[0]) : static_cast<unsigned>(kWhiteSpace);
    if ((first & (kMayBeNumber | kWhiteSpace)) == 0) {
        kind = misreadsBare(text, n, words) ? kOther : kWord;
        column.pre = std::max(column.pre, wordWidth);
        return;
    }
    if ((first & kWhiteSpace) || (firstByteClass(text[n - 1]) & kWhiteSpace)) {
        kind = kOther; // written with delimiters: it holds a blank, or is empty
        ValueWidths w = spacedBareValueWidths(text, n);
        widen(column, w.pre, w.post);
        return;
    }
    bool written = words || !holdsBlankOrControl(text, n);
    NumberShape shape = numberShape(text, n);
    if (!shape.number) {
        kind = written ? kWord : kOther;
        column.pre = std::max(column.pre, wordWidth);
        return;
    }
    kind = written && shape.intLength <= kMostIntLength
               ? numberKind(shape.intLength, shape.intLength < n)
               : kOther;
    int decimals = shape.intLength < n ? static_cast<int>(n - shape.intLength - 1) : 0;
    widen(column, static_cast<int>(shape.intLength) + 1, decimals);
}

// Whether a stored value's delimiter byte is that of a delimited value.
constexpr bool delimitedCode(unsigned code) {
    return code - DataValueNode::DOUBLE <= DataValueNode::FRAMECODE - DataValueNode::DOUBLE;
}

// Widens a column to a delimited value of `n` bytes of text (its delimiter code `code`).
inline void widenToDelimited(ColumnWidths& column, unsigned code, size_t n) {
    column.allNonQuoted = false;
    const int pre = code == DataValueNode::SEMICOLON
                        ? 0
                        : DataValueNode::printedWidth(n, static_cast<int>(code));
    column.pre = std::max(column.pre, pre);
}

// Widens a column to a stored value (its delimiter byte and its text).
[[gnu::always_inline]] inline void widenColumn(ColumnWidths& column, const char* slot,
                                               size_t slotLength, bool words, unsigned char& kind) {
    unsigned code = static_cast<unsigned char>(slot[0]);
    size_t n = slotLength - 1;
    const bool delimited = delimitedCode(code);
    if (n == 1 && !delimited) {
        auto c = static_cast<unsigned char>(slot[1]);
        kind = kOneByteValues.kind[c];
        widen(column, kOneByteValues.pre[c], kOneByteValues.post[c]);
        return;
    }
    if (delimited) {
        kind = value_shape::kOther;
        widenToDelimited(column, code, n);
        return;
    }
    widenToBareValue(column, slot + 1, n, words, kind);
}

// What is known of a row's texts: they hold no blank or control byte and every value is bare, or
// nothing.
enum RowTextsKnown { kBareWords, kUncheckedTexts };

// The shapes (value_shape::packShape) of the bare values of one byte.
struct OneByteWords {
    uint32_t of[256] = {};
    constexpr OneByteWords() {
        for (unsigned c = 0; c < 256; ++c)
            of[c] = value_shape::packShape(static_cast<uint32_t>(kOneByteValues.pre[c]),
                                           static_cast<uint32_t>(kOneByteValues.post[c] + 1),
                                           kOneByteValues.kind[c]);
    }
};
inline constexpr OneByteWords kOneByteWords;

// What tells the shape of a bare value of two or three bytes: of each byte, whether it is a digit,
// a sign, a point, a byte that begins another token as a first byte, a blank or control byte, or
// any other.
enum ShortValueByte : unsigned char {
    kDigitByte,
    kSignByte,
    kPointByte,
    kPlainByte,
    kStartsOtherByte,
    kBlankOrControlByte,
    kShortValueBytes
};
struct ShortValueByteTable {
    unsigned char of[256] = {};
    constexpr ShortValueByteTable() {
        using namespace value_shape;
        for (unsigned c = 0; c < 256; ++c) {
            const unsigned first = kFirstByte.of[c];
            of[c] = c <= 0x20 || c == 0x7F        ? kBlankOrControlByte
                    : (first & kSign) != 0        ? kSignByte
                    : c == '.'                    ? kPointByte
                    : (first & kMayBeNumber) != 0 ? kDigitByte
                    : (first & kStartsOther) != 0 ? kStartsOtherByte
                                                  : kPlainByte;
        }
    }
};
inline constexpr ShortValueByteTable kShortValueByte;

// The shape of a bare value of `n` bytes (two or three) of these classes, as widenToBareValue
// would find it: a byte that begins another token begins no word, and a blank or control byte
// leaves the value to widenColumn (kLeftShape).
constexpr uint32_t kLeftShape = value_shape::packShape(0, 0, value_shape::kOther) | 1u << 24;
constexpr uint32_t shortValueShape(const unsigned char* classes, size_t n) {
    using namespace value_shape;
    constexpr char kExample[kShortValueBytes] = {'1', '+', '.', 'a', '$', ' '};
    char text[3] = {};
    for (size_t i = 0; i < n; ++i) {
        if (classes[i] == kBlankOrControlByte)
            return kLeftShape;
        text[i] = kExample[classes[i]];
    }
    const auto wordWidth = static_cast<uint32_t>(n + 1);
    if (classes[0] == kStartsOtherByte)
        return packShape(wordWidth, 0, kOther);
    const NumberShape shape = numberShape(text, n);
    if (classes[0] == kPlainByte || !shape.number)
        return packShape(wordWidth, 0, kWord);
    const uint32_t intLength = shape.intLength;
    const bool point = intLength < n;
    return packShape(intLength + 1, point ? static_cast<uint32_t>(n) - intLength : 1,
                     numberKind(intLength, point));
}

// shortValueShape of every value of two bytes, by 8 * the first byte's class + the second's, and
// of three, by 64 * the first's + 8 * the second's + the third's.
struct ShortValueShapes {
    uint32_t two[64] = {};
    uint32_t three[512] = {};
    constexpr ShortValueShapes() {
        for (unsigned a = 0; a < kShortValueBytes; ++a)
            for (unsigned b = 0; b < kShortValueBytes; ++b) {
                const unsigned char pair[2] = {static_cast<unsigned char>(a),
                                               static_cast<unsigned char>(b)};
                two[8 * a + b] = shortValueShape(pair, 2);
                for (unsigned c = 0; c < kShortValueBytes; ++c) {
                    const unsigned char triple[3] = {static_cast<unsigned char>(a),
                                                     static_cast<unsigned char>(b),
                                                     static_cast<unsigned char>(c)};
                    three[64 * a + 8 * b + c] = shortValueShape(triple, 3);
                }
            }
    }
};
inline constexpr ShortValueShapes kShortValueShapes;

// The shape of a value (value_shape::packShape) of a row whose texts hold no blank or control
// byte, settled by the value's first byte, for a value of up to three bytes by the classes of its
// bytes, and for a number of up to kShortNumberBytes bytes by those bytes taken at once; any other
// value is left to widenColumn: the shape of kind kOther and widths 0, and `left` set. The
// value's delimiter byte is byte `at` of the row's storage, its text `n` bytes long and readable
// 16 bytes from its start on.
template <RowTextsKnown known>
[[gnu::always_inline]] inline uint32_t wordShape(const char* bytes, size_t at, size_t n,
                                                 bool& left) {
    using namespace value_shape;
    constexpr uint32_t kLeft = packShape(0, 0, kOther);
    if (known != kBareWords && static_cast<unsigned char>(bytes[at]) != DataValueNode::NON) {
        left = true;
        return kLeft;
    }
    const char* text = bytes + at + 1;
    auto byte = [text](size_t i) { return static_cast<unsigned char>(text[i]); };
    if (n == 1)
        return kOneByteWords.of[byte(0)];
    if (n - 2 < 2) {
        // Two or three bytes, by their classes.
        const unsigned pair = 8u * kShortValueByte.of[byte(0)] + kShortValueByte.of[byte(1)];
        const uint32_t shape =
            n == 2 ? kShortValueShapes.two[pair]
                   : kShortValueShapes.three[8 * pair + kShortValueByte.of[byte(2)]];
        if (known != kBareWords && shape == kLeftShape)
            left = true;
        return shape;
    }
    // The byte after an empty text may be read: the next delimiter byte, or one past the row.
    const unsigned first = firstByteClass(text[0]);
    // A text that may hold blanks or control bytes is a word only when it holds none.
    auto word = [&] {
        if (known == kUncheckedTexts && holdsBlankOrControl(text, n)) {
            left = true;
            return kLeft;
        }
        return packShape(static_cast<uint32_t>(n + 1), 0, kWord);
    };
    if ((first & kMayBeNumber) == 0) {
        // A word, unless it is empty, misreads bare or is too wide to be told in a byte.
        if (n - 1 >= 0xFE || (first & (kStartsOther | kWhiteSpace)) != 0 ||
            ((first & kReservedFirst) != 0 && n >= star_words::kShortest)) {
            left = true;
            return kLeft;
        }
        return word();
    }
    static_assert(kShortNumberBytes <= kMostIntLength);
    if (n - 1 >= kShortNumberBytes) {
        left = true;
        return kLeft;
    }
    const NumberShape shape = shortNumberShape(text, n, first);
    if (!shape.number)
        return word();
    const uint32_t intLength = shape.intLength;
    const bool point = intLength < n;
    return packShape(intLength + 1, point ? static_cast<uint32_t>(n) - intLength : 1,
                     numberKind(intLength, point));
}

// Each value's shape by wordShape, for columns [0, cols) of a row whose texts hold no blank or
// control byte (the slot of column c starts at starts[c], the last one ends at `end`); true when
// it left some value to widenColumn. A loop of its own, which calls nothing.
template <RowTextsKnown known>
[[gnu::always_inline]] inline bool shapeWords(const char* bytes, const uint32_t* starts,
                                              size_t cols, size_t end, uint32_t* shapes) {
    bool left = false;
    size_t at = starts[0];
    auto shape = [&](size_t c, size_t next) {
        shapes[c] = wordShape<known>(bytes, at, next - at - 1, left);
        at = next;
    };
    const size_t last = cols - 1;
    size_t c = 0;
    // Two values a turn: most rows hold many short ones.
    for (; c + 1 < last; c += 2) {
        shape(c, starts[c + 1]);
        shape(c + 1, starts[c + 2]);
    }
    if (c < last)
        shape(c, starts[c + 1]);
    shape(last, end);
    return left;
}

// widenColumn for the values that shapeWords left (those of kind kOther), whose shapes then tell
// their kind and widths 0.
[[gnu::noinline]] void widenLeftValues(ColumnWidths* column, const char* bytes,
                                       const uint32_t* starts, size_t cols, size_t end,
                                       uint32_t* shapes, bool words) {
    const size_t last = cols - 1;
    for (size_t c = 0; c < cols; ++c) {
        if (value_shape::kindOf(shapes[c]) != value_shape::kOther)
            continue;
        const size_t slotEnd = c < last ? starts[c + 1] : end;
        unsigned char kind;
        widenColumn(column[c], bytes + starts[c], slotEnd - starts[c], words, kind);
        shapes[c] = value_shape::packShape(0, 0, kind);
    }
}

// The shapes of the values of a row that is not all of bare words, as measureRow finds them: each
// value looked at by itself, a delimited one widening its column at once.
[[gnu::noinline]] void shapeOtherRow(const char* bytes, const uint32_t* starts, size_t cols,
                                     size_t end, ColumnWidths* column, uint32_t* shapes) {
    bool left = false;
    const size_t last = cols - 1;
    for (size_t c = 0; c < cols; ++c) {
        const size_t at = starts[c];
        const size_t n = (c < last ? starts[c + 1] : end) - at - 1;
        const unsigned code = static_cast<unsigned char>(bytes[at]);
        if (delimitedCode(code)) {
            shapes[c] = value_shape::packShape(0, 0, value_shape::kOther);
            widenToDelimited(column[c], code, n);
        } else {
            shapes[c] = wordShape<kUncheckedTexts>(bytes, at, n, left);
        }
    }
    if (left)
        widenLeftValues(column, bytes, starts, cols, end, shapes, false);
}

// Widens the widths of the table's columns (its shapes, of which only the widths count) to those
// of one row's `cols` shapes.
[[gnu::always_inline]] inline void widenShapes(uint32_t* table, const uint32_t* row, size_t cols) {
#if defined(__SSE2__)
    using namespace value_shape;
    auto widen = [&](size_t c) {
        store16(table + c, greater16(load16(table + c), load16(row + c)));
    };
    if (cols >= 4) {
        size_t c = 0;
        for (; c + 4 <= cols; c += 4)
            widen(c);
        // The last shapes in the block that ends with them, those widened already once more.
        if (c < cols)
            widen(cols - 4);
        return;
    }
#endif
    for (size_t c = 0; c < cols; ++c) {
        const uint32_t t = table[c], r = row[c];
        table[c] = std::max(t & 0xFF, r & 0xFF) | std::max(t & 0xFF00, r & 0xFF00);
    }
}

// widenShapes for `count` rows of `cols` shapes each, one after another: column by column, over
// the rows.
void widenShapesOfRows(uint32_t* table, const uint32_t* rows, size_t count, size_t cols) {
#if defined(__SSE2__)
    if (cols >= 4) {
        using namespace value_shape;
        // Four columns at a time, the last four ending with the last column (those before it
        // widened once more).
        for (size_t c = 0;; c += 4) {
            if (c + 4 > cols)
                c = cols - 4;
            Bytes16 widest = load16(table + c);
            const uint32_t* at = rows + c;
            for (size_t r = 0; r < count; ++r, at += cols)
                widest = greater16(widest, load16(at));
            store16(table + c, widest);
            if (c + 4 == cols)
                return;
        }
    }
#endif
    for (size_t r = 0; r < count; ++r)
        widenShapes(table, rows + r * cols, cols);
}

// The row's stored bytes where they can be read 16 bytes past their end, as the shapes of its
// values are read: a copy in `copy`.
[[gnu::noinline]] const char* paddedCopy(const char* bytes, size_t len, std::vector<char>& copy) {
    if (copy.size() < len + 16)
        copy.resize(len + 16);
    std::memcpy(copy.data(), bytes, len);
    return copy.data();
}

} // namespace

void LoopTableNode::measureRow(const LoopRowNode& row, size_t cols, ColumnWidths* column,
                               uint32_t* shapes, std::vector<char>& copy) {
    measureRowIn(row, cols, column, shapes, nullptr, 0, copy);
}

[[gnu::always_inline]] inline void
LoopTableNode::measureRowIn(const LoopRowNode& row, size_t cols, ColumnWidths* column,
                            uint32_t* shapes, uint32_t* tableShapes, size_t tableColumns,
                            std::vector<char>& copy) {
    const char* bytes = row.myVal.begin();
    const uint32_t* starts = row.myStarts.data();
    const size_t values = row.size();
    const size_t len = row.myVal.size();
    if (row.myVal.capacity() < len + 16)
        bytes = paddedCopy(bytes, len, copy);
    // Each value's slot ends where the next begins; the last one at the end of the bytes.
    const size_t end = cols < values ? starts[cols] : len;
    if (value_shape::rowOfBareWords(bytes, len, values)) {
        if (shapeWords<kBareWords>(bytes, starts, cols, end, shapes))
            widenLeftValues(column, bytes, starts, cols, end, shapes, true);
    } else {
        shapeOtherRow(bytes, starts, cols, end, column, shapes);
    }
    // A row of fewer values widens no column past them.
    if (cols < tableColumns)
        std::fill(shapes + cols, shapes + tableColumns, 0);
    if (tableShapes)
        widenShapes(tableShapes, shapes, tableColumns);
}

// One pass over the rows' stored bytes; values are never made for it.
size_t LoopTableNode::printWidths(TableScratch& scratch, bool keepKinds) const {
    const size_t numCols = (myIters.empty() || !myIters.front()) ? 0 : myIters.front()->size();
    std::vector<ColumnWidths>& widths = scratch.widths;
    widths.assign(numCols, ColumnWidths{0, -1, true});
    ColumnWidths* column = widths.data();
    const size_t rows = myIters.size();
    if (numCols == 0)
        return 0;
    // Shapes are kept for the rows from the first on, as many as fit, numCols for each row; the
    // rest are measured into one row's room. The rooms only grow, from one table to the next.
    const size_t rowsWithKinds = keepKinds ? std::min(rows, kMostKinds / numCols) : 0;
    if (scratch.shapes.size() < rowsWithKinds * numCols)
        scratch.shapes.resize(rowsWithKinds * numCols);
    if (scratch.rowShapes.size() < numCols)
        scratch.rowShapes.resize(numCols);
    scratch.tableShapes.assign(numCols, 0);
    uint32_t* tableShapes = scratch.tableShapes.data();
    // The kept rows' shapes widen the table's once all are made; each other row's as soon as it
    // is made, into one row's room.
    uint32_t* const kept = scratch.shapes.data();
    uint32_t* shapes = kept;
    uint32_t* widenNow = nullptr;
    for (size_t r = 0; r < rows; ++r) {
        if (r == rowsWithKinds) {
            shapes = scratch.rowShapes.data();
            widenNow = tableShapes;
        }
        const LoopRowNode* row = myIters[r];
        const size_t cols = std::min(numCols, row->size());
        if (cols != 0)
            measureRowIn(*row, cols, column, shapes, widenNow, numCols, scratch.rowCopy);
        else if (!widenNow)
            std::fill(shapes, shapes + numCols, 0);
        if (r < rowsWithKinds)
            shapes += numCols;
    }
    widenShapesOfRows(tableShapes, kept, rowsWithKinds, numCols);
    for (size_t c = 0; c < numCols; ++c)
        widen(widths[c], static_cast<int>(tableShapes[c] & 0xFF),
              static_cast<int>((tableShapes[c] >> 8) & 0xFF) - 1);
    return rowsWithKinds;
}

void LoopTableNode::calcPrintSizes(List<int>** presizes, List<int>** postsizes,
                                   List<int>** allNonQuoteds) {
    TableScratch scratch;
    printWidths(scratch, false);
    *presizes = new List<int>;
    *postsizes = new List<int>;
    *allNonQuoteds = new List<int>;
    for (const ColumnWidths& w : scratch.widths) {
        (*presizes)->AddToEnd(w.pre);
        (*postsizes)->AddToEnd(w.post);
        (*allNonQuoteds)->AddToEnd(w.allNonQuoted ? 1 : 0);
    }
}

bool LoopTableNode::innerStopDue() {
    return getMyDepth() < getMaxDepth();
}
