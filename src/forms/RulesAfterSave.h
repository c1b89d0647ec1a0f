// The data rules the form reader applies after every stored group form: destination
// flags, the interview's view mode, component framecodes, the link to an earlier entry,
// the standard chemical-shift reference rows and the sequence lengths.
#pragma once

#include "DataCooking.h"

class CifFileObj;
class QarnUtils;

// Whether the form asks to base the entry on an earlier one ("fromExistingQARN" = "yes") with
// a number ("fromExistingQARNNumber") that is not an accession number: the link to the
// earlier entry is then not made, and the form reader names the refused number.
bool earlier_entry_number_refused();

// Applies the rules in order to the block's tables; the caller holds the session lock and
// closes the file and the flag store afterwards.
void additional_ad_hoc_data_cooking(CifFileObj* file, const char* blockId, QarnUtils* flagStore);
