// cif2odb: turns a CIF text file into the table file the programs open (the site's default
// entry, configuration caches), or with --view NAME into the view table file of that view.
// Nothing is written when the text gives a parse message, so a faulty file never becomes a
// table file that looks sound.
//
//   cif2odb -o OUTPUT.odb [--view NAME] [--empty-null-rows] INPUT.cif
//
// CIF text cannot write a table without rows, yet a session must start with the empty tables
// the programs fill. With --empty-null-rows a table whose one row holds nothing but null
// values ("?" or ".") is stored with its columns and no rows.
//
// Exit status 0 when the file was written, 1 for a parse message or a write failure (the
// message goes to standard error), 2 for a wrong command line.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CifFileObj.h"
#include "CifViewObj.h"

namespace {

constexpr const char* kUsage = "usage: cif2odb -o OUTPUT.odb [--view NAME] [--empty-null-rows] INPUT.cif\n";

struct CommandLine {
    std::string output;
    std::string view;
    std::string input;
    bool emptyNullRows = false;
};

// Options with a value set a text field; switches set a flag.
struct Option {
    const char* flag;
    std::string CommandLine::*field;
    bool CommandLine::*toggle;
};

constexpr Option kOptions[] = {
    {"-o", &CommandLine::output, nullptr},
    {"--view", &CommandLine::view, nullptr},
    {"--empty-null-rows", nullptr, &CommandLine::emptyNullRows},
};

bool ParseCommandLine(int argc, char** argv, CommandLine& line) {
    for (int i = 1; i < argc; ++i) {
        const Option* option = nullptr;
        for (const Option& o : kOptions)
            if (std::strcmp(argv[i], o.flag) == 0) option = &o;
        if (option != nullptr && option->toggle != nullptr) {
            line.*(option->toggle) = true;
        } else if (option != nullptr) {
            if (i + 1 >= argc) return false;
            line.*(option->field) = argv[++i];
        } else if (argv[i][0] == '-' || !line.input.empty()) {
            return false;
        } else {
            line.input = argv[i];
        }
    }
    // A view is built by the view reader, which the switch does not reach.
    return !line.output.empty() && !line.input.empty() && !(line.emptyNullRows && !line.view.empty());
}

// The parse log text handed out by the reader, released with delete[].
struct Diagnostics {
    char* text = nullptr;
    ~Diagnostics() { delete[] text; }
};

int Refuse(const CommandLine& line, const char* diags) {
    std::fprintf(stderr, "cif2odb: %s: %s\n", line.input.c_str(), diags);
    return 1;
}

bool IsNull(const char* value) {
    return value == nullptr || std::strcmp(value, "?") == 0 || std::strcmp(value, ".") == 0;
}

// Whether the table's one row holds null values only.
bool OnlyNullRow(ISTable& t) {
    if (t.GetNumRows() != 1 || t.GetNumStoredRows() != 1) return false;
    for (int c = 0; c < t.GetNumColumns(); ++c) {
        const CifString* cell = t.CellString(c, 0);
        if (cell != nullptr && !IsNull(cell->Text())) return false;
    }
    return true;
}

// Empties every table that holds a single row of null values, keeping its columns.
void EmptyNullRowTables(CifFileObj& file) {
    const std::vector<std::vector<std::string>> names = file.TableNamesByBlock();
    for (std::size_t b = 0; b < names.size(); ++b) {
        std::unique_ptr<char[]> block(file.GetBlockName(static_cast<int>(b)));
        if (!block) continue;
        for (const std::string& name : names[b]) {
            ISTable* t = file.GetTablePtr(block.get(), name.c_str());
            if (t == nullptr || !OnlyNullRow(*t)) continue;
            t->DeleteRow(0);
            t->CompressTable();
            file.WriteTable(t, block.get(), name.c_str());
        }
    }
}

int MakeTableFile(const CommandLine& line) {
    CifFileObj file(line.output.c_str(), 2, 140, "?", 0, 0);
    Diagnostics diags;
    int errors = 0;
    int warnings = 0;
    int status = file.Read(line.input.c_str(), diags.text, errors, warnings);
    if (diags.text != nullptr) return Refuse(line, diags.text);
    if (status < 0) return Refuse(line, "cannot be read");
    if (line.emptyNullRows) EmptyNullRowTables(file);
    if (file.CloseFile(TblFileObj::MAKE_BIN, 0) < 0) {
        std::fprintf(stderr, "cif2odb: %s: cannot be written\n", line.output.c_str());
        return 1;
    }
    return 0;
}

// The view builds its table file from the text and writes it on Close.
int MakeViewFile(const CommandLine& line) {
    auto view = std::make_unique<CifViewObj>(line.input.c_str(), line.output.c_str(),
                                             line.view.c_str(), 0);
    Diagnostics diags;
    diags.text = view->GetViewDiagnostics();
    if (diags.text != nullptr) {
        std::remove(line.output.c_str());
        return Refuse(line, diags.text);
    }
    if (view->GetNumViewCategories() == 0) {
        std::remove(line.output.c_str());
        return Refuse(line, ("no view named " + line.view).c_str());
    }
    if (view->Close() < 0) {
        std::fprintf(stderr, "cif2odb: %s: cannot be written\n", line.output.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    CommandLine line;
    if (!ParseCommandLine(argc, argv, line)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    return line.view.empty() ? MakeTableFile(line) : MakeViewFile(line);
}
