// The open findings of an entry before its deposit: the groups the category list marks with a
// cross (the completeness engine's findings, so that the page and the marks always agree) and
// the stored values that fail their item's check (the same check the form reader reports).
#include "DepositChecks.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "AccessionNumber.h"
#include "CategoryMenu.h"
#include "CategoryTables.h"
#include "CgiAddresses.h"
#include "CifBuilder.h"
#include "CifFileObj.h"
#include "ArchiveWritable.h"
#include "ClosedLists.h"
#include "CifViewObj.h"
#include "DepositionMails.h"
#include "ItemIntegrity.h"
#include "SessionFramecodes.h"
#include "SiteAssignedItems.h"
#include "CifString.h"
#include "TableCells.h"
#include "VelkGlobals.h"
#include "WebEscape.h"

namespace {

using Names = ReVarCifArray<CifString>;

// So many refused values are listed one by one; the rest are counted.
constexpr std::size_t kListedValues = 50;
// So many values the archive cannot hold are named one by one; the rest are counted.
constexpr std::size_t kNamedUnwritableValues = 20;
// A value is named by its first characters.
constexpr std::size_t kShownValueLength = 60;

// Items only the site sets: the depositor cannot change them, so they are not listed.
bool site_assigned(const char* category, const char* item)
{
    // The site's list holds bare column names, so the category prefix is cut off: "_Entry.Title"
    // is compared as "Title". A name without a dot is compared whole.
    const char* dot = std::strchr(item, '.');
    const char* column = dot != nullptr ? dot + 1 : item;
    // A column of "*" in the list covers the whole category.
    for (const SiteAssignedItem& a : kSiteAssignedItems)
        if (std::strcmp(a.category, category) == 0 && (std::strcmp(a.column, "*") == 0 || std::strcmp(a.column, column) == 0))
            return true;
    return false;
}

// Only the first letter of the view's code counts: "no" and "N" mean a single saveframe, while a
// missing or empty code means the group can be repeated.
bool replicable_group(CifViewObj* vobj, const char* group)
{
    const CifString* code = vobj->GetGroupReplicable(group);
    return code == nullptr || (code->Text()[0] != 'n' && code->Text()[0] != 'N');
}

// The stored values of one category that fail their item's pattern or range, or lie
// outside its closed list.
void check_category_values(CifBuilder& cb, CifFileObj* fobj, CifViewObj* vobj, const char* block,
                           const char* group, const char* category, std::vector<RefusedValue>& out)
{
    ISTable* t = fobj->GetTablePtr(block, category);
    std::unique_ptr<Names> items(vobj->GetCategoryItemsViewable(category));
    if (t == nullptr || !items) return;
    // These pointers are taken from the texts held by items, so items has to live as long as names
    // does.
    std::vector<const char*> names;
    // Filtering comes first because names, cols, lists and formCodes are all read with the same
    // index i below; dropping an item later would shift them against each other.
    for (unsigned i = 0; i < items->Length(); ++i)
        if (!site_assigned(category, (*items)[i].Text())) names.push_back((*items)[i].Text());
    const std::vector<int> cols = item_columns(t, names);
    std::vector<ClosedList> lists;
    std::vector<int> formCodes;
    lists.reserve(names.size());
    // The closed list and the form code belong to the item, not to the row, so they are looked up
    // once here and reused for every row.
    for (const char* name : names) {
        lists.push_back(closed_list_of(cb, *vobj, name));
        formCodes.push_back(vobj->GetItemFormCode(name));
    }
    const int sfCol = t->GetColumnIndex("Sf_ID");
    std::string value;
    for (int row : live_rows(t)) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            // The view can show an item for which the stored table has no column; there is nothing
            // to check then.
            if (cols[i] < 0) continue;
            const char* stored = cell_ptr(t, cols[i], row);
            // An unset value is no refused value; whether it had to be given is judged by the
            // completeness findings.
            if (is_null_value(stored)) continue;
            value = stored; // the check trims a number in place
            int code = item_integrity_check(cb, names[i], value.data(), 0, formCodes[i], vobj);
            // The list is consulted only for a value that passed the first check, so a value is
            // reported once, with one code. It compares the stored text, not the copy that the
            // check may have trimmed.
            if (code == ITEM_OK && outside_closed_list(lists[i], stored)) code = ITEM_NOT_LISTED;
            // Other codes of the check are dropped here. To report a further one, let it through
            // on this line and give it a text in kRefusalTexts.
            if (code != ITEM_BAD_PATTERN && code != ITEM_OUT_OF_RANGE && code != ITEM_NOT_LISTED) continue;
            // The finding keeps the value as stored, and saveframe 0 when the table has no Sf_ID
            // column.
            out.push_back({group, names[i], stored, sfCol >= 0 ? std::atoi(cell_ptr(t, sfCol, row)) : 0, code});
        }
    }
}

