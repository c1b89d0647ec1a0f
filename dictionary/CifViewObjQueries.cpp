// The interface view's queries: single values, codes, lists of groups, categories and
// items, the form item records, the column order of a data table and the repair of a data
// table after its view category, and the listing of the current mandatory codes.
#include "CifViewObj.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ViewTableAccess.h"
#include "jeq_misclib.h"

using view_access::Cell;
using view_access::CellText;
using view_access::Given;
using view_access::RowCount;

namespace {

// ---- code conversions (texts compared without regard to case)

struct CodeValue {
    // A code text and the number that the view's integer queries return for it.
    const char* code;
    int value;
};

// Codes that are not listed, "N" among them, take the callers' preset value of 0.
constexpr CodeValue itemMandatoryCodes[] = {{"H", 2}, {"Y", 1}};
constexpr CodeValue allowAlternateCodes[] = {{"MY", 3}, {"MN", 2}, {"Y", 1}, {"YA", 4}};
constexpr CodeValue categoryMandatoryCodes[] = {{"H", 2}, {"Y", 1}};

// Leaves value untouched when nothing matches, so callers set their default before the call. The
// array is taken by reference, which lets the compiler supply its size.
template <size_t N>
bool LookUpCode(const CodeValue (&table)[N], const char* text, int& value) {
    for (const CodeValue& entry : table) {
        if (strcasecmp(entry.code, text) == 0) {
            value = entry.value;
            return true;
        }
    }
    return false;
}

// "H" gives 2, "y" gives 1, and "N", empty or unknown text gives 0. CurrentCodeLetter turns these
// numbers back into letters, so its list must change along with them.
int ItemMandatoryValue(const char* text) {
    int value = 0;
    LookUpCode(itemMandatoryCodes, text, value);
    return value;
}

int AllowAlternateValue(const char* text) {
    int value = 0;
    LookUpCode(allowAlternateCodes, text, value);
    return value;
}

// The category codes are read from their first 20 characters.
constexpr size_t CATEGORY_CODE_LENGTH = 20;

// The decimal number that starts at the second character, 0 when there is none; long
// enough texts give LONG_MAX or LONG_MIN, which no range accepts.
long NumberAfterFirst(const std::string& code) {
    // Without this test an empty code would have the conversion start beyond the end of the text.
    if (code.size() < 2) {
        return 0;
    }
    // The leading letter is skipped: "D12" gives 12 and "DX" gives 0.
    return std::strtol(code.c_str() + 1, nullptr, 10);
}

// Fixed codes are tried first, then a number after the first character. Numbers below 3 are
// refused because 0 to 2 already have meanings here: "M25" gives 25, while "M2" and "M10000" give
// 0.
int CategoryMandatoryValue(const char* text) {
    // strnlen stops at the limit, so longer text is cut before it is compared or converted.
    const std::string code(text, strnlen(text, CATEGORY_CODE_LENGTH));
    int value = 0;
    if (LookUpCode(categoryMandatoryCodes, code.c_str(), value)) {
        return value;
    }
    const long number = NumberAfterFirst(code);
    return number >= 3 && number <= 9999 ? static_cast<int>(number) : 0;
}

// A code that starts with R in either case gives 0 whatever number follows. Otherwise the number
// counts from 1 to 9999: "D5" gives 5, and "D0" and "R5" give 0.
int CategoryDisplayValue(const char* text) {
    const std::string code(text, strnlen(text, CATEGORY_CODE_LENGTH));
    if (!code.empty() && (code[0] == 'R' || code[0] == 'r')) {
        return 0;
    }
    const long number = NumberAfterFirst(code);
    return number >= 1 && number <= 9999 ? static_cast<int>(number) : 0;
}

// Where long is wider than int, a plain cast could turn a huge number into an unrelated one, so
// the value is held at the int limits. Text without leading digits gives 0.
int DecimalValue(const char* text) {
    const long number = std::strtol(text, nullptr, 10);
    if (number > INT_MAX) {
        return INT_MAX;
    }
    return number < INT_MIN ? INT_MIN : static_cast<int>(number);
}

// Copies a text into a record field or caller buffer of the given size; a longer text is
// cut to size - 1 characters and the cut is logged.
void CopyBounded(char* to, size_t size, const char* from, const char* what) {
    // The size must be at least 1, since one place goes to the terminator. With size 4, "abcdef"
    // is stored as "abc".
    size_t n = std::strlen(from);
    if (n >= size) {
        jeq_log_message(2, "View: %s of %zu characters cut to %zu characters: %.64s...", what, n,
                        size - 1, from);
        n = size - 1;
    }
    // Only the characters are copied, so the terminator is set separately; this is what closes a
    // cut text.
    std::memcpy(to, from, n);
    to[n] = '\0';
}

// Owns a row list made by a search or a set operation.
struct RowList {
    // Null is a normal state, for a search without a result or one that was not made; deleting
    // null does nothing.
    ReVarPCifArray<int>* rows;
    explicit RowList(ReVarPCifArray<int>* r = nullptr) : rows(r) {}
    ~RowList() { delete rows; }
    // A copy would delete the same list a second time.
    RowList(const RowList&) = delete;
    RowList& operator=(const RowList&) = delete;
    bool Empty() const { return rows == nullptr || rows->Length() == 0; }
};

// Makes the list the caller receives: null instead of an empty list.
ReVarCifArray<CifString>* NonEmpty(ReVarCifArray<CifString>* list) {
    // Takes over the list it is given and deletes an empty one, so callers have a single test for
    // nothing found.
    if (list != nullptr && list->Length() == 0) {
        delete list;
        return nullptr;
    }
    return list;
}

// Item and column names are compared without regard to case throughout the column order and table
// repair code below.
bool SameNoCase(const CifString& a, const char* b) {
    return strcasecmp(a.Text(), b) == 0;
}

} // namespace

