// The data rules the form reader applies after every stored group form: destination
// flags, the interview's view mode, the rows that refer to experiments, component
// framecodes, the link to an earlier entry, the standard chemical-shift reference rows and
// the sequence lengths.
#pragma once

#include <string>
#include <unordered_map>

#include "DataCooking.h"

class CifFileObj;
class CifViewObj;
class QarnUtils;

// Whether the form asks to base the entry on an earlier one ("fromExistingQARN" = "yes") with
// a number ("fromExistingQARNNumber") that is missing or not an accession number (the form's
// default 0 among them): the link to the earlier entry is then not made, the session stays
// open, and the form reader names the refused number.
bool earlier_entry_number_refused();

// The text by which the forms name each experiment of the block (its name, sample and
// sample conditions), by the experiment's number.
using ExperimentTexts = std::unordered_map<std::string, std::string>;
ExperimentTexts stored_experiment_texts(CifFileObj* file, const char* blockId);

// Applies the rules in order to the block's tables; the view names the rows that refer to
// experiments, experimentsBefore holds the experiments' texts before the save when it
// stored the experiments (else it is empty). The caller holds the session lock and closes
// the file and the flag store afterwards. False when the link to an earlier entry the form
// asks for could not be recorded (the session's flag could not be written): the caller then
// stores nothing of the save and says so.
bool additional_ad_hoc_data_cooking(CifFileObj* file, const char* blockId, QarnUtils* flagStore, CifViewObj* view,
                                    const ExperimentTexts& experimentsBefore);
