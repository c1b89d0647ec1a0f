// The preserved output: shift loops rearranged to the full NMR-STAR 3.1 column set.
#pragma once

#include "StarLibrary.h"

void reorder_atom_chem_shift(StarFileNode* dest);