// An empty label counts as none, so a link built from the result does not lose its text because
// the view left a name blank.
std::string label_of(const CifString* label, const std::string& fallback)
{
    return label != nullptr && label->Length() > 0 ? label->Text() : fallback;
}

// The deposition screen opened at the group's form: the form is saved into the screen's
// item frame, which a form opened on its own would not have.
std::string form_address(const std::string& group, int sfId)
{
    const std::string sf = std::to_string(sfId);
    // The group and sf entries point into strings owned by this call, so the address has to be
    // built before the function returns.
    const UrlPair pairs[] = {
        {"ufid", VELK_UNIQUE_ID},      {"context", VELK_APPL_CONTEXT},      {"dbname", QOX_TARGET_DB_NAME},
        {"email", QOX_CONTACT_EMAIL},  {"archdir", VELK_ARCHIVE_DIRECTORY}, {"expmeth", QOX_EXP_METHOD},
        {"moltype", QOX_MOL_TYPE},     {"grpid", group.c_str()},            {"sfidURL", sf.c_str()},
    };
    return cgi_address("tessivar", pairs);
}

// The link replaces the whole window, also when the deposit page shows inside a frame.
void write_link(FILE* out, const std::string& group, int sfId, const std::string& text)
{
    // Address and text are both escaped here, so callers pass them raw; text escaped beforehand
    // would show its entities to the reader.
    std::fprintf(out, "<a href='%s' target='_top'>%s</a>", html_escape(form_address(group, sfId)).c_str(),
                 html_escape(text).c_str());
}

// One missing or refused value of an open group, in words.
std::string missing_text(CifViewObj* vobj, const MissingValue& m)
{
    // A mandatory finding tied to no row can carry a rule's own message, which then replaces the
    // whole sentence, item label included.
    if (m.kind == MissingValue::Mandatory && m.row < 0 && !m.ruleMessage.empty()) return m.ruleMessage;
    std::string text = label_of(vobj->GetViewItem(m.item.c_str()), m.item);
    switch (m.kind) {
    case MissingValue::Mandatory: return text + ": a mandatory value is missing";
    case MissingValue::BadPattern: return text + ": the value \"" + m.value + "\" does not fit the item";
    case MissingValue::RuleRefused: return text + ": the value \"" + m.value + "\" is refused";
    }
    // Reached only when the kind matches none of the cases above; the bare label is given then.
    return text;
}

// The items of the saveframe found in a later row than its first: their rows are named.
std::unordered_set<std::string> items_of_later_rows(const SaveframeFindings& sf)
{
    // Row 0 is the first row and a negative row means the finding belongs to no row, so neither
    // puts an item into the set.
    std::unordered_set<std::string> items;
    for (const MissingValue& m : sf.missing)
        if (m.row > 0) items.insert(m.item);
    return items;
}

