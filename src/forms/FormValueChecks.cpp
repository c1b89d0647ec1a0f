// The form reader's checks: the column map of a view category over its stored table, the
// entered-row test by layout, and the value check that reports into the diagnostics page.
#include "FormValueChecks.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>

#include "CifBuilder.h"
#include "CifViewObj.h"
#include "DictionaryAnswer.h"
#include "ISTable.h"
#include "ItemIntegrity.h"
#include "jeq_misclib.h"
#include "jeq_string_util.h"

namespace {

// The first column each layout looks at; layouts not listed count every row as filled.
struct LayoutStart {
    int layout;
    // Zero-based index of the first cell that counts. With 2, as for layout 3, whatever stands in
    // columns 0 and 1 cannot make the row count as filled.
    int firstColumn;
    bool logCells;
};
constexpr LayoutStart kLayoutStarts[] = {
    {1, 1, false},
    {3, 2, true},
    {5, 3, true},
    {6, 0, false},
};

// A null result means the layout is not in the table, which detect_valid_row turns into "filled"
// without looking at a cell.
const LayoutStart* layout_start(int layout)
{
    for (const LayoutStart& l : kLayoutStarts)
        if (l.layout == layout)
            return &l;
    return nullptr;
}

// The saveframe id of a row: the form fills it into every row it draws, blank rows too,
// so it tells nothing about what the depositor entered.
bool is_saveframe_id(const CIFVIEWOBJITEM& item)
{
    // Only the part after the dot is compared, so the id is recognised under every category
    // prefix; a name without a dot is compared whole.
    const char* dot = std::strchr(item.item, '.');
    return strcasecmp(dot != nullptr ? dot + 1 : item.item, "Sf_ID") == 0;
}

// A cell still equal to the item's default counts as untouched, even if the depositor typed that
// same text.
bool cell_entered(const char* cell, const CIFVIEWOBJITEM& item)
{
    if (cell == nullptr || cell[0] == '\0' || is_saveframe_id(item))
        return false;
    if (item.defaultValue != nullptr && std::strcmp(cell, item.defaultValue) == 0)
        return false;
    // A lone "?" is the unknown marker and counts as empty, while any other single character, such
    // as "0", is an entry.
    return std::strlen(cell) > 1 || cell[0] != '?';
}

bool is_missing_value(const char* value)
{
    return value == nullptr || value[0] == '\0' || std::strcmp(value, "?") == 0;
}

// Closes the list that html_integrity_check opened and passes the result through, so every exit
// can close it in its return statement. An exit that bypasses this leaves the page's list open.
int end_list(FILE* page, int result)
{
    std::fputs("</ul>\n", page);
    return result;
}

// The range rule with its messages; the value is cleaned in place before it is read.
int range_findings(FILE* page, const ItemValueRules& rules, char* value, bool integer)
{
    const DictList& mins = rules.mins;
    const DictList& maxs = rules.maxs;
    // This writes into the caller's buffer, so the value must be modifiable memory, and the caller
    // sees the cleaned text afterwards.
    jeq_align_string(value);
    const long intValue = std::strtol(value, nullptr, 10);
    const double v = integer ? static_cast<double>(intValue) : std::strtod(value, nullptr);
    jeq_log_message(10, "integrity check item %s value %s", rules.item.c_str(), value);
    // Minimum i and maximum i form one range row. Lists of unequal length cannot be paired and
    // empty ones set no limit, so the value passes in both cases.
    if (mins.size() != maxs.size() || mins.size() == 0)
        return end_list(page, 1);
    // The rows are alternatives, so one accepting row is enough. With minimums 0 and 20 and
    // maximums 10 and 30, the value 25 passes through the second row.
    for (uWord i = 0; i < mins.size(); ++i)
        if (judge_range_row(mins[i], maxs[i], v) == RangeRowAnswer::Accepts)
            return end_list(page, 1);
    // No row accepted the value. Only the first row with a bound is reported: in the same example
    // 15 yields "Value is <= 0 OR >= 10". The message describes the rejected value, not the
    // permitted range.
    for (uWord i = 0; i < mins.size(); ++i) {
        const bool noMin = range_bound_absent(mins[i]);
        const bool noMax = range_bound_absent(maxs[i]);
        if (noMin && noMax)
            continue;
        if (noMin)
            std::fprintf(page, "<li><font color=\"#900000\">Value is >= %s </font>\n", maxs[i]);
        else if (noMax)
            std::fprintf(page, "<li><font color=\"#900000\">Value is <= %s </font>\n", mins[i]);
        else
            std::fprintf(page, "<li><font color=\"#900000\">Value is <= %s OR >= %s</font>\n",
                         mins[i], maxs[i]);
        return end_list(page, 0);
    }
    return end_list(page, 1);
}

bool is_numeric_type(const char* type)
{
    return type != nullptr && (std::strcmp(type, "float") == 0 || std::strcmp(type, "int") == 0);
}

DictList range_rows(CifBuilder& dictionary, const char* item, const char* type, bool max)
{
    uWord n = 0;
    // Other types get empty lists without a range lookup in the dictionary.
    if (!is_numeric_type(type))
        return {};
    char** rows = max ? dictionary.GetItemRangeMax(item, n) : dictionary.GetItemRangeMin(item, n);
    return DictList(rows, n);
}

} // namespace

