// Tests of the table status codes: every code's value and text, byte for byte.
#include "TableStatusCodes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row pairs a constant with its number and text written out, so renumbering a constant or
// rewording a text fails here. EXPECT lets one run report every row that differs.
TEST(TableStatusCodes, EveryCodeHasItsValueAndText) {
    struct Case {
        int code;
        int value;
        const char* text;
    };
    // Expected for codes that have no text of their own, such as KEY_ERROR, and for the plain
    // numbers -1, 1 and -351 at the end of the table.
    const char* unknown = "Unknown error code";
    const Case cases[] = {
        {NO_TABLE_ERROR, 0, "No Error"},
        {ROW_OUT_OF_BOUNDS, -201, "WARNING: Row index out of bounds"},
        {COLUMN_OUT_OF_BOUNDS, -202, "WARNING: Column index out of bounds"},
        {NO_TREE_ON_COLUMN, -203, "WARNING: Column is not searchable"},
        {INDEX_NAME_NOT_FOUND, -204, unknown},
        {NEW_COLUMN_LENGTH_ZERO, -205, "WARNING: New column has nothing"},
        {ADD_UPDATE_NULL, -206,
         "WARNING: Attempting to add or update a null value to the table -- ignored"},
        {COLUMN_NAME_NOT_FOUND, -207, "WARNING: Column name not found"},
        {SOME_COLUMN_NAMES_NOT_FOUND, -208,
         "WARNING: Some column names not found -- ignoring these names"},
        {REGEX_COMPILE_FAILED, -209, "WARNING: Regular expression compilation failed"},
        {NO_APPROPRIATE_INDEX, -210, "WARNING: There's no appropriate index to make the search"},
        {NOT_FOUND, -211, "WARNING: No rows are found"},
        {DELETED_ROW, -212, "WARNING: The row is deleted"},
        {INDEX_CORRUPTED, -213, "WARNING: The index is currupted - try to rebuild it"},
        {KEY_ERROR, -214, unknown},
        {TABLE_NOT_FOUND, -215, unknown},
        {ASSERT_WARNING, -275, "WARNING: Assertion on ISTable had an exception"},
        {ASSERT_NULL_DATA_POINTER, -280,
         "WARNING: Assertion on ISTable showed null pointer to data -- Table may not have been "
         "initialized correctly"},
        {DUPLICATE_ROW, -290, unknown},
        {TABLE_WARNING, -350, "Any value less than this is a warning"},
        {NULL_COMPARISON, -400, "ERROR: Null comparison made -- cannot continue comparison"},
        {DOUBLE_CONVERSION_ERROR, -401, "ERROR: Could not convert CifString to double"},
        {INTEGER_CONVERSION_ERROR, -402, "ERROR: Could not convert CifString to double"},
        {NULL_SEARCH_LIST, -403, "ERROR: Cannot search a list that is null"},
        {NOT_A_DATATYPE_ERROR, -404,
         "ERROR: Attempting to change column to OR column has an illegal datatype"},
        {ERROR_NO_FILE_NAVIGATOR, -405,
         "ERROR: Cannot write or get an object without an instance of FileNavigator"},
        {INTERNAL_INCONSISTENCY_ERROR, -406,
         "ERROR: There is an internal class error -- may lead to unpedictable behavior"},
        {-1, -1, unknown},
        {1, 1, unknown},
        {-351, -351, unknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.code, c.value);
        // The number goes into the message because several rows share the unknown text, which
        // would not tell them apart.
        EXPECT_STREQ(table_status_text(c.code), c.text) << c.value;
    }
}

TEST(TableStatusCodes, WarningTextsAndErrorTextsSitOnEitherSideOfTheBoundary) {
    // The range reaches below the lowest code in the table above, -406, and takes in the gaps
    // between codes. Each value must give a non-null pointer, since a std::string cannot be built
    // from null.
    for (int code = -500; code <= 0; ++code) {
        std::string text = table_status_text(code);
        // With start position 0, rfind can match only at the front, so this is a prefix test.
        // Texts with neither prefix, such as "No Error" for 0, are not compared with the boundary.
        if (text.rfind("WARNING: ", 0) == 0) {
            EXPECT_GT(code, TABLE_WARNING) << code;
        } else if (text.rfind("ERROR: ", 0) == 0) {
            // Both comparisons are strict: NULL_COMPARISON at -400 passes, while an "ERROR: " text
            // at -350 itself would fail.
            EXPECT_LT(code, TABLE_WARNING) << code;
        }
    }
}

} // namespace
