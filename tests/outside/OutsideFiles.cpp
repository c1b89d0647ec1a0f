// Reading back what the outside programs wrote: CIF through the table library, STAR through the
// STAR parser.
#include "OutsideFiles.h"

#include "CifFileObj.h"
#include "StarErrReport.h"
#include "StarParser.h"
#include "StarScanner.h"
#include "TestSupport.h"
#include "vorrant2.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace outside_test {

// Returns a reference, so the fallback is a static string that outlives the call. EXPECT_NE
// records a failure without stopping, which is why the bounds test below must still guard the
// indexing. An unknown column fails the running test; a row past the end only yields "<missing>".
const std::string& Table::at(std::size_t row, const std::string& column) const {
    static const std::string missing = "<missing>";
    auto it = std::find(columns.begin(), columns.end(), column);
    EXPECT_NE(it, columns.end()) << "no column " << column;
    if (it == columns.end() || row >= rows.size())
        return missing;
    return rows[row][static_cast<std::size_t>(it - columns.begin())];
}

bool Table::has(const std::string& column) const {
    return std::find(columns.begin(), columns.end(), column) != columns.end();
}

// Flattens the first block into plain strings, so the result does not depend on the CifFileObj,
// which is destroyed on return. Read problems are recorded as test failures and reading goes on;
// only a file with no block returns early, with an empty result.
CifFile read_cif(const std::string& path) {
    CifFile out;
    CifFileObj file((path + ".test-tables").c_str(), 2, 140, "?", 0, 0);
    char* diags = nullptr;
    int errors = 0, warnings = 0;
    EXPECT_EQ(file.Read(path.c_str(), diags, errors, warnings), 0) << path;
    EXPECT_EQ(errors, 0) << (diags ? diags : "");
    delete[] diags;
    if (file.GetNumBlocks() < 1) {
        ADD_FAILURE() << path << ": no block";
        return out;
    }
    // The name arrives as a new[] buffer, so it is copied into out.block before being freed; later
    // lookups use the copy.
    char* block = file.GetBlockName(0);
    out.block = block;
    delete[] block;
    int n = 0;
    char** names = file.GetTableNames(out.block.c_str(), n);
    for (int i = 0; i < n; ++i) {
        ISTable* t = file.GetTablePtr(out.block.c_str(), names[i]);
        Table& table = out.tables[names[i]];
        // Keeps the sequence in which GetTableNames listed the tables, alongside the lookup by
        // name.
        out.order.push_back(names[i]);
        std::unique_ptr<ReVarCifArray<CifString>> cols(t->GetColumnNames());
        for (int c = 0; c < t->GetNumColumns(); ++c)
            table.columns.push_back((*cols)[c].Text());
        for (int r = 0; r < t->GetNumRows(); ++r) {
            std::vector<std::string> row;
            for (int c = 0; c < t->GetNumColumns(); ++c) {
                // Starting from "" and testing for null afterwards means a std::string is never
                // built from a null pointer.
                const char* v = "";
                t->GetCell(&v, c, r);
                row.push_back(v ? v : "");
            }
            table.rows.push_back(std::move(row));
        }
        delete[] names[i];
    }
    delete[] names;
    return out;
}

namespace {

// The scanner and parser work through globals, so error state and scanner state are reset before
// yyin is pointed at the new file. A failed parse is recorded but whatever tree exists is still
// returned, so callers must check for null.
std::unique_ptr<StarFileNode> parse_star(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    EXPECT_NE(f, nullptr) << path;
    if (!f)
        return nullptr;
    starErrReport.clear();
    star_report_reset();
    star_scanner_reset();
    star_syntax_print = false;
    yyin = f;
    EXPECT_EQ(yyparse(), 0) << path;
    std::fclose(f);
    yyin = nullptr;
    // Takes ownership of the global tree, then clears AST so that no later parse finds a pointer
    // to a tree already freed.
    std::unique_ptr<StarFileNode> tree(AST);
    AST = nullptr;
    return tree;
}

// For "_atom_site.id" the dot is at index 10, so substr(1, 9) gives "atom_site". A tag without a
// dot gives an empty string.
std::string category_of(const std::string& tag) {
    const std::size_t dot = tag.find('.');
    return dot == std::string::npos ? std::string() : tag.substr(1, dot - 1);
}

std::string text_of(DataValueNode* v) {
    std::string t = v->valueText();
    // Drops just one newline from a semicolon-delimited value: "abc\n\n" becomes "abc\n". Other
    // delimiters keep their text as it is.
    if (v->myDelimType() == DataValueNode::SEMICOLON && !t.empty() && t.back() == '\n')
        t.pop_back();
    return t;
}

} // namespace

