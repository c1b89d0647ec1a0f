// Reads what the archive values need from the tables once, so that each cell is written
// without searching.
#include "ArchiveValues.h"

#include "CifString.h"
#include "DictionaryCategories.h"
#include "FrameNames.h"
#include "InterfaceTables.h"
#include "StarToInterface.h"

#include "../deposition/SessionShapes.h"

#include <algorithm>

// Supplies the values that go into the archive from the interface's tables. Constructing the
// object scans the tables once for the entry id and for the experiments' names; columns() then
// chooses a rule for each column of a table, and value() applies that rule to a single cell. Rules
// therefore belong to the table and column position they were made for. Separately,
// archive_spectrometers() merges the spectrometer save frames with the rows of the spectrometer
// list into one new table, using the same test for empty rows.
const char* const kSpectrometerTable = kSpectrometerCategory;

namespace {

const char* const kEntryIdColumn = "Entry_ID";
const char* const kExperimentNameColumn = "Experiment_name";
const char* const kSpectrometerListTable = kSpectrometerList;
// Row 0 of a column, or "" when the table or the column is missing or has no row.
std::string first_cell(const InterfaceTable* t, const char* column) {
    if (t == nullptr || t->rows() == 0)
        return "";
    const long c = t->find_column(column);
    return c < 0 ? "" : t->cell(static_cast<std::size_t>(c), 0);
}

// Names compare exactly and the first table of that name wins; null when there is none.
const InterfaceTable* find_table(const std::vector<const InterfaceTable*>& tables, const char* name) {
    for (const InterfaceTable* t : tables)
        if (t->name() == name)
            return t;
    return nullptr;
}

const std::string& cell_or_null(const InterfaceTable& t, long col, std::size_t row) {
    static const std::string null = "?";
    return col < 0 ? null : t.cell(static_cast<std::size_t>(col), row);
}

} // namespace

bool given_value(const std::string& value) {
    return !is_null_value(value);
}

bool row_holds_values(const InterfaceTable& table, std::size_t row) {
    for (std::size_t c = 0; c < table.columns().size(); ++c) {
        const std::string& name = table.columns()[c];
        // The save frame id and the entry id do not count as content. A row with only an entry id,
        // and "?" everywhere else, is treated as empty.
        if (name != kSfIdColumn && name != kEntryIdColumn && given_value(table.cell(c, row)))
            return true;
    }
    return false;
}

ArchiveValues::ArchiveValues(const std::vector<const InterfaceTable*>& tables) {
    // Without a given id entryId_ stays empty, and columns() then leaves the entry id cells as
    // they are.
    const std::string id = first_cell(find_table(tables, "Entry"), "ID");
    if (given_value(id))
        entryId_ = id;
    if (const InterfaceTable* experiments = find_table(tables, "Experiment")) {
        const long name = experiments->find_column("Name");
        const long sample = experiments->find_column("Sample_label");
        const long conditions = experiments->find_column("Sample_condition_list_label");
        // Without a Name column the loop does not run at all. A missing sample or condition column
        // goes into the reference text as "?". The key is the text the forms show for an
        // experiment, the value its plain name.
        for (std::size_t r = 0; name >= 0 && r < experiments->rows(); ++r)
            experimentNames_.emplace(
                experiment_reference(cell_or_null(*experiments, name, r),
                                     cell_or_null(*experiments, sample, r),
                                     cell_or_null(*experiments, conditions, r)),
                experiments->cell(static_cast<std::size_t>(name), r));
    }
}

std::vector<ArchiveValues::Column> ArchiveValues::columns(const InterfaceTable& table) const {
    std::vector<Column> rules(table.columns().size());
    for (std::size_t c = 0; c < rules.size(); ++c) {
        const std::string& name = table.columns()[c];
        // A replacing rule is chosen only when there is something to replace with, so value()
        // never overwrites a cell with an empty entry id.
        if (name == kEntryIdColumn && !entryId_.empty())
            rules[c].kind = Column::EntryId;
        else if (name == kExperimentNameColumn && !experimentNames_.empty())
            rules[c].kind = Column::ExperimentName;
        // NMR-STAR 3.1 names every item that refers to a save frame by its framecode "..._label".
        rules[c].framecode = label_category(name).has_value();
    }
    return rules;
}

