// The data rules after insertion: each works on the session's tables in one block, reads
// cells as text and hands every table it changes back to the file under its own name.
#include "DataCooking.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "CifFileObj.h"
#include "CifViewObj.h"
#include "FrameNames.h"
#include "ISTable.h"
#include "SessionShapes.h"
#include "TableCells.h"

// Rows pair a flag column of Chem_shift_reference with the nucleus it speaks for, followed by that
// nucleus's reference values. All values are text because they are compared with and written as
// cell text; "1" must match the isotope cell exactly. The "?" row names no nucleus, so code that
// searches by nucleus has to skip it.
const StandardShiftReference kStandardShiftReferences[STANDARD_REFERENCE_COUNT] = {
    {"Proton_shifts_flag", "H", "1", "DSS", "methyl protons", "ppm", "0.00", "direct", "internal",
     "1.000000000"},
    {"Carbon_shifts_flag", "C", "13", "DSS", "methyl protons", "ppm", "0.00", "indirect", "n/a",
     "0.251449530"},
    {"Nitrogen_shifts_flag", "N", "15", "DSS", "methyl protons", "ppm", "0.00", "indirect", "n/a",
     "0.101329118"},
    {"Phosphorus_shifts_flag", "P", "31", "DSS", "methyl protons", "ppm", "0.00", "indirect", "n/a",
     "0.404808636"},
    {"Other_shifts_flag", "?", "?", "?", "?", "?", "?", "?", "?", "?"},
};

namespace {


void write_back(CifFileObj* fobj, const char* blockId, ISTable* t, const char* name) {
    fobj->WriteTable(t, blockId, name);
}

// A missing Manufacturer column counts as no manufacturer. Rows that are filled elsewhere but name
// no manufacturer do not count either, so such a list is treated as still unfilled. The view must
// not be null.
bool view_names_a_manufacturer(ISTable* view) {
    const int col = view->GetColumnIndex("Manufacturer");
    if (col < 0) return false;
    for (int row = 0; row_exists(view, row); ++row)
        if (live_row(view, row) && !is_null_value(cell_text(view, col, row))) return true;
    return false;
}

// Folds a range given as two bounds into the single value cell: with no value, minimum "0.5" and
// maximum "1.0", the value becomes "0.5-1.0" and both bounds are emptied. A second run leaves that
// row alone, since it then has a value.
void concentration_ranges(CifFileObj* fobj, const char* blockId) {
    ISTable* t = fobj->GetTablePtr(blockId, "Sample_component");
    if (t == nullptr) return;
    const int val = t->GetColumnIndex("Concentration_val");
    const int min = t->GetColumnIndex("Concentration_val_min");
    const int max = t->GetColumnIndex("Concentration_val_max");
    // All three columns are needed: without one of them a range could not be read, stored or
    // cleared, so the table stays untouched.
    if (val < 0 || min < 0 || max < 0) return;
    for (int row = 0; row_exists(t, row); ++row) {
        if (!live_row(t, row)) continue;
        const std::string low = cell_text(t, min, row);
        // A value that is already given wins over the bounds, which then stay as they are. The
        // minimum decides whether there is a range at all.
        if (!is_null_value(cell_text(t, val, row)) || is_null_value(low)) continue;
        set_cell(t, val, row, (low + "-" + cell_text(t, max, row)).c_str());
        set_cell(t, min, row, "");
        set_cell(t, max, row, "");
    }
    write_back(fobj, blockId, t, "Sample_component");
}

// A row with a name but no framecode takes the name as its framecode, made one word as a frame's
// name is. The name stays, and a framecode already given stays too: both are the depositor's
// values, and other rows refer to a saveframe by its framecode.
void framecodes_from_names(CifFileObj* fobj, const char* blockId, const char* table) {
    ISTable* t = fobj->GetTablePtr(blockId, table);
    if (t == nullptr) return;
    const int name = t->GetColumnIndex("Name");
    const int framecode = t->GetColumnIndex("Sf_framecode");
    if (name >= 0 && framecode >= 0) {
        for (int row = 0; row_exists(t, row); ++row) {
            if (!live_row(t, row)) continue;
            const std::string n = cell_text(t, name, row);
            if (is_null_value(n) || !is_null_value(cell_text(t, framecode, row))) continue;
            set_cell(t, framecode, row, frame_word(n).c_str());
        }
    }
    write_back(fobj, blockId, t, table);
}

// Monomers of a one-letter sequence; a parenthesised multi-letter code counts once.
int count_monomers(const std::string& sequence) {
    int depth = 0;
    int count = 0;
    for (const char c : sequence) {
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // The group is counted when its outermost parenthesis closes, before the depth drops,
            // so a nested pair inside it adds nothing.
            if (depth == 1) ++count;
            --depth;
        } else if (depth == 0 && !std::isspace(static_cast<unsigned char>(c))) {
            ++count;
        }
    }
    return count;
}

} // namespace

