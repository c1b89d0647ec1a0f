// What the tests of the outside programs share: CIF tables read back as plain text cells, the
// loops of a STAR file read with the STAR parser, and the site's sample files.
#pragma once

#include "TestSupport.h"

#include <initializer_list>
#include <map>
#include <string>
#include <utility>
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

// A site folder W laid out in a temporary folder: the named folders made and site programs
// installed from the project's site/programs (source path there -> path in W).
struct SiteFolder {
    velk_test::TempDir w;
    SiteFolder(std::initializer_list<const char*> folders,
               std::initializer_list<std::pair<const char*, const char*>> programs);
    void install(const std::string& from, const std::string& to) const;
    std::string path(const std::string& name) const { return w.file(name); }
    // Runs a program of the site in a folder of it, with standard input and the environment.
    velk_test::RunResult run(const std::string& program, const std::vector<std::string>& args,
                             const std::string& cwd, const std::string& input = "",
                             const std::map<std::string, std::string>& env = {}) const;
    std::string log() const; // the outside programs' log of the site
};

// Files of a folder (no "." and ".."), sorted.
std::vector<std::string> folder_files(const std::string& dir);

} // namespace outside_test
