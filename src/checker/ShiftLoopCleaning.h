// The cleaning steps of the shift-loop editing that run before the atom names are mapped: the
// tag-name check, removal of rows without a shift, the loop's lowest residue number and the
// author columns.
#pragma once

#include "MappingColumns.h"
#include "StarLibrary.h"

#include <climits>

// Message 490 for every tag of the outer name list that does not begin with "_Atom_chem_shift.".
void check_shift_tag_names(DataLoopNode& loop);

// Removes the rows whose shift is 999 or written as ".", "?", "" or "@" (only with a shift column).
void drop_empty_shift_rows(LoopTableNode& table, int valCol);

// The lowest residue number of the rows that have one; INT_MAX when none has.
int lowest_residue_number(LoopTableNode& table, int compIndexCol);

// Fills the author residue number where it is empty or null, and always the author residue and
// atom names, from the columns as the author wrote them.
void fill_author_columns(LoopTableNode& table, const MappingColumns& cols);
