// Status codes of the table classes: 0 for success, warnings from -201 down to
// TABLE_WARNING (-350, never returned), errors below it. Compound operations go
// on after a warning and stop at an error.
#pragma once

inline constexpr int NO_TABLE_ERROR = 0;
inline constexpr int ROW_OUT_OF_BOUNDS = -201;
inline constexpr int COLUMN_OUT_OF_BOUNDS = -202;
inline constexpr int NO_TREE_ON_COLUMN = -203;
inline constexpr int INDEX_NAME_NOT_FOUND = -204;
inline constexpr int NEW_COLUMN_LENGTH_ZERO = -205;
inline constexpr int ADD_UPDATE_NULL = -206;
inline constexpr int COLUMN_NAME_NOT_FOUND = -207;
inline constexpr int SOME_COLUMN_NAMES_NOT_FOUND = -208;
inline constexpr int REGEX_COMPILE_FAILED = -209;
inline constexpr int NO_APPROPRIATE_INDEX = -210;
inline constexpr int NOT_FOUND = -211;
inline constexpr int DELETED_ROW = -212;
inline constexpr int INDEX_CORRUPTED = -213;
inline constexpr int KEY_ERROR = -214;
inline constexpr int TABLE_NOT_FOUND = -215;
inline constexpr int ASSERT_WARNING = -275;
inline constexpr int ASSERT_NULL_DATA_POINTER = -280;
inline constexpr int DUPLICATE_ROW = -290;
inline constexpr int TABLE_WARNING = -350;
inline constexpr int NULL_COMPARISON = -400;
inline constexpr int DOUBLE_CONVERSION_ERROR = -401;
inline constexpr int INTEGER_CONVERSION_ERROR = -402;
inline constexpr int NULL_SEARCH_LIST = -403;
inline constexpr int NOT_A_DATATYPE_ERROR = -404;
inline constexpr int ERROR_NO_FILE_NAVIGATOR = -405;
inline constexpr int INTERNAL_INCONSISTENCY_ERROR = -406;

// The text of a status code ("Unknown error code" for a code without one); the
// indexed table's GetErrorMessage answers with it. Constant storage.
const char* table_status_text(int code);
