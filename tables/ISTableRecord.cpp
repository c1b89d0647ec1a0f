// ISTable record run: how a table with its row flags and index trees is stored as a run of
// item-store items. Runs are always written in the current layout (" $$$2", version 4); the
// two older layouts are read only. Index trees that cannot be used as stored are rebuilt
// from their column lists, so a table read back always has one tree per index.
#include "ISTable.h"

#include "FileNavigator.h"
#include "RunSink.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

const char TAG_CURRENT[] = " $$$2";
const char TAG_OLDER[] = " $$$1";
const unsigned TAG_LENGTH = 5;
const int CURRENT_VERSION = 4;

// Results of the item store come from the C allocator.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using CPtr = std::unique_ptr<T, FreeDeleter>;

// A strings item as read: n texts, each released with the array.
class StringList {
public:
    StringList(FileNavigator* nav, Word item, int& err) : _texts(nav->GetStrings(item, _n, err)) {
        if (err != 0)
            _n = 0;
    }
    ~StringList() {
        for (uWord i = 0; _texts != nullptr && i < _n; ++i)
            std::free(_texts[i]);
        std::free(_texts);
    }
    StringList(const StringList&) = delete;
    StringList& operator=(const StringList&) = delete;
    uWord Count() const { return _n; }
    const char* At(uWord i) const { return _texts[i] != nullptr ? _texts[i] : ""; }

private:
    uWord _n = 0;
    char** _texts;
};

// A words or unsigned words item as read.
template <class T>
struct NumberList {
    uWord n = 0;
    CPtr<T> values;
    T operator[](uWord i) const { return values.get()[i]; }
};

NumberList<Word> ReadWords(FileNavigator* nav, Word item, int& err) {
    NumberList<Word> out;
    out.values.reset(nav->GetWords(item, out.n, err));
    if (err != 0)
        out.n = 0;
    return out;
}

NumberList<uWord> ReadUWords(FileNavigator* nav, Word item, int& err) {
    NumberList<uWord> out;
    out.values.reset(nav->GetUWords(item, out.n, err));
    if (err != 0)
        out.n = 0;
    return out;
}

// A words (Word) or unsigned words (uWord) item from an array of 32-bit numbers.
template <class T, class Array>
void EmitNumbers(RunSink& out, const Array& values) {
    std::vector<T> numbers(values.Data(), values.Data() + values.Length());
    if constexpr (std::is_same_v<T, Word>)
        out.Words(numbers.data(), static_cast<uWord>(numbers.size()));
    else
        out.UWords(numbers.data(), static_cast<uWord>(numbers.size()));
}

std::vector<char*> TextsOf(const ReVarCifArray<CifString>& strings) {
    std::vector<char*> out;
    out.reserve(strings.Length());
    for (unsigned i = 0; i < strings.Length(); ++i)
        out.push_back(const_cast<char*>(strings[i].Text()));
    return out;
}

} // namespace

// ---------------------------------------------------------------- writing

// A failed append is reported: the result is then the first failure's (negative) code.
int ISTable::WriteObject(FileNavigator* navigator) {
    if (navigator == nullptr)
        return ERROR_NO_FILE_NAVIGATOR;
    RunAppender out(navigator);
    EmitRun(out);
    return out.Result();
}

bool ISTable::SameAsStoredRun(Word first, FileNavigator* navigator) {
    if (navigator == nullptr || first < 0)
        return false;
    RunMatcher out(navigator, first);
    EmitRun(out);
    return out.Same();
}

// The items of the current layout, in their order.
void ISTable::EmitRun(RunSink& out) {
    CifString name(GetName());
    name += TAG_CURRENT;
    out.String(name.Text());
    out.WordItem(CURRENT_VERSION);
    out.WordItem(static_cast<Word>(_key.Length()));
    EmitNumbers<Word>(out, _key);
    out.WordItem(_numColumns);
    out.WordItem(static_cast<Word>(_numRows));
    out.WordItem(_numDels);
    out.WordItem(_colAlloc);
    std::vector<char*> texts = TextsOf(_columnNames);
    out.Strings(texts.data(), static_cast<uWord>(texts.size()));
    EmitNumbers<uWord>(out, _precision);
    std::string options(_compare_opts.Data(), _compare_opts.Data() + _compare_opts.Length());
    out.String(options.c_str());
    for (int c = 0; c < _numColumns; ++c) {
        texts = TextsOf(_columns[c]);
        out.Strings(texts.data(), static_cast<uWord>(texts.size()));
    }
    EmitNumbers<uWord>(out, _deleted);
    out.WordItem(GetNumIndices());
    texts = TextsOf(_indexNames);
    out.Strings(texts.data(), static_cast<uWord>(texts.size()));
    EmitNumbers<uWord>(out, _unique);
    for (int i = 0; i < GetNumIndices(); ++i)
        EmitNumbers<uWord>(out, _listsOfColumns[i]);
    for (int i = 0; i < GetNumIndices(); ++i)
        _indices[i].EmitTo(out);
}