// ---------------------------------------------------------------- single values

int CifViewObj::FirstRow(ISTable* table, const char* keyColumn, const char* name) {
    // Gives -1 for an unbound view, an empty name, a missing key column and an unknown name alike.
    // When several rows match, the first entry of the search result is used.
    ISTable* t = Bound(table);
    if (t == nullptr || !Given(name)) {
        return -1;
    }
    const int col = t->GetColumnIndex(keyColumn);
    if (col < 0) {
        return -1;
    }
    CifString value(name);
    int err = 0;
    RowList found(t->SearchColumn(value, col, err));
    return found.Empty() ? -1 : (*found.rows)[0];
}

CifString* CifViewObj::Answer(ISTable* table, const char* keyColumn, const char* name,
                              const char* valueColumn) {
    // Null means that the view, the column or the row is missing; an empty cell gives an empty
    // string instead. The string belongs to the view, so the caller must not delete it, and must
    // copy it to keep the present text past a later lookup.
    ISTable* t = Bound(table);
    if (t == nullptr) {
        return nullptr;
    }
    const int valueCol = t->GetColumnIndex(valueColumn);
    // The row is searched for only when the value column exists.
    const int row = valueCol < 0 ? -1 : FirstRow(t, keyColumn, name);
    if (row < 0) {
        return nullptr;
    }
    // One string per cell: a repeated lookup hands out the same string, brought up to date.
    std::unique_ptr<CifString>& answer = _answers[{t, valueCol, row}];
    if (answer == nullptr) {
        answer = std::make_unique<CifString>();
    }
    *answer = Cell(t, valueCol, row);
    return answer.get();
}

CifString* CifViewObj::GetViewCategory(const char* category) {
    return Answer(_categories, "category_id", category, "category_view_name");
}
// EvaluateRule uses this to find the group of a rule's trigger category, and drops the rule when
// the answer is null.
CifString* CifViewObj::GetViewGroup(const char* category) {
    return Answer(_categories, "category_id", category, "view_group_id");
}
CifString* CifViewObj::GetViewItem(const char* item) {
    return Answer(_items, "item_name", item, "item_view_name");
}
CifString* CifViewObj::GetGroupViewName(const char* group) {
    return Answer(_groups, "view_group_id", group, "group_view_name");
}
CifString* CifViewObj::GetGroupHelpText(const char* group) {
    return Answer(_groups, "view_group_id", group, "group_view_help_text");
}
CifString* CifViewObj::GetGroupDisplayCode(const char* group) {
    return Answer(_groups, "view_group_id", group, "group_view_display_code");
}
// Gives the stored text, not a number as the item and category queries do; CurrentCodeLetter
// relies on that.
CifString* CifViewObj::GetGroupMandatoryCode(const char* group) {
    return Answer(_groups, "view_group_id", group, "group_view_mandatory_code");
}
CifString* CifViewObj::GetGroupClass(const char* group) {
    return Answer(_groups, "view_group_id", group, "group_view_class");
}
CifString* CifViewObj::GetGroupDescription(const char* group) {
    return Answer(_groups, "view_group_id", group, "description");
}
CifString* CifViewObj::GetGroupReplicable(const char* group) {
    return Answer(_groups, "view_group_id", group, "group_replicable");
}

// ---------------------------------------------------------------- integer values

int CifViewObj::ItemCode(const char* item, const char* column, int (*convert)(const char*)) {
    // The result is -1 when the table, the column or the item is missing. The mandatory and
    // alternate value conversions never give a negative number, so for them -1 cannot be mistaken
    // for a code.
    ISTable* t = Bound(_items);
    const int col = t != nullptr ? t->GetColumnIndex(column) : -1;
    const int row = col < 0 ? -1 : FirstRow(t, "item_name", item);
    return row < 0 ? -1 : convert(CellText(t, col, row));
}

// The category counterpart of ItemCode, with the same -1 for anything missing. Neither of the two
// category conversions gives a negative number.
int CifViewObj::CategoryCode(const char* category, const char* column,
                             int (*convert)(const char*)) {
    ISTable* t = Bound(_categories);
    const int col = t != nullptr ? t->GetColumnIndex(column) : -1;
    const int row = col < 0 ? -1 : FirstRow(t, "category_id", category);
    return row < 0 ? -1 : convert(CellText(t, col, row));
}

