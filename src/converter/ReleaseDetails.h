// The entry's processing-status row written when converting towards PDBx: the kinds of data
// received, the sites, the deposition date, and each kind's release status and hold date.
#pragma once

#include "CifString.h"

#include <string>
#include <utility>

class ISTable;

// (status, hold date): status "REL", "HPUB" or "HOLD"; the date is "." unless the status is
// "HOLD".
using ReleaseValues = std::pair<std::string, std::string>;

// Fills row 0 of the status table from the input entry's Upload_data table.
void fill_release_details(ISTable* statusTbl);

// The release values for the code in column which_column of row 0, counted from the
// deposition date (YYYY-MM-DD; a null date counts from the converter's clock).
ReleaseValues get_release_values(ISTable* statusTbl, const CifString& deptimeStr,
                                 const std::string& which_column);
