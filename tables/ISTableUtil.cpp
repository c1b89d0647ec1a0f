// ISTable whole-table utilities: set operations on row lists, deep copy, merging and
// comparing tables by key, the duplicate-row check, the consistency check and printing.
#include "ISTable.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using Rows = ISTable::Rows;

// A null list counts as empty, so the set operations below take null wherever they take a list.
unsigned LengthOf(const Rows* list) {
    return list == nullptr ? 0 : list->Length();
}

// A copy of list, or null for a null list.
Rows* CopyOf(const Rows* list) {
    return list == nullptr ? nullptr : new Rows(*list);
}

} // namespace

// ---------------------------------------------------------------- set operations

Rows* ISTable::SetUnion(Rows* a, Rows* b) {
    // Both lists must be in ascending order, since this is a single merge pass. The caller owns
    // the result, which is an empty list, not null, when both inputs are empty. For {1, 4} and {2,
    // 4, 7} the pass yields {1, 2, 4, 7}: the equal 4 is added once and moves both positions on.
    auto* out = new Rows;
    const unsigned la = LengthOf(a);
    const unsigned lb = LengthOf(b);
    unsigned i = 0;
    unsigned j = 0;
    while (i < la || j < lb) {
        // INT_MAX stands in for a list that has run out, so the other list's remaining row numbers
        // compare lower and are taken in turn.
        const int x = i < la ? (*a)[i] : INT_MAX;
        const int y = j < lb ? (*b)[j] : INT_MAX;
        if (x < y) {
            out->Add(x);
            ++i;
        } else if (x == y) {
            out->Add(x);
            ++i;
            ++j;
        } else {
            out->Add(y);
            ++j;
        }
    }
    return out;
}

// Needs ascending lists like SetUnion, but reports an empty result as null. A non-null result
// therefore has at least one row. The caller owns it.
Rows* ISTable::SetIntersect(Rows* a, Rows* b) {
    const unsigned la = LengthOf(a);
    const unsigned lb = LengthOf(b);
    if (la == 0 || lb == 0)
        return nullptr;
    auto* out = new Rows;
    for (unsigned i = 0, j = 0; i < la && j < lb;) {
        const int x = (*a)[i];
        const int y = (*b)[j];
        // The smaller of the two values cannot occur later in the other ascending list, so only
        // its own position moves on. For {1, 4, 9} and {4, 8, 9} this gives {4, 9}.
        if (x < y) {
            ++i;
        } else if (x == y) {
            out->Add(x);
            ++i;
            ++j;
        } else {
            ++j;
        }
    }
    if (out->Length() == 0) {
        delete out;
        return nullptr;
    }
    return out;
}

Rows* ISTable::SetUnion(Rows** lists, int n) {
    if (lists == nullptr || n < 1)
        return nullptr;
    // The union with null makes a separate copy of the first list. The loop can then delete each
    // intermediate result without touching the caller's lists, and a null first list simply starts
    // as an empty one.
    Rows* result = SetUnion(lists[0], nullptr);
    for (int i = 1; i < n; ++i) {
        Rows* next = SetUnion(result, lists[i]);
        delete result;
        result = next;
    }
    return result;
}

Rows* ISTable::SetIntersect(Rows** lists, int n) {
    if (lists == nullptr || n < 1)
        return nullptr;
    Rows* result = CopyOf(lists[0]);
    // Once an intermediate result is null no further list can bring rows back, so the loop stops.
    // As above, only copies are deleted, and the lists passed in stay the caller's.
    for (int i = 1; i < n && result != nullptr; ++i) {
        Rows* next = SetIntersect(result, lists[i]);
        delete result;
        result = next;
    }
    return result;
}

// ---------------------------------------------------------------- copy

void ISTable::Copy(ISTable* src) {
    // A null source leaves this table as it was, and copying a table onto itself is skipped.
    if (src == nullptr || src == this)
        return;
    // The base part brings the columns and rows. The members below run parallel to them: one flag
    // per row, one tree, name, column list and unique flag per index, one option byte and
    // precision per column. A new member of this kind has to be copied here too, or the pairing
    // breaks in the copy.
    STable::Copy(src);
    _version = src->_version;
    _deleted = src->_deleted;
    _numDels = src->_numDels;
    _indexNames = src->_indexNames;
    _listsOfColumns = src->_listsOfColumns;
    _indices = src->_indices;
    _unique = src->_unique;
    _key = src->_key;
    _compare_opts = src->_compare_opts;
    _precision = src->_precision;
}

