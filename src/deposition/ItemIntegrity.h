// Judging one value of a dictionary item (missing, pattern of its type, permitted range)
// and finding the dictionary's own spelling of an item name.
#pragma once

#include <cstring>
#include <string>
#include <vector>

class CifBuilder;
class CifViewObj;

// Result codes of item_integrity_check.
constexpr int ITEM_OK = 1;               // acceptable, or nothing could be checked
constexpr int ITEM_MISSING_OPTIONAL = 0; // missing, item not mandatory
constexpr int ITEM_MISSING_MANDATORY = -1;
constexpr int ITEM_BAD_PATTERN = -2;
constexpr int ITEM_OUT_OF_RANGE = -3;
// Not given by item_integrity_check, which reads only the dictionary: a value outside its
// item's closed list (ClosedLists.h), which needs the view as well.
constexpr int ITEM_NOT_LISTED = -4;

// Whether values of a type may hold line breaks: free text (the types "text" and "line")
// keeps them; codes, numbers, dates, yes/no flags, addresses, names and labels never take one.
// The controls of view form codes 4, 5 and 6 (a choice list only, yes/no buttons, a check box)
// post one of their fixed values and take none either. A one-line field whose value holds a
// line break is drawn as a text area all the same, so that an untouched save keeps the value;
// the break is a finding there.
bool takes_line_breaks(const char* type, int formCode);

// Whether the item names a save frame: an item the view flags as a frame's name (a framecode, a
// spectrometer's name; see `names_frames`), or a label "X_label" of a category X whose frames
// the dictionary gives framecodes (an experiment's Sample_label, not a sample's Isotopic_label).
// A frame's name is one word of the archive: such an item takes no line break, whatever its
// type. Without a view only a label names a frame.
bool names_a_frame(CifBuilder& cb, CifViewObj* view, const char* item);

// The line-break rule of one item: its type and form code, and whether it names a frame.
bool takes_line_breaks(CifBuilder& cb, CifViewObj* view, const char* item, const char* type, int formCode);

// The lines of a value that hold a character, in order: a line break, or an empty line
// between two, is nothing to judge.
std::vector<std::string> value_lines(const char* value);

// Whether `fits` accepts the value: a value of one line whole; one that holds a line break
// only where line breaks are taken, and then each of its lines (value_lines).
template <class Fits>
bool each_line_fits(const char* value, bool lineBreaks, Fits&& fits)
{
    if (std::strchr(value, '\n') == nullptr)
        return fits(value);
    if (!lineBreaks)
        return false;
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
// type, and with the view's word on whether the item names a frame, whether the item takes
// line breaks.
int item_integrity_check(CifBuilder& cb, const char* item, char* value, int mCodeView, int formCode,
                         CifViewObj* view);

// A new[] copy of the first dictionary item name equal to `item` without regard to case,
// in the dictionary's spelling; null when none matches. The caller releases it with delete[].
char* get_dictionary_item_name(CifBuilder& cb, const char* item);
