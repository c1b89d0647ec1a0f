// Editing of the shift loops and mapping of their atom names to the standard nomenclature.
#pragma once

#include "StarLibrary.h"

// Set when the mapping changed at least one atom name (exit bit 1); cleared by the driver.
extern bool g_nomenclature_changed;

// A new tree holding the input's edited shift loops, one data block each; the caller owns it.
StarFileNode* mapNomenclature(StarFileNode* node, const char* origFName);
