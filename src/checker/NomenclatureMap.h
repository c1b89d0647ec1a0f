// The site's nomenclature map: for a residue and an author's atom name, the standard atom names.
#pragma once

#include "ShiftStatistics.h"

#include <map>
#include <string>
#include <vector>

// "RESIDUE,ATOM" -> the standard names in file order; a leading "@" marks a methyl-group member.
using NomenclatureMap = std::map<std::string, std::vector<std::string>, eqbasic_str>;
extern NomenclatureMap g_resMap;

// Loads the map file into g_resMap (called once, before the first input). A file that cannot be
// opened is reported on standard error and leaves the map as it was.
void readNomenclatureMapFile(const char* fName);
// Debugging aid (no caller): writes g_resMap to standard error.
void debugDumpNomenclatureMap();
