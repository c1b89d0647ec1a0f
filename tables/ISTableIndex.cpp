// ISTable keys, indices and searches. A row's key joins its cells' key texts with " "; since
// a value may itself hold spaces, keys alone can collide, so every search checks the cells
// of each candidate row and walks every key that begins with the search key.
#include "ISTable.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Lengths are compared before the bytes, so memcmp stays inside both texts, and case and embedded
// zero bytes count. Index names and exact key checks go through here even when the tree orders its
// keys without regard to case.
bool SameBytes(const CifString& a, const CifString& b) {
    return a.Length() == b.Length() && std::memcmp(a.Text(), b.Text(), a.Length()) == 0;
}

// True when text begins with prefix, byte for byte, or after lower-casing both.
bool HasPrefix(const CifString& text, const CifString& prefix, bool folded) {
    // The length test must come first, since both comparisons below read n bytes of text. An empty
    // prefix matches any text.
    const unsigned n = prefix.Length();
    if (text.Length() < n)
        return false;
    // The bytes are read as unsigned char because tolower is defined for that range and EOF; a
    // plain char above 127 could arrive as a negative number.
    const auto* a = reinterpret_cast<const unsigned char*>(text.Text());
    const auto* b = reinterpret_cast<const unsigned char*>(prefix.Text());
    if (!folded)
        return std::memcmp(a, b, n) == 0;
    for (unsigned i = 0; i < n; ++i)
        if (std::tolower(a[i]) != std::tolower(b[i]))
            return false;
    return true;
}

// Digit d becomes 9 - d, so '3' gives '6', which turns ascending digits into descending ones. Any
// other character gives '9', the same as a leading zero would, so it acts as padding in a negative
// number.
char Complement(char digit) {
    return std::isdigit(static_cast<unsigned char>(digit)) ? static_cast<char>('9' - (digit - '0'))
                                                           : '9';
}

} // namespace

// ---------------------------------------------------------------- key texts

CifString ISTable::ConvertToLower(CifString value) {
    CifString out(value.Text(), value.Length(), 1);
    for (unsigned i = 0; i < out.Length(); ++i) {
        const auto c = static_cast<unsigned char>(out.Text()[i]);
        if (std::isupper(c))
            out.Text()[i] = static_cast<char>(std::tolower(c));
    }
    return out;
}

// Cuts the value at spaces, tabs and newlines and appends the pieces between them; other white
// space, such as a carriage return, stays. For "a b\tc" the pieces are "a", "b" and "c", giving
// "abc".
CifString ISTable::ConvertToNoWhiteSpace(CifString value) {
    CifString out(value.Length() + 1, 1);
    const char* t = value.Text();
    unsigned start = 0;
    // The loop runs one step past the last character so that the final piece is appended too. The
    // end test stands first in the condition, so t is not read at that extra position.
    for (unsigned i = 0; i <= value.Length(); ++i) {
        if (i == value.Length() || t[i] == ' ' || t[i] == '\t' || t[i] == '\n') {
            out.InsertAt(out.Length(), t + start, i - start);
            start = i + 1;
        }
    }
    return out;
}

// White space is removed first and the result is then lower-cased, so a column with both flags set
// has " Ab C" and "abc" share one key text.
CifString ISTable::ConvertToLowerNoWhiteSpace(CifString value) {
    return ConvertToLower(ConvertToNoWhiteSpace(value));
}

// Eleven characters, zero-padded, for values of at most eleven characters; a negative value
// gets its digits complemented so that larger magnitudes sort first. Longer values keep their
// text (their order is left open).
CifString ISTable::ConvertToInt(CifString value) {
    // With the limit of eleven, "42" becomes "00000000042", while "-42" becomes "-9999999957" and
    // "-7" becomes "-9999999992". In byte order '-' stands before '0', so negatives precede
    // positives, and -42 precedes -7.
    const unsigned n = value.Length();
    if (n > static_cast<unsigned>(INT_LIMIT))
        return value;
    const CifString text(value.Text(), n, 1);
    // The parsed number serves only for its sign; the digits are taken from the text itself. A
    // value too large for long therefore still takes the right branch, because strtol saturates
    // and keeps the sign. An empty value parses as 0 and becomes all zeros, the same text as "0".
    const long parsed = std::strtol(text.Text(), nullptr, 10);
    CifString out(INT_LIMIT + 1, 1);
    if (parsed >= 0) {
        for (unsigned i = n; i < static_cast<unsigned>(INT_LIMIT); ++i)
            out += '0';
        out.InsertAt(out.Length(), text.Text(), n);
        return out;
    }
    out += '-';
    const unsigned digits = n - 1;
    // The nines fill the places where a positive number would have leading zeros, since 9 is the
    // complement of 0. For "-42", eight nines are written before the complemented digits "57".
    for (unsigned i = digits; i < static_cast<unsigned>(INT_LIMIT - 1); ++i)
        out += '9';
    for (unsigned i = 1; i < n; ++i)
        out += Complement(text.Text()[i]);
    return out;
}

// Exponent first, then the mantissa, so that the text orders as the number does. Infinity
// is taken as the largest finite double, not-a-number and minus zero as 0.
CifString ISTable::ConvertDouble(CifString value) {
    const CifString text(value.Text(), value.Length(), 1);
    double d = std::strtod(text.Text(), nullptr);
    // Minus zero compares equal to 0.0, so this assignment also drops its sign; otherwise the
    // printed text would begin with '-' and the two zeros would get different keys.
    if (std::isnan(d) || d == 0.0)
        d = 0.0;
    else if (std::isinf(d))
        d = d > 0 ? DBL_MAX : -DBL_MAX;
    char buf[64];
    // The field width pads short results with blanks on the left, and the loop below steps over
    // them to reach the sign or the first digit.
    std::snprintf(buf, sizeof buf, "%*.*e", 21, MAX_PRECISION, d);
    const char* p = buf;
    while (*p == ' ')
        ++p;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    const char mantissa = p[0];
    // p[1] is the decimal point, which is skipped here and written again as '.' when the key text
    // is put together.
    const char* fraction = p + 2; // MAX_PRECISION digits
    const char* e = std::strchr(p, 'e');
    const char sign = e[1];
    const char* ed = e + 2;
    const char exp[3] = {ed[0], ed[1], ed[2] != '\0' ? ed[2] : '0'};

    CifString out(24, 1);
    // The layout is a sign character, a character for the exponent's sign, three exponent digits,
    // then the mantissa. Both sign characters use '-' for negative and '0' otherwise, because '-'
    // comes before '0' in byte order.
    out += negative ? '-' : '0';
    if (sign == '+') {
        out += '0';
        out.InsertAt(out.Length(), exp, 3);
    } else {
        // A negative exponent has its digits complemented so that, among positive numbers, the
        // smaller one sorts first: the digits for e-05 become 949 and those for e-10 become 899.
        out += '-';
        for (char c : exp)
            out += Complement(c);
    }
    // Between negative numbers with the same exponent, the complement puts the larger magnitude
    // first: -3.5 has a mantissa starting 6.4 and -2.5 one starting 7.4.
    out += negative ? Complement(mantissa) : mantissa;
    out += '.';
    for (int i = 0; i < MAX_PRECISION; ++i)
        out += negative ? Complement(fraction[i]) : fraction[i];
    return out;
}

