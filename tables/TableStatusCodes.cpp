// Texts of the table status codes, byte for byte (their misspellings included).
#include "TableStatusCodes.h"

namespace {

// Pairs a code with its message. The text points at a string literal, which lives as long as the
// program, so no entry owns or frees memory.
struct StatusText {
    int code;
    const char* text;
};

// Codes without a text of their own (-204, -214, -215, -290) are absent.
constexpr StatusText kStatusTexts[] = {
    {NO_TABLE_ERROR, "No Error"},
    {ROW_OUT_OF_BOUNDS, "WARNING: Row index out of bounds"},
    {COLUMN_OUT_OF_BOUNDS, "WARNING: Column index out of bounds"},
    {NO_TREE_ON_COLUMN, "WARNING: Column is not searchable"},
    {NEW_COLUMN_LENGTH_ZERO, "WARNING: New column has nothing"},
    {ADD_UPDATE_NULL, "WARNING: Attempting to add or update a null value to the table -- ignored"},
    {COLUMN_NAME_NOT_FOUND, "WARNING: Column name not found"},
    {SOME_COLUMN_NAMES_NOT_FOUND, "WARNING: Some column names not found -- ignoring these names"},
    {REGEX_COMPILE_FAILED, "WARNING: Regular expression compilation failed"},
    {NO_APPROPRIATE_INDEX, "WARNING: There's no appropriate index to make the search"},
    {NOT_FOUND, "WARNING: No rows are found"},
    {DELETED_ROW, "WARNING: The row is deleted"},
    {INDEX_CORRUPTED, "WARNING: The index is currupted - try to rebuild it"},
    {ASSERT_WARNING, "WARNING: Assertion on ISTable had an exception"},
    {ASSERT_NULL_DATA_POINTER, "WARNING: Assertion on ISTable showed null pointer to data -- "
                               "Table may not have been initialized correctly"},
    {TABLE_WARNING, "Any value less than this is a warning"},
    {NULL_COMPARISON, "ERROR: Null comparison made -- cannot continue comparison"},
    {DOUBLE_CONVERSION_ERROR, "ERROR: Could not convert CifString to double"},
    {INTEGER_CONVERSION_ERROR, "ERROR: Could not convert CifString to double"},
    {NULL_SEARCH_LIST, "ERROR: Cannot search a list that is null"},
    {NOT_A_DATATYPE_ERROR,
     "ERROR: Attempting to change column to OR column has an illegal datatype"},
    {ERROR_NO_FILE_NAVIGATOR,
     "ERROR: Cannot write or get an object without an instance of FileNavigator"},
    {INTERNAL_INCONSISTENCY_ERROR,
     "ERROR: There is an internal class error -- may lead to unpedictable behavior"},
};

} // namespace

// Returns the message for a code by scanning the table from the top. The pointer refers to static
// text: callers must neither free nor change it, and it stays valid across later calls.
const char* table_status_text(int code) {
    for (const auto& entry : kStatusTexts) {
        // Codes match by exact value, so the order of the entries does not matter as long as each
        // code appears once.
        if (entry.code == code) {
            return entry.text;
        }
    }
    // Reached by a code that has no entry: -204, for example, matches nothing in the loop and ends
    // here. The result is therefore never null and can go straight to a "%s" format.
    return "Unknown error code";
}
