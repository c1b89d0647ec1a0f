// Pre-cooking of interface input before a conversion towards PDBx: the entry citation becomes
// "primary", unpublished citations get "To be Published", CASP titles get their suffix, and the
// entry's assigned identifiers are kept for the PDBx post-cooking.
#pragma once

void precook_nmrif_data();
