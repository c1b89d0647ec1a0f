// Site-assigned items kept through a form save: single columns are noted row by row and put
// back cell by cell; a whole table is noted as a copy and handed back when it changed.
#include "SiteAssignedItems.h"

#include <cstring>

#include "CifFileObj.h"
#include "ISTable.h"
#include "TableCells.h"
#include "jeq_misclib.h"

// Undoes changes to a fixed list of table columns and whole tables. The constructor walks this
// list for the categories it is given and records the cells as they stand, so it must run before
// the tables are changed; Restore then compares the same block with that record. Rows are paired
// by their position among the live rows, not by any key. Restore writes back only what differs and
// logs one line per item put back. Whole-table copies are given away as they are used, so one
// object serves one Restore.
const std::vector<SiteAssignedItem> kSiteAssignedItems = {
    {"Entry", "ID"},
    {"Entry", "Assigned_QARN_ID"},
    {"Entry", "Assigned_QARN_deposition_code"},
    {"Entry", "Assigned_QOX_ID"},
    {"Entry", "Assigned_QOX_deposition_code"},
    {"Entry", "Assigned_restart_ID"},
    {"Entry", "DOVY_annotator"},
    {"Entry", "Dep_release_code_coordinates"},
    {"Entry", "Dep_release_code_nmr_constraints"},
    {"Entry", "Dep_release_code_sequence"},
    {"Deposited_data_files", "*"},
    {"Upload_data", "*"},
};

namespace {

bool listed(const std::vector<std::string>& categories, const char* name)
{
    for (const std::string& c : categories)
        if (c == name) return true;
    return false;
}

// Whether two tables hold the same columns and the same live rows.
bool same_table(ISTable* a, ISTable* b)
{
    if (a->GetNumColumns() != b->GetNumColumns() || a->GetNumRows() != b->GetNumRows()) return false;
    const std::vector<int> rowsA = live_rows(a), rowsB = live_rows(b);
    for (int col = 0; col < a->GetNumColumns(); ++col) {
        // Columns are compared by position, so the same columns in another order count as a
        // change.
        if (a->ColumnNameAt(col) != b->ColumnNameAt(col)) return false;
        for (std::size_t r = 0; r < rowsA.size(); ++r)
            if (std::strcmp(cell_ptr(a, col, rowsA[r]), cell_ptr(b, col, rowsB[r])) != 0) return false;
    }
    return true;
}

} // namespace

SiteAssignedValues::SiteAssignedValues(CifFileObj* file, const char* block, const std::vector<std::string>& categories)
{
    for (const SiteAssignedItem& item : kSiteAssignedItems) {
        if (!listed(categories, item.category)) continue;
        ISTable* t = file->GetTablePtr(block, item.category);
        if (std::strcmp(item.column, "*") == 0) {
            // The name is recorded either way; a null copy marks a table that was absent, and
            // Restore passes over it.
            tables_.push_back({item.category, std::unique_ptr<ISTable>(t != nullptr ? file->GetTable(block, item.category) : nullptr)});
            continue;
        }
        const int col = t != nullptr ? t->GetColumnIndex(item.column) : -1;
        if (col < 0) continue;
        Column noted{item.category, item.column, {}};
        // Only live rows are noted, so values[r] belongs to the r-th live row rather than to row
        // number r.
        for (const int row : live_rows(t)) noted.values.emplace_back(cell_ptr(t, col, row));
        columns_.push_back(std::move(noted));
    }
}

SiteAssignedValues::~SiteAssignedValues() = default;

std::vector<std::string> SiteAssignedValues::Restore(CifFileObj* file, const char* block)
{
    std::vector<std::string> restored;
    for (const Column& c : columns_) {
        ISTable* t = file->GetTablePtr(block, c.table.c_str());
        const int col = t != nullptr ? t->GetColumnIndex(c.column.c_str()) : -1;
        if (col < 0) continue;
        bool changed = false;
        const std::vector<int> rows = live_rows(t);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // With two values noted and three live rows now, rows 0 and 1 get their old values and
            // the third gets "?", so a value posted in an added row does not survive.
            const char* kept = r < c.values.size() ? c.values[r].c_str() : "?";
            if (std::strcmp(cell_ptr(t, col, rows[r]), kept) == 0) continue;
            set_cell(t, col, rows[r], kept);
            changed = true;
        }
        if (!changed) continue;
        file->WriteTable(t, block, c.table.c_str());
        restored.push_back("_" + c.table + "." + c.column);
    }
    for (Table& kept : tables_) {
        ISTable* t = file->GetTablePtr(block, kept.name.c_str());
        if (!kept.copy || t == nullptr || same_table(t, kept.copy.get())) continue;
        // Ownership leaves the smart pointer before the call because the file keeps the table once
        // it is written; when the write fails the copy is still ours and is deleted here.
        ISTable* copy = kept.copy.release();
        if (file->WriteTable(copy, block, kept.name.c_str()) < 0) {
            delete copy;
            continue;
        }
        restored.push_back("_" + kept.name + ".*");
    }
    for (const std::string& name : restored)
        jeq_log_message(1, "A posted form changed the site-assigned item %s; its stored value is kept", name.c_str());
    return restored;
}
