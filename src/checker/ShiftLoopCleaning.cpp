// Tag-name check, shift-row removal, lowest residue number and author columns of a shift loop.
#include "ShiftLoopCleaning.h"

#include "CifString.h"
#include "MessageList.h"
#include "RowValues.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace row_values {

// Skips leading blanks, takes one optional sign, then reads digits and ignores whatever follows
// them: " -12A" gives -12, while "", "-" and "A12" give no value.
std::optional<int> leading_int(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
        return std::nullopt;
    long long n = 0;
    // Capping at INT_MAX + 1 at every digit keeps a long digit string from overflowing the long
    // long. The extra one lets a negated cap still reach INT_MIN; the clamp below brings a
    // positive one back to INT_MAX.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        n = std::min<long long>(n * 10 + (text[i] - '0'), 1LL + INT_MAX);
    n = negative ? -n : n;
    return static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX));
}

} // namespace row_values

namespace {

const char kShiftTagPrefix[] = "_Atom_chem_shift.";

// A shift that says nothing: a null value, "@" or the number 999.
bool is_empty_shift(const std::string& text) {
    // The comparison is numeric, so "999", "999.0" and "9.99e2" all count as empty.
    return is_null_value(text) || text == "@" || std::strtod(text.c_str(), nullptr) == 999.0;
}

} // namespace

void check_shift_tag_names(DataLoopNode& loop) {
    LoopNameListNode& outer = *loop.getNames()[0];
    if (outer.empty())
        return;
    const int firstLine = outer[0]->getLineNum();
    for (std::size_t col = 0; col < outer.size(); ++col) {
        DataNameNode* name = outer[col];
        const std::string tag = name->myName();
        // The prefix match is case-sensitive, and a tag shorter than the prefix fails it too.
        if (tag.compare(0, std::strlen(kShiftTagPrefix), kShiftTagPrefix) == 0)
            continue;
        const std::string text = "All tag names in the chemical shift loop header must begin "
                                 "with '_Atom_chem_shift.' The tag called '" +
                                 tag + "' does not.\n";
        addToParseErrors(MSG_NOT_SHIFT_TAG, firstLine + static_cast<int>(col), name->getColNum(),
                         tag.c_str(), text.c_str());
    }
}

void drop_empty_shift_rows(LoopTableNode& table, int valCol) {
    if (valCol < 0)
        return;
    for (std::size_t i = 0; i < table.size();) {
        LoopRowNode* row = table[i];
        // The index advances only when a row stays, because erasing moves the next row into
        // position i. A row too short to have a shift cell is kept.
        if (row_values::has_column(row, valCol) && is_empty_shift(row_values::text(row, valCol)))
            table.erase(table.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

int lowest_residue_number(LoopTableNode& table, int compIndexCol) {
    int lowest = INT_MAX;
    for (LoopRowNode* row : table) {
        if (!row_values::has_column(row, compIndexCol))
            continue;
        if (auto n = row_values::leading_int(row_values::text(row, compIndexCol)); n && *n < lowest)
            lowest = *n;
    }
    return lowest;
}

// Must run while the atom name column still holds the author's names; after mapping, the mapped
// names would be copied instead.
void fill_author_columns(LoopTableNode& table, const MappingColumns& cols) {
    for (LoopRowNode* row : table) {
        if (is_null_value(row_values::text(row, cols.authSeqCol)))
            row_values::copy_value(row, cols.compIndexCol, cols.authSeqCol);
        row_values::copy_value(row, cols.residueNameCol, cols.authResidueNameCol);
        row_values::copy_value(row, cols.atomNameCol, cols.authAtomNameCol);
    }
}
