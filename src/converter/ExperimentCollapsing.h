// Converter operations that no conversion step calls, kept as a library: rebuilding the
// interface output's experiment tables from the spectrometer experiments, filling a table's
// local-id column, dropping every save-frame id column of a block, and the debugging dumps.
#pragma once

class ISTable;
class TableFile;

// Rebuilds Experiment and NMR_spec_expt_list from NMR_spec_expt and drops NMR_spec_expt.
// 0 after the rebuild or when there is nothing to do; 1 when NMR_spec_expt has neither Name
// nor Type.
int collapse_nmr_experiments();

// Writes id into every row of the table's local-id column, as the mapping table names it.
// 0 on success; 1 the mapping table lacks tagCategory, tagField or lclIDFlg; 2 it names no
// local id for the table; 3 that name is null; 4 the table has no such column.
int insert_local_ids(ISTable* dictTbl, ISTable* tbl, const char* id);

// Removes the Sf_ID column of every table of the block (without compressing the tables).
void remove_all_sf_id_columns(TableFile* fobj, const char* blockName);

// Lists the tables of both mapping dictionaries, the input and the output on the standard
// output, framed as an HTML page.
void debug_dump();

// Lists every table of the block on the standard output as plain text.
void dump_file_HTML(TableFile* obj, const char* blockName);
