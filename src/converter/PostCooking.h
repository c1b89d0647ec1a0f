// The direction's repair steps after the copy: towards PDBx and towards the interface format.
#pragma once

void postcook_pdbx_data(bool enable_hacks);
void postcook_nmrif_data(bool enable_hacks);
