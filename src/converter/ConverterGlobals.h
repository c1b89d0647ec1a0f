// The converter's run state, shared by the driver, the conversion engine and the cooking steps:
// the four table files and their block names, the direction, the command-line flags and the
// entry identifiers that the pre-cooking collects for the post-cooking.
#pragma once

#include "CifString.h"
#include "TableFile.h"

#include <array>

enum DestEnum { PDBX_TO_NMRIF = 0, NMRIF_TO_PDBX = 1 };

extern TableFile* g_src_dict_fobj;
extern TableFile* g_dest_dict_fobj;
extern TableFile* g_in_fobj;
extern TableFile* g_out_fobj;

extern CifString g_src_dict_blockId;
extern CifString g_dest_dict_blockId;
extern CifString g_in_blockId;
extern CifString g_out_blockId;

// First table of each mapping dictionary: the mapping table.
extern CifString g_src_dict_tbl_name;
extern CifString g_dest_dict_tbl_name;

extern CifString g_qox_id;
// Column that carries each output row's save-frame id during a conversion towards PDBx.
extern CifString g_tempSfIdColName;
extern DestEnum g_dest_type;

extern bool g_new_flg;
extern bool g_doing_ligand_or_nonstd_res;
extern bool g_doing_small_mol;

extern CifString g_entry_qarn_id;
extern CifString g_entry_qarn_dep_num;
extern CifString g_entry_qox_id;
extern CifString g_entry_qox_dep_num;

extern const std::array<const char*, 20> g_stdResidues;

// The output's table of that name, or null when it has none.
ISTable* out_table(const char* name);
// The input's table of that name, or null when it has none or there is no input.
ISTable* in_table(const char* name);

// The input tables the cooking steps fetch by name, besides those the source mapping names.
// The driver stores only these and the mapped tables when it reads the input text, so a step
// that reads another input table must name it here.
inline constexpr std::array<const char*, 13> STEP_INPUT_TABLES = {
    "Citation",       "Citation_author", "Entry",          "Vendor",
    "Task",           "Conformer_family_refinement",      "Entity_experimental_src",
    "chem_comp_atom", "entity",          "entity_src_nat", "pdbx_entity_src_syn",
    "Upload_data",    "Sample_component"};
// Stores a changed output table back under its own name (in update mode this marks it changed).
void store_back(ISTable* table);

// Puts every global back to its value at program start (the file pointers to null, which
// frees nothing); for runs of the steps inside one process.
void reset_converter_globals();

// Ends the run with a status: the driver catches it, writes nothing more and exits with it.
struct ConverterExit {
    int status;
};
[[noreturn]] void end_conversion_run(int status);
