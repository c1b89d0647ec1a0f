// The data rules the form reader applies after every stored group form: destination
// flags, the interview's view mode, the rows that refer to experiments, component
// framecodes, the link to an earlier entry, the standard chemical-shift reference rows and
// the sequence lengths.
#pragma once

#include <string>
#include <vector>

#include "DataCooking.h"

class CifFileObj;
class CifViewObj;
class QarnUtils;

// Applies the rules in order to the block's tables; the view names the rows that refer to
// experiments, savedCategories the categories of the form just saved. The caller holds the
// session lock and closes the file and the flag store afterwards.
void additional_ad_hoc_data_cooking(CifFileObj* file, const char* blockId, QarnUtils* flagStore, CifViewObj* view,
                                    const std::vector<std::string>& savedCategories);
