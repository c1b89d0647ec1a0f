// The data rules run after a converted upload was merged into a session's tables, so that
// the merged data take the shape the data-group forms expect (spectrometers, concentration
// ranges, polymer lengths, framecodes, experiment references and the nucleus flags of the
// uploaded shift references).
#pragma once

class CifFileObj;
class CifViewObj;

// The row values one nucleus puts into Chem_shift_ref, with the flag of Chem_shift_reference
// that governs it: the standard references the form rules write, and the nuclei whose
// uploaded reference rows the insertion rules find.
struct StandardShiftReference {
    const char* flagColumn;
    const char* atomType;
    const char* isotope;
    const char* molCommonName;
    const char* atomGroup;
    const char* units;
    const char* value;
    const char* refType;
    const char* refMethod;
    const char* ratio;
};
inline constexpr int STANDARD_REFERENCE_COUNT = 5;
extern const StandardShiftReference kStandardShiftReferences[STANDARD_REFERENCE_COUNT];

// Applies every rule below, in a fixed order, to one block of the session's table file.
void post_insert_data_cooking(CifFileObj* fobj, const char* blockId, CifViewObj* vobj);

// Moves uploaded spectrometers into the table the forms show; 0.
int collapse_nmr_spectrometers(CifFileObj* fobj, const char* blockId);

// Gives each chemical component without a framecode "chem_comp_" + its name (a name that
// already begins so is taken as it is), made one word as a frame's name is, and writes the
// table back when it exists.
void chem_comp_framecodes(CifFileObj* fobj, const char* blockId);

// Counts the monomers of each entity's one-letter sequence into Number_of_monomers.
void calcAllSequenceLengths(CifFileObj* fobj, const char* blockId);

// Sets a reference list's nucleus flag to "yes" where the list holds a reference row of that
// nucleus and the flag says neither "yes" nor "IUPAC": an uploaded entry brings its reference
// rows but no flags, and a flag left at "no" would have the form rules remove the rows.
void shift_reference_flags_from_rows(CifFileObj* fobj, const char* blockId);

// Fills the experiment references tied to the experiment names with "name; sample; conditions".
void fillExperimentTuple(CifFileObj* fobj, const char* blockId, CifViewObj* vobj);