// Turns a raw value into the text used in keys and comparisons, as the column's options ask. Cells
// and search values both pass through here, so they meet in the same form. A column number that is
// not valid falls back to the default options instead of reading past the option list.
CifString ISTable::ValueOfCell(CifString value, int col) {
    const auto opts =
        static_cast<unsigned char>(ValidColumn(col) ? _compare_opts[col] : DEFAULT_OPTIONS);
    switch ((opts & DT_MASK) >> 4) {
    case DT_INTEGER_VAL:
        return ConvertToInt(value);
    case DT_DOUBLE_VAL:
        return ConvertDouble(value);
    default:
        break;
    }
    // The case and white space flags are looked at just for types other than integer and double;
    // numeric columns have already returned and ignore them.
    const bool ci = opts & SC_MASK;
    const bool ws = opts & WS_MASK;
    if (ci && ws)
        return ConvertToLowerNoWhiteSpace(value);
    if (ci)
        return ConvertToLower(value);
    if (ws)
        return ConvertToNoWhiteSpace(value);
    return value;
}

// A cell beyond the end of its column counts as an empty value, but it still goes through the
// column's conversion. In an integer or double column a missing cell therefore has the same key
// text as an empty one, which is that of zero.
CifString ISTable::ValueOfColumn(int col, int row) {
    if (ValidColumn(col) && row >= 0 && static_cast<unsigned>(row) < CellCount(col))
        return ValueOfCell(_columns[col][row], col);
    return ValueOfCell(CifString(), col);
}

// Each text is followed by a space, the last one included, so a search over leading columns ends
// at a separator: "a " begins the key "a b " but not "ab c ". The separator is not escaped, so the
// rows ("a b", "c") and ("a", "b c") share the key "a b c ".
CifString ISTable::RowKey(int index, int row) {
    const ReVarPCifArray<int>& list = _listsOfColumns[index];
    CifString key(64, 1);
    for (unsigned j = 0; j < list.Length(); ++j) {
        key += ValueOfColumn(list[j], row);
        key += ' ';
    }
    return key;
}

// The first column alone decides the tree's order: case-insensitive for a string column with the
// case flag, plain otherwise. Later columns need no say, as ValueOfCell has already folded their
// texts when their own options ask for it.
int ISTable::TreeTypeFor(int firstCol) const {
    if (!ValidColumn(firstCol))
        return eTBL_INDEX_TYPE_OTHER;
    const auto opts = static_cast<unsigned char>(_compare_opts[firstCol]);
    const bool isString = ((opts & DT_MASK) >> 4) == DT_STRING_VAL;
    return isString && (opts & SC_MASK) ? eTBL_INDEX_TYPE_CIS_STRING : eTBL_INDEX_TYPE_OTHER;
}

// ---------------------------------------------------------------- index management

int ISTable::FindIndex(CifString name) {
    // The first index whose name has the same bytes wins, so names are case-sensitive. The
    // position returned is valid for all the parallel index lists until an index is deleted.
    for (unsigned i = 0; i < _indexNames.Length(); ++i)
        if (SameBytes(_indexNames[i], name))
            return static_cast<int>(i);
    return -1;
}

// Names are resolved completely before anything changes, so one unknown name leaves the existing
// indices as they were.
int ISTable::CreateIndex(CifString name, ReVarCifArray<CifString>& colNames, int unique) {
    ReVarPCifArray<int> cols;
    for (unsigned j = 0; j < colNames.Length(); ++j) {
        const int c = GetColumnIndex(colNames[j].Text());
        if (c < 0)
            return SOME_COLUMN_NAMES_NOT_FOUND;
        cols.Add(c);
    }
    return CreateIndex(name, cols, unique);
}

// Builds a new index, or redefines the one that already has this name and keeps its position. With
// unique set, a live row whose key texts repeat those of an earlier live row is handed to
// DeleteRow, so creating an index can remove rows from the table.
int ISTable::CreateIndex(CifString name, ReVarPCifArray<int>& cols, int unique) {
    for (unsigned j = 0; j < cols.Length(); ++j)
        if (!ValidColumn(cols[j]))
            return COLUMN_OUT_OF_BOUNDS;
    // An empty column list is answered as success without creating anything; the test also has to
    // precede the use of cols[0] below.
    if (cols.Length() == 0)
        return NO_TABLE_ERROR;
    const auto type = static_cast<eTblIndexType>(TreeTypeFor(cols[0]));
    MakeTableRectangular();
    int index = FindIndex(name);
    // An index is spread over four parallel lists, the names, column lists, trees and unique
    // flags, with one shared position. They must grow together, or every later lookup by position
    // would mix up different indices.
    if (index < 0) {
        _indexNames.Add(name);
        _listsOfColumns.Add(cols);
        _indices.Add(TblIndexObj());
        _unique.Add(unique ? 1u : 0u);
        index = GetNumIndices() - 1;
    } else {
        _indices[index].Clear();
        _listsOfColumns[index] = cols;
        _unique[index] = unique ? 1u : 0u;
    }
    // The type has to be set while the tree is still empty, because it decides where each added
    // key goes; changing it later would leave the nodes in the wrong order.
    _indices[index].SetTblIndexType(type);
    // Rows are added in ascending order because UpdateIndex creates a node just for the row equal
    // to the current slot count. It also means that the first of several duplicates is the one
    // kept.
    for (unsigned row = 0; row < _numRows; ++row)
        UpdateIndex(index, static_cast<int>(row));
    return NO_TABLE_ERROR;
}

