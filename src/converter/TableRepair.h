// Generic repairs of the output tables after the copy: merging partial rows that agree on a
// join column, dropping rows without real data, dropping rows marked deleted, and creating an
// output table from the columns the destination dictionary lists for it.
#pragma once

#include "CifString.h"
#include "ConverterGlobals.h"

class ISTable;
class TableFile;

// Merges rows of `tbl` (a table of block g_out_blockId of fobj) that agree on the join column
// and do not contradict each other, pass after pass until a pass merges nothing. The table is
// rebuilt: `tbl` is no longer valid afterwards; fetch the table again by name. Always false.
bool join_on_column(TableFile* fobj, ISTable* tbl, CifString joinColName);

// Deletes, in every output table but Assembly, Entry and Conformer_family_coord_set, the rows
// with no real value outside the identifier columns of the format.
void remove_null_rows(DestEnum format);

// Drops the rows marked deleted from every output table.
void compress_all_tables();

// Creates table `name` in block `blockId` of fobj with the columns (tagField) that the
// dictionary lists for it (tagCategory), with one row of "?" when makerow is set. Null, and
// nothing changed, when the dictionary lacks those columns or rows, or the table exists.
ISTable* create_table(ISTable* dictTbl, TableFile* fobj, const char* blockId, const char* name,
                      bool makerow);
