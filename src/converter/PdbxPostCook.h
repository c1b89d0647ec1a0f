// Operations the PDBx-side post-cooking is built from, open to tests: production method
// lookup, merging one row into another, dropping the temporary save-frame id columns and
// dropping duplicate neighbouring rows.
#pragma once

#include "CifString.h"

class ISTable;

// Production_method of the last Entity_experimental_src row of the input whose Entity_ID is
// entId; "none" when there is no such row or table.
CifString get_prod_meth_from_entity_id(CifString entId);

// Moves the non-null cells of fromRow into intoRow and deletes fromRow; on the first clashing
// column it reports the clash and keeps both rows.
void merge_one_row_into_another(ISTable* tbl, int fromRow, int intoRow);

// Removes the temporary save-frame id column from every output table.
void remove_temp_sfid_cols();

// Leaves one row of every run of equal neighbouring rows in every output table.
void remove_duplicate_rows();

// The whole PDBx-side post-cooking, step by step, on the run's output; the engine's last step
// in a conversion towards PDBx.
void run_pdbx_postcook(bool enable_hacks);