// -1 only without the view, the item table or a name; an item not found or a missing flag
// column gives 0.
int CifViewObj::ItemFlag(const char* item, const char* column) {
    ISTable* t = Bound(_items);
    if (t == nullptr || !Given(item)) {
        return -1;
    }
    const int col = t->GetColumnIndex(column);
    const int row = col < 0 ? -1 : FirstRow(t, "item_name", item);
    // "Y" in either case sets the flag; any other text, empty included, counts as not set.
    return row >= 0 && strcasecmp(CellText(t, col, row), "Y") == 0 ? 1 : 0;
}

// Reads the present cell, so the result follows the overrides and rollbacks made so far.
int CifViewObj::GetItemMandatoryCode(const char* item) {
    return ItemCode(item, "item_view_mandatory_code", ItemMandatoryValue);
}
int CifViewObj::GetItemAllowAlternateValue(const char* item) {
    return ItemCode(item, "item_view_allow_alternate_value", AllowAlternateValue);
}
// The cell is read as a decimal number and held to the range of int, so an empty cell gives 0.
int CifViewObj::GetItemFormCode(const char* item) {
    return ItemCode(item, "item_view_form_code", DecimalValue);
}
int CifViewObj::GetItemSfNameFlg(const char* item) {
    return ItemFlag(item, "item_sf_name_flag");
}
int CifViewObj::GetItemSfIdFlg(const char* item) {
    return ItemFlag(item, "item_sf_id_flag");
}

// Besides 0 to 2 this can return 3 to 9999, so callers must not treat every positive result as
// mandatory.
int CifViewObj::GetCategoryMandatoryCode(const char* category) {
    return CategoryCode(category, "category_view_mandatory_code", CategoryMandatoryValue);
}
int CifViewObj::GetCategoryDisplayCode(const char* category) {
    return CategoryCode(category, "category_view_display_code", CategoryDisplayValue);
}

// An unknown category or a missing column gives one row, so that a form still has something to
// show. An existing row with an empty cell gives 0, since the text is converted as it stands.
int CifViewObj::GetCategoryInitialRows(const char* category) {
    ISTable* t = Bound(_categories);
    if (t == nullptr || !Given(category)) {
        return -1;
    }
    const int keyCol = t->GetColumnIndex("category_id");
    const int valueCol = t->GetColumnIndex("category_view_initial_rows");
    // Both columns are tested here so that the message can show which one is missing; FirstRow
    // would merely report -1.
    if (keyCol < 0 || valueCol < 0) {
        std::fprintf(stderr, "Error at %s:%d, column indeces returned were %d and %d", __FILE__,
                     __LINE__, keyCol, valueCol);
        return 1;
    }
    const int row = FirstRow(t, "category_id", category);
    return row < 0 ? 1 : DecimalValue(CellText(t, valueCol, row));
}

// The index is the row position in the category table, or -1. It stays valid only as long as that
// table's rows keep their places.
int CifViewObj::GetCategoryIndex(const char* category) {
    return FirstRow(_categories, "category_id", category);
}
// Searches by the display name. If several categories share one, the first found is returned.
int CifViewObj::GetViewCategoryIndex(const char* categoryViewName) {
    return FirstRow(_categories, "category_view_name", categoryViewName);
}

int CifViewObj::GetItemInfo(const char* item, char* viewName, size_t viewNameSize,
                            int& mandatoryCode, int& allowAlternateCode) {
    ISTable* t = Bound(_items);
    const int nameCol = t != nullptr ? t->GetColumnIndex("item_view_name") : -1;
    const int row = nameCol < 0 ? -1 : FirstRow(t, "item_name", item);
    // Everything is tested before any output is written. On -1 the buffer and both codes keep
    // their former values, which BuildItemObjListTable counts on when it fills its records
    // beforehand.
    if (row < 0 || viewName == nullptr || viewNameSize == 0) {
        return -1;
    }
    // A name longer than the buffer is cut and logged, and the call still succeeds.
    CopyBounded(viewName, viewNameSize, CellText(t, nameCol, row), "item view name");
    mandatoryCode =
        ItemMandatoryValue(CellText(t, t->GetColumnIndex("item_view_mandatory_code"), row));
    allowAlternateCode =
        AllowAlternateValue(CellText(t, t->GetColumnIndex("item_view_allow_alternate_value"), row));
    return 1;
}

// ---------------------------------------------------------------- lists

CifViewObj::Names* CifViewObj::WholeColumn(ISTable* table, const char* column) {
    // The list is handed to the caller, who deletes it; null stands for no table, no column or no
    // entries.
    ISTable* t = Bound(table);
    const int col = t != nullptr ? t->GetColumnIndex(column) : -1;
    return col < 0 ? nullptr : NonEmpty(t->GetColumn(col));
}

