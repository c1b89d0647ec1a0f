// Judging one value of a dictionary item (missing, pattern of its type, permitted range)
// and finding the dictionary's own spelling of an item name.
#pragma once

class CifBuilder;

// Result codes of item_integrity_check.
constexpr int ITEM_OK = 1;               // acceptable, or nothing could be checked
constexpr int ITEM_MISSING_OPTIONAL = 0; // missing, item not mandatory
constexpr int ITEM_MISSING_MANDATORY = -1;
constexpr int ITEM_BAD_PATTERN = -2;
constexpr int ITEM_OUT_OF_RANGE = -3;
// Not given by item_integrity_check, which reads only the dictionary: a value outside its
// item's closed list (ClosedLists.h), which needs the view as well.
constexpr int ITEM_NOT_LISTED = -4;

// Whether the value passes the pattern of its type (POSIX extended): the text type needs a
// match anywhere, the others a match of the whole value; an expression that does not
// compile tests nothing.
bool matches_pattern(const char* pattern, const char* value, const char* type);

// The dictionary keeps an open end of a range as the CIF null it was written with ("." or
// "?"), or as nothing; read as a number it would close the range at 0.
bool range_bound_absent(const char* bound);

// One range row's answer for a value: a row without bounds says nothing; bounds are
// exclusive, and equal bounds accept that one value.
enum class RangeRowAnswer { Ignored, Accepts, Refuses };
RangeRowAnswer judge_range_row(const char* min, const char* max, double v);

// `value` is trimmed in place for the numeric types before it is read as a number.
int item_integrity_check(CifBuilder& cb, const char* item, char* value, int mCodeView);

// A new[] copy of the first dictionary item name equal to `item` without regard to case,
// in the dictionary's spelling; null when none matches. The caller releases it with delete[].
char* get_dictionary_item_name(CifBuilder& cb, const char* item);