// ---------------------------------------------------------------- merge and diff

namespace {

// A cell as stored, or the empty string for a missing cell or column.
CifString RawCell(ISTable* t, int col, int row) {
    CifString value;
    if (col >= 0)
        t->STable::GetCell(value, col, row);
    return value;
}

} // namespace

// Both tables have keys of the same length, and each key column of this table is a key
// column of other by name with the same option byte. The key columns' numbers in other, in
// this table's key order, are returned through otherKeyCols.
int ISTable::MatchKeys(ISTable* other, ReVarPCifArray<int>& otherKeyCols) {
    if (_key.Length() != other->_key.Length())
        return KEY_ERROR;
    for (unsigned j = 0; j < _key.Length(); ++j) {
        // Columns are matched by name because the two tables may number them differently. If this
        // key is {2, 0} with names B and A, and other has A at 1 and B at 3, otherKeyCols becomes
        // {3, 1}.
        const int oc = other->GetColumnIndex(_columnNames[_key[j]].Text());
        bool isKey = false;
        for (unsigned k = 0; k < other->_key.Length(); ++k)
            isKey = isKey || other->_key[k] == oc;
        // The test for a negative oc must come first, as it keeps the option lookup from being
        // indexed with -1. On KEY_ERROR otherKeyCols may already hold the columns matched so far.
        if (oc < 0 || !isKey || _compare_opts[_key[j]] != other->_compare_opts[oc])
            return KEY_ERROR;
        otherKeyCols.Add(oc);
    }
    return NO_TABLE_ERROR;
}

// Rows of other are matched to rows here by key. An unmatched row is appended; a matched one is
// refilled, or with mode 1 only has its empty cells filled. The key check comes before any change,
// so a KEY_ERROR leaves this table untouched.
int ISTable::Merge(ISTable* other, int mode) {
    ReVarPCifArray<int> otherKeyCols;
    const int keys = MatchKeys(other, otherKeyCols);
    if (keys != NO_TABLE_ERROR)
        return keys;
    // Columns that only other has are added first and padded to the present row count, so the
    // existing rows have a cell in them. This must precede fromOther, which is sized by the grown
    // _numColumns.
    for (int oc = 0; oc < other->_numColumns; ++oc) {
        const char* name = other->_columnNames[oc].Text();
        if (GetColumnIndex(name) >= 0)
            continue;
        const int col = AddColumn(name, DEFAULT_OPTIONS);
        PadColumn(col, _numRows);
    }
    std::vector<int> fromOther(static_cast<size_t>(_numColumns));
    for (int c = 0; c < _numColumns; ++c)
        fromOther[c] = other->GetColumnIndex(_columnNames[c].Text());
    for (unsigned r = 0; r < other->_numRows; ++r) {
        if (other->IsRowDeleted(static_cast<int>(r)))
            continue;
        // One value per column of this table, in its column order, because FillRow and the mode 1
        // loop both index by this table's columns. A column that other lacks gives an empty
        // string.
        Values values;
        for (int c = 0; c < _numColumns; ++c)
            values.Add(RawCell(other, fromOther[c], static_cast<int>(r)));
        // Search takes the values in the order of _key, which is the order MatchKeys gave
        // otherKeyCols.
        Values keyValues;
        for (unsigned j = 0; j < otherKeyCols.Length(); ++j)
            keyValues.Add(RawCell(other, otherKeyCols[j], static_cast<int>(r)));
        int err = 0;
        Rows* found = Search(keyValues, _key, err);
        if (found == nullptr) {
            AddRow();
            FillRow(values, static_cast<int>(_numRows) - 1);
            continue;
        }
        // The row number is read before the list is released; the list returned by Search belongs
        // to the caller.
        const int target = (*found)[0];
        delete found;
        if (mode != 1) {
            FillRow(values, target);
            continue;
        }
        // Mode 1 keeps what is already here: a row holding "A" and "" merged with "B" and "C" ends
        // as "A" and "C".
        for (int c = 0; c < _numColumns; ++c) {
            if (fromOther[c] < 0 || RawCell(this, c, target).Length() != 0)
                continue;
            UpdateCell(values[static_cast<unsigned>(c)], c, target);
        }
    }
    return NO_TABLE_ERROR;
}

