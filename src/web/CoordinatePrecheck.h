// The precheck of an uploaded coordinate file: does its content match the chosen format
// (PDB or mmCIF) and experimental method, does it hold coordinates, are any impossible.
#pragma once

// Looks at dir + name (dir ends in "/") chosen as formatType ("pdb", "cif" in any letter
// case; anything else is read as mmCIF) against the method in HT_EXP_METHOD. Returns the message for the
// depositor as a new text (release with free), or null when the file passes. An mmCIF file
// is parsed into a working table file dir + "TMP.odb".
char* check_coord_and_sf_file(const char* formatType, const char* dir, const char* name);

// Whether the PDBx or mmCIF file dir + name (dir ends in "/") reads cleanly and holds atom
// coordinates; its tables are parsed into the working table file dir + "TMP.odb".
bool coordinate_file_has_atoms(const char* dir, const char* name);
