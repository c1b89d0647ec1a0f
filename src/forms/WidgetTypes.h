// Which input widget an item gets on a group form (its widget type code from the
// dictionary type and the view's form code), the wording of dictionary types for the
// validity messages, an item's permitted values and a row of dictionary defaults.
#pragma once

#include "CifBuilder.h"
#include "CifString.h"
#include "CifViewObj.h"

// Widget type codes 0 to 18, as the input widgets draw them.
enum WidgetTypeCode : int {
    WIDGET_TEXT_UNKNOWN = 0,   // one-line text field of width 6 (type not recognised)
    WIDGET_TEXT_AREA = 1,      // text area of 25 columns and 3 rows
    WIDGET_LINE = 2,           // one-line text field, width 40 or the value's length
    WIDGET_CODE = 3,           // width 6
    WIDGET_FLOAT = 4,          // width 6
    WIDGET_INT = 5,            // width 6
    WIDGET_DATE = 6,           // width 10
    WIDGET_DATE_TIME = 7,      // width 16
    WIDGET_HIDDEN = 8,         // hidden field
    WIDGET_WIDE_LINE = 9,      // one-line text field, width 40 or the value's length
    WIDGET_CHOICE_ONLY = 10,   // choice list only; radio buttons for enumerated items
    WIDGET_CHECK_BOX = 11,     // check box posting "yes"
    WIDGET_CHARS_2 = 12,       // at most 2 characters
    WIDGET_CHARS_3 = 13,       // codes of up to 3 characters
    WIDGET_CHARS_12 = 14,      // at most 12 characters
    WIDGET_CHARS_15 = 15,      // at most 15 characters
    WIDGET_CHARS_127 = 16,     // at most 127 characters
    WIDGET_YES_NO = 17,        // pair of radio buttons "yes" and "no"
    WIDGET_CHARS_31 = 18,      // at most 31 characters (names, telephone and fax numbers)
};

// The widget type code of an item: the view's form code decides first (2, 3, 4, 5, 6),
// otherwise the dictionary type name compared without regard to case; 0 for a null or
// unknown type.
int get_item_type_code(const char* typeCode, int formCode);

// The English wording of a dictionary type for "Invalid input, should be ..." messages;
// the type name itself when it has none (names compared exactly).
CifString humanReadableTypeCode(const char* typeCode);

// The item's permitted values in dictionary order (the extended enumeration, else the
// plain one), count set; null with count 0 when it has none. The array and each string
// come from the C allocator and belong to the caller (hold them in a DictList of
// DictionaryAnswer.h, or free() each string and then the array).
char** get_sorted_enumeration_list(CifBuilder* cb, const char* item, uWord& count);

// A new row of nCols texts: the dictionary default of each of the first nItems items
// ("?" where the dictionary has none), "?" for every further column. The array and each
// string come from the C allocator and belong to the caller, as above.
char** get_blank_row_with_defaults(CifBuilder* cb, const CIFVIEWOBJITEM* items, int nItems,
                                   int nCols);