// Builds nested lists: the group, then for a replicable group one level per saveframe, then the
// findings. The two tests of g.replicable open and close that extra level and have to stay in
// step, or the lists end up unbalanced.
void write_open_groups(FILE* out, const DepositFindings& findings, CifViewObj* vobj)
{
    if (findings.groups.empty()) return;
    std::fputs("<h4>Groups still marked incomplete</h4>\n<ul class='deposit_open_groups'>\n", out);
    for (const OpenGroup& g : findings.groups) {
        std::fputs("<li>", out);
        // The group's link opens its first incomplete saveframe, or passes 0 when the group has
        // none to show.
        write_link(out, g.group, g.saveframes.empty() ? 0 : g.saveframes.front().sfId, g.viewName);
        if (g.saveframes.empty()) std::fputs(": nothing has been entered in this group yet", out);
        std::fputs("\n<ul>\n", out);
        for (const SaveframeFindings& sf : g.saveframes) {
            if (g.replicable) {
                std::fputs("<li>", out);
                write_link(out, g.group, sf.sfId, sf.name);
                std::fputs("\n<ul>\n", out);
            }
            // Row numbers are shown only for items with a finding beyond the first row, and then
            // for all their rows. Findings in rows 0 and 2 read "(row 1)" and "(row 3)"; one in
            // row 0 alone gets no number.
            const std::unordered_set<std::string> rowsNamed = items_of_later_rows(sf);
            for (const MissingValue& m : sf.missing) {
                std::fputs("<li>", out);
                std::string text = missing_text(vobj, m);
                if (m.row >= 0 && rowsNamed.count(m.item) > 0) text += " (row " + std::to_string(m.row + 1) + ")";
                html_put_escaped(out, text.c_str());
                // A cross-table rule says in its own words (HTML) what it wants.
                if (m.kind == MissingValue::RuleRefused && !m.ruleMessage.empty())
                    std::fprintf(out, "<br><small>%s</small>", m.ruleMessage.c_str());
                std::fputs("</li>\n", out);
            }
            if (g.replicable) std::fputs("</ul></li>\n", out);
        }
        std::fputs("</ul></li>\n", out);
    }
    std::fputs("</ul>\n", out);
}

// What the deposit page says of a stored value that fails its item's check, by the check's code.
struct RefusalText {
    int code;
    const char* text;
};
// refusal_text falls back on the third entry, so the bad-pattern text has to keep that place; add
// new codes after it.
constexpr RefusalText kRefusalTexts[] = {
    {ITEM_OUT_OF_RANGE, "lies outside the range the item permits"},
    {ITEM_NOT_LISTED, "is not one of the choices of the item's list"},
    {ITEM_BAD_PATTERN, "does not match the pattern of the item's type"},
};

// Turns a code stored by check_category_values into the end of the sentence on the page; a code
// without an entry is described as a pattern mismatch.
const char* refusal_text(int code)
{
    for (const RefusalText& r : kRefusalTexts)
        if (r.code == code) return r.text;
    return kRefusalTexts[2].text;
}

// Each line names the group, category and item by their view names, falling back on the stored
// names, and links to the saveframe that holds the value.
void write_refused_values(FILE* out, const DepositFindings& findings, CifViewObj* vobj)
{
    if (findings.values.empty()) return;
    std::fputs("<h4>Stored values that fail their item's check</h4>\n<ul class='deposit_refused_values'>\n", out);
    std::size_t n = 0;
    for (const RefusedValue& v : findings.values) {
        // The counter goes up before the test, so exactly kListedValues entries are written. With
        // 53 values, 50 are listed and the line after the loop says "and 3 more values".
        if (++n > kListedValues) break;
        // Takes the category out of "_Category.column": for "_Entry.Title" the dot is at 6, so 5
        // characters from position 1 give "Entry". The item has to begin with the underscore and
        // contain a dot.
        const std::string category = v.item.substr(1, v.item.find('.') - 1);
        const CifString* groupName = vobj->GetGroupViewName(v.group.c_str());
        std::string where = label_of(groupName, v.group) + ", " + label_of(vobj->GetViewCategory(category.c_str()), category) +
                            ": " + label_of(vobj->GetViewItem(v.item.c_str()), v.item);
        std::fputs("<li>", out);
        write_link(out, v.group, v.sfId, where);
        std::fprintf(out, ": \"%s\" %s</li>\n", html_escape(v.value).c_str(), refusal_text(v.code));
    }
    if (findings.values.size() > kListedValues)
        std::fprintf(out, "<li>and %zu more values</li>\n", findings.values.size() - kListedValues);
    std::fputs("</ul>\n", out);
}

