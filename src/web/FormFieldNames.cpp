// Cell names of the form pages and the translation of posted forms. The request decides
// which cells exist, so the matrix size is bounded here: fields beyond the row and column
// bound are dropped, and a sparse request cannot make the matrix larger than a fixed
// number of cells.
#include "FormFieldNames.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FormValueCleaning.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

namespace {

const char kSource[] = "src/web/FormFieldNames.cpp";
constexpr std::size_t kNameSize = 4096;
// A hundred columns for every row a form may number, yet few enough that a hostile cell
// name cannot make the form's pointer table huge.
constexpr long kMaxFormCells = 100L * VELK_MAX_FORM_INDEX;
const char kCheckedBox[] = "CHKBOX_SELECT,yes";
const char kCheckBox[] = "CHKBOX_SELECT";

const char* prefix_of(int altFlag) { return altFlag ? "ALT_R" : "_R"; }

bool starts_with(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The leading decimal number of text (its digits end at the next non-digit), or false
// when there are no digits or too many for an int. Read by hand: a large form holds tens
// of thousands of cell names.
bool leading_number(const char* text, int& value)
{
    const char* p = text;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    unsigned long long v = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
        if (digits == 19) return false;
        v = v * 10 + static_cast<unsigned>(*p - '0');
    }
    if (digits == 0) return false;
    const unsigned long long limit = negative ? static_cast<unsigned long long>(INT_MAX) + 1 : INT_MAX;
    if (v > limit) return false;
    value = negative ? static_cast<int>(-static_cast<long long>(v)) : static_cast<int>(v);
    return true;
}

// Splits name after its prefix at the first "C" and, when wanted, the first "T" after it.
bool decode_cell_name(const char* name, int altFlag, int* tableId, int& row, int& col)
{
    if (name == nullptr) return false;
    const char* prefix = prefix_of(altFlag);
    if (!starts_with(name, prefix)) return false;
    const char* row_text = name + std::strlen(prefix);
    const char* c = std::strchr(row_text, 'C');
    if (c == nullptr) return false;
    const char* t = nullptr;
    if (tableId != nullptr && (t = std::strchr(c + 1, 'T')) == nullptr) return false;
    int r, k, tab = 0;
    if (!leading_number(row_text, r) || !leading_number(c + 1, k)) return false;
    if (t != nullptr && !leading_number(t + 1, tab)) return false;
    row = r;
    col = k;
    if (tableId != nullptr) *tableId = tab;
    return true;
}

bool in_bounds(int row, int col, int rows, int cols)
{
    return row >= 0 && col >= 0 && row < rows && col < cols;
}

char* new_text(const char* text)
{
    const std::size_t n = std::strlen(text);
    char* out = new char[n + 1];
    std::memcpy(out, text, n + 1);
    return out;
}

char*** new_matrix(int rows, int cols)
{
    char*** m = new char**[rows + 1];
    for (int r = 0; r < rows; ++r) {
        m[r] = new char*[cols + 1];
        for (int c = 0; c <= cols; ++c) m[r][c] = nullptr;
    }
    m[rows] = nullptr;
    return m;
}

void set_cell(char*& cell, char* value)
{
    delete[] cell;
    cell = value;
}

// A plain cell's stored value: check boxes as "yes" or "no", anything else cleaned.
char* cell_value(const char* value)
{
    if (starts_with(value, kCheckedBox)) return new_text("yes");
    if (starts_with(value, kCheckBox)) return new_text("no");
    return strip_special_chars(value);
}

const char* value_of(const entry& e) { return e.val != nullptr ? e.val : ""; }

// A free-text twin's name starts "ALT"; a plain cell's "_R".
int is_twin(const char* name) { return name[0] == 'A' ? 1 : 0; }

} // namespace

void encode_group_param_name(char* name, int tableId, int row, int col, int altFlag)
{
    std::snprintf(name, kNameSize, "%s%d_C%d_T%d", prefix_of(altFlag), row, col, tableId);
}

bool decode_group_param_name(char* name, int& tableId, int& row, int& col, int altFlag)
{
    return decode_cell_name(name, altFlag, &tableId, row, col);
}

void encode_table_param_name(char* name, int row, int col, int altFlag)
{
    std::snprintf(name, kNameSize, "%s%d_C%d", prefix_of(altFlag), row, col);
}