// A key over columns that do not exist is refused before it is recorded: the recorded key
// drives merging and comparing, which read those columns.
int ISTable::CreateKey(ReVarPCifArray<int>& cols) {
    for (unsigned j = 0; j < cols.Length(); ++j)
        if (!ValidColumn(cols[j]))
            return COLUMN_OUT_OF_BOUNDS;
    // The columns were checked above, so the result of CreateIndex is not looked at. The index is
    // unique, so rows that repeat a key already held by an earlier live row are deleted.
    _key.Concatenate(cols);
    CreateIndex("key", cols, 1);
    return NO_TABLE_ERROR;
}

// Resolves all names first and hands the numbers to the other form, so an unknown name leaves the
// recorded key and its index alone.
int ISTable::CreateKey(ReVarCifArray<CifString>& colNames) {
    ReVarPCifArray<int> cols;
    for (unsigned j = 0; j < colNames.Length(); ++j) {
        const int c = GetColumnIndex(colNames[j].Text());
        if (c < 0)
            return SOME_COLUMN_NAMES_NOT_FOUND;
        cols.Add(c);
    }
    return CreateKey(cols);
}

// True when another live row holds, in the index's columns, exactly the key texts of row.
bool ISTable::HasDuplicate(int index, int row, const CifString& key) {
    const TblIndexObj& tree = _indices[index];
    Probe probe;
    const ReVarPCifArray<int>& list = _listsOfColumns[index];
    for (unsigned j = 0; j < list.Length(); ++j) {
        probe.cols.push_back(list[j]);
        probe.texts.push_back(ValueOfColumn(list[j], row));
    }
    // Walks the run of nodes whose keys equal this one under the tree's order. In a
    // case-insensitive tree that run can hold keys with different bytes, which SameBytes filters
    // out; RowCompare then rejects rows whose cells differ although their joined keys agree. The
    // row's own node is skipped, since an update may find it already in the tree.
    for (int n = tree.LowerBound(key); n >= 0 && !tree.CompareData(key, tree.KeyOf(n));
         n = tree.NextOf(n)) {
        if (n == row || !IsLiveRow(n) || !SameBytes(tree.KeyOf(n), key))
            continue;
        if (RowCompare(n, probe.cols, probe.texts) == 0)
            return true;
    }
    return false;
}

// Node k belongs to row k. A node is added only for the row right after the last slot, so a
// stale index (rows added without an update) gains no node in another row's place.
int ISTable::UpdateIndex(int index, int row) {
    if (index < 0 || index >= GetNumIndices())
        return INDEX_NAME_NOT_FOUND;
    TblIndexObj& tree = _indices[index];
    // The key is made from the row's present cells, so this must be called after the cells have
    // been changed, not before.
    const CifString key = RowKey(index, row);
    const bool deleted = IsRowDeleted(row);
    const bool duplicate = !deleted && _unique[index] != 0 && HasDuplicate(index, row, key);
    const int slots = tree.NumNodes();
    if (row < slots) {
        // GoToRecord selects the node that Delete or ReplData then works on, so it has to come
        // before either of them.
        tree.GoToRecord(row);
        // A node that has already left the tree stays out, and the call still answers success; the
        // row's cells then have no effect on this index until it is rebuilt.
        if (tree.isDeleted(row)) {
            return NO_TABLE_ERROR;
        }
        if (deleted) {
            tree.Delete();
            return NO_TABLE_ERROR;
        }
        tree.ReplData(key);
    } else if (row == slots) {
        // A deleted row also gets a node, which is taken out again at once. Leaving it out would
        // shift every later node away from its row number.
        tree.Add(key);
        if (deleted) {
            tree.GoToRecord(row);
            tree.Delete();
            return NO_TABLE_ERROR;
        }
    } else {
        return NO_TABLE_ERROR;
    }
    // Deletion waits until the row has its node, so the slot stays in step with the row number. It
    // is the row being updated that goes, while the row that held the key before stays.
    if (duplicate)
        DeleteRow(row);
    return NO_TABLE_ERROR;
}

int ISTable::UpdateIndex(CifString name, int row) {
    const int index = FindIndex(name);
    if (index < 0)
        return INDEX_NAME_NOT_FOUND;
    return UpdateIndex(index, row);
}

// UpdateIndex asks afresh whether the row is deleted, so when a unique index drops the row, the
// indices after it treat it as a deleted row.
void ISTable::UpdateIndices(int row) {
    for (int i = 0; i < GetNumIndices(); ++i)
        UpdateIndex(i, row);
}

// Empties the tree and adds every row's key in row order; deleted rows' nodes leave at once.
void ISTable::RefillTree(int index, bool keepType) {
    TblIndexObj& tree = _indices[index];
    // The type is read before the tree is cleared and, when it is to be kept, put back before the
    // first key is added, as the keys are placed by it.
    const eTblIndexType type = tree.GetTblIndexType();
    tree.Clear();
    if (keepType)
        tree.SetTblIndexType(type);
    for (unsigned row = 0; row < _numRows; ++row) {
        // Keys are added directly, with no duplicate check, so refilling a unique index deletes no
        // rows, unlike creating one. Deleted rows are added as well, to keep node k on row k.
        tree.Add(RowKey(index, static_cast<int>(row)));
        if (IsRowDeleted(static_cast<int>(row))) {
            tree.GoToRecord(static_cast<int>(row));
            tree.Delete();
        }
    }
}

int ISTable::RebuildIndex(int index) {
    if (index < 0 || index >= GetNumIndices())
        return INDEX_NAME_NOT_FOUND;
    RefillTree(index, false);
    return NO_TABLE_ERROR;
}

int ISTable::RebuildIndex(CifString name) {
    const int index = FindIndex(name);
    if (index < 0)
        return INDEX_NAME_NOT_FOUND;
    return RebuildIndex(index);
}

// Each tree is rebuilt from the present cells, which brings a stale index back in step after rows
// were added or changed without an update.
void ISTable::RebuildIndices() {
    for (int i = 0; i < GetNumIndices(); ++i)
        RebuildIndex(i);
}

// Empties the index but keeps its name, position and unique flag, so the numbers of other indices
// do not move. With no nodes left, the count test in Prepare refuses searches on it while the
// table has rows.
void ISTable::ClearIndex(int index) {
    if (index < 0 || index >= GetNumIndices())
        return;
    _listsOfColumns[index].Clear();
    _indices[index].Clear();
}

void ISTable::ClearIndices() {
    for (int i = 0; i < GetNumIndices(); ++i)
        ClearIndex(i);
}

