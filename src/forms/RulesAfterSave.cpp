// The after-save rules of a group form. The standard reference rows lock the cells they
// fill; the locks are recorded only after every nucleus is done, by the rows' final
// numbers, because a later nucleus may remove a row and move the rows below it up.
#include "RulesAfterSave.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "AccessionNumber.h"
#include "CifFileObj.h"
#include "CifViewObj.h"
#include "DataCooking.h"
#include "EarlierEntryClosure.h"
#include "EditionSwitches.h"
#include "ISTable.h"
#include "QarnUtils.h"
#include "RequestDecoding.h"
#include "SessionShapes.h"
#include "TableCells.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

namespace {

std::string request_text(const char* name)
{
    const CgiText value(velk_get_cgi_parameter(name));
    return value ? value.get() : "";
}

bool request_present(const char* name)
{
    const CgiText value(velk_get_cgi_parameter(name));
    return value != nullptr;
}

void set_if_column(ISTable* t, const char* column, int row, const char* value)
{
    const int col = t->GetColumnIndex(column);
    if (col >= 0)
        set_cell(t, col, row, value);
}

void destination_flags(QarnUtils* flagStore)
{
    flagStore->SetActualQOXFlag(true);
    flagStore->SetActualQARNFlag(true);
}

void view_mode(CifFileObj* file, const char* blockId)
{
    ISTable* t = file->GetTablePtr(blockId, "Entry_interview");
    if (t == nullptr)
        return;
    const bool qox = is_qox_deposition(file, blockId);
    const bool qarn = is_qarn_deposition(file, blockId);
    const char* value = nullptr;
    if (!qox && qarn) {
        value = "QARN only";
    } else if (qox && !qarn) {
        value = "QOX/QARN";
    } else if (qox && qarn) {
        const CifString target = get_target_site_view_mode(file, blockId);
        const char* mode = target.Text() != nullptr ? target.Text() : "";
        if (std::strncmp(mode, "QARN", 4) != 0 && std::strstr(mode, "QOX") == nullptr)
            value = "?";
    }
    if (value != nullptr)
        set_if_column(t, "View_mode", 0, value);
}

// False when the session could not be closed for the earlier entry.
bool link_to_earlier_entry(CifFileObj* file, const char* blockId)
{
    if (request_text("fromExistingQARN") != "yes" || earlier_entry_number_refused())
        return true;
    const std::string number = request_text("fromExistingQARNNumber");
    if (ISTable* t = file->GetTablePtr(blockId, "Entry_interview")) {
        set_if_column(t, "Use_previous_QARN_entry", 0, "yes");
        set_if_column(t, "Previous_QARN_entry_used", 0, number.c_str());
        if (request_present("prevQARNOwner"))
            set_if_column(t, "Previous_QARN_entry_owner", 0, request_text("prevQARNOwner").c_str());
        file->WriteTable(t, blockId, "Entry_interview");
    }
    // The session is closed with the number in its flag: every later page says why.
    if (!close_session_for_earlier_entry(VELK_SESSION_PATH, number)) {
        jeq_log_message(1, "Cannot create lock file in '%s' for an entry based on previous QARN ID.  Error was: '%s'",
                        VELK_SESSION_PATH, std::strerror(errno));
        return false;
    }
    return true;
}

// The columns of Chem_shift_ref the reference rows are written to.
struct RefColumns {
    int sfId, molCommonName, atomGroup, atomType, isotope, units, value, refType, refMethod, ratio;
};

struct RequiredColumn {
    const char* name;
    int RefColumns::*slot;
};
constexpr RequiredColumn kRequiredRefColumns[] = {
    {"Sf_ID", &RefColumns::sfId},
    {"Mol_common_name", &RefColumns::molCommonName},
    {"Atom_group", &RefColumns::atomGroup},
    {"Atom_type", &RefColumns::atomType},
    {"Atom_isotope_number", &RefColumns::isotope},
    {"Chem_shift_val", &RefColumns::value},
    {"Ref_type", &RefColumns::refType},
    {"Ref_method", &RefColumns::refMethod},
    {"Indirect_shift_ratio", &RefColumns::ratio},
};

// A lock to record once the rows have their final numbers.
struct PendingLock {
    std::string item;
    int row;
};

void forget_removed_row(std::vector<PendingLock>& locks, int removed)
{
    std::vector<PendingLock> kept;
    kept.reserve(locks.size());
    for (PendingLock& l : locks) {
        if (l.row == removed)
            continue;
        if (l.row > removed)
            --l.row;
        kept.push_back(std::move(l));
    }
    locks.swap(kept);
}

// Which rows of a reference list a nucleus's rule may take.
enum class RowChoice {
    // The first row that holds the nucleus or is blank for it: the row to fill.
    HoldsOrBlank,
    // The first row that holds the nucleus, or is blank for it and holds no reference value
    // at all: the row to clear. A row the depositor typed reference values into without
    // choosing its nucleus yet belongs to no nucleus and is not cleared for one.
    HoldsOrEmpty,
};

bool holds_reference_values(ISTable* ref, const RefColumns& c, int row)
{
    for (const int col : {c.molCommonName, c.atomGroup, c.units, c.value, c.refType, c.refMethod, c.ratio})
        if (col >= 0 && !is_null_value(cell_ptr(ref, col, row)))
            return true;
    return false;
}

// The target row of a nucleus in one reference list; -1 when none. count numbers the
// list's rows up to it.
int find_reference_row(ISTable* ref, const RefColumns& c, long listSfId,
                       const StandardShiftReference& nucleus, RowChoice choice, int& count)
{
    count = 0;
    for (int row = 0; row_exists(ref, row); ++row) {
        if (!live_row(ref, row))
            continue;
        if (std::strtol(cell_ptr(ref, c.sfId, row), nullptr, 10) != listSfId)
            continue;
        ++count;
        const char* type = cell_ptr(ref, c.atomType, row);
        const char* isotope = cell_ptr(ref, c.isotope, row);
        const bool blank = is_null_value(type) && is_null_value(isotope);
        const bool holds = !blank && std::strcmp(type, nucleus.atomType) == 0 &&
                           std::strcmp(isotope, nucleus.isotope) == 0;
        if (holds || (blank && (choice == RowChoice::HoldsOrBlank || !holds_reference_values(ref, c, row))))
            return row;
    }
    return -1;
}

int append_reference_row(ISTable* ref, const RefColumns& c, const char* listSfId)
{
    const int row = ref->GetNumRows();
    ref->AddRow();
    for (int col = 0; col < ref->GetNumColumns(); ++col)
        set_cell(ref, col, row, "?");
    set_cell(ref, c.sfId, row, listSfId);
    return row;
}

void fill_iupac_row(ISTable* ref, const RefColumns& c, int row, const StandardShiftReference& n,
                    std::vector<PendingLock>& locks)
{
    const struct {
        int col;
        const char* name;
        const char* value;
    } cells[] = {
        {c.molCommonName, "Mol_common_name", n.molCommonName},
        {c.atomType, "Atom_type", n.atomType},
        {c.isotope, "Atom_isotope_number", n.isotope},
        {c.atomGroup, "Atom_group", n.atomGroup},
        {c.units, "Chem_shift_units", n.units},
        {c.value, "Chem_shift_val", n.value},
        {c.refType, "Ref_type", n.refType},
        {c.refMethod, "Ref_method", n.refMethod},
        {c.ratio, "Indirect_shift_ratio", n.ratio},
    };
    for (const auto& cell : cells) {
        if (cell.col >= 0)
            set_cell(ref, cell.col, row, cell.value);
        locks.push_back({std::string("_") + ref->GetName() + "." + cell.name, row});
    }
}

void remove_reference_row(ISTable* ref, int row, std::vector<PendingLock>& locks)
{
    ref->DeleteRow(row);
    ref->CompressTable();
    forget_removed_row(locks, row);
}

// False (after logging) when a table or a required column is missing.
bool standard_references(CifFileObj* file, const char* blockId, QarnUtils* flagStore)
{
    ISTable* lists = file->GetTablePtr(blockId, "Chem_shift_reference");
    if (lists == nullptr) {
        jeq_log_message(1, "There is no table called 'Chem_shift_reference' in the table data.  That's weird.");
        return false;
    }
    const int listSfIdCol = lists->GetColumnIndex("Sf_ID");
    if (listSfIdCol < 0) {
        jeq_log_message(1, "There is no Sf_ID column on table 'Chem_shift_reference'.  That's weird.");
        return false;
    }
    ISTable* ref = file->GetTablePtr(blockId, "Chem_shift_ref");
    if (ref == nullptr) {
        jeq_log_message(1, "There is no table called 'Chem_shift_ref' in the table data.  That's weird.");
        return false;
    }
    RefColumns c{};
    for (const RequiredColumn& rc : kRequiredRefColumns) {
        c.*rc.slot = ref->GetColumnIndex(rc.name);
        if (c.*rc.slot < 0) {
            jeq_log_message(1, "There is no %s column on table 'Chem_shift_ref'.  That's weird.", rc.name);
            return false;
        }
    }
    c.units = ref->GetColumnIndex("Chem_shift_units");

    std::vector<PendingLock> locks;
    for (const StandardShiftReference& nucleus : kStandardShiftReferences) {
        const int flagCol = lists->GetColumnIndex(nucleus.flagColumn);
        if (flagCol < 0) {
            jeq_log_message(1, "There is no column '%s' on table 'Chem_shift_reference'.  That's weird.",
                            nucleus.flagColumn);
            continue;
        }
        for (int list = 0; row_exists(lists, list); ++list) {
            if (!live_row(lists, list))
                continue;
            const std::string listSfId = cell_text(lists, listSfIdCol, list);
            const std::string flag = cell_text(lists, flagCol, list);
            const bool fills = flag == "yes" || flag.find("IUPAC") != std::string::npos;
            int count = 0;
            int found = find_reference_row(ref, c, std::strtol(listSfId.c_str(), nullptr, 10), nucleus,
                                           fills ? RowChoice::HoldsOrBlank : RowChoice::HoldsOrEmpty, count);
            if (flag == "yes") {
                if (found < 0)
                    found = append_reference_row(ref, c, listSfId.c_str());
                set_cell(ref, c.atomType, found, nucleus.atomType);
                set_cell(ref, c.isotope, found, nucleus.isotope);
            } else if (flag.find("IUPAC") != std::string::npos) {
                if (found < 0)
                    found = append_reference_row(ref, c, listSfId.c_str());
                fill_iupac_row(ref, c, found, nucleus, locks);
            } else if (found >= 0) {
                if (count > 1) {
                    remove_reference_row(ref, found, locks);
                } else {
                    for (int col = 0; col < ref->GetNumColumns(); ++col)
                        set_cell(ref, col, found, "");
                }
            }
        }
    }
    CifString reason("(IUPAC)");
    for (const PendingLock& l : locks)
        flagStore->SetEditable(l.item.c_str(), l.row, false, reason);
    file->WriteTable(ref, blockId, "Chem_shift_ref");
    return true;
}

// The experiments of the entry in table order: each one's number and the text by which the
// forms name it.
std::vector<std::pair<std::string, std::string>> experiment_list(ISTable* experiments)
{
    std::vector<std::pair<std::string, std::string>> texts;
    const int id = experiments->GetColumnIndex("ID");
    if (id < 0)
        return texts;
    const int name = experiments->GetColumnIndex("Name");
    const int sample = experiments->GetColumnIndex("Sample_label");
    const int conditions = experiments->GetColumnIndex("Sample_condition_list_label");
    auto text = [&](int col, int row) { return col < 0 ? std::string() : cell_text(experiments, col, row); };
    for (int row : live_rows(experiments))
        texts.emplace_back(cell_text(experiments, id, row),
                           experiment_reference(text(name, row), text(sample, row), text(conditions, row)));
    return texts;
}

// A row that refers to an experiment holds the experiment's text (its name, sample and
// sample conditions, as the form's list offers it) and its number. A row whose text was the
// text of the experiment of its number before this save still refers to that experiment:
// it keeps its number, and when this save changed the experiment's values (it got its sample
// conditions, say) it takes the experiment's new text. Several experiments may share a text
// (same name and sample, before their conditions are given), so such a row is never moved
// to another experiment by its text. Otherwise the depositor gave the row its text, and when
// the text names an experiment the number follows it: that is what the depositor chose. Any
// other row is left as it is (a text typed by hand is never replaced); the checks name a
// text that names no experiment.
void experiment_references(CifFileObj* file, const char* blockId, CifViewObj* view, const ExperimentTexts& before)
{
    ISTable* experiments = file->GetTablePtr(blockId, "Experiment");
    if (experiments == nullptr || view == nullptr)
        return;
    const ExperimentTexts now = stored_experiment_texts(file, blockId);
    // A text shared by several experiments names them in table order.
    std::unordered_map<std::string, std::vector<std::string>> byText;
    for (const auto& [number, text] : experiment_list(experiments))
        byText[text].push_back(number);
    ReVarCifArray<CifString> categories;
    ReVarCifArray<CifString> items;
    view->GetEnumTiesComingFrom(categories, items, "Experiment", "_Experiment.Name");
    for (unsigned i = 0; i < categories.Length() && i < items.Length(); ++i) {
        const char* category = categories[i].Text();
        ISTable* t = file->GetTablePtr(blockId, category);
        if (t == nullptr)
            continue;
        const char* dot = std::strchr(items[i].Text(), '.');
        const int textCol = t->GetColumnIndex(dot != nullptr ? dot + 1 : items[i].Text());
        const int numberCol = t->GetColumnIndex("Experiment_ID");
        if (textCol < 0 || numberCol < 0)
            continue;
        bool changed = false;
        for (int row : live_rows(t)) {
            const std::string text = cell_text(t, textCol, row);
            const std::string number = cell_text(t, numberCol, row);
            if (is_null_value(text))
                continue;
            const auto was = before.find(number);
            const auto is = now.find(number);
            if (was != before.end() && is != now.end() && was->second == text) {
                if (is->second != text) {
                    set_cell(t, textCol, row, is->second.c_str());
                    changed = true;
                }
                continue;
            }
            if (const auto named = byText.find(text); named != byText.end()) {
                const std::vector<std::string>& numbers = named->second;
                if (std::find(numbers.begin(), numbers.end(), number) == numbers.end() &&
                    !is_null_value(numbers.front())) {
                    set_cell(t, numberCol, row, numbers.front().c_str());
                    changed = true;
                }
            }
        }
        if (changed)
            file->WriteTable(t, blockId, category);
    }
}

} // namespace

bool earlier_entry_number_refused()
{
    return request_text("fromExistingQARN") == "yes" && !is_accession_number(request_text("fromExistingQARNNumber"));
}

ExperimentTexts stored_experiment_texts(CifFileObj* file, const char* blockId)
{
    ExperimentTexts texts;
    ISTable* experiments = file->GetTablePtr(blockId, "Experiment");
    if (experiments == nullptr)
        return texts;
    // The last of several equal numbers wins, as after an upload.
    for (auto& [number, text] : experiment_list(experiments))
        texts[number] = std::move(text);
    return texts;
}

bool additional_ad_hoc_data_cooking(CifFileObj* file, const char* blockId, QarnUtils* flagStore, CifViewObj* view,
                                    const ExperimentTexts& experimentsBefore)
{
    destination_flags(flagStore);
    view_mode(file, blockId);
    experiment_references(file, blockId, view, experimentsBefore);
    chem_comp_framecodes(file, blockId);
    if (!link_to_earlier_entry(file, blockId))
        return false;
    if (standard_references(file, blockId, flagStore))
        calcAllSequenceLengths(file, blockId);
    return true;
}
