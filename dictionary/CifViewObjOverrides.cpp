// The rules that change the view's mandatory codes: evaluating the overrides against the
// session's data, setting trigger values so that a hidden element shows, checkpoints and
// rollbacks of the item codes, and the enumeration ties.
#include "CifViewObj.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "CifFileObj.h"
#include "ViewTableAccess.h"
#include "ViewTrigger.h"

using view_access::Cell;
using view_access::CellText;
using view_access::Given;
using view_access::IsLive;
using view_access::RowCount;

namespace {

using Rows = ReVarPCifArray<int>;
using Names = ReVarCifArray<CifString>;

// The debug traces print through %s, for which a null pointer is undefined behavior, so null
// filters are shown as a marker instead.
const char* Txt(const char* text) {
    return text != nullptr ? text : "(null)";
}

// Exact, case-sensitive comparison, so "h" is not taken for "H". EvaluateRule uses CompareNoCase
// for its level and group tests but this one for the caller's filters.
bool Is(const CifString& value, const char* text) {
    return std::strcmp(value.Text(), text) == 0;
}

// The rows whose columns hold the given values, searched together; null when a column is
// missing or nothing matches. The caller deletes the list.
Rows* MatchingRows(ISTable* table,
                   std::initializer_list<std::pair<const char*, const char*>> conditions) {
    // The two lists run in parallel: entry i of the values is looked for in the column at entry i
    // of the other list.
    ISTable::Values values;
    ISTable::Cols cols;
    for (const auto& [column, value] : conditions) {
        const int col = table->GetColumnIndex(column);
        // One missing column ends the whole search. Leaving that condition out instead would widen
        // the match, and callers would change codes on rows they never asked for.
        if (col < 0) {
            return nullptr;
        }
        cols.Add(col);
        // A null value is searched for as empty text, so callers may pass their own arguments
        // through without testing them.
        values.Add(CifString(value != nullptr ? value : ""));
    }
    int err = 0;
    return table->Search(values, cols, err);
}

// Appends, for each listed row in order, the cell of each output column to its list.
void AppendCells(ISTable* table, Rows* rows,
                 std::initializer_list<std::pair<const char*, Names*>> outputs) {
    if (rows == nullptr) {
        return;
    }
    // Each output list gets one entry for each row, in the same row order. Lists that start out
    // empty therefore stay parallel: entry i of all of them describes row (*rows)[i].
    // GetItemManCodeOverrideFor and GetEnumTiesFor depend on this.
    for (const auto& [column, list] : outputs) {
        const int col = table->GetColumnIndex(column);
        for (unsigned i = 0; i < rows->Length(); ++i) {
            list->Add(Cell(table, col, (*rows)[i]));
        }
    }
}

// The trigger column of a rule: the text after the first '.', or the whole name.
CifString TriggerColumn(const CifString& itemName) {
    // "_Entry.Title" gives "Title", and a name without a dot, such as "Title", is used as it
    // stands. Only the first dot counts, so "_A.b.c" gives "b.c".
    const char* dot = std::strchr(itemName.Text(), '.');
    return CifString(dot != nullptr ? dot + 1 : itemName.Text());
}

// How wide a rule or an element reaches; LevelOf derives it from the "*" wildcards.
enum class Level { Group, Category, Item };

// The item decides first. Any item other than "*", including null, means Item whatever the
// category is. With item "*", category "*" means Group, and a named or null category means
// Category. So ("*", "*") is Group, ("Entry", "*") is Category and ("*", "_Entry.Title") is Item.
Level LevelOf(const char* category, const char* item) {
    if (item == nullptr || std::strcmp(item, "*") != 0) {
        return Level::Item;
    }
    return category == nullptr || std::strcmp(category, "*") != 0 ? Level::Category : Level::Group;
}

// Copies one column of a table into another, cell by cell where they differ, so that
// the indices over the target column stay up to date.
void CopyCells(ISTable* table, int from, int to) {
    const int rows = RowCount(table);
    for (int r = 0; r < rows; ++r) {
        // The value is copied out before the update, so it does not depend on storage that writing
        // to the table might change.
        CifString value(CellText(table, from, r));
        // Equal texts are skipped to spare the index work. The length test covers a target column
        // that is still shorter than the table: its cell must be written even if the texts compare
        // equal, or the column would stay incomplete.
        if (std::strcmp(value.Text(), CellText(table, to, r)) != 0 ||
            table->ColumnLength(to) <= r) {
            table->UpdateCell(value, to, r);
        }
    }
}

// Printed by SetManCodeOverrideTriggerFields for a row whose trigger is a pattern that the present
// cell does not match.
constexpr const char* TRIGGER_PATTERN_WARNING =
    "WARNING: THIS SITUATION WE NEVER THOUGHT WOULD COME UP HAS COME UP: "
    "CifViewObj::SetManCodeOverrideTriggerFields needs to turn on a trigger tag to make data "
    "become visible, but it can't because the trigger is a regular expression and it doesn't "
    "know how to derive a vanilla string to use that will match.\n";

} // namespace