CifViewObj::Names* CifViewObj::Selected(ISTable* table, const char* keyColumn, const char* key,
                                        const char* valueColumn) {
    ISTable* t = Bound(table);
    if (t == nullptr || !Given(key)) {
        return nullptr;
    }
    const int keyCol = t->GetColumnIndex(keyColumn);
    // Both columns are needed: one to choose the rows and one to take the values from.
    const int valueCol = t->GetColumnIndex(valueColumn);
    if (keyCol < 0 || valueCol < 0) {
        return nullptr;
    }
    CifString value(key);
    int err = 0;
    RowList rows(t->SearchColumn(value, keyCol, err));
    // The row list is released on return, while the list of values passes to the caller.
    return rows.Empty() ? nullptr : NonEmpty(t->GetSubColumnByIndex(valueCol, rows.rows));
}

// The rows whose code equals the given one, and whose key column equals the key when a
// key column is given (the pair searched at once).
CifViewObj::Rows* CifViewObj::CodeRows(ISTable* table, int keyCol, const char* key, int codeCol,
                                       const char* code) {
    int err = 0;
    CifString codeValue(code);
    // A negative key column means no key at all, so the whole table is searched. A caller that
    // wants a key must therefore make sure that its column exists.
    if (keyCol < 0) {
        return table->SearchColumn(codeValue, codeCol, err);
    }
    ISTable::Values values;
    values.Add(CifString(key));
    // Values and columns are added in the same order, as the search pairs them by position.
    values.Add(codeValue);
    ISTable::Cols cols;
    cols.Add(keyCol);
    cols.Add(codeCol);
    return table->Search(values, cols, err);
}

// Values of the rows whose code is "Y" (mandatoryOnly) or "Y" or "N" (viewable), limited
// to the rows whose key column equals the key when a key column is named.
CifViewObj::Names* CifViewObj::SelectedViewable(ISTable* table, const char* keyColumn,
                                                const char* key, const char* codeColumn,
                                                const char* valueColumn, bool mandatoryOnly) {
    ISTable* t = Bound(table);
    // A named key column with an empty key gives null instead of the rows of every key.
    if (t == nullptr || (keyColumn != nullptr && !Given(key))) {
        return nullptr;
    }
    const int keyCol = keyColumn != nullptr ? t->GetColumnIndex(keyColumn) : -1;
    const int codeCol = t->GetColumnIndex(codeColumn);
    const int valueCol = t->GetColumnIndex(valueColumn);
    // The key column is tested here because CodeRows would take -1 for no key and return rows of
    // all categories or groups.
    if ((keyColumn != nullptr && keyCol < 0) || codeCol < 0 || valueCol < 0) {
        return nullptr;
    }
    // For viewable rows the "Y" and "N" rows are searched separately and then joined. With "Y" in
    // rows 0 and 3 and "N" in row 1, the values of those three rows are returned. In the mandatory
    // case the second search and the union are left out.
    RowList mandatory(CodeRows(t, keyCol, key, codeCol, "Y"));
    RowList rows(mandatoryOnly ? nullptr : CodeRows(t, keyCol, key, codeCol, "N"));
    RowList both(mandatoryOnly ? nullptr : ISTable::SetUnion(mandatory.rows, rows.rows));
    // A reference and not a copy, since a RowList cannot be copied. The lists are released when
    // the method returns, after the values have been taken.
    const RowList& chosen = mandatoryOnly ? mandatory : both;
    return chosen.Empty() ? nullptr : NonEmpty(t->GetSubColumnByIndex(valueCol, chosen.rows));
}

CifViewObj::Names* CifViewObj::GetGroups() {
    return WholeColumn(_groups, "view_group_id");
}
CifViewObj::Names* CifViewObj::GetViewCategories() {
    return WholeColumn(_categories, "category_view_name");
}
CifViewObj::Names* CifViewObj::GetCategories() {
    return WholeColumn(_categories, "category_id");
}

CifViewObj::Names* CifViewObj::GetGroupCategories(const char* group) {
    return Selected(_categories, "view_group_id", group, "category_id");
}
CifViewObj::Names* CifViewObj::GetGroupViewCategories(const char* group) {
    return Selected(_categories, "view_group_id", group, "category_view_name");
}
CifViewObj::Names* CifViewObj::GetCategoryItems(const char* category) {
    return Selected(_items, "category_id", category, "item_name");
}
CifViewObj::Names* CifViewObj::GetCategoryViewItems(const char* category) {
    return Selected(_items, "category_id", category, "item_view_name");
}

// No key column is named, so the whole group table is searched.
CifViewObj::Names* CifViewObj::GetGroupsMandatory() {
    return SelectedViewable(_groups, nullptr, nullptr, "group_view_mandatory_code", "view_group_id",
                            true);
}
CifViewObj::Names* CifViewObj::GetGroupsViewable() {
    return SelectedViewable(_groups, nullptr, nullptr, "group_view_mandatory_code", "view_group_id",
                            false);
}