// Removes the entry from all four parallel lists at the same position. Indices behind it move down
// by one, so index numbers obtained earlier must be looked up again by name: after deleting index
// 1, the former index 2 is number 1.
void ISTable::DeleteIndex(int index) {
    if (index < 0 || index >= GetNumIndices())
        return;
    ClearIndex(index);
    const auto at = static_cast<unsigned>(index);
    _indexNames.DeleteAt(at, 1);
    _listsOfColumns.DeleteAt(at, 1);
    _indices.DeleteAt(at, 1);
    _unique.DeleteAt(at, 1);
}

int ISTable::DeleteIndex(CifString name) {
    const int index = FindIndex(name);
    if (index < 0)
        return INDEX_NAME_NOT_FOUND;
    DeleteIndex(index);
    return NO_TABLE_ERROR;
}

// Sorts the first n row numbers in ascending order and leaves the rest in place. n is cut to the
// list's length so that the sort stays inside the data; a null list or a count of zero or less
// does nothing.
void ISTable::_sort(ReVarPCifArray<int>* list, int n) {
    if (list == nullptr || n <= 0)
        return;
    n = std::min(n, static_cast<int>(list->Length()));
    std::stable_sort(list->Data(), list->Data() + n);
}

// ---------------------------------------------------------------- search core

int ISTable::Prepare(int index, Values& values, Cols& cols, int& err, Probe& probe) {
    // Checks a search and fills the probe with the columns, the converted values and the joined
    // key. The columns must be the leading columns of the index, in its order, because the key is
    // compared with the index's keys; AutoIndex picks such an index, and a caller who names one
    // must do the same.
    err = NO_TABLE_ERROR;
    if (index < 0 || index >= GetNumIndices())
        return err = INDEX_NAME_NOT_FOUND;
    // An index whose element count differs from the table's row count is out of step with it, and
    // is refused here rather than giving incomplete results.
    if (_indices[index].NumElements() != GetNumRows())
        return err = INDEX_CORRUPTED;
    const unsigned n = values.Length();
    // Fewer values than columns is allowed: with three columns and two values, just the first two
    // columns are searched. Having no values, or more values than columns, is an error.
    if (n == 0 || n > cols.Length())
        return err = COLUMN_OUT_OF_BOUNDS;
    for (unsigned j = 0; j < n; ++j)
        if (!ValidColumn(cols[j]))
            return err = COLUMN_OUT_OF_BOUNDS;
    probe.index = index;
    probe.key = CifString(64, 1);
    // The key is built as RowKey builds it, with a space after each text. The values "a" and "b"
    // in plain string columns give "a b ", which begins the key of each row that holds them in the
    // index's first two columns.
    for (unsigned j = 0; j < n; ++j) {
        probe.cols.push_back(cols[j]);
        probe.texts.push_back(ValueOfCell(values[j], cols[j]));
        probe.key += probe.texts.back();
        probe.key += ' ';
    }
    return NO_TABLE_ERROR;
}

// The nodes whose keys begin with the search key under the tree's order form one run
// starting at the lower bound; every matching row lies in it.
bool ISTable::InZone(const TblIndexObj& tree, int node, const Probe& probe) const {
    // In a case-insensitive tree, keys that differ just in case stand side by side, so the prefix
    // is compared folded. A byte comparison could end the run before a matching key further on.
    return HasPrefix(tree.KeyOf(node), probe.key,
                     tree.GetTblIndexType() == eTBL_INDEX_TYPE_CIS_STRING);
}

// Sign of the first searched column whose key text differs from the given one.
int ISTable::RowCompare(int row, const std::vector<int>& cols,
                        const std::vector<CifString>& texts) {
    // Columns are compared in search order, so an earlier column outweighs a later one: a
    // difference in the first decides even when the second points the other way. Zero means that
    // all searched columns agree.
    for (size_t j = 0; j < cols.size(); ++j) {
        const int c = Compare(ValueOfColumn(cols[j], row), texts[j]);
        if (c != 0)
            return c;
    }
    return 0;
}

// The range test comes first, since a node number from the tree is used as a row number and must
// lie in the table before its deletion flag or cells are read.
bool ISTable::RowEquals(int row, const Probe& probe) {
    return RowInTable(row) && !IsRowDeleted(row) && RowCompare(row, probe.cols, probe.texts) == 0;
}

// Gives the matching row numbers in key order. A key prefix is not enough: searching the first
// column for "a" gives the key "a ", which also begins "a b c " of the row ("a b", "c"), and
// RowEquals rejects that row.
std::vector<int> ISTable::MatchingNodes(const Probe& probe, bool firstOnly) {
    std::vector<int> out;
    const TblIndexObj& tree = _indices[probe.index];
    for (int n = tree.LowerBound(probe.key); n >= 0 && InZone(tree, n, probe); n = tree.NextOf(n)) {
        // A mismatch is skipped and does not end the walk, because real matches can stand behind
        // it in the same run.
        if (!HasPrefix(tree.KeyOf(n), probe.key, false) || !RowEquals(n, probe))
            continue;
        out.push_back(n);
        if (firstOnly)
            break;
    }
    return out;
}

// Hands the caller a list allocated with new, which the caller must delete. An empty result
// becomes a null pointer with NOT_FOUND; on success err is left as it was.
ISTable::Rows* ISTable::Collect(const std::vector<int>& rows, int& err) {
    if (rows.empty()) {
        err = NOT_FOUND;
        return nullptr;
    }
    auto* out = new Rows;
    out->Concatenate(rows.data(), static_cast<unsigned>(rows.size()));
    return out;
}

ISTable::Rows* ISTable::Search(int index, Values& values, Cols& cols, int& err) {
    Probe probe;
    if (Prepare(index, values, cols, err, probe) != NO_TABLE_ERROR)
        return nullptr;
    std::vector<int> rows = MatchingNodes(probe, false);
    Rows* out = Collect(rows, err);
    // The matches arrive in key order and are put into ascending row order here. The range
    // searches skip this step and keep key order.
    if (out != nullptr)
        _sort(out, static_cast<int>(out->Length()));
    return out;
}

int ISTable::FindFirst(int index, Values& values, Cols& cols, int& err) {
    Probe probe;
    const int code = Prepare(index, values, cols, err, probe);
    // When the preparation fails, its code is both returned and stored in err. A search that ran
    // but found nothing returns -1 with NOT_FOUND in err instead.
    if (code != NO_TABLE_ERROR)
        return code;
    // The walk stops at the first match in key order, which need not be the lowest row number
    // among the matches.
    const std::vector<int> rows = MatchingNodes(probe, true);
    if (rows.empty()) {
        err = NOT_FOUND;
        return -1;
    }
    return rows.front();
}

