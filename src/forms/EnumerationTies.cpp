// Enumeration ties: collects, for the items of one category of a form, the values their
// tied tables hold in the session's table file, and the small helpers around them.
#include "EnumerationTies.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>

#include "CifString.h"
#include "TableCells.h"
#include "jeq_misclib.h"

namespace {

using Names = ReVarCifArray<CifString>;

// The part of an item name after its first "." (the whole name without one).
const char* after_first_dot(const char* name) {
    // The result points into the caller's own text, so it lives only as long as `name` does:
    // "_Sample.Name" gives the tail "Name".
    const char* dot = std::strchr(name, '.');
    return dot != nullptr ? dot + 1 : name;
}

// An empty text counts as blank, since no character speaks against it. A carriage return does not
// count as blank here.
bool is_blank_text(const char* text) {
    for (; *text != '\0'; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\n')
            return false;
    return true;
}

// A value the entry holds without saying anything: never offered as a choice.
bool is_unset_candidate(const char* text) {
    return is_null_value(text) || is_blank_text(text);
}

std::string without_white_space(const char* text) {
    std::string out;
    // The cast matters: `isspace` is undefined for a negative `char`, which a byte above 127 can
    // be.
    for (; *text != '\0'; ++text)
        if (std::isspace(static_cast<unsigned char>(*text)) == 0)
            out += *text;
    return out;
}

bool contains_no_case(const std::string& haystack, const std::string& needle) {
    // An empty needle fits any text, so a group without a wanted kind is offered uploads of every
    // kind.
    if (needle.empty())
        return true;
    return strcasestr(haystack.c_str(), needle.c_str()) != nullptr;
}

// Whether an uploaded file of the given recorded kind may be offered for the item.
bool upload_kind_fits(const char* itemName, const char* kind, const std::string& wantedKind) {
    // This item ignores the group's wanted kind: the recorded kind must hold "Constraints File",
    // blank included, in any letter case.
    if (std::strcmp(itemName, "_Constraint_file.Constraint_filename") == 0)
        return strcasestr(kind, "Constraints File") != nullptr;
    // White space is dropped on both sides, so a wanted "Peak list" fits a recorded "PEAK  LIST
    // 2": "Peaklist" is found in "PEAKLIST2" without regard to case.
    const std::string needle = without_white_space(wantedKind.c_str());
    const std::string haystack = without_white_space(kind);
    std::fprintf(stderr, "eraseme: needle=[%s], haystack=[%s]\n", needle.c_str(),
                 haystack.c_str());
    const bool skip = !contains_no_case(haystack, needle);
    std::fprintf(stderr, "eraseme: skipBecauseWrongKindOfFile = %s\n", skip ? "true" : "false");
    return !skip;
}

// Appends the values of one tied source table for one item; `seen` holds the pairs
// (item, value) already offered, so a value is offered once however often it is held.
void add_ties_from_source(ISTable* source, const char* sourceCategory, const char* sourceItem,
                          const char* itemName, const std::string& wantedKind,
                          std::unordered_set<std::string>& seen, Names& tieItems,
                          Names& tieVals) {
    const char* sourceColumn = after_first_dot(sourceItem);
    std::fprintf(stderr, "eraseme: WORKING on enmm ties from %s to %s\n", sourceItem, itemName);
    // Experiments are offered by the joined text of buildWeirdExperimentIDString instead of the
    // bare name, so that two of one name with different samples stay two choices.
    const bool experimentCase = std::strcmp(after_first_dot(itemName), "Experiment_name") == 0 &&
                                std::strcmp(sourceColumn, "Name") == 0 &&
                                std::strcmp(sourceCategory, "Experiment") == 0;
    const bool uploadCase = std::strcmp(sourceColumn, "Data_file_name") == 0 &&
                            std::strcmp(sourceCategory, "Upload_data") == 0;
    const int col = source->GetColumnIndex(sourceColumn);
    if (col < 0)
        return;
    // The column index stays -1 for a tie that is no upload, and also for an upload table without
    // this column. In both cases the kind test below is passed over.
    const int kindCol = uploadCase ? source->GetColumnIndex("Data_file_Sf_category") : -1;
    for (int row : live_rows(source)) {
        // The joined text is held in a named object because `candidate` may point into it until
        // the end of the row's turn.
        const CifString experimentId =
            experimentCase ? buildWeirdExperimentIDString(source, row) : CifString("");
        const char* candidate = experimentCase ? experimentId.Text() : cell_ptr(source, col, row);
        // The "" that buildWeirdExperimentIDString returns on failure counts as blank, so such a
        // row drops out here.
        if (is_unset_candidate(candidate))
            continue;
        // The line break keeps item and value apart, so that two different pairs cannot run
        // together into one key. Letter case counts: "A" and "a" are two choices.
        std::string pair = std::string(itemName) + '\n' + candidate;
        if (seen.count(pair) != 0)
            continue;
        // A pair refused for its kind is not yet in `seen`, so a later row with the same file name
        // and a fitting kind can still offer it.
        if (kindCol >= 0 && !upload_kind_fits(itemName, cell_ptr(source, kindCol, row), wantedKind))
            continue;
        seen.insert(std::move(pair));
        // Both lists grow together: the same index in each belongs to one tie.
        tieItems.Add(CifString(itemName));
        tieVals.Add(CifString(candidate));
        std::fprintf(stderr, "eraseme: ADDING (%s,%s) to the tieItemsList.\n", candidate,
                     itemName);
    }
}

}  // namespace

void fill_enum_tie_info(CifViewObj* view, TblFileObj* file, const char* blockId, Names& tieItems,
                        Names& tieVals, const char* groupId, const char* categoryId,
                        const CIFVIEWOBJITEM* items, int nItems) {
    // Emptied before the null checks, so that an early return leaves no ties of a former call
    // behind.
    tieItems.Clear();
    tieVals.Clear();
    if (view == nullptr || file == nullptr || items == nullptr)
        return;
    Names sourceCategories;
    Names sourceItems;
    // Pairs (item, value) already offered, so that no pair is added twice.
    std::unordered_set<std::string> seen;
    // The kind of uploaded file the group offers depends only on the group: asked once,
    // when the first upload tie needs it.
    bool wantedKindKnown = false;
    std::string wantedKind;
    for (int i = 0; i < nItems; ++i) {
        const char* itemName = items[i].item;
        sourceCategories.Clear();
        sourceItems.Clear();
        view->GetEnumTiesFor(sourceCategories, sourceItems, categoryId, itemName);
        // Category and item are paired by index. The shorter list sets the limit: three categories
        // and two items give two ties.
        const unsigned nSources = std::min(sourceCategories.Length(), sourceItems.Length());
        for (unsigned j = 0; j < nSources; ++j) {
            const char* sourceCategory = sourceCategories[j].Text();
            const char* sourceItem = sourceItems[j].Text();
            ISTable* source = file->GetTablePtr(blockId, sourceCategory);
            if (source == nullptr)
                continue;
            // This test must agree with the one in add_ties_from_source. Were it false here and
            // true there, the empty kind passed on would let all uploads through.
            const bool uploadCase =
                std::strcmp(after_first_dot(sourceItem), "Data_file_name") == 0 &&
                std::strcmp(sourceCategory, "Upload_data") == 0;
            // A flag of its own is needed because "" is a valid answer and cannot mean "not asked
            // yet".
            if (uploadCase && !wantedKindKnown) {
                wantedKind = entryInterviewViewNameForGrp(view, groupId).Text();
                wantedKindKnown = true;
            }
            // `seen` is shared by all items and sources: two tables holding one value for the same
            // item give one choice, while two items holding it give one each.
            add_ties_from_source(source, sourceCategory, sourceItem, itemName,
                                 uploadCase ? wantedKind : std::string(), seen, tieItems, tieVals);
        }
    }
    sourceCategories.Clear();
    sourceItems.Clear();
}

CifString buildWeirdExperimentIDString(ISTable* table, int row) {
    if (table == nullptr)
        return CifString("");
    // The order here is the order of the parts in the joined text, and `cols` and the loops' bound
    // of 3 must match its length.
    static constexpr const char* kColumns[] = {"Name", "Sample_label",
                                               "Sample_condition_list_label"};
    int cols[3];
    for (int c = 0; c < 3; ++c) {
        cols[c] = table->GetColumnIndex(kColumns[c]);
        if (cols[c] < 0) {
            jeq_log_message_text(1, "(%s:%d) Cannot find %s on the table.\n", __FILE__, __LINE__,
                                 kColumns[c]);
            return CifString("");
        }
    }
    if (row < 0 || !live_row(table, row)) {
        jeq_log_message_text(
            1, "(%s:%d) Attempt to get values for row index %d, but there are only %d rows in the %s table.\n",
            __FILE__, __LINE__, row, table->GetNumRows(), table->GetName());
        return CifString("");
    }
    // Cells are joined as they stand, unset ones included: "HSQC", "sample_1" and "?" give "HSQC;
    // sample_1; ?". Another order or separator would change the value offered on the form.
    std::string id = cell_ptr(table, cols[0], row);
    id += "; ";
    id += cell_ptr(table, cols[1], row);
    id += "; ";
    id += cell_ptr(table, cols[2], row);
    return CifString(id.c_str());
}

CifString entryInterviewViewNameForGrp(CifViewObj* view, const char* group) {
    const char* groupText = group != nullptr ? group : "";
    std::fprintf(stderr, "eraseme: entryInterviewNameForGrp( [%p], \"%s\") BEGIN\n",
                 static_cast<void*>(view), groupText);
    std::string result;
    // Answered before the view is looked at, so this group gets its kind even with a null view.
    if (strcasecmp(groupText, "constraint_statistics") == 0) {
        result = "Constraint file";
    } else if (view != nullptr) {
        Names codes, conditionCategories, conditionItems, conditionValues;
        view->GetItemManCodeOverrideFor(codes, conditionCategories, conditionItems,
                                        conditionValues, groupText, "*", "*");
        const unsigned n = std::min(conditionCategories.Length(), conditionItems.Length());
        for (unsigned k = 0; k < n; ++k) {
            const char* conditionItem = conditionItems[k].Text();
            // Conditions on other categories and on these two items are passed over and the search
            // goes on, so the first remaining condition decides.
            if (std::strcmp(conditionCategories[k].Text(), "Entry_interview") != 0 ||
                std::strcmp(conditionItem, "_Entry_interview.QOX_deposition") == 0 ||
                std::strcmp(conditionItem, "_Entry_interview.QARN_deposition") == 0)
                continue;
            // GetItemInfo writes into this buffer of fixed size. The result is taken through
            // `c_str()`, which ends at the first zero byte and leaves the filler behind.
            std::string viewName(VIEW_TEXT_SIZE, '\0');
            int mandatoryCode = 0;
            int allowAlternate = 0;
            if (view->GetItemInfo(conditionItem, viewName.data(), viewName.size(), mandatoryCode,
                                  allowAlternate) == 1)
                result = viewName.c_str();
            // The search ends here even when GetItemInfo found nothing. The result is then "",
            // which upload_kind_fits takes as no limit.
            break;
        }
    }
    std::fprintf(stderr, "eraseme: END.  retVal is [%s]\n", result.c_str());
    return CifString(result.c_str());
}

bool SequentialNameValueLookup(ISTable* table, const char* column, const char* value) {
    if (table == nullptr || column == nullptr || value == nullptr)
        return false;
    const int col = table->GetColumnIndex(column);
    if (col < 0)
        return false;
    // Whole cells are compared, not parts: "Sample_1" matches "sample_1" but not "sample_10". The
    // scan stops at the first match.
    for (int row : live_rows(table))
        if (strcasecmp(cell_ptr(table, col, row), value) == 0)
            return true;
    return false;
}