int ISTable::Diff(ISTable* other) {
    ReVarPCifArray<int> otherKeyCols;
    const int keys = MatchKeys(other, otherKeyCols);
    if (keys != NO_TABLE_ERROR)
        return keys;
    std::printf("** Compares table %s and table %s **\n", GetName(), other->GetName());
    std::printf("----------------- Columns report -----------------\n");
    // The result starts at 1 and drops to 0 at any reported difference in columns or rows. A key
    // mismatch has already returned KEY_ERROR without printing.
    int result = 1;
    std::vector<std::pair<int, int>> pairs;
    for (int c = 0; c < _numColumns; ++c) {
        const char* name = _columnNames[c].Text();
        const int oc = other->GetColumnIndex(name);
        if (oc < 0) {
            std::printf("%5d  < (%s)\n", c, name);
            result = 0;
            continue;
        }
        pairs.emplace_back(c, oc);
        std::printf("%5d%20d    (%s)\n", c, oc, name);
    }
    for (int oc = 0; oc < other->_numColumns; ++oc) {
        const char* name = other->_columnNames[oc].Text();
        if (GetColumnIndex(name) < 0) {
            std::printf("%25d  < (%s)\n", oc, name);
            result = 0;
        }
    }
    // Rows are paired by their key, so the key columns are left out and only the other shared
    // columns are compared cell by cell.
    std::erase_if(pairs, [&](const std::pair<int, int>& p) {
        for (unsigned j = 0; j < _key.Length(); ++j)
            if (_key[j] == p.first)
                return true;
        return false;
    });
    std::printf("\n------------------ Rows report ------------------\n");
    // Other's key values are taken from this table in other's key order.
    std::vector<int> keyFromThis;
    // Other's key may list the same columns in another order. If other's key names X then Y, and
    // they are columns 0 and 2 here, keyFromThis is {0, 2} whatever the order of _key.
    for (unsigned k = 0; k < other->_key.Length(); ++k)
        keyFromThis.push_back(GetColumnIndex(other->_columnNames[other->_key[k]].Text()));
    std::vector<int> remembered;
    for (unsigned r = 0; r < _numRows; ++r) {
        if (IsRowDeleted(static_cast<int>(r)))
            continue;
        Values keyValues;
        for (int c : keyFromThis)
            keyValues.Add(RawCell(this, c, static_cast<int>(r)));
        int err = 0;
        Rows* found = other->Search(keyValues, other->_key, err);
        if (found == nullptr) {
            std::printf("%5u  <\n", r);
            result = 0;
            continue;
        }
        const int f = (*found)[0];
        delete found;
        bool differs = false;
        for (const auto& [c, oc] : pairs) {
            if (RawCell(this, c, static_cast<int>(r)) != RawCell(other, oc, f)) {
                differs = true;
                break;
            }
        }
        if (differs) {
            // The row numbers in other are kept back and printed after the loop, as a second block
            // of starred lines in the right-hand column.
            remembered.push_back(f);
            std::printf("%5u  *\n", r);
            result = 0;
        } else {
            std::printf("%5u%10d\n", r, f);
        }
    }
    for (int f : remembered)
        std::printf("%15d  *\n", f);
    std::printf("\n");
    std::fflush(stdout);
    return result;
}

// ---------------------------------------------------------------- duplicate rows

