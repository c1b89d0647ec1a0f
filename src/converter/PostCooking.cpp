// The post-cooking of the PDBx direction: the chain of PdbxPostCook. The interface side's
// post-cooking lives in NmrifPostCook.
#include "PostCooking.h"

#include "PdbxPostCook.h"

void postcook_pdbx_data(bool enable_hacks) {
    run_pdbx_postcook(enable_hacks);
}