// One row of the override table.
struct CifViewObj::Rule {
    // The order of these fields is that of ruleColumns, since ApplyManCodeOverrides fills the
    // struct by position. A field added or moved here must be added or moved there and in that
    // initializer too.
    CifString group, category, item, newCode, condCategory, condItem, condValue;

    Level GetLevel() const { return LevelOf(category.Text(), item.Text()); }
};

namespace {

// Position i names the column read into field i of Rule.
constexpr const char* ruleColumns[7] = {"group",
                                        "category_id",
                                        "item_name",
                                        "new_view_mandatory_code",
                                        "conditional_category_id",
                                        "conditional_item_name",
                                        "conditional_item_value"};

} // namespace

// Each distinct condition text is turned into a trigger once and then reused, as the rules are
// evaluated again for every call. The object is held through a pointer in _triggers, so the
// reference returned does not depend on where the map keeps its entry.
ViewTrigger& CifViewObj::TriggerFor(const CifString& text) {
    // Indexing creates an empty entry for a new text, which the null test below then fills.
    std::unique_ptr<ViewTrigger>& trigger = _triggers[text.Text()];
    if (trigger == nullptr) {
        trigger = std::make_unique<ViewTrigger>(text.Text());
    }
    return *trigger;
}

// ---------------------------------------------------------------- evaluation

bool CifViewObj::ApplyManCodeOverrides(CifFileObj* dataFile, const char* block,
                                       const char* groupFilter, int saveframeId,
                                       const char* categoryFilter, int row, bool supersetCheck) {
    if (debug_this_func) {
        std::fprintf(stderr,
                     "\n\n\nBEGIN APPLYMANCODEOVERRIDE( %p, %s, %s, %d, %s, %d "
                     ")=================\n\n",
                     static_cast<void*>(dataFile), Txt(block), Txt(groupFilter), saveframeId,
                     Txt(categoryFilter), row);
    }
    ISTable* rules = Bound(_manCodeOver);
    // All three code tables are tested here because ApplyRule and ApplyToItems use them without a
    // test of their own.
    if (rules == nullptr || _groups == nullptr || _categories == nullptr || _items == nullptr) {
        return false;
    }
    // The column positions are looked up once for the whole run instead of once for each rule.
    int cols[7];
    for (int i = 0; i < 7; ++i) {
        cols[i] = rules->GetColumnIndex(ruleColumns[i]);
    }
    bool result = false;
    const int count = RowCount(rules);
    // Rules run in table order, so when two rules that are met set the same element, the later one
    // decides its code.
    for (int r = 0; r < count; ++r) {
        if (!IsLive(rules, r)) {
            continue;
        }
        // The cells are copied into the rule, so it stays unchanged while the code tables are
        // updated.
        Rule rule{Cell(rules, cols[0], r), Cell(rules, cols[1], r), Cell(rules, cols[2], r),
                  Cell(rules, cols[3], r), Cell(rules, cols[4], r), Cell(rules, cols[5], r),
                  Cell(rules, cols[6], r)};
        // EvaluateRule stands on the left of || on purpose: it applies the rule as a side effect.
        // With result on the left, the first true answer would keep all later rules from being
        // evaluated.
        result = EvaluateRule(rule, dataFile, block, groupFilter, saveframeId, categoryFilter, row,
                              supersetCheck) ||
                 result;
    }
    return result;
}

