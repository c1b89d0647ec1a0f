// Widget type codes from dictionary types and view form codes, type wordings, permitted
// values and rows of dictionary defaults for the group forms.
#include "WidgetTypes.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "DictionaryAnswer.h"
#include "jeq_misclib.h"

namespace {

// A view form code that fixes the widget whatever the dictionary type.
struct FormCodeWidget {
    int formCode;
    int widget;
};

// A code outside this table, such as 0 or 1, leaves the choice to the dictionary type. With form
// code 4 an "int" item becomes WIDGET_CHOICE_ONLY; with form code 0 it becomes WIDGET_INT.
constexpr FormCodeWidget kFormCodeWidgets[] = {
    {2, WIDGET_TEXT_AREA}, {3, WIDGET_WIDE_LINE}, {4, WIDGET_CHOICE_ONLY},
    {5, WIDGET_YES_NO},    {6, WIDGET_CHECK_BOX},
};

// Names must match over their whole length: "varchar(31)" is found here, while "varchar(30)"
// matches nothing and ends as WIDGET_TEXT_UNKNOWN. A length in a type name is never parsed, so
// each new length needs its own row.
struct TypeNameWidget {
    const char* typeName;
    int widget;
};

// Searched in this order, without regard to case; the first match wins.
constexpr TypeNameWidget kTypeNameWidgets[] = {
    {"text", WIDGET_TEXT_AREA},
    {"line", WIDGET_LINE},
    {"uline", WIDGET_LINE},
    {"code", WIDGET_CODE},
    {"atcode", WIDGET_CODE},
    {"ucode", WIDGET_CODE},
    {"idname", WIDGET_CODE},
    {"symop", WIDGET_CODE},
    {"any", WIDGET_CHARS_127},
    {"float", WIDGET_FLOAT},
    {"float-range", WIDGET_FLOAT},
    {"name", WIDGET_CHARS_31},
    {"fax", WIDGET_CHARS_31},
    {"phone", WIDGET_CHARS_31},
    {"label", WIDGET_CHARS_127},
    {"email", WIDGET_CHARS_127},
    {"int", WIDGET_INT},
    {"int-range", WIDGET_INT},
    {"integer", WIDGET_INT},
    {"yyyy-mm-dd:hh:mm", WIDGET_DATE_TIME},
    {"time", WIDGET_DATE_TIME},
    {"date:yyyy-mm-dd", WIDGET_DATE},
    {"yyyy-mm-dd", WIDGET_DATE},
    {"datetime", WIDGET_DATE},
    {"varchar(3)", WIDGET_CHARS_3},
    {"char(3)", WIDGET_CHARS_3},
    {"uchar3", WIDGET_CHARS_3},
    {"3_characters_or_less", WIDGET_CHARS_3},
    {"varchar(12)", WIDGET_CHARS_12},
    {"char(12)", WIDGET_CHARS_12},
    {"12_characters_or_less", WIDGET_CHARS_12},
    {"varchar(15)", WIDGET_CHARS_15},
    {"char(15)", WIDGET_CHARS_15},
    {"15_characters_or_less", WIDGET_CHARS_15},
    {"varchar(2)", WIDGET_CHARS_2},
    {"uchar1", WIDGET_CHARS_2},
    {"2_characters_or_less", WIDGET_CHARS_2},
    {"varchar(31)", WIDGET_CHARS_31},
    {"code30", WIDGET_CHARS_31},
    {"31_characters_or_less", WIDGET_CHARS_31},
    {"varchar(127)", WIDGET_CHARS_127},
    {"127_characters_or_less", WIDGET_CHARS_127},
    {"varchar(255)", WIDGET_TEXT_AREA},
    {"binary", WIDGET_TEXT_AREA},
    {"255_characters_or_less", WIDGET_TEXT_AREA},
};

struct TypeWording {
    const char* typeName;
    const char* wording;
};

// Compared exactly. The date-and-time type appears under its own name as well as under
// the older misspelt one, so that both get a wording.
constexpr TypeWording kTypeWordings[] = {
    {"code", "a term containing no whitespace"},
    {"ucode", "a term containing no whitespace"},
    {"line", "a single line of text with no special characters"},
    {"uline", "a single line of text with no special characters"},
    {"text", "one or more lines of text with no special characters"},
    {"int", "integer"},
    {"float", "floating-point number"},
    {"name", "name: STAR tag identifier, with leading underscore and a dot in the midst of it"},
    {"idname", "string containing only letters, numbers and underscores."},
    {"yyyy-mm-dd", "date, format = YYYY-MM-DD"},
    {"uchar3", "a 3-character code, with optional preceeding '+'"},
    {"uchar1", "a 1-character code, with optional preceeding '+'"},
    {"yes_no", "'yes' or 'no'"},
    {"symop", "of the form n_klm"},
    {"atcode", "legal atom name format characters"},
    {"yyyy-mm-ddL:hh:mm", "date with optional timestamp: format is yyyy-mm-dd:hh:mm"},
    {"yyyy-mm-dd:hh:mm", "date with optional timestamp: format is yyyy-mm-dd:hh:mm"},
    {"fax", "phone number format (letters/numbers/dashes, no spaces)"},
    {"phone", "phone number format (letters/numbers/dashes, no spaces)"},
    {"email", "legal e-mail format"},
    {"int-range", "range of integers of the form 'number-number', i.e. '1-5'"},
    {"float-range", "range of floats of the form 'number-number', i.e. '1.0-5.31'"},
    {"code30", "a string not allowed to exceed 30 characters."},
    {"label", "an identifier value beginning with '$' and containing no whitespace"},
};

// Goes through strdup so that every cell of a row can be released with free(), whether it came
// from the dictionary or from the "?" literal. The text must not be null, because strdup reads it
// unchecked.
char* c_copy(const char* text) {
    char* copy = strdup(text);
    // Running out of memory ends the program, so callers can store the result without a null test.
    if (copy == nullptr)
        std::abort();
    return copy;
}

// The dictionary name of a form item. The view hands out items under their full names
// ("_" category "." column); a bare column name is completed with its category, so that a
// full name is never prefixed a second time.
std::string full_item_name(const CIFVIEWOBJITEM& record) {
    // Both tests must hold: a leading underscore without a dot still counts as a bare column name.
    // "_entity.id" comes back unchanged, while "id" in category "entity" becomes "_entity.id".
    if (record.item[0] == '_' && std::strchr(record.item, '.') != nullptr)
        return record.item;
    // The underscore is added here, so the category is expected without one.
    return std::string("_") + record.category + "." + record.item;
}

}  // namespace