// 1 when some live row holds the searched values, whether the index has more columns than
// were searched or not.
int ISTable::CheckValue(int index, Values& values, Cols& cols, int& err) {
    Probe probe;
    if (Prepare(index, values, cols, err, probe) != NO_TABLE_ERROR)
        return 0;
    // One match settles the answer, so the walk stops there. A 0 can also mean that the search was
    // refused; err tells the two apart.
    if (MatchingNodes(probe, true).empty()) {
        err = NOT_FOUND;
        return 0;
    }
    return 1;
}

// Range searches follow key order; within the run of keys that begin with the search key
// each row is placed by comparing its cells, column by column, with the searched values.
ISTable::Rows* ISTable::RangeSearch(int index, Values& values, Cols& cols, int& err,
                                    RangeKind kind) {
    Probe probe;
    if (Prepare(index, values, cols, err, probe) != NO_TABLE_ERROR)
        return nullptr;
    const TblIndexObj& tree = _indices[index];
    // This is negative when all keys sort below the search key; the zone is then empty, and the
    // two branches below deal with that case.
    const int lower = tree.LowerBound(probe.key);
    std::vector<int> zone;
    // After the loop, after is the first node behind the zone, or negative at the end of the tree.
    // With keys "a ", "b " and "c " in rows 0, 1 and 2 and the search value "b", the zone is {1}
    // and after is 2.
    int after = lower;
    for (; after >= 0 && InZone(tree, after, probe); after = tree.NextOf(after))
        zone.push_back(after);
    const auto wanted = [&](int n) {
        if (!RowInTable(n) || IsRowDeleted(n))
            return false;
        // Cells have to be compared inside the zone because a shared key prefix does not say on
        // which side of the searched values a row lies.
        const int c = RowCompare(n, probe.cols, probe.texts);
        switch (kind) {
        case RangeKind::AtLeast:
            return c >= 0;
        case RangeKind::Above:
            return c > 0;
        case RangeKind::Below:
            return c < 0;
        case RangeKind::AtMost:
            return c <= 0;
        }
        return false;
    };
    std::vector<int> rows;
    if (kind == RangeKind::AtLeast || kind == RangeKind::Above) {
        for (int n : zone)
            if (wanted(n))
                rows.push_back(n);
        // Nodes behind the zone have keys above the search key, so they are taken without
        // comparing cells. In the example with "b", AtLeast gives rows 1 and 2, and Above gives
        // just row 2.
        for (int n = after; n >= 0; n = tree.NextOf(n))
            if (RowInTable(n) && !IsRowDeleted(n))
                rows.push_back(n);
    } else {
        // The lower side is collected backwards, from the nearest key down. In the same example
        // AtMost gives row 1 and then row 0, and Below gives just row 0.
        for (auto it = zone.rbegin(); it != zone.rend(); ++it)
            if (wanted(*it))
                rows.push_back(*it);
        // If a lower bound exists, the rows below the zone start at the node before it. Otherwise
        // all keys lie below the search key, and the walk forward from the start of the tree finds
        // the last node to begin from; an empty tree leaves before negative, so nothing is added.
        int before = lower >= 0 ? tree.PrevOf(lower) : tree.LowerBound(CifString());
        if (lower < 0)
            for (int n = before; n >= 0; n = tree.NextOf(n))
                before = n; // the last node
        for (int n = before; n >= 0; n = tree.PrevOf(n))
            if (RowInTable(n) && !IsRowDeleted(n))
                rows.push_back(n);
    }
    return Collect(rows, err);
}

// Rows come back in ascending key order, those equal to the searched values first.
// SearchGreaterThan follows the same order without the equal rows.
ISTable::Rows* ISTable::SearchGreaterThanEqual(int index, Values& values, Cols& cols, int& err) {
    return RangeSearch(index, values, cols, err, RangeKind::AtLeast);
}

ISTable::Rows* ISTable::SearchGreaterThan(int index, Values& values, Cols& cols, int& err) {
    return RangeSearch(index, values, cols, err, RangeKind::Above);
}

// Rows come back in descending key order, beginning with the nearest below the searched values;
// SearchLessThanEqual puts the equal rows in front of them.
ISTable::Rows* ISTable::SearchLessThan(int index, Values& values, Cols& cols, int& err) {
    return RangeSearch(index, values, cols, err, RangeKind::Below);
}

ISTable::Rows* ISTable::SearchLessThanEqual(int index, Values& values, Cols& cols, int& err) {
    return RangeSearch(index, values, cols, err, RangeKind::AtMost);
}

// From the first row at or above the lower values, in key order, up to the first row above
// the upper values. The upper list needs a value for every searched column.
ISTable::Rows* ISTable::SearchBetween(int index, Values& lower, Values& upper, Cols& cols,
                                      int& err) {
    Probe probe;
    if (Prepare(index, lower, cols, err, probe) != NO_TABLE_ERROR)
        return nullptr;
    // The upper list is read for each searched column below, so a shorter one must be refused
    // first. Values beyond that number are ignored.
    if (upper.Length() < probe.cols.size()) {
        err = COLUMN_OUT_OF_BOUNDS;
        return nullptr;
    }
    std::vector<CifString> upperTexts;
    for (size_t j = 0; j < probe.cols.size(); ++j)
        upperTexts.push_back(ValueOfCell(upper[static_cast<unsigned>(j)], probe.cols[j]));
    // The lower half is an ordinary AtLeast search, whose temporary list belongs to this method.
    // It can be null, which the loop condition and the delete below both allow.
    Rows* from = RangeSearch(index, lower, cols, err, RangeKind::AtLeast);
    std::vector<int> rows;
    for (unsigned i = 0; from != nullptr && i < from->Length(); ++i) {
        // The list ascends, so the first row above the upper values ends the range. With 10, 20,
        // 30 and 40 in an integer column and the bounds 20 and 30, the list holds 20, 30 and 40,
        // and the loop stops at 40.
        if (RowCompare((*from)[i], probe.cols, upperTexts) > 0)
            break;
        rows.push_back((*from)[i]);
    }
    delete from;
    // The inner search may have left NOT_FOUND in err; it is reset so that Collect alone decides
    // the final code.
    err = NO_TABLE_ERROR;
    return Collect(rows, err);
}

// ---------------------------------------------------------------- choosing an index