// Joins the "Y" and "N" rows and keeps those that are also of the given class. With "Y" in rows 0
// and 3, "N" in row 1 and the class in rows 1, 3 and 4, rows 1 and 3 remain.
CifViewObj::Names* CifViewObj::GetGroupsViewable(const char* groupClass) {
    ISTable* t = Bound(_groups);
    if (t == nullptr || !Given(groupClass)) {
        return nullptr;
    }
    const int codeCol = t->GetColumnIndex("group_view_mandatory_code");
    const int classCol = t->GetColumnIndex("group_view_class");
    const int idCol = t->GetColumnIndex("view_group_id");
    if (codeCol < 0 || classCol < 0 || idCol < 0) {
        return nullptr;
    }
    // The -1 tells CodeRows to search by code alone.
    RowList mandatory(CodeRows(t, -1, nullptr, codeCol, "Y"));
    RowList optional(CodeRows(t, -1, nullptr, codeCol, "N"));
    RowList viewable(ISTable::SetUnion(mandatory.rows, optional.rows));
    CifString classValue(groupClass);
    int err = 0;
    RowList ofClass(t->SearchColumn(classValue, classCol, err));
    RowList both(ISTable::SetIntersect(viewable.rows, ofClass.rows));
    return both.Empty() ? nullptr : NonEmpty(t->GetSubColumnByIndex(idCol, both.rows));
}

CifViewObj::Names* CifViewObj::GetCategoriesMandatory() {
    return SelectedViewable(_categories, nullptr, nullptr, "category_view_mandatory_code",
                            "category_id", true);
}
// Searches for the codes "Y" and "N" themselves, so a category with a numbered code, for which
// GetCategoryMandatoryCode gives 3 or more, is not listed.
CifViewObj::Names* CifViewObj::GetCategoriesViewable() {
    return SelectedViewable(_categories, nullptr, nullptr, "category_view_mandatory_code",
                            "category_id", false);
}
CifViewObj::Names* CifViewObj::GetGroupCategoriesViewable(const char* group) {
    return SelectedViewable(_categories, "view_group_id", group, "category_view_mandatory_code",
                            "category_id", false);
}
// Makes the same row selection as GetGroupCategoriesViewable but takes the display names from it.
CifViewObj::Names* CifViewObj::GetGroupCategoryViewNamesViewable(const char* group) {
    return SelectedViewable(_categories, "view_group_id", group, "category_view_mandatory_code",
                            "category_view_name", false);
}
CifViewObj::Names* CifViewObj::GetCategoryItemsMandatory(const char* category) {
    return SelectedViewable(_items, "category_id", category, "item_view_mandatory_code",
                            "item_name", true);
}
CifViewObj::Names* CifViewObj::GetCategoryItemsViewNamesMandatory(const char* category) {
    return SelectedViewable(_items, "category_id", category, "item_view_mandatory_code",
                            "item_view_name", true);
}
CifViewObj::Names* CifViewObj::GetCategoryItemsViewable(const char* category) {
    return SelectedViewable(_items, "category_id", category, "item_view_mandatory_code",
                            "item_name", false);
}
// The display names for the row selection of GetCategoryItemsViewable.
CifViewObj::Names* CifViewObj::GetCategoryItemViewNamesViewable(const char* category) {
    return SelectedViewable(_items, "category_id", category, "item_view_mandatory_code",
                            "item_view_name", false);
}

// ---------------------------------------------------------------- form item records

namespace {

// The texts are cut to the record's fixed fields, so a long item name in a record can differ from
// the full name in the view.
void FillRecord(CIFVIEWOBJITEM& record, const char* category, const char* item,
                const char* viewName, int mandatoryCode, int allowAlternateCode) {
    CopyBounded(record.category, sizeof record.category, category, "category name");
    CopyBounded(record.item, sizeof record.item, item, "item name");
    CopyBounded(record.viewName, sizeof record.viewName, viewName, "item view name");
    record.mandatoryCode = mandatoryCode;
    record.allowAlternateCode = allowAlternateCode;
    record.multipleSelection = 0;
    record.defaultValue = nullptr;
}

} // namespace

// Without a data table the list holds the view items alone.
CIFVIEWOBJITEM* CifViewObj::BuildItemObjList(const char* category, int* count) {
    return BuildItemObjListTable(category, count, nullptr);
}

// Lists the category's view items first, then each column of the data table that the view does not
// name, marked as hidden. The caller releases the array with delete[].
CIFVIEWOBJITEM* CifViewObj::BuildItemObjListTable(const char* category, int* count,
                                                  ISTable* table) {
    // Set first, so that the count is 0 on every path that returns null.
    if (count != nullptr) {
        *count = 0;
    }
    if (!Given(category)) {
        return nullptr;
    }
    std::unique_ptr<Names> items(GetCategoryItems(category));
    const unsigned viewItems = items != nullptr ? items->Length() : 0;
    const int columns = table != nullptr ? table->GetNumColumns() : 0;
    if (viewItems == 0 && columns == 0) {
        return nullptr;
    }
    // Sized for the case where no column is known to the view. With 5 items and 7 columns of which
    // 5 are shared, 12 records are allocated and 7 are used, so the count and not the allocation
    // tells where the list ends.
    auto* records = new CIFVIEWOBJITEM[viewItems + static_cast<unsigned>(columns)];
    int n = 0;
    for (unsigned i = 0; i < viewItems; ++i) {
        const char* item = (*items)[i].Text();
        CIFVIEWOBJITEM& record = records[n++];
        // Filled before GetItemInfo is called, because that leaves its outputs alone when the
        // lookup fails; the record then keeps an empty view name and codes of 0.
        FillRecord(record, category, item, "", 0, 0);
        GetItemInfo(item, record.viewName, sizeof record.viewName, record.mandatoryCode,
                    record.allowAlternateCode);
    }
    // Null without a table, but then columns is 0 and the loop below never touches it.
    std::unique_ptr<Names> columnNames(table != nullptr ? table->GetColumnNames() : nullptr);
    for (int c = 0; c < columns; ++c) {
        // Compared in full, before a long name is cut to fit a record.
        const std::string name = std::string("_") + category + "." + (*columnNames)[c].Text();
        bool named = false;
        for (unsigned i = 0; i < viewItems && !named; ++i) {
            named = SameNoCase((*items)[i], name.c_str());
        }
        if (!named) {
            // Code 2 is the number for "H". The item name also serves as display name, since the
            // view has none for this column.
            FillRecord(records[n++], category, name.c_str(), name.c_str(), 2, 0);
        }
    }
    if (n == 0) {
        delete[] records;
        return nullptr;
    }
    if (count != nullptr) {
        *count = n;
    }
    return records;
}