// Rows whose key cells repeat an earlier row's are reported. The joined key only narrows
// the candidates: two rows count as duplicates when each key cell is equal, so values that
// hold spaces cannot make distinct rows look alike.
int ISTable::FindRedundantRows(ReVarCifArray<CifString>& keyNames, std::ofstream& log, int check) {
    // With check at 0 no rows are compared: the names go to CreateKey and its code is the result.
    if (check == 0)
        return CreateKey(keyNames);
    std::vector<int> cols;
    for (unsigned j = 0; j < keyNames.Length(); ++j) {
        const int c = GetColumnIndex(keyNames[j].Text());
        if (c < 0) {
            log << "ERROR - key column not found in table " << GetName() << " - "
                << keyNames[j].Text() << std::endl;
            return 1;
        }
        cols.push_back(c);
    }
    // Must run before the scan, which reads the key cells of each live row by direct index and so
    // needs every column to reach _numRows.
    MakeTableRectangular();
    TblIndexObj tree;
    if (!cols.empty())
        tree.SetTblIndexType(static_cast<eTblIndexType>(TreeTypeFor(cols[0])));
    // Maps a tree node to its table row, relying on nodes being numbered in the order they are
    // added. Deleted and duplicate rows get no node, so the numbers drift apart: with row 1
    // deleted, rows 0 and 2 give {0, 2}.
    std::vector<int> rowOfNode;
    const auto sameCells = [&](int a, int b) {
        for (int c : cols)
            if (_columns[c][a] != _columns[c][b])
                return false;
        return true;
    };
    int result = NO_TABLE_ERROR;
    for (unsigned r = 0; r < _numRows; ++r) {
        if (IsRowDeleted(static_cast<int>(r)))
            continue;
        CifString key(64, 1);
        // Cells "a b" and "c" join to the same text as "a" and "b c", namely "a b c " with its
        // closing space. Only sameCells tells such rows apart.
        for (int c : cols) {
            key += _columns[c][r];
            key += ' ';
        }
        int earlier = -1;
        // The walk goes on while CompareData(key, node key) is false. Nodes in that stretch may
        // still hold other text, so each is tested for an equal key and equal cells.
        for (int n = tree.LowerBound(key); n >= 0 && !tree.CompareData(key, tree.KeyOf(n));
             n = tree.NextOf(n)) {
            if (tree.KeyOf(n) == key && sameCells(rowOfNode[n], static_cast<int>(r))) {
                earlier = rowOfNode[n];
                break;
            }
        }
        if (earlier >= 0) {
            log << "ERROR - duplicate row in table " << GetName() << ". Row " << r
                << " is duplicate of row " << earlier << std::endl;
            result = DUPLICATE_ROW;
            continue;
        }
        // Only the first row of a group enters the tree. If rows 0, 4 and 7 are equal, 4 and 7 are
        // both reported as duplicates of 0.
        tree.Add(key);
        rowOfNode.push_back(static_cast<int>(r));
    }
    return result;
}

// ---------------------------------------------------------------- consistency check

int ISTable::Assert(int col) {
    if (!ValidColumn(col))
        return COLUMN_OUT_OF_BOUNDS;
    if (_columns == nullptr)
        return ASSERT_NULL_DATA_POINTER;
    // The lengths are compared before the loop so that _indices[i] stays within range for each
    // index name.
    const unsigned n = _indexNames.Length();
    if (_listsOfColumns.Length() != n || _indices.Length() != n)
        return INDEX_CORRUPTED;
    for (unsigned i = 0; i < n; ++i)
        if (_indices[i].NumElements() != GetNumRows())
            return INDEX_CORRUPTED;
    return NO_TABLE_ERROR;
}

// ---------------------------------------------------------------- printing

namespace {

// The row number, then each cell right-aligned in 10, a blank for a missing cell.
void PrintRow(ISTable* t, int row, int columns) {
    std::printf("%5d", row);
    for (int c = 0; c < columns; ++c) {
        CifString value;
        const bool present = t->STable::GetCell(value, c, row) == NO_TABLE_ERROR;
        // The width of 10 is a minimum: longer text is printed whole and pushes the rest of the
        // line to the right.
        std::printf("%10s ", present ? value.Text() : " ");
    }
    std::printf("\n");
}

void PrintHeader(const char* name, int columns, unsigned rows, ReVarCifArray<CifString>* names) {
    std::printf("\nTable %s  Columns: %d  Rows: %u\n\n", name, columns, rows);
    std::printf("%5s", "RowNo");
    for (unsigned c = 0; c < names->Length(); ++c)
        std::printf("%10s ", (*names)[c].Text());
    std::printf("\n");
}

} // namespace

void ISTable::PrintTable() {
    PrintHeader(GetName(), _numColumns, static_cast<unsigned>(GetNumRows()), &_columnNames);
    // Deleted rows keep their numbers, so the loop runs over all row slots and the printed numbers
    // can have gaps.
    for (unsigned r = 0; r < _numRows; ++r)
        if (!IsRowDeleted(static_cast<int>(r)))
            PrintRow(this, static_cast<int>(r), _numColumns);
    std::fflush(stdout);
}

void ISTable::PrintTable(int index) {
    if (index < 0 || index >= GetNumIndices())
        return;
    PrintHeader(GetName(), _numColumns, _numRows, &_columnNames);
    const TblIndexObj& tree = _indices[index];
    // Rows come out in the tree's order. A node number is also its row number, so n goes straight
    // to PrintRow, and deleted rows are not linked into the tree, so no flag test is needed.
    for (int n = tree.LowerBound(CifString()); n >= 0; n = tree.NextOf(n))
        PrintRow(this, n, _numColumns);
    std::fflush(stdout);
}

void ISTable::PrintTable(CifString indexName) {
    // A FindIndex result outside the index range prints nothing, through the range test in the
    // overload above.
    PrintTable(FindIndex(indexName));
}