// Search and SearchColumn want a list equal to the searched one (and a tree of the type its
// first column asks for); the other searches take any list that begins with it. When none
// fits an automatic index is made, named after the number of indices (or the next free
// number, so that no index of another name is ever redefined by a search).
int ISTable::AutoIndex(Cols& cols, bool exactList, int& err) {
    const unsigned n = cols.Length();
    if (n == 0) {
        err = COLUMN_OUT_OF_BOUNDS;
        return -1;
    }
    const int type = TreeTypeFor(cols[0]);
    // The first fitting index in creation order is used. For the columns {1, 2}, an index on {1,
    // 2, 4} fits when exactList is false, while an index on {2, 1} does not, because the order of
    // columns counts.
    for (int i = 0; i < GetNumIndices(); ++i) {
        const ReVarPCifArray<int>& list = _listsOfColumns[i];
        // A list shorter than the searched one is passed over here, which also keeps std::equal
        // below from reading beyond its end.
        if (list.Length() < n || (exactList && list.Length() != n))
            continue;
        if (!std::equal(cols.Data(), cols.Data() + n, list.Data()))
            continue;
        if (exactList && _indices[i].GetTblIndexType() != type)
            continue;
        return i;
    }
    CifString name;
    // With two indices present the first name tried is "index_2"; if that is taken, "index_3"
    // follows, and so on until a name is free.
    for (int number = GetNumIndices();; ++number) {
        name = "index_";
        name += number;
        if (FindIndex(name) < 0)
            break;
    }
    // The index is created without the unique flag, so a search does not delete rows. It stays in
    // the table afterwards, where later searches over the same columns can reuse it.
    const int code = CreateIndex(name, cols, 0);
    if (code != NO_TABLE_ERROR) {
        err = code;
        return -1;
    }
    return FindIndex(name);
}

// Column names become numbers; a name that is not a column is dropped with its value, so
// that the remaining values stay with their columns. True when a name was dropped.
int ISTable::ColumnsFromNames(Names& colNames, Values& values, Cols& cols, Values& keptValues) {
    bool missing = false;
    for (unsigned j = 0; j < colNames.Length(); ++j) {
        const int c = GetColumnIndex(colNames[j].Text());
        // For three names of which the second is unknown, and the values 1, 2 and 3, the first and
        // third columns are kept with the values 1 and 3. Keeping the value 2 would have moved it
        // onto the third column.
        if (c < 0) {
            missing = true;
            continue;
        }
        cols.Add(c);
        if (j < values.Length())
            keptValues.Add(values[j]);
    }
    // Values beyond the last name are passed on, so that Prepare still sees more values than
    // columns and refuses the search instead of quietly ignoring them.
    for (unsigned j = colNames.Length(); j < values.Length(); ++j)
        keptValues.Add(values[j]);
    return missing ? 1 : 0;
}

// ---------------------------------------------------------------- the public forms

namespace {

// A by-name form: an index name that is not present answers missing (and -204 in err when
// setErr), otherwise the core runs on the index's position.
template <class R, class Core>
R WithNamedIndex(int index, int& err, R missing, bool setErr, Core core) {
    // The index name is settled before the core runs, so with an absent index the column names are
    // not looked at and no search takes place.
    if (index < 0) {
        if (setErr)
            err = INDEX_NAME_NOT_FOUND;
        return missing;
    }
    return core(index);
}

} // namespace

// A column-names form: the core runs on the numbers of the names that are columns, with
// their values; -208 replaces err afterwards when a name was dropped.
template <class R, class Core>
R ISTable::WithColumnNames(Names& colNames, Values& values, int& err, Core core) {
    Cols cols;
    Values kept;
    const int missing = ColumnsFromNames(colNames, values, cols, kept);
    // The core sets err first and a dropped name then overwrites it, so a caller can get a valid
    // result over the remaining columns together with -208. A non-null list still has to be
    // deleted in that case.
    R result = core(kept, cols);
    if (missing)
        err = SOME_COLUMN_NAMES_NOT_FOUND;
    return result;
}

// Search
ISTable::Rows* ISTable::Search(int index, Values& values, Names& colNames, int& err) {
    // The lambda's arguments are the value list and column numbers, so overload resolution picks
    // the form that takes numbers and the call does not come back here.
    return WithColumnNames<Rows*>(colNames, values, err,
                                  [&](Values& v, Cols& c) { return Search(index, v, c, err); });
}
ISTable::Rows* ISTable::Search(CifString indexName, Values& values, Cols& cols, int& err) {
    return WithNamedIndex<Rows*>(FindIndex(indexName), err, nullptr, true,
                                 [&](int i) { return Search(i, values, cols, err); });
}
ISTable::Rows* ISTable::Search(CifString indexName, Values& values, Names& colNames, int& err) {
    return WithNamedIndex<Rows*>(FindIndex(indexName), err, nullptr, true,
                                 [&](int i) { return Search(i, values, colNames, err); });
}
// A negative index means that AutoIndex has already put the reason in err. Otherwise the search
// may have added an index to the table as a side effect.
ISTable::Rows* ISTable::Search(Values& values, Cols& cols, int& err) {
    const int index = AutoIndex(cols, true, err);
    return index < 0 ? nullptr : Search(index, values, cols, err);
}
// With no column left there is no search at all (and no automatic index).
ISTable::Rows* ISTable::Search(Values& values, Names& colNames, int& err) {
    return WithColumnNames<Rows*>(colNames, values, err, [&](Values& v, Cols& c) -> Rows* {
        return c.Length() == 0 ? nullptr : Search(v, c, err);
    });
}

// FindFirst: by an absent index name it answers -204 and leaves err alone.
int ISTable::FindFirst(int index, Values& values, Names& colNames, int& err) {
    return WithColumnNames<int>(colNames, values, err,
                                [&](Values& v, Cols& c) { return FindFirst(index, v, c, err); });
}
int ISTable::FindFirst(CifString indexName, Values& values, Cols& cols, int& err) {
    return WithNamedIndex<int>(FindIndex(indexName), err, INDEX_NAME_NOT_FOUND, false,
                               [&](int i) { return FindFirst(i, values, cols, err); });
}
int ISTable::FindFirst(CifString indexName, Values& values, Names& colNames, int& err) {
    return WithNamedIndex<int>(FindIndex(indexName), err, INDEX_NAME_NOT_FOUND, false,
                               [&](int i) { return FindFirst(i, values, colNames, err); });
}
// If no index can be found or made, the error code is the return value too, as in the form that
// takes an index number.
int ISTable::FindFirst(Values& values, Cols& cols, int& err) {
    const int index = AutoIndex(cols, false, err);
    return index < 0 ? err : FindFirst(index, values, cols, err);
}
// When all names are dropped, the inner call returns COLUMN_OUT_OF_BOUNDS for the empty column
// list, while err ends up as -208; the return value and err can therefore differ.
int ISTable::FindFirst(Values& values, Names& colNames, int& err) {
    return WithColumnNames<int>(colNames, values, err,
                                [&](Values& v, Cols& c) { return FindFirst(v, c, err); });
}

