// What the tests of the outside programs share: CIF tables read back as plain text cells, the
// loops of a STAR file read with the STAR parser, and the site's sample files.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace outside_test {

struct Table {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    // The cell of a named column; fails the test when the column is missing.
    const std::string& at(std::size_t row, const std::string& column) const;
    bool has(const std::string& column) const;
};

struct CifFile {
    std::string block;
    std::vector<std::string> order; // table names in file order
    std::map<std::string, Table> tables;
};

// Reads a CIF file; fails the test when it cannot be read.
CifFile read_cif(const std::string& path);

// The rows of every loop whose first tag has the category (or is the tag, for a name starting
// with "_"), in file order.
struct StarLoopRows {
    std::vector<std::string> tags; // item names without the category
    std::vector<std::vector<std::string>> rows;
};
StarLoopRows star_loop_rows(const std::string& path, const std::string& category);
// The free value of a tag in the file (the first one met); empty when absent.
std::string star_free_value(const std::string& path, const std::string& tag);

std::string sample_dictionary(); // data/sample/cif_qarn.dic of the project

// Files of a folder (no "." and ".."), sorted.
std::vector<std::string> folder_files(const std::string& dir);

} // namespace outside_test