// ---------------------------------------------------------------- reading

int ISTable::GetObject(Word n, FileNavigator* navigator) {
    if (navigator == nullptr)
        return ERROR_NO_FILE_NAVIGATOR;
    // Everything goes, flags, indices and key included: what a table held before would
    // otherwise stand beside what is read and break the one-flag-per-row and one-tree-per-index
    // pairing.
    Delete();
    _deleted.Clear();
    _indexNames.Clear();
    _listsOfColumns.Clear();
    _indices.Clear();
    _unique.Clear();
    _key.Clear();
    int err = 0;
    CPtr<char> stored(navigator->GetString(n, err));
    if (err != 0 || stored == nullptr)
        return INTERNAL_INCONSISTENCY_ERROR;
    std::string name(stored.get());
    const bool current = name.find(TAG_CURRENT) != std::string::npos;
    const bool older = !current && name.find(TAG_OLDER) != std::string::npos;
    if (current || older)
        name.erase(name.size() - std::min<size_t>(TAG_LENGTH, name.size()));
    Rename(name.c_str());
    if (current)
        return GetObjectV2(n + 1, navigator);
    if (older)
        return GetObjectV1_1(n + 1, navigator);
    return GetObjectV1(n + 1, navigator);
}

// Column names, precisions, option bytes and the cells of each column, from pos on. Short
// precision and option items are padded with the defaults so that both stay one per column.
int ISTable::ReadColumnsAndCells(Word& pos, FileNavigator* nav, int columns, int colAlloc) {
    int err = 0;
    StringList names(nav, pos++, err);
    if (err != 0 || columns < 0 || names.Count() != static_cast<uWord>(columns))
        return INTERNAL_INCONSISTENCY_ERROR;
    NumberList<uWord> precisions = ReadUWords(nav, pos++, err);
    err = 0;
    CPtr<char> options(nav->GetString(pos++, err));
    err = 0;
    const size_t optionCount = options ? std::strlen(options.get()) : 0;

    // The stored slot count is kept within reason: at least the columns, at most a few more.
    std::vector<uWord> lengths;
    std::vector<char> bytes;
    const int slots = std::max(columns, std::min(colAlloc, columns + 1000));
    if (slots > 0) {
        _colAlloc = slots;
    }
    for (int c = 0; c < columns; ++c) {
        _columnNames.Add(CifString(names.At(static_cast<uWord>(c))));
        _precision.Add(static_cast<uWord>(c) < precisions.n ? precisions[static_cast<uWord>(c)]
                                                            : DEFAULT_PRECISION);
        _compare_opts.Add(static_cast<size_t>(c) < optionCount
                              ? options.get()[c]
                              : static_cast<char>(DEFAULT_OPTIONS));
        ReVarCifArray<CifString>& column = MakeColumnAt(c, READ_GROWTH_STEP);
        _numColumns = c + 1;
        // The cells straight from the item's bytes: one copy each, into its table string.
        // A text holds what precedes a zero byte, as a string handed out by the store would.
        if (nav->GetStringsBytes(pos++, lengths, bytes) != 0)
            return INTERNAL_INCONSISTENCY_ERROR;
        std::size_t at = 0;
        for (uWord len : lengths) {
            const char* text = len > 0 ? bytes.data() + at : "";
            column.Add(CifString(text, static_cast<unsigned>(strnlen(text, len))));
            at += len;
        }
    }
    return NO_TABLE_ERROR;
}

int ISTable::GetObjectV2(Word first, FileNavigator* navigator) {
    FileNavigator* nav = navigator;
    Word pos = first;
    int err = 0;
    const auto word = [&]() {
        int e = 0;
        const Word w = nav->GetWord(pos++, e);
        if (e != 0 && err == 0)
            err = e;
        return w;
    };
    _version = word();
    if (_version == 3 || _version == 4) {
        word();
        NumberList<Word> key = ReadWords(nav, pos++, err);
        for (uWord j = 0; j < key.n; ++j)
            _key.Add(key[j]);
    }
    // The column count takes effect only with the columns themselves.
    const Word columnCount = word();
    const Word rows = word();
    word(); // the stored deletion count; recounted from the flags below
    const Word colAlloc = word();
    if (err != 0)
        return INTERNAL_INCONSISTENCY_ERROR;
    const int columns = ReadColumnsAndCells(pos, nav, columnCount, colAlloc);
    if (columns != NO_TABLE_ERROR)
        return columns;

    NumberList<uWord> flags = ReadUWords(nav, pos++, err);
    err = 0;
    const uWord wanted = rows < 0 ? 0 : static_cast<uWord>(rows);
    const uWord kept = std::min(wanted, flags.n);
    for (uWord r = 0; r < kept; ++r)
        _deleted.Add(flags[r] != 0 ? 1u : 0u);
    _numRows = kept;
    _numDels = static_cast<int>(std::count(_deleted.Data(), _deleted.Data() + kept, 1u));
    if (kept != wanted)
        return INTERNAL_INCONSISTENCY_ERROR;

    const Word count = word();
    StringList indexNames(nav, pos++, err);
    if (err != 0 || count < 0 || indexNames.Count() != static_cast<uWord>(count))
        return INTERNAL_INCONSISTENCY_ERROR;
    NumberList<uWord> unique = ReadUWords(nav, pos++, err);
    err = 0;
    for (Word i = 0; i < count; ++i) {
        NumberList<uWord> list = ReadUWords(nav, pos++, err);
        err = 0;
        ReVarPCifArray<int> cols;
        for (uWord j = 0; j < list.n; ++j)
            cols.Add(static_cast<int>(list[j]));
        _indexNames.Add(CifString(indexNames.At(static_cast<uWord>(i))));
        _listsOfColumns.Add(cols);
        _unique.Add(static_cast<uWord>(i) < unique.n && unique[static_cast<uWord>(i)] != 0 ? 1u
                                                                                           : 0u);
    }
    return ReadIndexObjects(pos, nav, count);
}