// CheckValue
int ISTable::CheckValue(int index, Values& values, Names& colNames, int& err) {
    return WithColumnNames<int>(colNames, values, err,
                                [&](Values& v, Cols& c) { return CheckValue(index, v, c, err); });
}
int ISTable::CheckValue(CifString indexName, Values& values, Cols& cols, int& err) {
    return WithNamedIndex<int>(FindIndex(indexName), err, 0, true,
                               [&](int i) { return CheckValue(i, values, cols, err); });
}
int ISTable::CheckValue(CifString indexName, Values& values, Names& colNames, int& err) {
    return WithNamedIndex<int>(FindIndex(indexName), err, 0, true,
                               [&](int i) { return CheckValue(i, values, colNames, err); });
}
// An index with further columns behind the searched ones is good enough here, because the search
// compares key prefixes and then just the searched cells.
int ISTable::CheckValue(Values& values, Cols& cols, int& err) {
    const int index = AutoIndex(cols, false, err);
    return index < 0 ? 0 : CheckValue(index, values, cols, err);
}
int ISTable::CheckValue(Values& values, Names& colNames, int& err) {
    return WithColumnNames<int>(colNames, values, err,
                                [&](Values& v, Cols& c) { return CheckValue(v, c, err); });
}

// The one-sided range searches: each kind's four outer forms go through these.
ISTable::Rows* ISTable::RangeByNames(int index, Values& values, Names& colNames, int& err,
                                     RangeKind kind) {
    // The kind is captured and passed through unchanged, so the one-sided searches share the same
    // handling of dropped names.
    return WithColumnNames<Rows*>(colNames, values, err, [&](Values& v, Cols& c) {
        return RangeSearch(index, v, c, err, kind);
    });
}
ISTable::Rows* ISTable::RangeByIndexName(CifString indexName, Values& values, Cols& cols, int& err,
                                         RangeKind kind) {
    return WithNamedIndex<Rows*>(FindIndex(indexName), err, nullptr, true,
                                 [&](int i) { return RangeSearch(i, values, cols, err, kind); });
}
ISTable::Rows* ISTable::RangeByIndexName(CifString indexName, Values& values, Names& colNames,
                                         int& err, RangeKind kind) {
    // The index name is resolved before the column names, so when both are wrong err holds
    // INDEX_NAME_NOT_FOUND.
    return WithNamedIndex<Rows*>(FindIndex(indexName), err, nullptr, true, [&](int i) {
        return RangeByNames(i, values, colNames, err, kind);
    });
}
// Any index that begins with the searched columns will do. Its further columns just set the order
// among rows that agree in the searched ones.
ISTable::Rows* ISTable::RangeAuto(Values& values, Cols& cols, int& err, RangeKind kind) {
    const int index = AutoIndex(cols, false, err);
    return index < 0 ? nullptr : RangeSearch(index, values, cols, err, kind);
}
ISTable::Rows* ISTable::RangeAuto(Values& values, Names& colNames, int& err, RangeKind kind) {
    return WithColumnNames<Rows*>(colNames, values, err,
                                  [&](Values& v, Cols& c) { return RangeAuto(v, c, err, kind); });
}

// This form and its siblings below add nothing but the range kind; checks, err handling and
// ownership of the returned list are those of the shared helpers.
ISTable::Rows* ISTable::SearchGreaterThanEqual(int index, Values& values, Names& colNames,
                                               int& err) {
    return RangeByNames(index, values, colNames, err, RangeKind::AtLeast);
}
ISTable::Rows* ISTable::SearchGreaterThanEqual(CifString indexName, Values& values, Cols& cols,
                                               int& err) {
    return RangeByIndexName(indexName, values, cols, err, RangeKind::AtLeast);
}
ISTable::Rows* ISTable::SearchGreaterThanEqual(CifString indexName, Values& values, Names& colNames,
                                               int& err) {
    return RangeByIndexName(indexName, values, colNames, err, RangeKind::AtLeast);
}
ISTable::Rows* ISTable::SearchGreaterThanEqual(Values& values, Cols& cols, int& err) {
    return RangeAuto(values, cols, err, RangeKind::AtLeast);
}
ISTable::Rows* ISTable::SearchGreaterThanEqual(Values& values, Names& colNames, int& err) {
    return RangeAuto(values, colNames, err, RangeKind::AtLeast);
}

ISTable::Rows* ISTable::SearchGreaterThan(int index, Values& values, Names& colNames, int& err) {
    return RangeByNames(index, values, colNames, err, RangeKind::Above);
}
ISTable::Rows* ISTable::SearchGreaterThan(CifString indexName, Values& values, Cols& cols,
                                          int& err) {
    return RangeByIndexName(indexName, values, cols, err, RangeKind::Above);
}
ISTable::Rows* ISTable::SearchGreaterThan(CifString indexName, Values& values, Names& colNames,
                                          int& err) {
    return RangeByIndexName(indexName, values, colNames, err, RangeKind::Above);
}
ISTable::Rows* ISTable::SearchGreaterThan(Values& values, Cols& cols, int& err) {
    return RangeAuto(values, cols, err, RangeKind::Above);
}
ISTable::Rows* ISTable::SearchGreaterThan(Values& values, Names& colNames, int& err) {
    return RangeAuto(values, colNames, err, RangeKind::Above);
}

// As with the form that takes column numbers, the rows run downwards from the nearest key,
// whichever way the index is chosen.
ISTable::Rows* ISTable::SearchLessThan(int index, Values& values, Names& colNames, int& err) {
    return RangeByNames(index, values, colNames, err, RangeKind::Below);
}
ISTable::Rows* ISTable::SearchLessThan(CifString indexName, Values& values, Cols& cols, int& err) {
    return RangeByIndexName(indexName, values, cols, err, RangeKind::Below);
}
ISTable::Rows* ISTable::SearchLessThan(CifString indexName, Values& values, Names& colNames,
                                       int& err) {
    return RangeByIndexName(indexName, values, colNames, err, RangeKind::Below);
}
ISTable::Rows* ISTable::SearchLessThan(Values& values, Cols& cols, int& err) {
    return RangeAuto(values, cols, err, RangeKind::Below);
}
ISTable::Rows* ISTable::SearchLessThan(Values& values, Names& colNames, int& err) {
    return RangeAuto(values, colNames, err, RangeKind::Below);
}

