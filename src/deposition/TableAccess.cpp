// Column reads and writes by block, table and column name on the tables a table file
// caches; changes are handed back with WriteTable so the file's close stores them.
#include "TableAccess.h"

#include <cstring>
#include <memory>
#include <string>

#include "CifFileObj.h"
#include "ISTable.h"
#include "TableCells.h"
#include "jeq_misclib.h"
#include "jeq_string_util.h"

namespace {

// The n + 1 bytes include the terminator. The copy belongs to the caller, who frees it with
// delete[]; text must not be null.
char* new_text(const char* text) {
    const std::size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

// The table of that name in the block, or null for any missing name or table.
ISTable* table_of(CifFileObj* fobj, const char* blockId, const char* category) {
    // Checked here once, so the public functions can pass their arguments on untested and treat a
    // bad name like an absent table.
    if (fobj == nullptr || blockId == nullptr || category == nullptr || category[0] == '\0')
        return nullptr;
    return fobj->GetTablePtr(blockId, category);
}

// A null name gives -1, the same answer callers already test for when a column is absent. t itself
// must not be null.
int column_of(ISTable* t, const char* attribute) {
    return attribute != nullptr ? t->GetColumnIndex(attribute) : -1;
}

// The first cell of the column as stored, a soft-deleted first row included; false when
// the column holds no cell at all.
bool first_stored_value(ISTable* t, int col, std::string& value) {
    // Tries the single cell first, where 0 means success, and fetches the whole column only if
    // that fails. value is untouched when the function returns false.
    const char* text = nullptr;
    if (t->GetCell(&text, col, 0) == 0) {
        value = text;
        return true;
    }
    std::unique_ptr<ReVarCifArray<CifString>> column(t->GetColumn(col));
    if (!column || column->Length() == 0)
        return false;
    // Copied into the caller's string because the fetched column is destroyed on return.
    value = (*column)[0].Text();
    return true;
}


// Every live row of the column gets the value; soft-deleted rows keep their place so the
// live rows never shift against the other columns.
void fill_live_rows(ISTable* t, int col, const char* value) {
    // Walks stored row numbers until IsDelete answers negative, which marks the end of the table.
    // With row 0 live, row 1 deleted and row 2 live, rows 0 and 2 are written, row 1 is skipped
    // and the walk ends at 3.
    CifString v(value);
    for (int row = 0;; ++row) {
        const int deleted = t->IsDelete(row);
        if (deleted < 0)
            break;
        if (deleted == 0)
            t->UpdateCell(v, col, row);
    }
}

// The table and column an update works on: both present and at least one live row.
ISTable* updatable(CifFileObj* fobj, const char* blockId, const char* category,
                   const char* attribute, int& col) {
    // Callers must judge by the returned pointer and not by col: col keeps its old value when the
    // table is missing or has no live row, and is negative when the column is absent.
    ISTable* t = table_of(fobj, blockId, category);
    if (t == nullptr || attribute == nullptr)
        return nullptr;
    jeq_log_message(10, "Found %s with %d rows", category, t->GetNumRows());
    if (t->GetNumRows() <= 0)
        return nullptr;
    col = t->GetColumnIndex(attribute);
    jeq_log_message(10, "Found %s at index %d", attribute, col);
    return col >= 0 ? t : nullptr;
}

// Shared body of update_attribute_value and Xupdate_attribute_value. It overwrites existing cells
// and creates no table, column or row, so a missing target is passed over silently.
void store_value_everywhere(CifFileObj* fobj, const char* blockId, const char* category,
                            const char* attribute, const char* value, bool handBack) {
    if (value == nullptr || blockId == nullptr)
        return;
    jeq_log_message(10, "Updating block %s category %s item  %s with %s", blockId, category,
                    attribute, value);
    int col = -1;
    ISTable* t = updatable(fobj, blockId, category, attribute, col);
    if (t == nullptr)
        return;
    // With handBack the changed table goes back through WriteTable; without it the new values stay
    // in the cached table and nothing is handed back here.
    if (handBack) {
        fill_live_rows(t, col, value);
        fobj->WriteTable(t, blockId, category);
        return;
    }
    CifString v(value);
    for (int row = 0; row < t->GetNumRows(); ++row) {
        jeq_log_message(10, "At row %d - Replacing %s with %s", row,
                        cell_text(t, col, row).c_str(), value);
        t->UpdateCell(v, col, row);
    }
}

} // namespace

namespace {

// The table and column a plain getter reads: a table with a live row and the column.
ISTable* readable_column(CifFileObj* fobj, const char* blockId, const char* category,
                         const char* attribute, int& col) {
    // Differs from updatable in accepting a null attribute, which column_of turns into a missing
    // column. As there, col counts only when the returned pointer is not null.
    jeq_log_message(10, "Searching for %s and %s", category, attribute);
    ISTable* t = table_of(fobj, blockId, category);
    if (t == nullptr)
        return nullptr;
    jeq_log_message(10, "Got %d rows in %s", t->GetNumRows(), category);
    if (t->GetNumRows() <= 0)
        return nullptr;
    col = column_of(t, attribute);
    jeq_log_message(10, "Attribute %s has index %d", attribute, col);
    return col >= 0 ? t : nullptr;
}

} // namespace

// Returns the first stored value as a new[] copy the caller must delete[], or null. A missing
// table, a missing column and an empty value all give null, so callers cannot tell them apart.
// Placeholder texts are returned as they stand; is_null_value is not consulted here.
char* get_attribute_value(CifFileObj* fobj, const char* blockId, const char* category,
                          const char* attribute) {
    int col = -1;
    ISTable* t = readable_column(fobj, blockId, category, attribute, col);
    std::string value;
    if (t == nullptr || !first_stored_value(t, col, value) || value.empty())
        return nullptr;
    jeq_log_message(10, "Attribute %s has value %s", attribute, value.c_str());
    return new_text(value.c_str());
}

// Copies the whole column into an array of separate strings, to be released with
// free_attribute_values and the count given in nValues. The count is zeroed before the first
// lookup and set only after the array is filled, so a null result always comes with 0.
char** get_attribute_values(CifFileObj* fobj, const char* blockId, const char* category,
                            const char* attribute, int* nValues) {
    if (nValues == nullptr)
        return nullptr;
    *nValues = 0;
    int col = -1;
    ISTable* t = readable_column(fobj, blockId, category, attribute, col);
    if (t == nullptr)
        return nullptr;
    std::unique_ptr<ReVarCifArray<CifString>> column(t->GetColumn(col));
    // The first cell decides for the column: if it is empty the result is null, whatever later
    // rows hold.
    if (!column || column->Length() == 0 || (*column)[0].Length() == 0)
        return nullptr;
    const int n = static_cast<int>(column->Length());
    char** values = new char*[n];
    for (int i = 0; i < n; ++i) {
        // Each text is duplicated because column, which owns the cells, is destroyed when the
        // function returns.
        values[i] = new_text((*column)[i].Text());
        jeq_log_message(10, "Attribute %s [%d] has value %s", attribute, i, values[i]);
    }
    *nValues = n;
    return values;
}

namespace {

// The matching rows of a _where getter with both columns found; null when the table, a
// live row, column B or a match is missing (`colA` is then left negative when absent).
std::unique_ptr<ISTable::Rows> where_rows(ISTable* t, const char* category,
                                          const char* attributeA, const char* attributeB,
                                          const char* valB, int& colA) {
    // t is used at once, so callers must have tested it for null.
    jeq_log_message(10, "Got %d rows in %s", t->GetNumRows(), category);
    const int colB = column_of(t, attributeB);
    // Looked up before any early return, so colA is always set. A missing column A does not make
    // the result null, which is why both callers test the rows and colA.
    colA = column_of(t, attributeA);
    jeq_log_message(10, "iCol1 %d iCol2 %d", colB, colA);
    if (colB < 0 || valB == nullptr)
        return nullptr;
    jeq_log_message(10, "iCol1 %d can be searched", colB);
    std::unique_ptr<ISTable::Rows> rows = matching_rows(t, colB, valB);
    if (!rows) {
        jeq_log_message(10, "Search returned nothing");
        return nullptr;
    }
    jeq_log_message(10, "Found %d values of %s matching %s", static_cast<int>(rows->Length()),
                    attributeB, valB);
    return rows;
}

} // namespace

// Returns the value of column A from the first row whose column B matches valB, as a new[] copy
// for the caller to delete[]. Unlike get_attribute_value it hands back an empty cell as an empty
// string; null means no table, column or match.
char* get_attribute_value_where(CifFileObj* fobj, const char* blockId, const char* category,
                                const char* attributeA, const char* attributeB,
                                const char* valB) {
    jeq_log_message(10, "Searching for %s and %s where %s = %s", category, attributeA,
                    attributeB, valB);
    ISTable* t = table_of(fobj, blockId, category);
    if (t == nullptr || t->GetNumRows() <= 0)
        return nullptr;
    int colA = -1;
    std::unique_ptr<ISTable::Rows> rows = where_rows(t, category, attributeA, attributeB, valB, colA);
    if (!rows || colA < 0)
        return nullptr;
    // Index 0 exists because where_rows answers null when nothing matches.
    const std::string value = cell_text(t, colA, (*rows)[0]);
    jeq_log_message(10, "Attribute %s has value %s", attributeA, value.c_str());
    return new_text(value.c_str());
}

// Like get_attribute_value_where, but with one entry for each matching row, in the order the
// search lists them. Empty cells become empty strings, so values[i] always belongs to the i-th
// match. Release the array with free_attribute_values.
char** get_attribute_values_where(CifFileObj* fobj, const char* blockId, const char* category,
                                  const char* attributeA, const char* attributeB,
                                  const char* valB, int* nValues) {
    jeq_log_message(10, "Searching for %s and %s where %s = %s", category, attributeA,
                    attributeB, valB);
    ISTable* t = table_of(fobj, blockId, category);
    if (t == nullptr || nValues == nullptr || t->GetNumRows() <= 0)
        return nullptr;
    *nValues = 0;
    int colA = -1;
    std::unique_ptr<ISTable::Rows> rows = where_rows(t, category, attributeA, attributeB, valB, colA);
    if (!rows || colA < 0)
        return nullptr;
    const int n = static_cast<int>(rows->Length());
    char** values = new char*[n];
    for (int i = 0; i < n; ++i) {
        values[i] = new_text(cell_text(t, colA, (*rows)[i]).c_str());
        jeq_log_message(10, "Attribute %s  %d  has value %s", attributeA, i, values[i]);
    }
    *nValues = n;
    return values;
}

// Updates or inserts: every row whose column B matches valB gets valA in column A, and if there is
// none a new row with both values is appended. This is the one function here that adds rows.
void set_attribute_value_where(CifFileObj* fobj, const char* blockId, const char* category,
                               const char* attributeA, const char* valA,
                               const char* attributeB, const char* valB) {
    jeq_log_message(10, "Setting  %s in %s to %s where %s = %s", attributeA, category, valA,
                    attributeB, valB);
    // All four are needed even for an update, since without a match they become the contents of
    // the new row.
    if (valA == nullptr || attributeA == nullptr || attributeB == nullptr || valB == nullptr)
        return;
    ISTable* t = table_of(fobj, blockId, category);
    if (t == nullptr)
        return;
    jeq_log_message(10, "Got %d rows in %s", t->GetNumRows(), category);
    const int colB = t->GetColumnIndex(attributeB);
    const int colA = t->GetColumnIndex(attributeA);
    jeq_log_message(10, "iCol1 %d iCol2 %d", colB, colA);
    // A row appended without both columns could never be found again; repeated calls
    // would only pile up such rows.
    if (colA < 0 || colB < 0) {
        jeq_log_message(10, "Column missing in %s - nothing changed", category);
        return;
    }
    // Stays null both for a table without live rows and for a search without a match, so the two
    // cases share the append branch below.
    std::unique_ptr<ISTable::Rows> rows;
    if (t->GetNumRows() <= 0) {
        jeq_log_message(10, "Empty table");
    } else {
        jeq_log_message(10, "iCol1 %d can be searched", colB);
        rows = matching_rows(t, colB, valB);
        if (!rows)
            jeq_log_message(10, "Search returned nothing - table length %d", t->GetNumRows());
    }
    if (rows) {
        jeq_log_message(10, "Found %d values of %s matching %s", static_cast<int>(rows->Length()),
                        attributeB, valB);
        for (unsigned i = 0; i < rows->Length(); ++i) {
            set_cell(t, colA, (*rows)[i], valA);
            jeq_log_message(10, "Attribute %s in row %d column %d set to %s", attributeA,
                            (*rows)[i], colA, valA);
        }
    } else {
        // AddRow answers the stored row count; the new row is the last stored one.
        const int row = t->AddRow() - 1;
        // With four stored rows AddRow answers 5 and the new row is number 4. valB has to be
        // stored as well, so that a repeated call finds this row and updates it instead of
        // appending another.
        set_cell(t, colA, row, valA);
        set_cell(t, colB, row, valB);
        jeq_log_message(10, "Inserting row %d", row);
    }
    // Reached after an update and after an insert alike; the early returns above leave the table
    // unwritten.
    fobj->WriteTable(t, blockId, category);
}

// Gives every live row of the column the same value and hands the table back. A null value changes
// nothing; to clear a column pass an empty string.
void update_attribute_value(CifFileObj* fobj, const char* blockId, const char* category,
                            const char* attribute, const char* value) {
    store_value_everywhere(fobj, blockId, category, attribute, value, true);
}

// Changes the cached table without calling WriteTable, unlike update_attribute_value.
void Xupdate_attribute_value(CifFileObj* fobj, const char* blockId, const char* category,
                             const char* attribute, const char* value) {
    store_value_everywhere(fobj, blockId, category, attribute, value, false);
}

// Replaces the column's contents with the list, one value after another. nValues is not compared
// with the number of rows, so the caller answers for the two matching. A null entry is stored as
// an empty string.
void update_attribute_values(CifFileObj* fobj, const char* blockId, const char* category,
                             const char* attribute, const char** values, int nValues) {
    if (blockId == nullptr || category == nullptr || attribute == nullptr || values == nullptr ||
        nValues <= 0)
        return;
    jeq_log_message(10, "Updating block %s category %s item  %s with %d values", blockId,
                    category, attribute, nValues);
    int col = -1;
    ISTable* t = updatable(fobj, blockId, category, attribute, col);
    if (t == nullptr)
        return;
    ReVarCifArray<CifString> list;
    for (int i = 0; i < nValues; ++i)
        list.Add(CifString(values[i] != nullptr ? values[i] : ""));
    // The old cells are dropped before the new list goes in at the same index; col was looked up
    // beforehand and serves both calls.
    t->DeleteColumn(col);
    t->FillColumn(list, col);
    fobj->WriteTable(t, blockId, category);
}

// Only the first stored cell is tested, but the update then covers all live rows: if the first is
// null and the second holds "A", both end up with value. A missing table or column also falls
// through to the update, which then does nothing.
void update_attribute_value_if_null(CifFileObj* fobj, const char* blockId, const char* category,
                                   const char* attribute, const char* value) {
    ISTable* t = table_of(fobj, blockId, category);
    if (t != nullptr) {
        const int col = column_of(t, attribute);
        std::string first;
        if (col >= 0 && first_stored_value(t, col, first) && !is_null_value(first.c_str()))
            return;
    }
    update_attribute_value(fobj, blockId, category, attribute, value);
}

// Returns 1 only if the table has a live row and the first stored cell of the column is not a null
// value. Later rows are not looked at, so 0 does not prove the column empty.
int is_attribute_value_defined(CifFileObj* fobj, const char* blockId, const char* category,
                               const char* attribute) {
    if (blockId == nullptr || category == nullptr || attribute == nullptr)
        return 0;
    jeq_log_message(10, "Checking block %s category %s item  %s", blockId, category, attribute);
    int col = -1;
    // Used purely as a lookup here; updatable itself changes nothing.
    ISTable* t = updatable(fobj, blockId, category, attribute, col);
    std::string first;
    if (t == nullptr || !first_stored_value(t, col, first))
        return 0;
    return is_null_value(first.c_str()) ? 0 : 1;
}

namespace {

// Tables whose entry_id column carries the entry id, in the order they are written.
constexpr const char* kEntryIdTables[] = {
    "struct_keywords", "database", "database_PDB_matrix", "exptl", "struct",
    "jeq_na_struct_keywds", "jeq_database_status", "jeq_database_proc", "jeq_coord", "reflns",
    "computing", "symmetry", "cell", "refine", "refine_analyze", "jeq_refine", "atom_sites",
    "jeq_database_message", "dovy_nmr_computing", "dovy_nmr_constraints", "dovy_nmr_details",
    "dovy_nmr_ensemble", "dovy_nmr_ensemble_rms", "dovy_nmr_refine", "dovy_nmr_representative",
    "dovy_post_process_details", "dovy_post_process_status"};

// Kept apart from the list above because update_entry_ids writes these after the database codes.
constexpr const char* kProcessingTables[] = {
    "dovy_data_processing_cell", "dovy_data_processing_reflns", "dovy_data_processing_detector"};

// Links a database_id value in database_2 to the column of the database table that repeats its
// code.
struct DatabaseCode {
    const char* databaseId;
    const char* column;
};
constexpr DatabaseCode kDatabaseCodes[] = {{"JEQ", "jeq_code_JEQ"}, {"QOX", "jeq_code_QOX"}};

} // namespace

// Spreads the upper-case id over the entry table, the entry_id columns and the DOVY row of
// database_2, and copies the JEQ and QOX codes into the database table. Tables a block lacks are
// skipped by update_attribute_value, so the lists may name more than a block holds.
void update_entry_ids(CifFileObj* fobj, const char* blockId, const char* id) {
    if (id == nullptr)
        return;
    char newId[100];
    // Works on a copy because the upper-casing is done in place. An id of more than 99 characters
    // is cut; strncpy then writes no terminator, so the next line has to set it.
    std::strncpy(newId, id, sizeof newId - 1);
    newId[sizeof newId - 1] = '\0';
    jeq_set_string_to_upper(newId);

    update_attribute_value(fobj, blockId, "entry", "id", newId);
    for (const char* table : kEntryIdTables)
        update_attribute_value(fobj, blockId, table, "entry_id", newId);
    // The only step here that can add a row: a database_2 table without a DOVY row gets one,
    // provided both columns exist.
    set_attribute_value_where(fobj, blockId, "database_2", "database_code", newId, "database_id",
                              "DOVY");
    for (const DatabaseCode& code : kDatabaseCodes) {
        // The getter's array comes from new[], so the char[] form of unique_ptr is needed to free
        // it with delete[].
        std::unique_ptr<char[]> value(get_attribute_value_where(
            fobj, blockId, "database_2", "database_code", "database_id", code.databaseId));
        // Without a row for this database the column keeps what it had.
        if (value)
            update_attribute_value(fobj, blockId, "database", code.column, value.get());
    }
    for (const char* table : kProcessingTables)
        update_attribute_value(fobj, blockId, table, "entry_id", newId);
}

// Counterpart of the two getters that return arrays: it frees each string, then the array. nValues
// must be the count the getter reported; a larger one would read past the end, a smaller one would
// leak strings. A null array is accepted, so failed lookups can be passed in too.
void free_attribute_values(char** values, int nValues) {
    if (values == nullptr)
        return;
    for (int i = 0; i < nValues; ++i)
        delete[] values[i];
    delete[] values;
}