// Gives components without a framecode one built from their name: "ATP" is passed to frame_word as
// "chem_comp_ATP", while a name that already starts with the prefix is passed as it is and does
// not get it twice.
void chem_comp_framecodes(CifFileObj* fobj, const char* blockId) {
    ISTable* t = fobj->GetTablePtr(blockId, "Chem_comp");
    if (t == nullptr) return;
    const int name = t->GetColumnIndex("Name");
    const int framecode = t->GetColumnIndex("Sf_framecode");
    static constexpr char kPrefix[] = "chem_comp_";
    if (name >= 0 && framecode >= 0) {
        for (int row = 0; row_exists(t, row); ++row) {
            if (!live_row(t, row)) continue;
            // A framecode already given is kept: other rows refer to the component by it
            // (an entity's Nonpolymer_comp_label, say), and an uploaded one is the depositor's.
            if (!is_null_value(cell_text(t, framecode, row))) continue;
            const std::string n = cell_text(t, name, row);
            // sizeof counts the terminating zero, hence the minus one: 10 characters are compared.
            // A shorter name simply compares unequal.
            const bool prefixed = n.compare(0, sizeof kPrefix - 1, kPrefix) == 0;
            set_cell(t, framecode, row, frame_word(prefixed ? n : kPrefix + n).c_str());
        }
    }
    write_back(fobj, blockId, t, "Chem_comp");
}

// Moves the rows of the spectrometer category into the list table the form works on, then reduces
// the source to one emptied row. If the list already names a manufacturer nothing is copied, but
// the source is still cleared. The result is 0 on every path.
int collapse_nmr_spectrometers(CifFileObj* fobj, const char* blockId) {
    ISTable* spec = fobj->GetTablePtr(blockId, kSpectrometerCategory);
    if (spec == nullptr || spec->GetNumRows() <= 0) return 0;
    ISTable* view = fobj->GetTablePtr(blockId, kSpectrometerList);
    // Without the form's table the uploaded spectrometers would have nowhere to go: they
    // stay where they are rather than being cleared.
    if (view == nullptr) return 0;
    // Asked before any row is added below, so the answer describes the list as it was found.
    const bool viewHasSpectrometers = view_names_a_manufacturer(view);

    if (ISTable* list = fobj->GetTablePtr(blockId, "NMR_spectrometer_list")) {
        const int sf = list->GetColumnIndex("Sf_ID");
        // The list's saveframe gets the same Sf_ID "0" that the rows built below carry, which
        // keeps the rows tied to it.
        if (sf >= 0 && row_exists(list, 0)) set_cell(list, sf, 0, "0");
    }

    if (!viewHasSpectrometers) {
        const int viewColumns = view->GetNumColumns();
        const int viewSf = view->GetColumnIndex("Sf_ID");
        int built = 0;
        for (int row = 0; row_exists(spec, row); ++row) {
            if (!live_row(spec, row)) continue;
            ReVarCifArray<CifString> values;
            // The new row starts with a "?" in every column except Sf_ID; the values found in the
            // source then replace these by position, so the array must have one entry for each
            // view column.
            for (int c = 0; c < viewColumns; ++c) values.Add(CifString(c == viewSf ? "0" : "?"));
            bool given = false;
            for (const SpectrometerColumn& m : kSpectrometerColumns) {
                const int from = spec->GetColumnIndex(m.source);
                if (from < 0) continue;
                const std::string v = cell_text(spec, from, row);
                if (is_null_value(v)) continue;
                // Set before the target column is looked up, so a source value without a column in
                // the view still makes a row.
                given = true;
                const int to = view->GetColumnIndex(m.target);
                if (to >= 0) values[static_cast<unsigned>(to)] = CifString(v.c_str());
            }
            if (!given) continue;
            view->AddRow();
            // Filling starts at row 0 rather than at the row just added, so rows the list already
            // held, none of them naming a manufacturer, are overwritten from the top. The counter
            // advances only for source rows that gave a value.
            view->FillRow(values, built++);
        }
    }

    int first = 0;
    while (row_exists(spec, first) && !live_row(spec, first)) ++first;
    // Runs from the last stored row down, so a deletion cannot disturb the indexes still to be
    // visited. The first live row is kept and its cells are emptied afterwards.
    for (int row = stored_rows(spec) - 1; row > first; --row)
        if (live_row(spec, row)) spec->DeleteRow(row);
    for (int c = 0; c < spec->GetNumColumns(); ++c) set_cell(spec, c, first, "");

    write_back(fobj, blockId, view, kSpectrometerList);
    write_back(fobj, blockId, spec, kSpectrometerCategory);
    return 0;
}