ISTable::Rows* ISTable::SearchLessThanEqual(int index, Values& values, Names& colNames, int& err) {
    return RangeByNames(index, values, colNames, err, RangeKind::AtMost);
}
ISTable::Rows* ISTable::SearchLessThanEqual(CifString indexName, Values& values, Cols& cols,
                                            int& err) {
    return RangeByIndexName(indexName, values, cols, err, RangeKind::AtMost);
}
ISTable::Rows* ISTable::SearchLessThanEqual(CifString indexName, Values& values, Names& colNames,
                                            int& err) {
    return RangeByIndexName(indexName, values, colNames, err, RangeKind::AtMost);
}
ISTable::Rows* ISTable::SearchLessThanEqual(Values& values, Cols& cols, int& err) {
    return RangeAuto(values, cols, err, RangeKind::AtMost);
}
ISTable::Rows* ISTable::SearchLessThanEqual(Values& values, Names& colNames, int& err) {
    return RangeAuto(values, colNames, err, RangeKind::AtMost);
}

// SearchBetween: the names pick the columns of both value lists.
ISTable::Rows* ISTable::SearchBetween(int index, Values& lower, Values& upper, Names& colNames,
                                      int& err) {
    // The names are applied to the upper values here and to the lower values inside
    // WithColumnNames. Both passes use the same names, so they drop the same positions and the two
    // lists stay aligned; the column numbers of this first pass are the same as the later ones and
    // are not needed.
    Values keptUpper;
    Cols unused;
    ColumnsFromNames(colNames, upper, unused, keptUpper);
    return WithColumnNames<Rows*>(colNames, lower, err, [&](Values& v, Cols& c) {
        return SearchBetween(index, v, keptUpper, c, err);
    });
}
ISTable::Rows* ISTable::SearchBetween(CifString indexName, Values& lower, Values& upper, Cols& cols,
                                      int& err) {
    return WithNamedIndex<Rows*>(FindIndex(indexName), err, nullptr, true,
                                 [&](int i) { return SearchBetween(i, lower, upper, cols, err); });
}
ISTable::Rows* ISTable::SearchBetween(CifString indexName, Values& lower, Values& upper,
                                      Names& colNames, int& err) {
    return WithNamedIndex<Rows*>(FindIndex(indexName), err, nullptr, true, [&](int i) {
        return SearchBetween(i, lower, upper, colNames, err);
    });
}
// The index is chosen from the columns alone, before either value list is checked, so a call with
// too few upper values can still create an automatic index.
ISTable::Rows* ISTable::SearchBetween(Values& lower, Values& upper, Cols& cols, int& err) {
    const int index = AutoIndex(cols, false, err);
    return index < 0 ? nullptr : SearchBetween(index, lower, upper, cols, err);
}
ISTable::Rows* ISTable::SearchBetween(Values& lower, Values& upper, Names& colNames, int& err) {
    // The upper values are filtered before the index is chosen, because the inner form expects
    // both lists to match the reduced columns already.
    Values keptUpper;
    Cols unused;
    ColumnsFromNames(colNames, upper, unused, keptUpper);
    return WithColumnNames<Rows*>(colNames, lower, err, [&](Values& v, Cols& c) {
        return SearchBetween(v, keptUpper, c, err);
    });
}

// A negative column stands for a name that was not found, which is how the form taking a column
// name reports it. A number that is too large passes this test and is refused with
// COLUMN_OUT_OF_BOUNDS when an index for it would be created.
ISTable::Rows* ISTable::SearchColumn(CifString& value, int col, int& err) {
    if (col < 0) {
        err = SOME_COLUMN_NAMES_NOT_FOUND;
        return nullptr;
    }
    Values values;
    values.Add(value);
    Cols cols;
    cols.Add(col);
    // This takes the exact-list route, so it uses an index on this one column alone, with the tree
    // type the column asks for, and creates one if there is none.
    return Search(values, cols, err);
}

ISTable::Rows* ISTable::SearchColumn(CifString& value, CifString& colName, int& err) {
    return SearchColumn(value, GetColumnIndex(colName.Text()), err);
}

// ---------------------------------------------------------------- debug check

int ISTable::CheckIndices(bool skipInconsistent) {
    // The checks run from the table's own lists to the single nodes and stop at the first failure,
    // each with its own negative code; 0 means that all passed. The order matters, since the later
    // checks read lists whose lengths the earlier ones have confirmed.
    if (_deleted.Length() != _numRows)
        return -1;
    if (_numDels != static_cast<int>(std::count(_deleted.Data(), _deleted.Data() + _numRows, 1u)))
        return -2;
    if (_compare_opts.Length() != static_cast<unsigned>(_numColumns) ||
        _precision.Length() != static_cast<unsigned>(_numColumns))
        return -3;
    const unsigned n = _indexNames.Length();
    // The loop below uses one position for all four lists, so their lengths must agree before it
    // starts.
    if (_listsOfColumns.Length() != n || _indices.Length() != n || _unique.Length() != n)
        return -4;
    for (unsigned i = 0; i < n; ++i) {
        TblIndexObj& tree = _indices[i];
        if (tree.CheckStructure() != 0)
            return -5;
        // A wrong element count marks an index that was not updated along with the rows. With
        // skipInconsistent set, such an index is passed over, including its node checks, after its
        // tree structure has been checked.
        if (tree.NumElements() != GetNumRows()) {
            if (skipInconsistent)
                continue;
            return -6;
        }
        // Fewer nodes than rows is accepted, but a node beyond the last row has no row to belong
        // to; the loop below relies on this when it uses node numbers as row numbers.
        if (tree.NumNodes() > static_cast<int>(_numRows))
            return -7;
        for (int row = 0; row < tree.NumNodes(); ++row) {
            const bool linked = !tree.isDeleted(row);
            // A node must be in the tree exactly when its row is live, so equal values mean that a
            // deleted row is still linked or a live one is missing.
            if (linked == IsRowDeleted(row))
                return -8;
            // The key is made again from the present cells and compared byte for byte, which
            // reveals a cell that was changed without a following UpdateIndex, even a change of
            // case in a case-insensitive tree if it alters the key text.
            if (linked && !SameBytes(tree.KeyOf(row), RowKey(static_cast<int>(i), row)))
                return -9;
        }
    }
    return 0;
}