// Entry k of the result, for k below the view's length, is the table column of view item k or
// NO_TABLE_COLUMN; after these come the columns the view does not name. View A, B, C over table B,
// D, A gives 2, 0, NO_TABLE_COLUMN, 1. An empty result means there is nothing to map.
std::vector<int> xGetItemColumnIndices(ISTable* table, const ReVarCifArray<CifString>* viewItemNames)
{
    std::vector<int> map;
    if (table == nullptr || table->GetName() == nullptr || table->GetName()[0] == '\0' ||
        viewItemNames == nullptr || viewItemNames->Length() == 0)
        return map;
    // A table narrower than the view (a view item the session's table was never given a
    // column for) still takes the values of the items it has columns for.
    std::unique_ptr<ReVarCifArray<CifString>> tableItems(table->GetItemNames());
    const unsigned nView = viewItemNames->Length();
    if (!tableItems || tableItems->Length() == 0)
        return map;
    const unsigned nTable = tableItems->Length();

    // A column is given out once, so a name repeated in both the view and the table pairs up in
    // order instead of mapping twice to the first column.
    std::vector<bool> taken(nTable, false);
    std::unordered_set<std::string> viewNames;
    int filled = 0;
    map.reserve(nView + nTable);
    for (unsigned k = 0; k < nView; ++k) {
        const char* name = (*viewItemNames)[k].Text();
        viewNames.insert(name);
        int column = NO_TABLE_COLUMN;
        for (unsigned c = 0; c < nTable; ++c)
            if (!taken[c] && std::strcmp((*tableItems)[c].Text(), name) == 0) {
                column = static_cast<int>(c);
                taken[c] = true;
                ++filled;
                break;
            }
        map.push_back(column);
    }
    jeq_log_message(10, "INDXX items length %d view items length %d k %d", static_cast<int>(nTable),
                    static_cast<int>(nView), filled);
    // Without a single match the map would hold only placeholders and unrelated columns, so the
    // caller gets the empty result instead.
    if (filled == 0)
        return {};
    // A surplus column whose name the view does know is left out here; only names foreign to the
    // view are appended.
    for (unsigned c = 0; c < nTable; ++c)
        if (!taken[c] && viewNames.count((*tableItems)[c].Text()) == 0)
            map.push_back(static_cast<int>(c));
    return map;
}