// One rule: true when the category filter is given and the rule is triggered by the rows of
// its own category.
bool CifViewObj::EvaluateRule(const Rule& rule, CifFileObj* dataFile, const char* block,
                              const char* groupFilter, int saveframeId, const char* categoryFilter,
                              int row, bool supersetCheck) {
    if (debug_this_func) {
        std::fputs("  -------------------------------------\n", stderr);
        std::fprintf(stderr,
                     "group=%s, catId=%s, itemName=%s, overCode=%s, condCat=%s, condName=%s, "
                     "condVal=%s\n",
                     rule.group.Text(), rule.category.Text(), rule.item.Text(), rule.newCode.Text(),
                     rule.condCategory.Text(), rule.condItem.Text(), rule.condValue.Text());
    }
    // The trigger comes from the cache, so evaluating the same rule for many rows does not build
    // it again.
    const ViewTrigger& trigger = TriggerFor(rule.condValue);
    // The group that holds the trigger's category. A rule whose trigger category the view does not
    // know is dropped here, before any data is read.
    const CifString* condGroup = GetViewGroup(rule.condCategory.Text());
    if (condGroup == nullptr) {
        return false;
    }
    // A rule with "*" for both item and category concerns the whole group, so the saveframe and
    // row checks are switched off below and a match in any live row of the trigger table is
    // enough.
    const bool groupLevel = CompareNoCase(rule.item, CifString("*")) == 0 &&
                            CompareNoCase(rule.category, CifString("*")) == 0;
    RowWalk walk;
    walk.saveframeId = saveframeId;
    walk.row = row;
    walk.countRows = Given(categoryFilter);
    // The trigger must lie in the same saveframe only if its category belongs to the rule's own
    // group. A trigger in another group is looked for in all saveframes of the block, because a
    // saveframe number of this group says nothing about that one.
    walk.saveframeCheck =
        CompareNoCase(*condGroup, rule.group) == 0 && saveframeId != NO_SAVEFRAME && !groupLevel;
    // Ties the trigger to the caller's row when a table is governed by its own cells. The check is
    // carried out in RowCounts, which ConditionMet calls only when saveframeCheck is on, so this
    // flag has no effect without the other.
    walk.rowCheck = CompareNoCase(rule.condCategory, rule.category) == 0 && row >= 0 && !groupLevel;
    if (Given(groupFilter) && !Is(rule.group, groupFilter)) {
        if (debug_this_func) {
            std::fprintf(stderr,
                         "DEBUG: Man Code Overrides: This is the wrong group (%s) for this "
                         "override (%s) - skipping.\n",
                         groupFilter, rule.group.Text());
        }
        return false;
    }
    if (Given(categoryFilter) && !Is(rule.category, categoryFilter)) {
        if (debug_this_func) {
            std::fprintf(stderr,
                         "DEBUG: Man Code Overrides: This is the wrong category (%s) for this "
                         "override (%s) - skipping.\n",
                         rule.category.Text(), categoryFilter);
        }
        return false;
    }
    // True when the filtered category is governed by its own rows, so its codes can differ from
    // row to row. This is the answer that ApplyManCodeOverrides collects for its caller.
    const bool selfTriggered = Given(categoryFilter) && rule.category == rule.condCategory;
    // Must run before ApplyRule is called, because the walk also advances walk.counter, which the
    // superset argument below reads.
    if (!ConditionMet(rule, trigger, dataFile, block, walk)) {
        if (debug_this_func) {
            std::fprintf(stderr,
                         "DEBUG: Man Code Overrides: Condition was not met, this override will "
                         "not occur, the mandatory code remains: %d.\n",
                         GetItemMandatoryCode(rule.item.Text()));
        }
        // Returned for an unmet condition too: the answer says that the codes depend on the rows,
        // not that this row changed one.
        return selfTriggered;
    }
    if (debug_this_func) {
        std::fputs("DEBUG: Man Code Overrides: Condition was met.  Triggering override.\n", stderr);
    }
    // The superset guard needs a counter that has moved. It moves only when a category filter was
    // given and the saveframe check was on.
    ApplyRule(rule, selfTriggered && supersetCheck && walk.counter > 0);
    return selfTriggered;
}

