// Judging one value of a dictionary item (missing, pattern of its type, permitted range)
// and finding the dictionary's own spelling of an item name.
#pragma once

#include <cstring>
#include <string>
#include <vector>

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

// Whether the item's values may hold line breaks. The form keeps the line breaks of every
// value it shows in a text field: an item whose type or view form code asks for a text area
// is drawn as one, and a one-line field whose value holds a line break is drawn as a text
// area too, so that the break is posted back with the value. The value check agrees with
// that drawing: such an item takes line breaks. The controls of view form codes 4, 5 and 6
// (a choice list only, yes/no buttons, a check box) post fixed values, and a number is one
// number whatever field shows it (its range check reads it so); these take none.
bool takes_line_breaks(const char* type, int formCode);

// The lines of a value that hold a character, in order: a line break, or an empty line
// between two, is nothing to judge.
std::vector<std::string> value_lines(const char* value);

// Whether `fits` accepts the value: the value whole, or, where line breaks are taken and
// the value holds one, each of its lines (value_lines).
template <class Fits>
bool each_line_fits(const char* value, bool lineBreaks, Fits&& fits)
{
    if (!lineBreaks || std::strchr(value, '\n') == nullptr)
        return fits(value);
    for (const std::string& line : value_lines(value))
        if (!fits(line.c_str()))
            return false;
    return true;
}

// Whether the value passes the pattern of its type (POSIX extended): the text type needs a
// match anywhere, the others a match of the whole value, line by line where the item takes
// line breaks; an expression that does not compile tests nothing.
bool matches_pattern(const char* pattern, const char* value, const char* type, bool lineBreaks);

// The dictionary keeps an open end of a range as the CIF null it was written with ("." or
// "?"), or as nothing; read as a number it would close the range at 0.
bool range_bound_absent(const char* bound);

// One range row's answer for a value: a row without bounds says nothing; bounds are
// exclusive, and equal bounds accept that one value.
enum class RangeRowAnswer { Ignored, Accepts, Refuses };
RangeRowAnswer judge_range_row(const char* min, const char* max, double v);

// `value` is trimmed in place for the numeric types before it is read as a number.
// formCode is the item's view form code (0 where no view says one), which tells with the
// type whether the item takes line breaks.
int item_integrity_check(CifBuilder& cb, const char* item, char* value, int mCodeView, int formCode);

// A new[] copy of the first dictionary item name equal to `item` without regard to case,
// in the dictionary's spelling; null when none matches. The caller releases it with delete[].
char* get_dictionary_item_name(CifBuilder& cb, const char* item);