bool decode_table_param_name(char* name, int& row, int& col, int altFlag)
{
    return decode_cell_name(name, altFlag, nullptr, row, col);
}

GroupFormFields::GroupFormFields(const entry* table, int count) : entries_(table)
{
    static_assert(VELK_MAX_FORM_INDEX <= 65536, "a row or column number fits a Field");
    fields_.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    int t, r, c;
    for (int i = 0; i < count; ++i) {
        const char* name = table[i].name;
        if (name == nullptr) continue;
        if (!decode_cell_name(name, is_twin(name), &t, r, c)) continue;
        // No matrix reaches beyond the bound, so a field outside it is never read.
        if (!in_bounds(r, c, VELK_MAX_FORM_INDEX, VELK_MAX_FORM_INDEX)) continue;
        fields_.push_back({t, i, static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(c)});
    }
}

char*** GroupFormFields::Translate(int tableId, int& nRowsForm, int& nColsForm) const
{
    // The plain fields alone size the matrix; a twin without its list adds no cell.
    int rows = 0, cols = 0;
    for (const Field& f : fields_) {
        if (f.table != tableId || is_twin(entries_[f.entry].name)) continue;
        if (f.row >= rows) rows = f.row + 1;
        if (f.col >= cols) cols = f.col + 1;
    }
    if (static_cast<long>(rows) * cols > kMaxFormCells) {
        jeq_log_message(1, "%s:%d: form table %d of %d rows and %d columns cut to %ld rows",
                        kSource, __LINE__, tableId, rows, cols, kMaxFormCells / cols);
        rows = static_cast<int>(kMaxFormCells / cols);
    }
    nRowsForm = rows;
    nColsForm = cols;
    char*** m = new_matrix(rows, cols);

    for (const Field& f : fields_)
        if (f.table == tableId && !is_twin(entries_[f.entry].name) && in_bounds(f.row, f.col, rows, cols))
            set_cell(m[f.row][f.col], cell_value(value_of(entries_[f.entry])));
    for (const Field& f : fields_) {
        if (f.table != tableId || !is_twin(entries_[f.entry].name) || !in_bounds(f.row, f.col, rows, cols)) continue;
        char*& cell = m[f.row][f.col];
        char* twin = cell_value(value_of(entries_[f.entry]));
        // An empty or "?" twin means nothing was typed: the list's choice stands.
        if (twin[0] == '\0' || twin[0] == '?') {
            delete[] twin;
            if (cell == nullptr || cell[0] == '\0' || std::strcmp(cell, "?") == 0)
                set_cell(cell, new_text(""));
        } else {
            set_cell(cell, twin);
        }
    }
    for (int i = 0; i < rows; ++i)
        for (int k = 0; k < cols; ++k)
            if (m[i][k] == nullptr) m[i][k] = new_text("");
    return m;
}

char*** velk_translate_group_form(int tableId, int& nRowsForm, int& nColsForm)
{
    return GroupFormFields(entries, nentries).Translate(tableId, nRowsForm, nColsForm);
}

char*** velk_translate_category_form(int nRowsForm, int nColsForm)
{
    const int rows = nRowsForm > 0 ? nRowsForm : 0;
    const int cols = nColsForm > 0 ? nColsForm : 0;
    char*** m = new_matrix(rows, cols);
    int r, c;
    for (int i = 0; i < nentries; ++i) {
        if (decode_table_param_name(entries[i].name, r, c, 0) && in_bounds(r, c, rows, cols))
            set_cell(m[r][c], strip_special_chars(value_of(entries[i])));
    }
    for (int i = 0; i < nentries; ++i) {
        if (!decode_table_param_name(entries[i].name, r, c, 1) || !in_bounds(r, c, rows, cols))
            continue;
        const char* v = value_of(entries[i]);
        if (v[0] != '\0' && v[0] != '?') set_cell(m[r][c], strip_special_chars(v));
    }
    return m;
}

void free_form_matrix(char*** matrix, int nColsForm)
{
    if (matrix == nullptr) return;
    for (char*** row = matrix; *row != nullptr; ++row) {
        for (int c = 0; c < nColsForm; ++c) delete[] (*row)[c];
        delete[] *row;
    }
    delete[] matrix;
}
