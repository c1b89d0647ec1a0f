// The columns of a shift loop that the editing works with: found by their NMR-STAR 3.1 tag (or
// an NMR-STAR 2.1 tag where one exists), appended when the later steps need them and they are
// missing, and the check of the columns without which a loop is not edited.
#pragma once

#include "StarLibrary.h"

// Column positions in the loop's outer name list; -1 when absent.
struct MappingColumns {
    int atomNameCol = -1;
    int atomTypeCol = -1;
    int seqCol = -1;
    int compIndexCol = -1;
    int residueNameCol = -1;
    int idCol = -1;
    int valCol = -1;
    int entityIDCol = -1;
    int ambigCodeCol = -1;
    int authEntityAssemblyIDCol = -1;
    int authSeqCol = -1;
    int authResidueNameCol = -1;
    int authAtomNameCol = -1;
    int strandIDCol = -1;
    int detailsCol = -1;
    int entryIDCol = -1;
    int assignedChemShiftListIDCol = -1;
};

// Looks every column up in table order and appends the missing ones that are marked for it
// (each gives every row the value "."). The loop must have an outer name list.
MappingColumns find_mapping_columns(DataLoopNode& loop);

// The line written when a column the editing needs is absent (checked in a fixed order), or
// null when all are present.
const char* missing_required_column_line(const MappingColumns& cols);
