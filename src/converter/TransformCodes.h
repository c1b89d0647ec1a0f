// Transform codes: how one input value is carried into an output cell for one pairing of a
// source tag with a destination tag (copies, kept values, constants, flags, person names,
// typed "varying" values, sample details and values spread over several output rows).
#pragma once

#include "CifString.h"
#include "ConverterGlobals.h"

class ISTable;
class TableFile;

// Parts of one person's name, gathered over the source rows of one input row.
struct NameParts {
    CifString familyName, givenName, middleInit, givenInit, familyTitle;
};

// A typed variable (identifier, type, value, units) whose type decides the output columns.
struct VaryingValues {
    CifString varyingIDVal, varyingType, varyingVal, varyingUnits, variableTypeFound;
    int varyingIDVal_idx = -1;
    int varyingType_idx = -1;
    int varyingVal_idx = -1;
    int varyingUnits_idx = -1;
    bool possibleVaryingMap = false;
    // Output table the varying-value step last wrote into; null until it acts.
    ISTable* targetTable = nullptr;
};

// State that lives for one input row.
struct RowMappingState {
    NameParts names;
    VaryingValues varying;
};

// State that lives for one input table.
struct TableMappingState {
    CifString case_minus20_ID;
    int case_minus20_col = 0;
};

// Everything one transform sees for one (source pair, destination row) mapping.
struct MappingContext {
    DestEnum direction = PDBX_TO_NMRIF;
    CifString newVal;
    int srcRowIdx = 0;  // input row
    CifString thisSfId; // the input row's Sf_ID, "." without that column
    ISTable* inputTbl = nullptr;
    int srcDictRow = 0; // source mapping row, for messages
    CifString srcColName, srcVariableField;
    CifString destTblName, destColName, variableTypeMatch, destTransCode;
    ISTable* outputTbl = nullptr;
    int outColIndex = -1; // the current output row is always the table's last row
    bool newOutputRowAdded = false;
    // Set when this mapping removed the output row that was added for it.
    bool outputRowRemoved = false;
    bool clobber = true, append = false, prepend = false, isName = false;
    RowMappingState* row = nullptr;
    TableMappingState* table = nullptr;
};

// Runs the code on the mapping (unknown codes are reported on the error stream).
void apply_transform_code(int code, MappingContext& ctx);

// Runs after every mapping whose input column exists; acts only right after codes 20 to 23.
void run_varying_value_step(MappingContext& ctx);

// After the last mapping of an input row: a value in degrees Celsius becomes kelvin, once,
// when value, type and units are all known and the value is a number.
void finish_varying_values(RowMappingState& row, DestEnum direction, const CifString& thisSfId);

// The text of code 30: the components of a sample from the Sample_component table.
CifString ad_hoc_sample_detail_contents(TableFile* fobj, const char* blockName, CifString sampleID);

// Pieces of the codes, exposed for their own tests.
CifString assemble_person_name(const NameParts& parts);
CifString split_person_name(const CifString& name, const CifString& destColName);
CifString normalise_yes_no(const CifString& value, DestEnum direction);
CifString convert_letter_number(const CifString& value, DestEnum direction);
// Empty and ok false unless the text is a finite number and nothing else.
CifString celsius_to_kelvin(const CifString& value, bool& ok);