// Walks the rows of the trigger table: true when a counted row's trigger cell matches.
bool CifViewObj::ConditionMet(const Rule& rule, const ViewTrigger& trigger, CifFileObj* dataFile,
                              const char* block, RowWalk& walk) {
    // The rule stores the full item name, while the data table is searched by the part after the
    // dot.
    const CifString column = TriggerColumn(rule.condItem);
    ISTable* table =
        dataFile != nullptr ? dataFile->GetTablePtr(block, rule.condCategory.Text()) : nullptr;
    // No data file, no table and no such column all end as -1 and count as an unmet condition, so
    // the rule changes nothing.
    const int col = table != nullptr ? table->GetColumnIndex(column.Text()) : -1;
    if (col < 0) {
        if (debug_this_func) {
            std::fprintf(stderr,
                         "DEBUG: Man Code Overrides: Did not find the conditional column (%s) in "
                         "the conditional table (%s).\n",
                         column.Text(), rule.condCategory.Text());
        }
        return false;
    }
    if (debug_this_func) {
        std::fprintf(stderr,
                     "DEBUG: Man Code Overrides: Found the conditional column (%s) in the "
                     "conditional table (%s).\n",
                     column.Text(), rule.condCategory.Text());
    }
    // Looked up once for all rows; RowCounts rejects every row when the column is missing.
    const int sfCol = table->GetColumnIndex("Sf_ID");
    bool met = false;
    const int rows = RowCount(table);
    // The walk does not stop at the first match. RowCounts must see every live row, so that
    // walk.counter covers the whole saveframe when EvaluateRule reads it afterwards.
    for (int r = 0; r < rows; ++r) {
        // The order of the tests matters: a row that is not live must be passed over before
        // RowCounts can count it, or the row numbers after it would shift.
        if (!IsLive(table, r) || (walk.saveframeCheck && !RowCounts(table, sfCol, r, walk))) {
            continue;
        }
        const char* cell = CellText(table, col, r);
        const bool matches = trigger.Matches(cell);
        if (debug_this_func) {
            std::fprintf(stderr,
                         "DEBUG: Man Code Overrides: Just checked if (%s) is a match for (%s).\n",
                         cell, rule.condValue.Text());
        }
        met = met || matches;
    }
    return met;
}

