// The site's nomenclature map: for a residue and an author's atom name, the standard atom names.
#pragma once

// Loads the map file into the process-wide map (called once, before the first input).
void readNomenclatureMapFile(const char* fName);
