// The post-cooking steps of both directions. The PDBx side runs the chain of PdbxPostCook;
// the interface side is not built yet: its converted tables are committed as the copy left them.
#include "PostCooking.h"

#include "PdbxPostCook.h"

void postcook_pdbx_data(bool enable_hacks) {
    run_pdbx_postcook(enable_hacks);
}

void postcook_nmrif_data(bool) {}