// The viewable group that shows the category, "" when none does.
std::string group_of_category(CifViewObj* vobj, const char* category)
{
    // The groups are searched in the view's order and the first one showing the category wins, so
    // a category shown by several groups links to the earliest.
    std::unique_ptr<Names> groups(vobj->GetGroupsViewable());
    for (unsigned i = 0; groups && i < groups->Length(); ++i) {
        std::unique_ptr<Names> categories(vobj->GetGroupCategoriesViewable((*groups)[i].Text()));
        for (unsigned c = 0; categories && c < categories->Length(); ++c)
            if (std::strcmp((*categories)[c].Text(), category) == 0) return (*groups)[i].Text();
    }
    return "";
}

// The labels that link to no frame: each with the form of its category and the kind of frame it
// should name.
void write_unlinked_labels(FILE* out, const DepositFindings& findings, CifViewObj* vobj)
{
    if (findings.labels.empty()) return;
    std::fputs("<h4>Labels that name no frame of the entry</h4>\n"
               "<p>A label links its row to the frame of that name.  These name none: the entry's archive "
               "files hold them as not given, until a frame of that name exists or another label is "
               "chosen.</p>\n<ul class='deposit_unlinked_labels'>\n",
               out);
    std::size_t n = 0;
    for (const UnlinkedLabel& l : findings.labels) {
        if (++n > kListedValues) break;
        const std::string category = l.item.substr(1, l.item.find('.') - 1);
        std::string where = label_of(vobj->GetViewCategory(category.c_str()), category) + ": " +
                            label_of(vobj->GetViewItem(l.item.c_str()), l.item);
        std::fputs("<li>", out);
        // A label can sit in a table that no viewable group shows. There is no form to link to
        // then, so its place is written as plain text.
        if (!l.group.empty()) {
            where = label_of(vobj->GetGroupViewName(l.group.c_str()), l.group) + ", " + where;
            write_link(out, l.group, l.sfId, where);
        } else {
            html_put_escaped(out, where.c_str());
        }
        // The closing words use the view name of the category the label should point into, not of
        // the one that holds the label.
        std::fprintf(out, ": \"%s\" names no %s of this entry</li>\n", html_escape(l.value).c_str(),
                     html_escape(label_of(vobj->GetViewCategory(l.category.c_str()), l.category)).c_str());
    }
    if (findings.labels.size() > kListedValues)
        std::fprintf(out, "<li>and %zu more labels</li>\n", findings.labels.size() - kListedValues);
    std::fputs("</ul>\n", out);
}

// The number of an earlier entry the depositor means to base the entry on, when it is set
// and is no accession number; nullptr otherwise.
const char* unfit_previous_entry(CifFileObj* fobj, const char* block)
{
    // A missing table or column means the question was not answered, which is no reason to refuse
    // the deposit.
    ISTable* interview = fobj->GetTablePtr(block, "Entry_interview");
    if (interview == nullptr) return nullptr;
    const int useCol = interview->GetColumnIndex("Use_previous_QARN_entry");
    const int usedCol = interview->GetColumnIndex("Previous_QARN_entry_used");
    // Only the exact text "yes" in the first row makes the number matter; a number left over
    // beside another answer is ignored.
    if (useCol < 0 || usedCol < 0 || std::strcmp(cell_ptr(interview, useCol, 0), "yes") != 0) return nullptr;
    const char* used = cell_ptr(interview, usedCol, 0);
    // An unset number passes as well: only one that is set and malformed is handed back. The
    // caller copies the text into its message at once.
    return is_null_value(used) || is_accession_number(used) ? nullptr : used;
}

} // namespace

// Loads the site's dictionary anew for each call and drops it on return. A caller that already
// holds a dictionary can use deposit_findings directly.
DepositFindings stored_deposit_findings(CifFileObj* fobj, CifViewObj* vobj, QarnUtils* bUtils, const char* block)
{
    CifBuilder dictionary(VELK_MDATA_DICT_PATH);
    dictionary.BuildDictionaryList();
    dictionary.SetContext(VELK_MDATA_DICT_NAME);
    return deposit_findings(dictionary, fobj, vobj, bUtils, block);
}

