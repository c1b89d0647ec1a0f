// The data rules run after a converted upload was merged into a session's tables, so that
// the merged data take the shape the data-group forms expect (spectrometers, concentration
// ranges, polymer lengths, framecodes and experiment references).
#pragma once

class CifFileObj;
class CifViewObj;

// Applies every rule below, in a fixed order, to one block of the session's table file.
void post_insert_data_cooking(CifFileObj* fobj, const char* blockId, CifViewObj* vobj);

// Moves uploaded spectrometers into the table the forms show; 0.
int collapse_nmr_spectrometers(CifFileObj* fobj, const char* blockId);

// Sets each chemical component's framecode to "chem_comp_" + its name (a name that already
// begins so is taken as it is) and writes the table back when it exists.
void chem_comp_framecodes(CifFileObj* fobj, const char* blockId);

// Counts the monomers of each entity's one-letter sequence into Number_of_monomers.
void calcAllSequenceLengths(CifFileObj* fobj, const char* blockId);

// Fills the experiment references tied to the experiment names with "name; sample; conditions".
void fillExperimentTuple(CifFileObj* fobj, const char* blockId, CifViewObj* vobj);
