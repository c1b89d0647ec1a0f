// Shift-loop editing and atom-name mapping. Placeholder until the editing is built: the tree
// is handed back unchanged, as with "--skip-editing".
#include "NomenclatureMapping.h"

StarFileNode* mapNomenclature(StarFileNode* node, const char*) {
    return node;
}
