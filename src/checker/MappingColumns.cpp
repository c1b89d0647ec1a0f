// Column lookup of the shift-loop editing: one table row per column with its tags and what
// happens when the loop lacks it.
#include "MappingColumns.h"

namespace {

struct ColumnRule {
    int MappingColumns::*column;
    const char* tag;
    const char* secondTag; // NMR-STAR 2.1 name tried when the first is absent, or null
    bool appended;         // added to the loop when absent
};

const ColumnRule kColumnRules[] = {
    {&MappingColumns::atomNameCol, "_Atom_chem_shift.Atom_ID", "_Atom_name", false},
    {&MappingColumns::atomTypeCol, "_Atom_chem_shift.Atom_type", nullptr, false},
    {&MappingColumns::seqCol, "_Atom_chem_shift.Seq_ID", "_Residue_seq_code", false},
    {&MappingColumns::compIndexCol, "_Atom_chem_shift.Comp_index_ID", "_Residue_seq_code", false},
    {&MappingColumns::residueNameCol, "_Atom_chem_shift.Comp_ID", "_Residue_label", false},
    {&MappingColumns::idCol, "_Atom_chem_shift.ID", "_Atom_shift_assign_ID", false},
    {&MappingColumns::valCol, "_Atom_chem_shift.Val", "_Chem_shift_value", false},
    {&MappingColumns::entityIDCol, "_Atom_chem_shift.Entity_ID", nullptr, true},
    {&MappingColumns::ambigCodeCol, "_Atom_chem_shift.Ambiguity_code", nullptr, true},
    {&MappingColumns::authEntityAssemblyIDCol, "_Atom_chem_shift.Auth_entity_assembly_ID", nullptr,
     true},
    {&MappingColumns::authSeqCol, "_Atom_chem_shift.Auth_seq_ID", nullptr, true},
    {&MappingColumns::authResidueNameCol, "_Atom_chem_shift.Auth_comp_ID", nullptr, true},
    {&MappingColumns::authAtomNameCol, "_Atom_chem_shift.Auth_atom_ID", nullptr, true},
    {&MappingColumns::strandIDCol, "_Atom_chem_shift.PDB_strand_ID", nullptr, true},
    {&MappingColumns::detailsCol, "_Atom_chem_shift.Details", nullptr, true},
    {&MappingColumns::entryIDCol, "_Atom_chem_shift.Entry_ID", nullptr, true},
    {&MappingColumns::assignedChemShiftListIDCol, "_Atom_chem_shift.Assigned_chem_shift_list_ID",
     nullptr, true},
};

struct RequiredColumn {
    int MappingColumns::*column;
    const char* line;
};

const RequiredColumn kRequiredColumns[] = {
    {&MappingColumns::compIndexCol, "Can't find Chem comp index column "
                                    "(_Atom_chem_shift.Comp_index_ID) in assigned chemical "
                                    "shift loop.\n"},
    {&MappingColumns::atomNameCol,
     "Can't find _Atom_chem_shift.Atom_ID column in assigned chemical shift loop.\n"},
    {&MappingColumns::residueNameCol,
     "Can't find _Atom_chem_shift.Comp_ID column in assigned chemical shift loop.\n"},
    {&MappingColumns::idCol,
     "Can't find _Atom_chem_shift.ID column in assigned chemical shift loop.\n"},
};

// The outer-level column of a tag, letter case ignored; -1 when only a nested level or no level
// holds it (shift loops are flat, and a nested position is no index into the outer rows).
int outer_column(DataLoopNode& loop, const char* tag) {
    int nest = -1;
    int col = -1;
    loop.tagPositionDeep(tag, &nest, &col);
    return nest == 0 ? col : -1;
}

int append_column(DataLoopNode& loop, const char* tag) {
    LoopNameListNode& outer = *loop.getNames()[0];
    outer.insert(outer.end(), new DataNameNode(tag));
    return static_cast<int>(outer.size()) - 1;
}

} // namespace

MappingColumns find_mapping_columns(DataLoopNode& loop) {
    MappingColumns cols;
    bool appendedAny = false;
    for (const ColumnRule& rule : kColumnRules) {
        int col = outer_column(loop, rule.tag);
        if (col < 0 && rule.secondTag)
            col = outer_column(loop, rule.secondTag);
        if (col < 0 && rule.appended) {
            col = append_column(loop, rule.tag);
            appendedAny = true;
        }
        cols.*rule.column = col;
    }
    if (appendedAny)
        ValCache::flushValCache();
    return cols;
}

const char* missing_required_column_line(const MappingColumns& cols) {
    for (const RequiredColumn& required : kRequiredColumns)
        if (cols.*required.column < 0)
            return required.line;
    return nullptr;
}