// ---------------------------------------------------------------- column order

namespace {

// The columns named in the list first (in list order, each column once), then the others.
int* ColumnOrder(ISTable* table, ReVarCifArray<CifString>& names) {
    // The result is a permutation of all column positions, made with new[] and owned by the
    // caller. For columns a, b, c and the names c, a it is 2, 0, 1. Names that no column carries
    // are passed over.
    const int columns = table->GetNumColumns();
    std::unique_ptr<ReVarCifArray<CifString>> itemNames(table->GetItemNames());
    std::vector<bool> placed(static_cast<size_t>(columns), false);
    int* order = new int[static_cast<size_t>(columns)];
    int next = 0;
    for (unsigned i = 0; i < names.Length(); ++i) {
        for (int c = 0; c < columns; ++c) {
            if (SameNoCase((*itemNames)[c], names[i].Text())) {
                // A name listed twice must not place its column twice, or the array would receive
                // more entries than it has room for.
                if (!placed[c]) {
                    placed[c] = true;
                    order[next++] = c;
                }
                // Leaves the loop even if the column was placed before. A second column with the
                // same name is therefore never chosen by name and comes in the closing loop.
                break;
            }
        }
    }
    // Adds the columns not placed yet in table order, which fills the array to exactly the number
    // of columns.
    for (int c = 0; c < columns; ++c) {
        if (!placed[c]) {
            order[next++] = c;
        }
    }
    return order;
}

// The table's name is what its view category is looked up by, so the callers cannot work without
// one.
bool Named(ISTable* table) {
    return table != nullptr && Given(table->GetName());
}

} // namespace

int* CifViewObj::GetItemColumnIndices(ISTable* table, Names* itemNames) {
    // A list with more names than the table has columns is refused as a whole: 5 names for 4
    // columns give null.
    if (!Named(table) || itemNames == nullptr || itemNames->Length() == 0 ||
        static_cast<unsigned>(table->GetNumColumns()) < itemNames->Length()) {
        return nullptr;
    }
    return ColumnOrder(table, *itemNames);
}

int* CifViewObj::GetItemColumnIndices(ISTable* table) {
    if (!Named(table)) {
        return nullptr;
    }
    // The table's name serves as category id. Unlike the other overload, this one accepts more
    // view items than columns, because items without a column are passed over.
    std::unique_ptr<Names> items(GetCategoryItems(table->GetName()));
    return items != nullptr ? ColumnOrder(table, *items) : nullptr;
}

// ---------------------------------------------------------------- table repair

int CifViewObj::RepairChecks(ISTable* table, const CifString& defaultValue, Names*& viewItems) {
    // Cleared first, so that callers can hand the pointer to a unique_ptr before they look at the
    // result.
    viewItems = nullptr;
    if (!Named(table)) {
        return -1;
    }
    // An empty default is refused with -2 before the view is consulted. The other codes are -1 for
    // a missing or unnamed table and -3 for a category without view items; after 0 the list is
    // never null.
    if (defaultValue.Length() == 0) {
        return -2;
    }
    viewItems = GetCategoryItems(table->GetName());
    return viewItems == nullptr ? -3 : 0;
}

// One column per view item, in view order, and one row of defaults.
int CifViewObj::FillEmptyTable(ISTable* table, Names& viewItems, const CifString& defaultValue) {
    // Called only for a table without columns, so the view's order becomes the order of the
    // columns.
    for (unsigned i = 0; i < viewItems.Length(); ++i) {
        CifString keyword;
        _GetKeywordFromItemName(keyword, viewItems[i].Text());
        table->AddColumn(keyword.Text());
    }
    // Added once the columns exist; the loop below then addresses its cells as row 0.
    table->AddRow();
    CifString value(defaultValue);
    // Goes by the columns that the table really has, not by the number of view items.
    for (int c = 0; c < table->GetNumColumns(); ++c) {
        table->UpdateCell(value, c, 0);
    }
    return static_cast<int>(viewItems.Length());
}

