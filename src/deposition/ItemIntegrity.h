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

// `value` is trimmed in place for the numeric types before it is read as a number.
int item_integrity_check(CifBuilder& cb, const char* item, char* value, int mCodeView);

// A new[] copy of the first dictionary item name equal to `item` without regard to case,
// in the dictionary's spelling; null when none matches. The caller releases it with delete[].
char* get_dictionary_item_name(CifBuilder& cb, const char* item);