// Recomputes the monomer count from the sequence text and overwrites a count that is already
// there, unlike the framecode rules, which keep given values.
void calcAllSequenceLengths(CifFileObj* fobj, const char* blockId) {
    ISTable* t = fobj->GetTablePtr(blockId, "Entity");
    if (t == nullptr) return;
    const int seq = t->GetColumnIndex("Polymer_seq_one_letter_code");
    const int count = t->GetColumnIndex("Number_of_monomers");
    if (seq < 0 || count < 0) return;
    for (int row = 0; row_exists(t, row); ++row) {
        if (!live_row(t, row)) continue;
        const std::string s = cell_text(t, seq, row);
        // The rows after the first one without a sequence keep their counts.
        if (is_null_value(s)) break;
        set_cell(t, count, row, std::to_string(count_monomers(s)).c_str());
    }
    write_back(fobj, blockId, t, "Entity");
}

// Works in two passes: first it maps each experiment ID to its reference text, then it writes that
// text into Experiment_name of the tables the view ties to the experiment's name. Experiment_ID
// decides which experiment a row means, so an older name in the row is replaced.
void fillExperimentTuple(CifFileObj* fobj, const char* blockId, CifViewObj* vobj) {
    ISTable* experiments = fobj->GetTablePtr(blockId, "Experiment");
    if (experiments == nullptr || vobj == nullptr) return;
    ReVarCifArray<CifString> categories;
    ReVarCifArray<CifString> items;
    vobj->GetEnumTiesComingFrom(categories, items, "Experiment", "_Experiment.Name");

    // The tuple of every experiment by its ID; the last of several equal IDs wins.
    std::unordered_map<std::string, std::string> tuples;
    const int id = experiments->GetColumnIndex("ID");
    if (id >= 0) {
        const int name = experiments->GetColumnIndex("Name");
        const int sample = experiments->GetColumnIndex("Sample_label");
        const int conditions = experiments->GetColumnIndex("Sample_condition_list_label");
        // A missing column contributes an empty text, so the reference is still built from the
        // columns that exist.
        auto text = [&](int col, int row) { return col < 0 ? std::string() : cell_text(experiments, col, row); };
        for (int row = 0; row_exists(experiments, row); ++row) {
            if (!live_row(experiments, row)) continue;
            // IDs are matched as text: "1" and "01" are different keys here.
            tuples[cell_text(experiments, id, row)] =
                experiment_reference(text(name, row), text(sample, row), text(conditions, row));
        }
    }

    for (unsigned i = 0; i < categories.Length(); ++i) {
        const char* category = categories[i].Text();
        ISTable* t = fobj->GetTablePtr(blockId, category);
        if (t == nullptr) continue;
        const int target = t->GetColumnIndex("Experiment_name");
        const int ref = t->GetColumnIndex("Experiment_ID");
        if (ref >= 0 && target >= 0) {
            for (int row = 0; row_exists(t, row); ++row) {
                if (!live_row(t, row)) continue;
                const std::string key = cell_text(t, ref, row);
                if (is_null_value(key)) continue;
                const auto found = tuples.find(key);
                // A row whose ID matches no experiment keeps the name it has.
                if (found != tuples.end()) set_cell(t, target, row, found->second.c_str());
            }
        }
        write_back(fobj, blockId, t, category);
    }
}

