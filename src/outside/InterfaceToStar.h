// The interface tables back to NMR-STAR 3: a table with Sf_category or Sf_framecode columns
// gives one save frame per row; every other table is a loop placed in the save frame of its
// parent table (the table whose name + "_ID" it has as a column) with the same Sf_ID.
#pragma once

#include <ostream>
#include <string>
#include <vector>

class DictionaryCategories;
class InterfaceFile;

// Writes the NMR-STAR text; tables the dictionary does not know are left out, and labels that
// name no save frame of the file are written as not given: both are listed in `skipped`.
void interface_to_star(const InterfaceFile& tables, const DictionaryCategories& dictionary,
                       std::ostream& out, std::vector<std::string>& skipped);