// The saveframe and row checks of one row of the trigger table.
bool CifViewObj::RowCounts(ISTable* table, int sfCol, int r, RowWalk& walk) {
    if (debug_this_func) {
        std::fputs("DEBUG: Man Code Overrides: This check needs SFID checking.\n", stderr);
    }
    const char* id = CellText(table, sfCol, r);
    // The id is compared as a decimal number, so "07" stands for saveframe 7 and text without
    // leading digits reads as 0.
    if (sfCol < 0 || std::strtol(id, nullptr, 10) != walk.saveframeId) {
        if (debug_this_func) {
            std::fprintf(stderr,
                         "DEBUG: Man Code Overrides: This check failed SFID checking: wanted "
                         "id=%d, but found that col %d has id=%s. - skipping\n",
                         walk.saveframeId, sfCol, id);
        }
        return false;
    }
    // Counted after the saveframe test, so the counter gives a position among the rows of this
    // saveframe and not a row index of the whole table.
    if (walk.countRows) {
        ++walk.counter;
    }
    // The counter already includes the present row here, so the increment has to stay above this
    // comparison.
    if (walk.rowCheck && walk.counter != walk.row) {
        if (debug_this_func) {
            std::fprintf(stderr,
                         "DEBUG: Man Code Overrides: This check failed correct row checking: "
                         "row found=%d, row wanted=%d. - skipping\n",
                         walk.counter, walk.row);
        }
        return false;
    }
    if (debug_this_func) {
        std::fputs("DEBUG: Man Code Overrides: This check is the right SF and right row (if "
                   "applicable, continuing check.\n",
                   stderr);
    }
    return true;
}

// Sets the rule's code on its group, category or items.
void CifViewObj::ApplyRule(const Rule& rule, bool superset) {
    // Groups and categories differ only in table, key and code column, so one loop serves both.
    // Items are handled apart because they are matched on two columns and may be subject to the
    // superset rule.
    const struct {
        Level level;
        ISTable* table;
        const char* key;
        const char* code;
        const char* announce;
        const char* done;
    } levels[] = {
        {Level::Group, _groups, "view_group_id", "group_view_mandatory_code",
         "DEBUG: Man Code Overrides: Applying override to the group.\n",
         "DEBUG: Man Code Overrides: group %s now has mandatory code = %s.\n"},
        {Level::Category, _categories, "category_id", "category_view_mandatory_code",
         "DEBUG: Man Code Overrides: Applying override to category.\n",
         "DEBUG: Man Code Overrides: category %s now has mandatory code = %s.\n"},
    };
    const Level level = rule.GetLevel();
    if (level == Level::Item) {
        ApplyToItems(rule, superset);
        return;
    }
    for (const auto& entry : levels) {
        if (entry.level != level) {
            continue;
        }
        if (debug_this_func) {
            std::fputs(entry.announce, stderr);
        }
        const CifString& name = level == Level::Group ? rule.group : rule.category;
        const int codeCol = entry.table->GetColumnIndex(entry.code);
        // Every row with that key is updated, not just the first. A null list or a missing code
        // column leaves the table as it was.
        std::unique_ptr<Rows> rows(MatchingRows(entry.table, {{entry.key, name.Text()}}));
        for (unsigned i = 0; rows != nullptr && codeCol >= 0 && i < rows->Length(); ++i) {
            CifString code(rule.newCode);
            entry.table->UpdateCell(code, codeCol, (*rows)[i]);
            if (debug_this_func) {
                std::fprintf(stderr, entry.done, name.Text(), rule.newCode.Text());
            }
        }
    }
}

// Both the category and the item name must match the rule, whereas _SetItemMandatoryCode goes by
// the item name alone.
void CifViewObj::ApplyToItems(const Rule& rule, bool superset) {
    if (debug_this_func) {
        std::fputs("DEBUG: Man Code Overrides: Applying override to the item.\n", stderr);
    }
    const int codeCol = _items->GetColumnIndex("item_view_mandatory_code");
    std::unique_ptr<Rows> rows(MatchingRows(
        _items, {{"category_id", rule.category.Text()}, {"item_name", rule.item.Text()}}));
    for (unsigned i = 0; rows != nullptr && codeCol >= 0 && i < rows->Length(); ++i) {
        const int r = (*rows)[i];
        // The test reads the code now in the cell, which an earlier rule of the same run may have
        // set. A refusal concerns this row only, and the loop goes on.
        if (superset && !SupersetAllows(rule.item, Cell(_items, codeCol, r), rule.newCode)) {
            continue;
        }
        CifString code(rule.newCode);
        _items->UpdateCell(code, codeCol, r);
        if (debug_this_func) {
            std::fprintf(stderr,
                         "DEBUG: Man Code Overrides: Item %s now has mandatory code = %s.\n",
                         rule.item.Text(), rule.newCode.Text());
        }
    }
}

