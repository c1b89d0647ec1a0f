// Cell names of the form pages and the translation of posted forms. The request decides
// which cells exist, so the matrix size is bounded here by what was posted for the table:
// a sparse request cannot make a matrix much larger than itself.
#include "FormFieldNames.h"

#include <algorithm>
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

// The most cells a table of `posted` fields may have (see VELK_FORM_CELLS_PER_FIELD).
long long form_cell_bound(long long posted)
{
    const long long byFields = std::max<long long>(VELK_MIN_FORM_CELLS, posted * VELK_FORM_CELLS_PER_FIELD);
    return std::min<long long>(byFields, VELK_MAX_FORM_CELLS);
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
    fields_.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    int t, r, c;
    for (int i = 0; i < count; ++i) {
        const char* name = table[i].name;
        if (name == nullptr) continue;
        if (!decode_cell_name(name, is_twin(name), &t, r, c)) continue;
        // No form numbers a row or column below 0, so such a field is never read.
        if (r < 0 || c < 0) continue;
        fields_.push_back({t, i, r, c});
    }
}

char*** GroupFormFields::Translate(int tableId, int& nRowsForm, int& nColsForm, std::vector<bool>* replaced) const
{
    // The plain fields alone size the matrix; a twin without its list adds no cell.
    long long rows = 0, cols = 0, posted = 0;
    for (const Field& f : fields_) {
        if (f.table != tableId || is_twin(entries_[f.entry].name)) continue;
        ++posted;
        rows = std::max<long long>(rows, f.row + 1LL);
        cols = std::max<long long>(cols, f.col + 1LL);
    }
    nRowsForm = 0;
    nColsForm = 0;
    if (rows * cols > form_cell_bound(posted)) {
        jeq_log_message(1, "%s:%d: form table %d of %lld rows and %lld columns from %lld fields refused",
                        kSource, __LINE__, tableId, rows, cols, posted);
        if (replaced != nullptr) replaced->clear();
        return nullptr;
    }
    nRowsForm = static_cast<int>(rows);
    nColsForm = static_cast<int>(cols);
    char*** m = new_matrix(nRowsForm, nColsForm);
    if (replaced != nullptr) replaced->assign(static_cast<std::size_t>(rows * cols), false);
    auto mark = [&](const Field& f, bool on) {
        if (replaced != nullptr) (*replaced)[static_cast<std::size_t>(f.row * cols + f.col)] = on;
    };

    for (const Field& f : fields_)
        if (f.table == tableId && !is_twin(entries_[f.entry].name)) {
            set_cell(m[f.row][f.col], cell_value(value_of(entries_[f.entry])));
            mark(f, entries_[f.entry].replaced != 0);
        }
    for (const Field& f : fields_) {
        if (f.table != tableId || !is_twin(entries_[f.entry].name) || !in_bounds(f.row, f.col, nRowsForm, nColsForm))
            continue;
        char*& cell = m[f.row][f.col];
        const char* typed = value_of(entries_[f.entry]);
        // A twin posted empty or beginning with "?" means nothing was typed: the list's
        // choice stands. Anything else was typed and wins, cleaned: blanks alone give the
        // empty value, blanks and "?" the "?".
        if (typed[0] == '\0' || typed[0] == '?') {
            if (cell == nullptr || cell[0] == '\0' || std::strcmp(cell, "?") == 0)
                set_cell(cell, new_text(""));
        } else {
            set_cell(cell, cell_value(typed));
            mark(f, entries_[f.entry].replaced != 0);
        }
    }
    for (int i = 0; i < nRowsForm; ++i)
        for (int k = 0; k < nColsForm; ++k)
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