// Returns 1 at the first entered cell and 0 if there is none. The items array must describe at
// least nItems columns.
int detect_valid_row(int layout, char** row, int nItems, const CIFVIEWOBJITEM* items)
{
    const LayoutStart* start = layout_start(layout);
    if (start == nullptr)
        return 1;
    // The row may be null or end early with a null pointer. Once that is seen, no later cell is
    // read, and the remaining columns count as empty.
    bool pastRow = row == nullptr;
    for (int c = 0; c < nItems; ++c) {
        const char* cell = nullptr;
        if (!pastRow) {
            cell = row[c];
            pastRow = cell == nullptr;
        }
        // Skipped only after the cell was read, because a terminator in a leading column must
        // still be noticed.
        if (c < start->firstColumn)
            continue;
        if (start->logCells)
            jeq_log_message(10, "column %d value %s", c, cell != nullptr ? cell : "");
        if (cell_entered(cell, items[c]))
            return 1;
    }
    return 0;
}

// A null name becomes an empty one. The range lists are fetched using the type, so the type member
// has to be initialised before them, and C++ follows the declaration order in the class, not the
// order written here.
ItemValueRules::ItemValueRules(CifBuilder& dictionary, const char* name)
    : item(name != nullptr ? name : ""),
      regex(dictionary.GetItemRegex(item.c_str())),
      type(dictionary.GetItemType(item.c_str())),
      mins(range_rows(dictionary, item.c_str(), type.get(), false)),
      maxs(range_rows(dictionary, item.c_str(), type.get(), true)),
      lineBreaks(takes_line_breaks(dictionary, nullptr, item.c_str(), type.get(), 0))
{
}

ItemValueRules::ItemValueRules(CifBuilder& dictionary, CifViewObj& view, const char* name, int allowAlternate)
    : ItemValueRules(dictionary, name)
{
    closedList = closed_list_of(dictionary, view, item.c_str(), allowAlternate);
    // Replaces the answer of the delegated constructor, which was worked out with no view and form
    // code 0.
    lineBreaks = takes_line_breaks(dictionary, &view, item.c_str(), type.get(), view.GetItemFormCode(item.c_str()));
}

// Looks up the item's rules again on each call and has no view to take a closed list from. To
// check many values of one item, build the rules once and use the other overload.
int html_integrity_check(FILE* page, CifBuilder& dictionary, const char* item, char* value,
                         int mandatoryCode)
{
    return html_integrity_check(page, ItemValueRules(dictionary, item), value, mandatoryCode);
}

// Returns 1 when the value passes and 0 otherwise. The tests run from missing value through closed
// list and pattern to range, and the first failure ends the check, so at most one finding is
// printed.
int html_integrity_check(FILE* page, const ItemValueRules& rules, char* value, int mandatoryCode)
{
    jeq_log_message(10, "integrity check item %s value %s", rules.item.c_str(), value != nullptr ? value : "");
    std::fputs("<ul>\n", page);
    if (is_missing_value(value)) {
        // An optional item left blank also returns 0, but prints nothing, so 0 alone does not
        // prove that a message was written.
        if (mandatoryCode == 1)
            std::fputs("<li><font color=\"#900000\">This mandatory item is missing!</font>\n", page);
        return end_list(page, 0);
    }
    if (outside_closed_list(rules.closedList, value)) {
        std::fputs("<li><font color=\"#900000\">This value is not one of the choices of the list</font>\n", page);
        return end_list(page, 0);
    }
    const DictText& regex = rules.regex;
    const DictText& type = rules.type;
    jeq_log_message(10, "typeCondition %s typeCode %s", regex ? regex.get() : "",
                    type ? type.get() : "");
    // Without a type from the dictionary, neither pattern nor range is tested and the value
    // passes.
    if (!type)
        return end_list(page, 1);
    if (regex && !matches_pattern(regex.get(), value, type.get(), rules.lineBreaks)) {
        std::fprintf(page, "<li><font color=\"#900000\">This value does not match the pattern for %s</font>\n",
                     type.get());
        return end_list(page, 0);
    }
    if (std::strcmp(type.get(), "float") == 0)
        return range_findings(page, rules, value, false);
    if (std::strcmp(type.get(), "int") == 0)
        return range_findings(page, rules, value, true);
    return end_list(page, 1);
}