// Within a table of several rows, a rule triggered by the table's own rows may only make an
// item visible: it never overrides "Y" or "N" and never hides.
bool CifViewObj::SupersetAllows(const CifString& item, const CifString& current,
                                const CifString& newCode) {
    // From "H", a new code of "Y" or "N" is accepted and "H" is refused. From "N", even "Y" is
    // refused, so the first rule that makes an item visible settles its code.
    const bool allowed = !Is(current, "Y") && !Is(current, "N") && !Is(newCode, "H");
    if (!allowed && debug_this_func) {
        if (Is(current, "Y")) {
            std::fprintf(stderr,
                         "For item name %s: Trying to override a code of 'Y' with '%s' in the "
                         "same row, using superset check, denying request\n",
                         item.Text(), newCode.Text());
        } else {
            std::fprintf(stderr,
                         "For item name %s: Trying to override a code of '%s' with '%s' in the "
                         "same row, using superset check, denying request\n",
                         item.Text(), current.Text(), newCode.Text());
        }
    }
    return allowed;
}

// Whole-category form: without a category filter no rule can count as triggered by its own
// category, so there is no answer to pass on. NO_SAVEFRAME in the row position stands for no
// particular row.
void CifViewObj::ApplyManCodeOverrides(CifFileObj* dataFile, const char* block,
                                       const char* groupFilter, int saveframeId) {
    ApplyManCodeOverrides(dataFile, block, groupFilter, saveframeId, nullptr, NO_SAVEFRAME, false);
}

// Without a saveframe number the saveframe check stays off, so a matching live row anywhere in the
// block's trigger table meets the condition.
void CifViewObj::ApplyManCodeOverrides(CifFileObj* dataFile, const char* block,
                                       const char* groupFilter) {
    ApplyManCodeOverrides(dataFile, block, groupFilter, NO_SAVEFRAME);
}

// Fills four parallel lists, one entry for each rule on exactly this element; pass "*" as item, or
// as category and item, to get the rules of the wider levels. The result is false only without a
// rule table, so a caller must look at the list length to learn whether any rule exists.
int CifViewObj::GetItemManCodeOverrideFor(Names& newCodes, Names& conditionalCategories,
                                          Names& conditionalItems, Names& conditionalValues,
                                          const char* group, const char* category,
                                          const char* item) {
    newCodes.Clear();
    conditionalCategories.Clear();
    conditionalItems.Clear();
    conditionalValues.Clear();
    ISTable* rules = Bound(_manCodeOver);
    if (rules == nullptr) {
        return false;
    }
    std::unique_ptr<Rows> rows(
        MatchingRows(rules, {{"group", group}, {"category_id", category}, {"item_name", item}}));
    AppendCells(rules, rows.get(),
                {{"new_view_mandatory_code", &newCodes},
                 {"conditional_category_id", &conditionalCategories},
                 {"conditional_item_name", &conditionalItems},
                 {"conditional_item_value", &conditionalValues}});
    return true;
}

// ---------------------------------------------------------------- setting triggers

// The element's code as a letter; empty when the view gives none.
CifString CifViewObj::CurrentCodeLetter(const char* group, const char* category, const char* item) {
    // Indexed by the numbers that ItemMandatoryValue and CategoryMandatoryValue return: 0 is "N",
    // 1 is "Y" and 2 is "H".
    static const char* const letters[] = {"N", "Y", "H"};
    int code = -1;
    switch (LevelOf(category, item)) {
    case Level::Item:
        code = GetItemMandatoryCode(item);
        break;
    case Level::Category:
        code = GetCategoryMandatoryCode(category);
        break;
    case Level::Group: {
        // Group codes are kept as text, so they need no conversion. The text is copied because the
        // string belongs to the view and is overwritten by a later lookup of the same cell.
        const CifString* stored = GetGroupMandatoryCode(group);
        return stored != nullptr ? *stored : CifString("");
    }
    }
    // Codes outside 0 to 2 give empty text. That covers -1 for an unknown element and the category
    // numbers from 3 upwards.
    return CifString(code >= 0 && code <= 2 ? letters[code] : "");
}