namespace {

// Builds a whole column of equal values, as FillColumn takes one value for each row.
ReVarCifArray<CifString> Repeated(const CifString& value, int n) {
    ReVarCifArray<CifString> values;
    for (int r = 0; r < n; ++r) {
        values.Add(value);
    }
    return values;
}

// Gives the first position that matches, or -1.
int FindNoCase(ReVarCifArray<CifString>& names, const char* name) {
    for (unsigned i = 0; i < names.Length(); ++i) {
        if (SameNoCase(names[i], name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace

// Acts only on a table without columns and returns the number of view items. A table that has
// columns already is left as it is and gives 0, and negative results come from RepairChecks.
int CifViewObj::AddMissingTable(ISTable* table, CifString defaultValue) {
    Names* found = nullptr;
    const int check = RepairChecks(table, defaultValue, found);
    // Takes over the list before the result is examined, so it is released on every return.
    std::unique_ptr<Names> viewItems(found);
    if (check < 0) {
        return check;
    }
    return table->GetNumColumns() == 0 ? FillEmptyTable(table, *viewItems, defaultValue) : 0;
}

// Adds what is missing behind the existing columns and leaves their order and cells alone.
// FixMissingColumns also brings the columns into view order.
int CifViewObj::AddMissingColumns(ISTable* table, CifString defaultValue) {
    Names* found = nullptr;
    const int check = RepairChecks(table, defaultValue, found);
    std::unique_ptr<Names> viewItems(found);
    if (check < 0) {
        return check;
    }
    if (table->GetNumColumns() == 0) {
        return FillEmptyTable(table, *viewItems, defaultValue);
    }
    // Full item names are compared with the view's names, while new columns are created under the
    // keyword after the dot.
    std::unique_ptr<Names> itemNames(table->GetItemNames());
    const int rows = RowCount(table);
    int added = 0;
    for (unsigned i = 0; i < viewItems->Length(); ++i) {
        if (FindNoCase(*itemNames, (*viewItems)[i].Text()) >= 0) {
            continue;
        }
        CifString keyword;
        _GetKeywordFromItemName(keyword, (*viewItems)[i].Text());
        const int col = table->AddColumn(keyword.Text());
        // A column that could not be added is neither filled nor counted.
        if (col < 0) {
            continue;
        }
        if (rows > 0) {
            ReVarCifArray<CifString> values = Repeated(defaultValue, rows);
            table->FillColumn(values, col);
        }
        ++added;
    }
    return added;
}

// Builds a complete new set of columns in view order behind the old ones, copies over the cells of
// columns that existed, and then removes all the old ones. With old columns b, x and view items a,
// b, c, the table ends as a, b, c: b keeps its cells, a and c hold the default, and x is gone with
// its data.
int CifViewObj::FixMissingColumns(ISTable* table, CifString defaultValue) {
    Names* found = nullptr;
    const int check = RepairChecks(table, defaultValue, found);
    std::unique_ptr<Names> viewItems(found);
    if (check < 0) {
        return check;
    }
    if (table->GetNumColumns() == 0) {
        return FillEmptyTable(table, *viewItems, defaultValue);
    }
    // Names and column count are taken before the table changes. New columns come behind the old
    // ones, so positions below oldColumns go on meaning the old columns throughout the loop.
    std::unique_ptr<Names> itemNames(table->GetItemNames());
    std::unique_ptr<Names> oldNames(table->GetColumnNames());
    const int oldColumns = table->GetNumColumns();
    const int rows = RowCount(table);
    // Marks old columns that already have a temporary name, since oldNames still holds the former
    // name and a second rename would look for a column no longer called that.
    std::vector<bool> renamed(static_cast<size_t>(oldColumns), false);
    for (unsigned i = 0; i < viewItems->Length(); ++i) {
        const int old = FindNoCase(*itemNames, (*viewItems)[i].Text());
        if (old >= 0 && !renamed[old]) {
            // Frees the old column's name for the new column.
            const std::string erased = "erase_column_" + std::to_string(i);
            // The item's position in the temporary name keeps the names of several renamed columns
            // apart.
            table->RenameColumn((*oldNames)[old].Text(), erased.c_str());
            renamed[old] = true;
        }
        CifString keyword;
        _GetKeywordFromItemName(keyword, (*viewItems)[i].Text());
        const int col = table->AddColumn(keyword.Text());
        if (col < 0 || rows == 0) {
            continue;
        }
        // Starts with the default for every row. If the column existed before, all entries are
        // then replaced by its cells, empty ones included, so the default goes only into columns
        // that are new.
        ReVarCifArray<CifString> values = Repeated(defaultValue, rows);
        if (old >= 0) {
            for (int r = 0; r < rows; ++r) {
                values[r] = Cell(table, old, r);
            }
        }
        table->FillColumn(values, col);
    }
    // Runs from the last old column down to the first, because removing a column moves those
    // behind it forward. Going upwards would skip every second old column and reach into the new
    // ones.
    for (int c = oldColumns - 1; c >= 0; --c) {
        table->RemoveColumn(c);
    }
    // The change in the number of columns: 3 view items against 2 old columns give 1.
    return static_cast<int>(viewItems->Length()) - oldColumns;
}

// ---------------------------------------------------------------- private helpers

int CifViewObj::_GetKeywordFromItemName(CifString& keyword, const char* itemName) {
    // Cleared first, so that the keyword is empty whenever the result is 0.
    keyword = "";
    // A dot in second place would leave no category name, so "_.x" is refused. "_Entry.Title"
    // gives "Title". Unlike TriggerColumn, this never falls back to the whole name.
    if (itemName == nullptr || std::strlen(itemName) < 3 || itemName[1] == '.') {
        return 0;
    }
    const char* dot = std::strchr(itemName + 2, '.');
    if (dot == nullptr) {
        return 0;
    }
    keyword = dot + 1;
    return 1;
}

// Data groups are recognized by position: they are the rows of the group table from
// _firstDataGroup onwards. The order of that table therefore matters.
bool CifViewObj::_GetIsDataGroup(const char* group) {
    ISTable* t = Bound(_groups);
    if (t == nullptr || t->GetColumnIndex("view_group_id") < 0) {
        return false;
    }
    const int row = FirstRow(t, "view_group_id", group);
    // The separate test for 0 keeps an unknown group, for which the row is -1, from passing as a
    // data group whatever _firstDataGroup holds.
    return row >= 0 && row >= _firstDataGroup;
}

// ---------------------------------------------------------------- listing of the codes

namespace {

// A human-readable name on one line.
std::string OneLine(const char* text) {
    // A line break inside a name would split one entry of the listing in two. Each break character
    // becomes one space, so "\r\n" leaves two. Commas are kept, and the name is printed last on
    // its line.
    std::string line(text);
    for (char& c : line) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return line;
}

// The array references fix the sizes at four header lines and three columns, so a section with
// another number does not compile.
void PrintSection(FILE* out, const char* const (&header)[4], ISTable* table,
                  const char* const (&columns)[3]) {
    for (const char* line : header) {
        std::fputs(line, out);
    }
    int cols[3];
    for (int i = 0; i < 3; ++i) {
        cols[i] = table->GetColumnIndex(columns[i]);
    }
    const int rows = RowCount(table);
    for (int r = 0; r < rows; ++r) {
        // Rows that are not live are left out, as they are when the overrides are evaluated.
        if (!view_access::IsLive(table, r)) {
            continue;
        }
        std::fprintf(out, "%s,%s,%s\n", CellText(table, cols[0], r), CellText(table, cols[1], r),
                     OneLine(CellText(table, cols[2], r)).c_str());
    }
}

// Lets unique_ptr close the file on every return. It does not call its deleter for null, so a
// failed open never reaches fclose.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

} // namespace

// Writes the codes as they stand in the tables now, with the effects of overrides and rollbacks.
// An existing file of that name is replaced.
void CifViewObj::PrintCurrentManCodes(const char* fileName) {
    std::unique_ptr<FILE, FileCloser> out(fileName != nullptr ? std::fopen(fileName, "w")
                                                              : nullptr);
    if (out == nullptr) {
        std::fprintf(stderr, "error opening %s for writing: %s\n",
                     fileName != nullptr ? fileName : "(null)", std::strerror(errno));
        return;
    }
    // The banner lines begin with a comma, so the first field stays empty when the listing is read
    // as comma-separated values.
    static const char* const groupHeader[4] = {
        ",******************************************************.\n",
        ",**  MANDATORY CODES AT THE GROUP LEVEL (saveframes) **.\n",
        ",******************************************************.\n",
        "MANDATORY CODE, GROUP ID, HUMAN-READABLE NAME (for web interface)\n"};
    static const char* const categoryHeader[4] = {
        ",******************************************************,\n",
        ",**  MANDATORY CODES AT THE CATEGORY LEVEL (tables)  **,\n",
        ",******************************************************,\n",
        "MANDATORY CODE, CATEGORY ID, HUMAN-READABLE NAME (for web interface)\n"};
    static const char* const itemHeader[4] = {
        ",******************************************************,\n",
        ",**  MANDATORY CODES AT THE ITEM LEVEL (tags)        **,\n",
        ",******************************************************,\n",
        "MANDATORY CODE, ITEM ID, HUMAN-READABLE NAME (for web interface)\n"};
    // The order of the names is that of the printed fields: code, id, display name. The last
    // header line of each section names them in the same order.
    static const char* const groupColumns[3] = {"group_view_mandatory_code", "view_group_id",
                                                "group_view_name"};
    static const char* const categoryColumns[3] = {"category_view_mandatory_code", "category_id",
                                                   "category_view_name"};
    static const char* const itemColumns[3] = {"item_view_mandatory_code", "item_name",
                                               "item_view_name"};
    // Each section depends on its own table, so one that is not bound leaves out its section and
    // the others are still printed.
    if (ISTable* t = Bound(_groups)) {
        PrintSection(out.get(), groupHeader, t, groupColumns);
    }
    if (ISTable* t = Bound(_categories)) {
        PrintSection(out.get(), categoryHeader, t, categoryColumns);
    }
    if (ISTable* t = Bound(_items)) {
        PrintSection(out.get(), itemHeader, t, itemColumns);
    }
}
