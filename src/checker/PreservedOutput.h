// The preserved output: shift loops rearranged to the full NMR-STAR 3.1 column set.
#pragma once

#include "StarLibrary.h"

#include <cstddef>

// The 33 column names of an atom chemical-shift loop, in NMR-STAR 3.1 order.
extern const char* const shiftColumns[];
extern const std::size_t shiftColumnCount;

// Rearranges every loop holding "_Atom_chem_shift.Atom_ID" to exactly the columns of
// shiftColumns, in that order: values and their delimiters carried over from the first column of
// each name (letter case ignored), "?" where the loop had none, every other column dropped.
void reorder_atom_chem_shift(StarFileNode* dest);