// The three checks are independent and all of them run, so the depositor sees every obstacle at
// once. An empty result means nothing blocks the deposit; the deposit page offers its form only
// then.
std::vector<DepositRefusal> deposit_refusals(CifFileObj* fobj, CifViewObj* vobj, const char* block)
{
    std::vector<DepositRefusal> refusals;
    if (!has_valid_confirmation_address(fobj, block))
        refusals.push_back({group_of_category(vobj, "Contact_person"),
                            "The entry has no valid contact e-mail address.  The confirmation of the deposit is "
                            "mailed to the first two contact persons, and at least one of them needs a valid "
                            "e-mail address."});
    // The pointer is null when the earlier entry is in order, so the declaration doubles as the
    // test.
    if (const char* used = unfit_previous_entry(fobj, block))
        refusals.push_back({group_of_category(vobj, "Entry_interview"),
                            std::string("The earlier data-bank entry this entry is based on is given as \"") + used +
                                "\", which is not an accession number (" + kAccessionNumberForm + ")."});
    for (DepositRefusal& r : unwritable_value_refusals(fobj, vobj, block))
        refusals.push_back(std::move(r));
    return refusals;
}

// Goes through all tables and columns of the block, not only the viewable ones, because the
// archive files are made from the tables as a whole.
std::vector<UnwritableValue> unwritable_values(CifFileObj* fobj, CifViewObj* vobj, const char* block)
{
    std::vector<UnwritableValue> found;
    int n = 0;
    // The name array and each name in it are released here, hence the two levels of unique_ptr.
    std::unique_ptr<char*[]> names(fobj->GetTableNames(block, n));
    for (int i = 0; names && i < n; ++i) {
        // Ownership is taken before the table is looked up, so the name is released also when the
        // loop skips to the next one.
        const std::unique_ptr<char[]> name(names[i]);
        ISTable* t = fobj->GetTablePtr(block, name.get());
        if (t == nullptr) continue;
        const int sfCol = t->GetColumnIndex("Sf_ID");
        std::string group;
        // A separate flag is needed because "" is a valid answer, for a table that no group shows.
        // The search through the groups runs at most once per table, and not at all for a table
        // without findings.
        bool groupKnown = false;
        for (int row : live_rows(t)) {
            for (int col = 0; col < t->GetNumColumns(); ++col) {
                const char* stored = cell_ptr(t, col, row);
                // Null means that the archive files can hold the value; otherwise the result is
                // the reason, which ends up in the refusal's text.
                const char* why = archive_unwritable(stored);
                if (why == nullptr) continue;
                if (!groupKnown) {
                    group = group_of_category(vobj, name.get());
                    groupKnown = true;
                }
                std::unique_ptr<ReVarCifArray<CifString>> columns(t->GetColumnNames());
                found.push_back({group, std::string("_") + name.get() + "." + (*columns)[static_cast<unsigned>(col)].Text(),
                                 stored, sfCol >= 0 ? std::atoi(cell_ptr(t, sfCol, row)) : 0, why});
            }
        }
    }
    return found;
}

// Turns the values into sentences for the depositor. With 23 values the result has 21 entries: 20
// named ones and a last one that counts the other 3.
std::vector<DepositRefusal> unwritable_value_refusals(CifFileObj* fobj, CifViewObj* vobj, const char* block)
{
    const std::vector<UnwritableValue> values = unwritable_values(fobj, vobj, block);
    std::vector<DepositRefusal> refusals;
    for (std::size_t i = 0; i < values.size() && i < kNamedUnwritableValues; ++i) {
        const UnwritableValue& v = values[i];
        const std::string category = v.item.substr(1, v.item.find('.') - 1);
        const std::string where = label_of(vobj->GetViewCategory(category.c_str()), category) + ": " +
                                  label_of(vobj->GetViewItem(v.item.c_str()), v.item);
        std::string shown = v.value.substr(0, kShownValueLength);
        // The dots appear only when something was cut off: a value of 75 characters shows its
        // first 60 and "...", one of exactly 60 is shown whole.
        if (shown.size() < v.value.size()) shown += "...";
        refusals.push_back({v.group, "The value \"" + shown + "\" of " + where +
                                         " cannot be written into the entry's archive files: " + v.why + "."});
    }
    // The counting entry has no group, so write_deposit_refusals adds no form link to it.
    if (values.size() > kNamedUnwritableValues)
        refusals.push_back({"", "And " + std::to_string(values.size() - kNamedUnwritableValues) +
                                    " more values that the entry's archive files cannot hold."});
    return refusals;
}

