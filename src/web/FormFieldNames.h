// Names of the form fields that stand for table cells ("_R" row "_C" column "_T" table,
// "ALT" in front for the free-text twin of a list) and the translation of a posted form
// back into a matrix of cell values.
#pragma once

#include <vector>

#include "CgiEntry.h"

// Writes the group-form name of a cell into name (room for 4096 characters).
void encode_group_param_name(char* name, int tableId, int row, int col, int altFlag);

// True, with the three numbers, when name is a group-form cell name of the kind altFlag
// selects (0 plain, 1 twin); false for anything else, numbers too long for an int included.
bool decode_group_param_name(char* name, int& tableId, int& row, int& col, int altFlag);

// The same for the forms of one table: "_R" row "_C" column.
void encode_table_param_name(char* name, int row, int col, int altFlag);
bool decode_table_param_name(char* name, int& row, int& col, int altFlag);

// A drawn form posts a field for nearly every cell it shows (a radio list without a choice
// posts none), so the matrix of one table of a posted form may hold at most this many cells
// per field posted for the table, at least VELK_MIN_FORM_CELLS, and never more than
// VELK_MAX_FORM_CELLS. A table beyond the bound cannot come from a drawn form: it is
// refused whole rather than read in part.
constexpr long VELK_FORM_CELLS_PER_FIELD = 8;
constexpr long VELK_MIN_FORM_CELLS = 65536;
constexpr long VELK_MAX_FORM_CELLS = 4L * VELK_MAX_ENTRIES;

// The cells of table tableId of the posted group form: nRowsForm rows of nColsForm new
// texts (largest posted row and column + 1), each row ending with a null pointer, the
// rows too; cells nothing was posted for are empty. Check boxes give "yes" or "no", a
// non-empty twin wins over its list. Release with free_form_matrix. Null, with both
// counts 0, for a table whose row and column numbers exceed the bound above.
char*** velk_translate_group_form(int tableId, int& nRowsForm, int& nColsForm);

// The group-form cell fields of a request, found in one pass over its parameters: a form
// of several categories is translated category by category, and a large one holds
// tens of thousands of fields, so each name is decoded once, not once per category.
class GroupFormFields {
public:
    GroupFormFields(const entry* table, int count);
    // As velk_translate_group_form, for the table given at construction. With `replaced`,
    // also which cells (row by row) took a value whose bytes the request decoder replaced.
    char*** Translate(int tableId, int& nRowsForm, int& nColsForm, std::vector<bool>* replaced = nullptr) const;

private:
    // One cell field, in request order; row and column are not negative.
    struct Field {
        int table;
        int entry;
        int row;
        int col;
    };
    const entry* entries_;
    std::vector<Field> fields_;
};

// The cells of a posted one-table form of the given size; cells without a field are null.
char*** velk_translate_category_form(int nRowsForm, int nColsForm);

// Releases a matrix of the translations with its nColsForm columns (null is allowed).
void free_form_matrix(char*** matrix, int nColsForm);
