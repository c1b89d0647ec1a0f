// Post-cooking of output in the interface format: the fixed sequence of repairs that turns the
// tables the mapping left behind into interface data (postcook_nmrif_data, declared in
// PostCooking.h), and its helpers open to tests.
#pragma once

class ISTable;

// Web address of the archive's download page for its chemical-component dictionary, named in
// the provenance text of ligand components.
extern const char* const CHEM_COMP_DICTIONARY_DOWNLOADS_URL;

// Numbers the null ordinals of each group of rows sharing a save-frame id with the smallest
// numbers from 1 up that the group does not use yet (a table without the save-frame id column
// is one group). Reports a null table on the error stream.
void populate_ordinal(ISTable* tbl, const char* ordinalColName, const char* sfIdColName);

// Null units of temperatures become "K", of pH values "pH".
void fill_sample_condition_units();