// Writes nothing for an empty list. The texts are escaped here, so they have to arrive as plain
// text even where they quote a stored value.
void write_deposit_refusals(FILE* out, const std::vector<DepositRefusal>& refusals, CifViewObj* vobj)
{
    if (refusals.empty()) return;
    std::fputs("<h4>The entry cannot be deposited yet</h4>\n<ul class='deposit_refusals'>\n", out);
    for (const DepositRefusal& r : refusals) {
        std::fputs("<li>", out);
        html_put_escaped(out, r.text.c_str());
        if (!r.group.empty()) {
            std::fputs("  Form: ", out);
            // A refusal carries no saveframe, so the link passes 0 and opens the group's form
            // without choosing one.
            write_link(out, r.group, 0, label_of(vobj->GetGroupViewName(r.group.c_str()), r.group));
        }
        std::fputs("</li>\n", out);
    }
    std::fputs("</ul>\n", out);
}

// Collects the three kinds of findings: open groups and refused values in one pass over the
// viewable groups, then the unlinked labels of the whole block, which need a search for their
// group.
DepositFindings deposit_findings(CifBuilder& cb, CifFileObj* fobj, CifViewObj* vobj, QarnUtils* bUtils,
                                 const char* block)
{
    DepositFindings found;
    std::unique_ptr<Names> groups(vobj->GetGroupsViewable());
    for (unsigned i = 0; groups && i < groups->Length(); ++i) {
        const char* group = (*groups)[i].Text();
        std::unique_ptr<Names> categories(vobj->GetGroupCategoriesViewable(group));
        // A group without viewable categories gives the depositor nothing to fill in, so it is
        // neither judged nor checked.
        if (!categories || categories->Length() == 0) continue;
        std::vector<SaveframeFindings> saveframes;
        const float done = static_cast<float>(
            group_completeness_findings(cb, fobj, vobj, bUtils, block, group, &saveframes));
        // The engine's result alone decides whether the group is open. An open group may have no
        // incomplete saveframe to show, and write_open_groups then says that nothing has been
        // entered.
        if (done < GROUP_COMPLETE) {
            OpenGroup open{group, label_of(vobj->GetGroupViewName(group), group), replicable_group(vobj, group), {}};
            for (SaveframeFindings& sf : saveframes)
                if (!sf.complete) open.saveframes.push_back(std::move(sf));
            found.groups.push_back(std::move(open));
        }
        // Runs for complete groups too: a group can have everything it needs and still hold a
        // value that fails its item's check.
        for (unsigned c = 0; c < categories->Length(); ++c)
            check_category_values(cb, fobj, vobj, block, group, (*categories)[c].Text(), found.values);
    }
    std::unordered_map<std::string, std::string> labelGroups; // table -> its group
    for (StoredLabel& l : unlinked_labels(vobj, fobj, block)) {
        // try_emplace adds the table only when it is new, so the group search runs once per table
        // however many labels it has. An empty answer is remembered as well.
        auto [at, fresh] = labelGroups.try_emplace(l.table);
        if (fresh) at->second = group_of_category(vobj, l.table.c_str());
        // The table and column names are read to build the item before the label's other strings
        // are moved out; the label is not used after this.
        found.labels.push_back({at->second, "_" + l.table + "." + l.column, std::move(l.value), static_cast<int>(l.sfId),
                                std::move(l.category)});
    }
    return found;
}

// Each of the three writers leaves out its heading when it has nothing to list, so empty findings
// write nothing at all.
void write_deposit_findings(FILE* out, const DepositFindings& findings, CifViewObj* vobj)
{
    write_open_groups(out, findings, vobj);
    write_refused_values(out, findings, vobj);
    write_unlinked_labels(out, findings, vobj);
}