// Trees stored in the current form are kept when they agree with the rows. Trees of an
// older form, trees whose links do not form one tree, and trees that disagree with the rows
// are rebuilt from their column lists, so that every index has a usable tree.
int ISTable::ReadIndexObjects(Word& pos, FileNavigator* nav, int count) {
    int result = NO_TABLE_ERROR;
    bool readable = true; // after a failed read the positions of later trees are unknown
    for (int i = 0; i < count; ++i) {
        TblIndexObj tree;
        bool usable = false;
        if (readable) {
            const int code = tree.GetObject(pos, nav, _version);
            const bool wholeButBroken = code == TblIndexObj::NO_FILE_NAVIGATOR;
            usable = code == 0 && _version == CURRENT_VERSION;
            readable = code == 0 || wholeButBroken;
            // An older tree is stepped over and rebuilt, so only a current one can be broken.
            if (code != 0 && (!wholeButBroken || _version == CURRENT_VERSION))
                result = INTERNAL_INCONSISTENCY_ERROR;
        }
        _indices.Add(usable ? tree : TblIndexObj());
        if (!usable || !TreeAgreesWithRows(i)) {
            const ReVarPCifArray<int>& list = _listsOfColumns[i];
            _indices[i].Clear();
            _indices[i].SetTblIndexType(
                static_cast<eTblIndexType>(list.Length() > 0 ? TreeTypeFor(list[0]) : 0));
            RefillTree(i, true);
        }
    }
    return result;
}

// Node k is row k: every stored node must lie within the rows, be linked exactly when its
// row is live, and hold its row's key.
bool ISTable::TreeAgreesWithRows(int index) {
    TblIndexObj& tree = _indices[index];
    if (tree.NumNodes() > static_cast<int>(_numRows))
        return false;
    for (int row = 0; row < tree.NumNodes(); ++row) {
        const bool linked = !tree.isDeleted(row);
        if (linked == IsRowDeleted(row))
            return false;
        if (linked && tree.KeyOf(row) != RowKey(index, row))
            return false;
    }
    return true;
}

int ISTable::GetObjectV1_1(Word first, FileNavigator* navigator) {
    return GetOlderRun(first, navigator, true);
}

int ISTable::GetObjectV1(Word first, FileNavigator* navigator) {
    return GetOlderRun(first, navigator, false);
}

// The two older layouts: no row flags and no indices. The B word arrays after the cells
// carry nothing the table keeps, so they are not read.
int ISTable::GetOlderRun(Word first, FileNavigator* nav, bool withVersion) {
    Word pos = first;
    int err = 0;
    const auto word = [&]() {
        int e = 0;
        const Word w = nav->GetWord(pos++, e);
        if (e != 0 && err == 0)
            err = e;
        return w;
    };
    if (withVersion) {
        _version = word();
        NumberList<Word> key = ReadWords(nav, pos++, err);
        for (uWord j = 0; j < key.n; ++j)
            _key.Add(key[j]);
    }
    const Word columnCount = word();
    const Word rows = word();
    const Word colAlloc = word();
    const Word a = word();
    const Word b = word();
    ++pos; // a words item that is not used
    if (err != 0)
        return INTERNAL_INCONSISTENCY_ERROR;
    const int columns = ReadColumnsAndCells(pos, nav, columnCount, colAlloc);
    // Every row gets a live flag; a row count beyond every column's cells is not believed.
    unsigned longest = 0;
    for (int c = 0; c < _numColumns; ++c)
        longest = std::max(longest, CellCount(c));
    const unsigned wanted = rows < 0 ? 0u : static_cast<unsigned>(rows);
    _numRows = std::min(wanted, longest);
    for (unsigned r = 0; r < _numRows; ++r)
        _deleted.Add(0u);
    if (columns != NO_TABLE_ERROR || _numRows != wanted)
        return INTERNAL_INCONSISTENCY_ERROR;
    return a > 0 && b > 0 ? NO_TABLE_ERROR : INTERNAL_INCONSISTENCY_ERROR;
}
