// Enumeration ties: the choices an item of a form takes from the values the entry holds in
// another table (an experiment naming a sample, a constraint file naming an upload), as
// the interface view ties them.
#pragma once

#include "CifString.h"
#include "CifViewObj.h"
#include "ISTable.h"
#include "ReVarCifArray.h"
#include "TblFileObj.h"

// Empties both lists, then for every item of the list in order appends (full item name,
// value) for each distinct value its tied tables hold in the block. Entries of one item
// are consecutive; no pair occurs twice; "?", "." and blank values are never offered.
void fill_enum_tie_info(CifViewObj* view, TblFileObj* file, const char* blockId,
                        ReVarCifArray<CifString>& tieItems, ReVarCifArray<CifString>& tieVals,
                        const char* groupId, const char* categoryId, const CIFVIEWOBJITEM* items,
                        int nItems);

// The identity of an experiment: Name + "; " + Sample_label + "; " +
// Sample_condition_list_label of the row; "" (with a log line) when a column or the row
// is missing.
CifString buildWeirdExperimentIDString(ISTable* table, int row);

// The view name of the entry-interview item whose answer the group's mandatory code
// depends on (the kind of uploaded file the group's ties may offer); "" when none.
CifString entryInterviewViewNameForGrp(CifViewObj* view, const char* group);

// True when some row of the named column holds the value, compared without regard to
// case; false for a missing table or column.
bool SequentialNameValueLookup(ISTable* table, const char* column, const char* value);
