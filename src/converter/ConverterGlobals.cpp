// Definitions and start values of the converter's run state.
#include "ConverterGlobals.h"

#include "ISTable.h"

// These pointers do not own their files: the reset below sets them to null without deleting
// anything.
TableFile* g_src_dict_fobj = nullptr;
TableFile* g_dest_dict_fobj = nullptr;
TableFile* g_in_fobj = nullptr;
TableFile* g_out_fobj = nullptr;

CifString g_src_dict_blockId;
CifString g_dest_dict_blockId;
CifString g_in_blockId;
CifString g_out_blockId;

CifString g_src_dict_tbl_name;
CifString g_dest_dict_tbl_name;

CifString g_qox_id("QOX_ID_TODO");
CifString g_tempSfIdColName("QARN_TEMP_SFID");
DestEnum g_dest_type = PDBX_TO_NMRIF;

bool g_new_flg = false;
bool g_doing_ligand_or_nonstd_res = false;
bool g_doing_small_mol = false;

CifString g_entry_qarn_id;
CifString g_entry_qarn_dep_num;
CifString g_entry_qox_id;
CifString g_entry_qox_dep_num;

// Three-letter codes of the twenty standard amino acids, in the alphabetical order of their
// one-letter codes (A, C, D, E, F and so on). The header fixes the size at 20, so a longer list
// must be changed there too.
const std::array<const char*, 20> g_stdResidues = {"ALA", "CYS", "ASP", "GLU", "PHE", "GLY", "HIS",
                                                   "ILE", "LYS", "LEU", "MET", "ASN", "PRO", "GLN",
                                                   "ARG", "SER", "THR", "VAL", "TRP", "TYR"};

// The values repeat the initialisers above by hand, so a changed start value or a new global needs
// the same edit here.
void reset_converter_globals() {
    g_src_dict_fobj = g_dest_dict_fobj = g_in_fobj = g_out_fobj = nullptr;
    for (CifString* s : {&g_src_dict_blockId, &g_dest_dict_blockId, &g_in_blockId, &g_out_blockId,
                         &g_src_dict_tbl_name, &g_dest_dict_tbl_name, &g_entry_qarn_id,
                         &g_entry_qarn_dep_num, &g_entry_qox_id, &g_entry_qox_dep_num}) {
        *s = "";
    }
    g_qox_id = "QOX_ID_TODO";
    g_tempSfIdColName = "QARN_TEMP_SFID";
    g_dest_type = PDBX_TO_NMRIF;
    g_new_flg = g_doing_ligand_or_nonstd_res = g_doing_small_mol = false;
}

// Throwing unwinds the stack, so the local objects of the steps in progress are destroyed before
// the status is handled.
void end_conversion_run(int status) {
    throw ConverterExit{status};
}

// g_out_fobj must be set before the call; only in_table accepts a null file.
ISTable* out_table(const char* name) {
    return g_out_fobj->GetTablePtr(g_out_blockId.Text(), name);
}

ISTable* in_table(const char* name) {
    return g_in_fobj == nullptr ? nullptr : g_in_fobj->GetTablePtr(g_in_blockId.Text(), name);
}

void store_back(ISTable* table) {
    g_out_fobj->WriteTable(table, g_out_blockId.Text(), table->GetName());
}
