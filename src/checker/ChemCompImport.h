// Import of a residue unknown to the built-in statistics from the chemical-component library (a
// directory tree of one CIF file per component), so its atom names can be checked for the run.
#pragma once

#include <string>

// Tries to register `compID` in g_resData with the atoms of its component file (average 0,
// deviation 10000 each). True when the residue is now known with its atom list. The message
// list, the current tree and the parser's input are the same afterwards as before.
bool attemptChemCompImport(std::string compID);

// The component file of `compID` below `root`: root/<first character>/<id>/<id>.cif.
std::string chem_comp_file_path(const std::string& root, const std::string& compID);

// False for an identifier that could leave its directory or is not a plain name: a slash, "."
// or "..", a control character or NUL, or more than 16 characters.
bool is_safe_comp_id(const std::string& compID);
