// Column rearrangement of the preserved output. Placeholder until it is built: loops are
// written with the columns they have.
#include "PreservedOutput.h"

void reorder_atom_chem_shift(StarFileNode*) {}
