// Editing of the shift loops and mapping of their atom names to the standard nomenclature.
#pragma once

#include "StarLibrary.h"

#include <string>

// Set when the mapping changed at least one atom name (exit bit 1); cleared by the driver.
extern bool g_nomenclature_changed;

// A new tree holding the input's edited shift loops, one data block each; the caller owns it.
// `node` is not edited; the working copy is released before the call returns.
StarFileNode* mapNomenclature(StarFileNode* node, const char* origFName);

// The first row of the residue of `row` (the run of adjacent rows with its residue number text),
// other than `row` itself, whose atom name is `newName`; null when there is none.
// `residueNameCol` is accepted and not used.
LoopRowNode* nameMapClash(LoopTableNode* tbl, int row, int compIndexIDCol, int residueNameCol,
                          int atomNameCol, std::string newName);
