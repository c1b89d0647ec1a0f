// Import of a component from the chemical-component library: the component's CIF file is parsed
// with the STAR parser, the names of its first atom loop become a residue of the statistics, and
// the parser's globals (message list, current tree, input, echo) are handed back as they were.
#include "ChemCompImport.h"

#include "CheckerSettings.h"
#include "HtmlEscape.h"
#include "ParsedTree.h"
#include "ShiftStatistics.h"
#include "StarLibrary.h"
#include "TempFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

const char* const kAtomIdTag = "_chem_comp_atom.atom_id";
const char* const kTypeSymbolTag = "_chem_comp_atom.type_symbol";
constexpr std::size_t kMaxCompIdLength = 16;
// Imported atoms carry no statistics: every shift short of +-50000 ppm lies inside the band.
constexpr double kImportedAverage = 0.0;
constexpr double kImportedDeviation = 10000.0;

// Outside text that goes into the report page on standard output.
std::string for_page(const std::string& text) {
    return g_html ? checker::html_escape(text) : text;
}

bool root_is_directory() {
    const char* root = g_chem_comp_root_path.c_str();
    struct stat st;
    if (stat(root, &st) != 0) {
        std::fprintf(stderr, "Can't open chem_comp_root_path '%s' : %s\n", root,
                     std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "The chem_comp_root_path '%s' should be a directory, not a file.\n",
                     root);
        return false;
    }
    return true;
}

// The open component file; empty when it does not exist (no message: most residues have none)
// or cannot be read (with a message).
FilePtr open_component_file(const std::string& path) {
    FilePtr file(std::fopen(path.c_str(), "r"));
    if (!file && errno != ENOENT)
        std::fprintf(stderr, "Can't open chem comp file '%s' for reading. %s.\n", path.c_str(),
                     std::strerror(errno));
    return file;
}

// What a component parse would otherwise change for the input being checked: its messages, its
// tree, the parser's input. Handed back when the import ends, whatever its outcome; the tree of
// the component file is released then.
class ParserStateKeeper {
public:
    ParserStateKeeper()
        : errReport_(starErrReport), ast_(AST), input_(yyin), syntaxPrint_(star_syntax_print) {}
    ~ParserStateKeeper() {
        if (AST != ast_)
            release_tree(AST);
        AST = ast_;
        starErrReport = std::move(errReport_);
        yyin = input_;
    }
    ParserStateKeeper(const ParserStateKeeper&) = delete;
    ParserStateKeeper& operator=(const ParserStateKeeper&) = delete;

    // The echo switch goes back only after a successful import.
    void restore_syntax_print() const { star_syntax_print = syntaxPrint_; }

private:
    std::vector<StarErrEntry> errReport_;
    StarFileNode* ast_;
    FILE* input_;
    bool syntaxPrint_;
};

// Parses the component file with its syntax problems echoed to standard error; true when it
// is STAR text.
bool parse_component_file(FILE* file) {
    yyin = file;
    star_syntax_print = true;
    return yyparse() == 0;
}

DataLoopNode* first_atom_loop(StarFileNode* tree) {
    if (!tree)
        return nullptr;
    std::unique_ptr<List<ASTnode*>> loops(
        tree->searchForTypeByTag(ASTnode::DATALOOPNODE, kAtomIdTag));
    return loops->size() ? static_cast<DataLoopNode*>((*loops)[0]) : nullptr;
}

// The column of `tag` among the loop's outermost names (the level its rows hold), or -1.
int outer_column(DataLoopNode* loop, const char* tag) {
    int level = -1, column = -1;
    loop->tagPositionDeep(tag, &level, &column);
    return level == 0 ? column : -1;
}

// One record per row that holds an atom name. The element symbol is not needed by any check,
// so a loop without it still gives the atoms, with empty symbols.
ShiftList read_atoms(DataLoopNode* loop, int atomColumn, int typeColumn,
                     const std::string& compID) {
    ShiftList atoms;
    LoopTableNode& rows = loop->getVals();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        LoopRowNode* row = rows[i];
        if (static_cast<std::size_t>(atomColumn) >= row->size())
            continue;
        std::string type;
        if (typeColumn >= 0 && static_cast<std::size_t>(typeColumn) < row->size())
            type = (*row)[typeColumn]->myValue();
        atoms.emplace_back(compID, (*row)[atomColumn]->myValue(), type, kImportedAverage,
                           kImportedDeviation);
    }
    return atoms;
}

void register_residue(const std::string& compID, ShiftList atoms) {
    ShiftList* list = allocate_shift_list();
    *list = std::move(atoms);
    g_resData[compID] = list;
}

} // namespace

bool is_safe_comp_id(const std::string& compID) {
    if (compID == "." || compID == ".." || compID.size() > kMaxCompIdLength)
        return false;
    for (unsigned char c : compID)
        if (c == '/' || c < 0x20 || c == 0x7f)
            return false;
    return true;
}

std::string chem_comp_file_path(const std::string& root, const std::string& compID) {
    const char first = compID.empty() ? ' ' : compID[0];
    return root + "/" + first + "/" + compID + "/" + compID + ".cif";
}

bool attemptChemCompImport(std::string compID) {
    if (!is_safe_comp_id(compID))
        return false;
    if (!root_is_directory())
        return false;
    FilePtr file = open_component_file(chem_comp_file_path(g_chem_comp_root_path, compID));
    if (!file)
        return false;
    // Declared after the file: the parser's state is handed back first, then the file closed.
    ParserStateKeeper keeper;
    if (!parse_component_file(file.get())) {
        std::printf("Chemical Component library file '%s' is not star syntax:<br/>\n",
                    for_page(compID).c_str());
        return false;
    }
    DataLoopNode* loop = first_atom_loop(AST);
    if (!loop)
        return false;
    const int atomColumn = outer_column(loop, kAtomIdTag);
    if (atomColumn < 0) {
        std::printf("Chemical component library file does not contain the right columns to "
                    "check residue %s.\n",
                    for_page(compID).c_str());
        return false;
    }
    ShiftList atoms = read_atoms(loop, atomColumn, outer_column(loop, kTypeSymbolTag), compID);
    // A residue without atoms would make every atom name of it unknown for the rest of the run.
    if (atoms.empty())
        return false;
    register_residue(compID, std::move(atoms));
    keeper.restore_syntax_print();
    return true;
}