// Answers a nucleus's flag with "yes" when the list's own reference rows hold that nucleus. With
// Sf_ID 7 in the list and a reference row with Sf_ID 7, "C" and "13", Carbon_shifts_flag becomes
// "yes". A flag is never turned to "no" for want of a row.
void shift_reference_flags_from_rows(CifFileObj* fobj, const char* blockId) {
    ISTable* lists = fobj->GetTablePtr(blockId, "Chem_shift_reference");
    ISTable* refs = fobj->GetTablePtr(blockId, "Chem_shift_ref");
    if (lists == nullptr || refs == nullptr) return;
    const int listSfId = lists->GetColumnIndex("Sf_ID");
    const int refSfId = refs->GetColumnIndex("Sf_ID");
    const int type = refs->GetColumnIndex("Atom_type");
    const int isotope = refs->GetColumnIndex("Atom_isotope_number");
    if (listSfId < 0 || refSfId < 0 || type < 0 || isotope < 0) return;
    bool changed = false;
    for (const StandardShiftReference& nucleus : kStandardShiftReferences) {
        const int flag = lists->GetColumnIndex(nucleus.flagColumn);
        // The nucleus of the "other" flag is not known, so no row can be found for it.
        if (flag < 0 || std::strcmp(nucleus.atomType, "?") == 0) continue;
        for (int list = 0; row_exists(lists, list); ++list) {
            if (!live_row(lists, list)) continue;
            const std::string answer = cell_text(lists, flag, list);
            // An answer of "yes" or one mentioning IUPAC is kept; any other answer gives way to a
            // matching row.
            if (answer == "yes" || answer.find("IUPAC") != std::string::npos) continue;
            // Saveframe IDs are compared as numbers, so differently written forms such as "7" and
            // "07" still match. Text without a leading number reads as 0.
            const long sfId = std::strtol(cell_ptr(lists, listSfId, list), nullptr, 10);
            for (int row = 0; row_exists(refs, row); ++row) {
                if (!live_row(refs, row) || std::strtol(cell_ptr(refs, refSfId, row), nullptr, 10) != sfId) continue;
                if (std::strcmp(cell_ptr(refs, type, row), nucleus.atomType) == 0 &&
                    std::strcmp(cell_ptr(refs, isotope, row), nucleus.isotope) == 0) {
                    set_cell(lists, flag, list, "yes");
                    changed = true;
                    break;
                }
            }
        }
    }
    // Unlike the other rules, this one hands its table back only if a flag was set.
    if (changed) write_back(fobj, blockId, lists, "Chem_shift_reference");
}

// The null check on the file and block is made here; the rules called below use the file
// unchecked. A null view only drops the experiment rule. Each rule fetches its tables by name
// again, so no table pointer is carried past an earlier rule's write.
void post_insert_data_cooking(CifFileObj* fobj, const char* blockId, CifViewObj* vobj) {
    if (fobj == nullptr || blockId == nullptr) return;
    collapse_nmr_spectrometers(fobj, blockId);
    concentration_ranges(fobj, blockId);
    calcAllSequenceLengths(fobj, blockId);
    chem_comp_framecodes(fobj, blockId);
    fillExperimentTuple(fobj, blockId, vobj);
    framecodes_from_names(fobj, blockId, "Software");
    framecodes_from_names(fobj, blockId, "Entity");
    shift_reference_flags_from_rows(fobj, blockId);
}