int get_item_type_code(const char* typeCode, int formCode) {
    // Runs before the null test on the type, so a listed form code picks the widget even for an
    // item without a type.
    for (const FormCodeWidget& f : kFormCodeWidgets)
        if (f.formCode == formCode)
            return f.widget;
    // strcasecmp must not be given a null pointer, so this has to stay ahead of the type search.
    if (typeCode == nullptr)
        return WIDGET_TEXT_UNKNOWN;
    for (const TypeNameWidget& t : kTypeNameWidgets)
        if (strcasecmp(t.typeName, typeCode) == 0)
            return t.widget;
    return WIDGET_TEXT_UNKNOWN;
}

CifString humanReadableTypeCode(const char* typeCode) {
    // Covers both the strcmp calls and the fallback at the end, which would otherwise be handed
    // the null pointer.
    if (typeCode == nullptr)
        return CifString("");
    // Unlike the widget lookup, case matters: "int" gives "integer", but "INT" matches no row and
    // is returned as "INT".
    for (const TypeWording& t : kTypeWordings)
        if (std::strcmp(t.typeName, typeCode) == 0)
            return CifString(t.wording);
    return CifString(typeCode);
}

char** get_sorted_enumeration_list(CifBuilder* cb, const char* item, uWord& count) {
    // Cleared before the first return, so a caller that ignores the null result still loops over
    // nothing.
    count = 0;
    if (cb == nullptr || item == nullptr)
        return nullptr;
    char** list = cb->GetItemEnumerationJEQ(item, count);
    // The plain enumeration is asked for only when the first lookup gave neither a list nor a
    // count.
    if (list == nullptr && count == 0)
        list = cb->GetItemEnumeration(item, count);
    // Keeps the pair consistent: a null list never leaves with a count that would make the caller
    // index it.
    if (list == nullptr)
        count = 0;
    return list;
}

char** get_blank_row_with_defaults(CifBuilder* cb, const CIFVIEWOBJITEM* items, int nItems,
                                   int nCols) {
    // A negative count converted to size_t would ask calloc for an enormous array.
    if (nCols < 0)
        nCols = 0;
    // With no usable items the lookup loop is skipped, and every column gets "?" from the last
    // loop.
    if (nItems < 0 || items == nullptr)
        nItems = 0;
    jeq_log_message_text(10, "blank_row_with_defaults: nItems %d nCols %d", nItems, nCols);
    // One spare entry so that an empty row is still a valid allocation.
    auto** row = static_cast<char**>(std::calloc(static_cast<size_t>(nCols) + 1, sizeof(char*)));
    if (row == nullptr)
        std::abort();
    // The smaller count keeps the loop inside both arrays. With 5 items and 3 columns, 3 defaults
    // are looked up; with 2 items and 4 columns, columns 0 and 1 are looked up and columns 2 and 3
    // get "?".
    const int named = nItems < nCols ? nItems : nCols;
    for (int i = 0; i < named; ++i) {
        const std::string full = full_item_name(items[i]);
        jeq_log_message_text(10, "Column %s num %d", full.c_str(), i);
        DictText def(cb != nullptr ? cb->GetItemDefaultValue(full.c_str()) : nullptr);
        jeq_log_message_text(10, "Column %s num %d def %s ", full.c_str(), i,
                             def ? def.get() : "(null)");
        if (def) {
            jeq_log_message_text(10, "default value %s", def.get());
            // The row takes its own copy because def goes out of scope at the end of each pass.
            row[i] = c_copy(def.get());
        } else {
            row[i] = c_copy("?");
        }
    }
    // Continues where the lookup loop stopped, so no column is left null; only the spare entry
    // after the last one keeps the null from calloc.
    for (int i = named; i < nCols; ++i) {
        row[i] = c_copy("?");
        jeq_log_message_text(10, "Column num %d  default value %s", i, row[i]);
    }
    return row;
}
