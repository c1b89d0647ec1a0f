// Loading of the nomenclature map file. Placeholder until the map reader is built: no map is
// loaded, so every atom keeps its name.
#include "NomenclatureMap.h"

void readNomenclatureMapFile(const char*) {}