// The result refers to the table's cell or to a member of this object, so it is good only while
// both exist and stay unchanged.
const std::string& ArchiveValues::value(Column rule, const InterfaceTable& table, std::size_t col,
                                        std::size_t row) const {
    const std::string& cell = table.cell(col, row);
    switch (rule.kind) {
    case Column::EntryId:
        // The entry's id replaces whatever the cell holds, even a null value or another id.
        return entryId_;
    case Column::ExperimentName: {
        // Only the forms' own text of an experiment is turned back; any other text is the
        // depositor's and stays as it is.
        auto it = experimentNames_.find(cell);
        return it == experimentNames_.end() ? cell : it->second;
    }
    default:
        return cell;
    }
}

// Rows of the spectrometer table come first, then the list rows whose name is not already a
// framecode there. With own framecode "spec_1" and list names "spec_1" and "spec_2", the result
// has two rows. Null when the list is absent, the dictionary lacks either category, or no row
// holds a value.
std::unique_ptr<InterfaceTable> archive_spectrometers(const InterfaceFile& tables,
                                                      const DictionaryCategories& dictionary) {
    const InterfaceTable* list = tables.find(kSpectrometerListTable);
    if (list == nullptr || !dictionary.star_category(kSpectrometerListTable) ||
        !dictionary.star_category(kSpectrometerTable))
        return nullptr;
    const InterfaceTable* own = tables.find(kSpectrometerTable);
    auto out = std::make_unique<InterfaceTable>(kSpectrometerTable);
    std::vector<std::string> framecodes;
    if (own != nullptr) {
        // Position in this vector is the column number in the old table, the entry is its number
        // in the new one.
        std::vector<std::size_t> cols;
        for (const std::string& name : own->columns())
            cols.push_back(out->column(name));
        const long code = own->find_column("Sf_framecode");
        for (std::size_t r = 0; r < own->rows(); ++r) {
            // A dropped row loses no framecode for the comparison below, since a given framecode
            // would itself have counted as a value.
            if (!row_holds_values(*own, r))
                continue;
            // set() names no row and fills the one added last, so the row has to be added first.
            out->add_row();
            for (std::size_t c = 0; c < cols.size(); ++c)
                out->set(cols[c], own->cell(c, r));
            if (code >= 0)
                framecodes.push_back(own->cell(static_cast<std::size_t>(code), r));
        }
    }
    const long listName = list->find_column("Name");
    const std::size_t sfId = out->column(kSfIdColumn);
    // The id is made from the list's own row number, counting skipped rows too: if the second of
    // three rows is empty, the ids are "list row 1" and "list row 3".
    for (std::size_t r = 0; r < list->rows(); ++r) {
        if (!row_holds_values(*list, r))
            continue;
        const std::string& name = cell_or_null(*list, listName, r);
        // Rows without a name are never taken for duplicates, so each one that holds values is
        // kept.
        if (given_value(name) &&
            std::find(framecodes.begin(), framecodes.end(), name) != framecodes.end())
            continue;
        out->add_row();
        // A number no session frame has: every list row is a save frame of its own.
        out->set(sfId, "list row " + std::to_string(r + 1));
        // The mapping is read from target to source here: the list's column has the target name,
        // and its cell goes to the column with the source name. Columns the list lacks are not
        // created.
        for (const SpectrometerColumn& m : kSpectrometerColumns) {
            const long from = list->find_column(m.target);
            if (from >= 0)
                out->set(out->column(m.source), list->cell(static_cast<std::size_t>(from), r));
        }
    }
    if (out->rows() == 0)
        return nullptr;
    return out;
}