// Picks the level exactly as CurrentCodeLetter does, so reading and writing reach the same
// element.
void CifViewObj::SetElementCode(const char* group, const char* category, const char* item,
                                const CifString& code) {
    switch (LevelOf(category, item)) {
    case Level::Item:
        _SetItemMandatoryCode(item, code);
        break;
    case Level::Category:
        _SetCategoryMandatoryCode(category, code);
        break;
    case Level::Group:
        _SetGroupMandatoryCode(group, code);
        break;
    }
}

// Works a rule backwards: instead of testing the data, it writes the value that the rule waits for
// into the trigger cells and sets the element's new code at once. Rules that would hide the
// element are left out.
void CifViewObj::SetManCodeOverrideTriggerFields(CifFileObj* dataFile, const char* block,
                                                 const char* group, const char* category,
                                                 const char* item, int row) {
    // Elements of a data group get their triggers set whatever their present code is; elsewhere
    // the element must be hidden.
    const bool dataGroup = _GetIsDataGroup(group);
    Names codes, categories, items, values;
    GetItemManCodeOverrideFor(codes, categories, items, values, group, category, item);
    CifString current = CurrentCodeLetter(group, category, item);
    for (unsigned i = 0; i < codes.Length(); ++i) {
        const ViewTrigger& trigger = TriggerFor(values[i]);
        ISTable* table =
            dataFile != nullptr ? dataFile->GetTablePtr(block, categories[i].Text()) : nullptr;
        // Since current is updated below, the first rule that shows a hidden element usually ends
        // the work. With rules giving "Y" and then "N" outside a data group, the first makes
        // current "Y" and the second is skipped. In a data group both are carried out.
        if (Is(codes[i], "H") || !(Is(current, "H") || dataGroup) || table == nullptr) {
            continue;
        }
        const int col = table->GetColumnIndex(TriggerColumn(items[i]).Text());
        if (col < 0) {
            continue;
        }
        const int rows = RowCount(table);
        // The caller's row means something only in the element's own category. There, row 3 of a
        // 5-row table gives a loop from 3 to below 4; for a trigger in another category all rows
        // are written.
        const bool oneRow = row >= 0 && category != nullptr && Is(categories[i], category);
        bool written = false;
        for (int r = oneRow ? row : 0; r < (oneRow ? row + 1 : rows) && r < rows; ++r) {
            if (!IsLive(table, r)) {
                continue;
            }
            // No text can be derived from a pattern, so the cell is left alone and no code is set.
            // A filled cell that already matches needs nothing, and any other leads to the
            // warning.
            if (!trigger.IsPlain()) {
                const char* cell = CellText(table, col, r);
                if (cell[0] == '\0' || !trigger.Matches(cell)) {
                    std::fputs(TRIGGER_PATTERN_WARNING, stderr);
                }
                continue;
            }
            CifString value(values[i]);
            table->UpdateCell(value, col, r);
            // Sets the code directly, so that the element shows without another run of
            // ApplyManCodeOverrides.
            SetElementCode(group, category, item, codes[i]);
            current = codes[i];
            written = true;
        }
        // The table goes back to the data file once, after all its rows, and only if a cell was
        // written.
        if (written) {
            dataFile->WriteTable(table, block, categories[i].Text());
        }
    }
}

// ---------------------------------------------------------------- codes and checkpoints

