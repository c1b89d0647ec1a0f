// Column rearrangement of the preserved output, which the upload side takes over as the
// deposited shifts: every atom chemical-shift loop gets the same 33 columns in one fixed order.
#include "PreservedOutput.h"

#include "LoopSearch.h"

#include <string>
#include <vector>

// Rebuilds each atom chemical-shift loop in place with the 33 columns below, in this order. For
// each name the old column's values are copied out, then a new column is appended behind all
// present ones and filled from the copy, or left at "?". The old columns are erased only after the
// last append, since the lookups still read from them.
const char* const shiftColumns[] = {
    "ID",
    "Entity_assembly_ID",
    "Entity_ID",
    "Comp_index_ID",
    "Seq_ID",
    "Comp_ID",
    "Atom_ID",
    "Atom_type",
    "Atom_isotope_number",
    "Val",
    "Val_err",
    "Assign_fig_of_merit",
    "Ambiguity_code",
    "Occupancy",
    "Resonance_ID",
    "Auth_entity_assembly_ID",
    "Auth_asym_ID",
    "Auth_seq_ID",
    "Auth_comp_ID",
    "Auth_atom_ID",
    "PDB_model_num",
    "PDB_strand_ID",
    "PDB_ins_code",
    "PDB_residue_no",
    "PDB_residue_name",
    "PDB_atom_name",
    "Original_PDB_strand_ID",
    "Original_PDB_residue_no",
    "Original_PDB_residue_name",
    "Original_PDB_atom_name",
    "Details",
    "Entry_ID",
    "Assigned_chem_shift_list_ID",
};
const std::size_t shiftColumnCount = sizeof shiftColumns / sizeof shiftColumns[0];

namespace {

const char kShiftTagPrefix[] = "_Atom_chem_shift.";

// The values of one old column, row by row; a row too short for the column reads as "?".
struct ColumnValues {
    std::vector<std::string> texts;
    std::vector<DataValueNode::ValType> delims;
};

// Copies text and delimiter type instead of keeping node pointers, so the result stays usable
// after the append has changed the rows.
ColumnValues collect_column(LoopTableNode& table, int col) {
    ColumnValues values;
    values.texts.reserve(table.size());
    values.delims.reserve(table.size());
    for (LoopRowNode* row : table) {
        if (static_cast<std::size_t>(col) < row->size()) {
            DataValueNode* v = (*row)[static_cast<std::size_t>(col)];
            values.texts.push_back(v->myValue());
            values.delims.push_back(v->myDelimType());
        } else {
            values.texts.emplace_back("?");
            values.delims.push_back(DataValueNode::NON);
        }
    }
    return values;
}

// Appends the column with "?" in every row, then writes the carried-over values into it.
void append_column(DataLoopNode& loop, const std::string& tag, const ColumnValues* carried) {
    LoopNameListNode& outer = *loop.getNames()[0];
    outer.insert(outer.end(), DataNameNode(tag), DataValueNode("?"));
    const std::size_t newCol = outer.size() - 1;
    if (carried) {
        LoopTableNode& table = loop.getVals();
        for (std::size_t r = 0; r < table.size() && r < carried->texts.size(); ++r) {
            LoopRowNode* row = table[r];
            // A row still lacking this position after the insert is skipped, as indexing it would
            // run past its end.
            if (newCol >= row->size())
                continue;
            DataValueNode* v = (*row)[newCol];
            v->setValue(carried->texts[r]);
            v->setDelimType(carried->delims[r]);
        }
    }
    ValCache::flushValCache();
}

void reorder_loop(DataLoopNode& loop) {
    if (loop.getNames().empty())
        return;
    // Columns below this index are old, those from it on are new: with 5 old columns, "ID" lands
    // at 5 and "Entity_ID" at 7.
    const std::size_t firstNewColIdx = loop.getNames()[0]->size();
    for (std::size_t i = 0; i < shiftColumnCount; ++i) {
        const std::string tag = kShiftTagPrefix + std::string(shiftColumns[i]);
        int nest = -1;
        int col = -1;
        loop.tagPositionDeep(tag, &nest, &col);
        // Only a tag in the outermost name list is carried over; one found at a nested level gets
        // "?".
        if (nest == 0 && col >= 0) {
            ColumnValues carried = collect_column(loop.getVals(), col);
            append_column(loop, tag, &carried);
        } else {
            append_column(loop, tag, nullptr);
        }
    }
    LoopNameListNode& outer = *loop.getNames()[0];
    // Runs from the last old column down to 0, so an erase never shifts an old column still to be
    // erased; with 5 old columns the order is 4, 3, 2, 1, 0.
    for (std::size_t col = firstNewColIdx; col-- > 0;) {
        outer.erase(outer.begin() + static_cast<std::ptrdiff_t>(col));
        ValCache::flushValCache();
    }
    ValCache::flushValCache();
}

} // namespace

void reorder_atom_chem_shift(StarFileNode* dest) {
    if (!dest)
        return;
    for (DataLoopNode* loop : loop_search::loops_holding_tag(dest, "_Atom_chem_shift.Atom_ID"))
        reorder_loop(*loop);
}