// Rows from every matching loop are appended in turn, while the tags come from the first match
// alone. Text is copied out because the tree is freed on return.
StarLoopRows star_loop_rows(const std::string& path, const std::string& category) {
    StarLoopRows out;
    std::unique_ptr<StarFileNode> tree = parse_star(path);
    if (!tree)
        return out;
    std::unique_ptr<List<ASTnode*>> loops(tree->searchForType(ASTnode::DATALOOPNODE));
    for (ASTnode* node : *loops) {
        auto* loop = static_cast<DataLoopNode*>(node);
        LoopNameListNode& names = *loop->getNames()[0];
        // A tag (leading "_") names the loop by its first tag, as 2.1 loops have no category.
        if (category[0] == '_' ? names[0]->myName() != category
                               : category_of(names[0]->myName()) != category)
            continue;
        if (out.tags.empty())
            for (DataNameNode* n : names)
                out.tags.push_back(n->myName().substr(n->myName().find('.') + 1));
        for (LoopRowNode* row : loop->getVals()) {
            std::vector<std::string> values;
            for (std::size_t c = 0; c < row->size(); ++c)
                values.push_back(text_of((*row)[c]));
            out.rows.push_back(std::move(values));
        }
    }
    return out;
}

// Uses the first item found for the tag. An empty result can mean an unreadable file, an absent
// tag or an empty value.
std::string star_free_value(const std::string& path, const std::string& tag) {
    std::unique_ptr<StarFileNode> tree = parse_star(path);
    if (!tree)
        return {};
    std::unique_ptr<List<ASTnode*>> items(tree->searchForTypeByTag(ASTnode::DATAITEMNODE, tag));
    if (items->size() == 0)
        return {};
    return text_of(static_cast<DataItemNode*>((*items)[0])->myValueNodePtr());
}

std::string sample_dictionary() {
    return velk_test::source_path("data/sample/cif_qarn.dic");
}

// Folders are made before programs are installed, because copy_file does not create missing parent
// directories.
SiteFolder::SiteFolder(std::initializer_list<const char*> folders,
                       std::initializer_list<std::pair<const char*, const char*>> programs) {
    for (const char* d : {"velk/scratch", "velk/site"})
        std::filesystem::create_directories(w.file(d));
    for (const char* d : folders)
        std::filesystem::create_directories(w.file(d));
    for (const auto& [from, to] : programs)
        install(from, to);
}

// copy_file throws if the target already exists, so each destination can be installed once. The
// mode is then set explicitly, making the copy executable whatever the source's permissions.
void SiteFolder::install(const std::string& from, const std::string& to) const {
    std::filesystem::copy_file(velk_test::source_path("site/programs/" + from), w.file(to));
    chmod(w.file(to).c_str(), 0755);
}

// The program path is resolved inside w, but cwd is passed on unchanged.
velk_test::RunResult SiteFolder::run(const std::string& program,
                                     const std::vector<std::string>& args, const std::string& cwd,
                                     const std::string& input,
                                     const std::map<std::string, std::string>& env) const {
    velk_test::RunOptions o;
    o.cwd = cwd;
    o.stdin_data = input;
    o.env = env;
    return velk_test::run_program(w.file(program), args, o);
}

std::string SiteFolder::log() const {
    return velk_test::read_file(w.file("velk/scratch/outside-programs.log"));
}

// Lists subdirectories and hidden names too. A folder that cannot be opened gives an empty list,
// and sorting is needed because readdir promises no order.
std::vector<std::string> folder_files(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..")
                names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace outside_test
