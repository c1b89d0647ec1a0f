// View sync of a session's tables and the per-category state string the editor stores.
#include "CategoryState.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CifFileObj.h"
#include "CifViewObj.h"
#include "ISTable.h"
#include "jeq_misclib.h"

namespace {

using Names = ReVarCifArray<CifString>;

// The column of a full item name ("_table.column") in the table, compared without regard
// to case as the view compares them; -1 when the table lacks it.
int column_of_item(const std::vector<std::string>& columns, const char* item) {
    const char* dot = std::strchr(item, '.');
    const char* keyword = dot != nullptr ? dot + 1 : item;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (strcasecmp(columns[i].c_str(), keyword) == 0)
            return static_cast<int>(i);
    return -1;
}

// The state character of one viewable category, judged on the first row alone.
char judge_category(CifViewObj* vobj, CifFileObj* fobj, const char* blockId, const char* category) {
    ISTable* t = fobj->GetTablePtr(blockId, category);
    std::unique_ptr<Names> items(vobj->GetCategoryItemsViewable(category));
    if (t == nullptr || !items || items->Length() == 0)
        return '0';
    std::unique_ptr<int[]> map(vobj->GetItemColumnIndices(t, items.get()));
    if (!map || t->GetNumRows() <= 0)
        return '0';
    std::unique_ptr<Names> names(t->GetColumnNames());
    std::vector<std::string> columns;
    for (unsigned i = 0; names && i < names->Length(); ++i)
        columns.emplace_back((*names)[i].Text());
    bool mandatoryMissing = false;
    bool optionalMissing = false;
    for (unsigned i = 0; i < items->Length(); ++i) {
        const char* item = (*items)[i].Text();
        // Each item is looked up by its own name, so an item the table lacks counts as
        // missing instead of shifting the next items onto other columns.
        const int col = column_of_item(columns, item);
        const char* text = "";
        if (col >= 0)
            t->GetCell(&text, col, 0);
        if (text[0] != '\0' && std::strcmp(text, "?") != 0)
            continue;
        if (vobj->GetItemMandatoryCode(item) == 1)
            mandatoryMissing = true;
        else
            optionalMissing = true;
    }
    return mandatoryMissing ? '2' : optionalMissing ? '1' : '0';
}

} // namespace

void sync_categories_to_view(CifViewObj* vobj, CifFileObj* fobj, const char* blockId) {
    if (vobj == nullptr || fobj == nullptr || blockId == nullptr)
        return;
    jeq_log_message(10, "Synchronizing block %s", blockId);
    std::unique_ptr<Names> categories(vobj->GetCategories());
    for (unsigned i = 0; categories && i < categories->Length(); ++i) {
        const char* category = (*categories)[i].Text();
        jeq_log_message(10, "Synchronizing table %s", category);
        std::unique_ptr<ISTable> fresh;
        ISTable* t = fobj->GetTablePtr(blockId, category);
        if (t == nullptr) {
            fresh = std::make_unique<ISTable>(category);
            t = fresh.get();
        }
        const int added = vobj->FixMissingColumns(t, CifString("?"));
        if (added == 0)
            continue;
        if (fobj->WriteTable(t, blockId, category) >= 0)
            fresh.release(); // the file object owns it now
        jeq_log_message(10, "Wrote table %s adding %d columns", category, added);
    }
}

char* set_category_state_string(CifViewObj* vobj, CifFileObj* fobj, const char* blockId) {
    const int n = vobj != nullptr ? vobj->GetNumViewCategories() : 0;
    char* state = new char[n + 1];
    std::memset(state, '0', n);
    state[n] = '\0';
    if (fobj == nullptr || blockId == nullptr)
        return state;
    std::unique_ptr<Names> viewable(vobj->GetCategoriesViewable());
    for (unsigned i = 0; viewable && i < viewable->Length(); ++i) {
        const char* category = (*viewable)[i].Text();
        jeq_log_message(10, "Fetching table %s", category);
        const int pos = vobj->GetCategoryIndex(category);
        if (pos < 0 || pos >= n)
            continue;
        state[pos] = judge_category(vobj, fobj, blockId, category);
    }
    return state;
}

void write_category_status(const char* fName, const char* string) {
    if (fName == nullptr || fName[0] == '\0' || string == nullptr || string[0] == '\0')
        return;
    FILE* f = std::fopen(fName, "w");
    if (f == nullptr)
        return;
    std::fprintf(f, "%s\n", string);
    std::fclose(f);
}
