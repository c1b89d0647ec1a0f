// The data rules the form reader applies after every stored group form: destination
// flags, the interview's view mode, component framecodes, the link to an earlier entry,
// the standard chemical-shift reference rows and the sequence lengths.
#pragma once

class CifFileObj;
class QarnUtils;

// The row values one nucleus puts into Chem_shift_ref, with the flag that governs it.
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

// Applies the rules in order to the block's tables; the caller holds the session lock and
// closes the file and the flag store afterwards.
void additional_ad_hoc_data_cooking(CifFileObj* file, const char* blockId, QarnUtils* flagStore);
