// The closed lists of the dictionary's items as the view draws them, and the test of a
// stored value against one.
#include "ClosedLists.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "CifBuilder.h"
#include "CifString.h"
#include "CifViewObj.h"

namespace {

bool listed(const ClosedList& list, const char* term, std::size_t length)
{
    for (uWord i = 0; i < list.choices.size(); ++i) {
        const char* choice = list.choices[i];
        if (choice != nullptr && std::strlen(choice) == length && strncasecmp(choice, term, length) == 0)
            return true;
    }
    return false;
}

// The view's own choices for the item from other tables make its list an open one.
bool has_enumeration_ties(CifViewObj& view, const char* item)
{
    const char* dot = std::strchr(item, '.');
    if (item[0] != '_' || dot == nullptr)
        return false;
    const std::string category(item + 1, dot);
    ReVarCifArray<CifString> categories;
    ReVarCifArray<CifString> items;
    view.GetEnumTiesFor(categories, items, category.c_str(), item);
    return categories.Length() > 0;
}

} // namespace

ClosedList closed_list_of(CifBuilder& dict, CifViewObj& view, const char* item, int allowAlternate)
{
    ClosedList list;
    if (item == nullptr || (allowAlternate != 0 && allowAlternate != 2) || has_enumeration_ties(view, item))
        return list;
    // The extended enumeration where the dictionary has one, as the forms offer it.
    uWord n = 0;
    char** choices = dict.GetItemEnumerationJEQ(item, n);
    if (choices == nullptr && n == 0)
        choices = dict.GetItemEnumeration(item, n);
    list.choices = DictList(choices, n);
    list.several = allowAlternate == 2;
    return list;
}

ClosedList closed_list_of(CifBuilder& dict, CifViewObj& view, const char* item)
{
    char viewName[VIEW_TEXT_SIZE];
    int mandatoryCode = 0;
    int allowAlternate = 0;
    if (item == nullptr || view.GetItemInfo(item, viewName, sizeof viewName, mandatoryCode, allowAlternate) != 1)
        return {};
    return closed_list_of(dict, view, item, allowAlternate);
}

bool outside_closed_list(const ClosedList& list, const char* value)
{
    if (!list.closed() || is_null_value(value))
        return false;
    if (!list.several)
        return !listed(list, value, std::strlen(value));
    // Several choices: each comma-separated term, empty ones aside, must be listed.
    for (const char* p = value; *p != '\0';) {
        const char* comma = std::strchr(p, ',');
        const std::size_t n = comma != nullptr ? static_cast<std::size_t>(comma - p) : std::strlen(p);
        if (n > 0 && !listed(list, p, n))
            return true;
        if (comma == nullptr)
            break;
        p = comma + 1;
    }
    return false;
}