void CifViewObj::SetCode(ISTable* table, const char* keyColumn, const char* name,
                         const char* codeColumn, const CifString& code) {
    // Changes the first row with that name. An unbound view, a missing column or an unknown name
    // is passed over without a message, so callers cannot tell whether a code was set.
    ISTable* t = Bound(table);
    const int codeCol = t != nullptr ? t->GetColumnIndex(codeColumn) : -1;
    const int row = codeCol < 0 ? -1 : FirstRow(t, keyColumn, name);
    if (row >= 0) {
        CifString value(code);
        t->UpdateCell(value, codeCol, row);
    }
}

void CifViewObj::_SetGroupMandatoryCode(const char* group, CifString code) {
    SetCode(_groups, "view_group_id", group, "group_view_mandatory_code", code);
}

void CifViewObj::_SetCategoryMandatoryCode(const char* category, CifString code) {
    SetCode(_categories, "category_id", category, "category_view_mandatory_code", code);
}

void CifViewObj::_SetItemMandatoryCode(const char* item, CifString code) {
    SetCode(_items, "item_name", item, "item_view_mandatory_code", code);
}

// A checkpoint is an extra column of the item table that carries the checkpoint's name. Group and
// category codes are not saved. Using a name again overwrites the earlier checkpoint.
void CifViewObj::checkpointManCodes(const char* name) {
    ISTable* items = Bound(_items);
    const int codeCol = items != nullptr ? items->GetColumnIndex("item_view_mandatory_code") : -1;
    if (codeCol < 0 || !Given(name)) {
        return;
    }
    int col = items->GetColumnIndex(name);
    if (col < 0) {
        col = items->AddColumn(name);
    }
    // A checkpoint named like the code column itself would copy that column onto itself, so it is
    // passed over.
    if (col >= 0 && col != codeCol) {
        CopyCells(items, codeCol, col);
    }
}

// The checkpoint column stays in place, so the same checkpoint can be restored again later.
void CifViewObj::rollbackManCodes(const char* name) {
    ISTable* items = Bound(_items);
    const int codeCol = items != nullptr ? items->GetColumnIndex("item_view_mandatory_code") : -1;
    if (codeCol < 0) {
        return;
    }
    const int col = items->GetColumnIndex(name);
    // A name that was never checkpointed has no column. The present codes are then kept and the
    // mistake is reported.
    if (col < 0) {
        std::fprintf(stderr,
                     "error in %s:%d: Attempt to rollback mandatory codes named %s, that were "
                     "never checkpointed.\n",
                     __FILE__, __LINE__, Txt(name));
        return;
    }
    if (col != codeCol) {
        CopyCells(items, col, codeCol);
    }
}

// ---------------------------------------------------------------- enumeration ties

int CifViewObj::GetEnumTiesFor(Names& enumCategories, Names& enumItems, const char* category,
                               const char* item) {
    // Emptied before the table is tested, so no entries of an earlier call remain when the result
    // is false. Without a match the result is still true and the lists stay empty.
    enumCategories.Clear();
    enumItems.Clear();
    ISTable* ties = Bound(_enumTies);
    if (ties == nullptr) {
        return false;
    }
    std::unique_ptr<Rows> rows(
        MatchingRows(ties, {{"category_id", category}, {"item_name", item}}));
    AppendCells(ties, rows.get(),
                {{"enum_category_id", &enumCategories}, {"enum_item_name", &enumItems}});
    return true;
}

// The opposite direction of GetEnumTiesFor: given the enumeration side, it lists the categories
// and items tied to it. The two lists are parallel and the result follows the same rule.
int CifViewObj::GetEnumTiesComingFrom(Names& categories, Names& items, const char* enumCategory,
                                      const char* enumItem) {
    categories.Clear();
    items.Clear();
    ISTable* ties = Bound(_enumTies);
    if (ties == nullptr) {
        return false;
    }
    std::unique_ptr<Rows> rows(
        MatchingRows(ties, {{"enum_category_id", enumCategory}, {"enum_item_name", enumItem}}));
    AppendCells(ties, rows.get(), {{"category_id", &categories}, {"item_name", &items}});
    return true;
}
