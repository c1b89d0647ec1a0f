// The converter's run, step by step. The input and the dictionaries are opened for update and
// changed in memory only: their file objects are never closed or destroyed, so nothing of
// those changes reaches their files. The source dictionary is opened before the input (its
// lines are printed in their place): the input text is read storing only the tables the run
// reads, which keeps a large entry's unmapped tables (atom_site) out of memory.
#include "ConverterDriver.h"

#include "CifFileObj.h"
#include "CifTableFile.h"
#include "ConversionEngine.h"
#include "ConverterCommandLine.h"
#include "ConverterGlobals.h"
#include "ISTable.h"
#include "TableCells.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr int LINE_LENGTH = 140;
constexpr const char* NULL_VALUE = "?";
constexpr int WRITE_MODE = 2;
constexpr int UPDATE_MODE = 3;

constexpr const char* SAME_NAMES_TEXT =
    "Error: Input and output base filenames must be different.  This program will not work if "
    "the names differ only by their extensions.\n";

// The files named on the command line, each with its twin, and the post-cooking flag.
struct ConverterFiles {
    PairedFile srcDict, destDict, input, output;
    bool enableHacks = false;
};

std::string output_text_file;

bool file_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A FILE* closed on scope exit (unless closed before, to see the result of the close).
class OpenedFile {
public:
    OpenedFile(const char* path, const char* mode) : _f(std::fopen(path, mode)) {}
    ~OpenedFile() {
        if (_f != nullptr) {
            std::fclose(_f);
        }
    }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    FILE* get() const { return _f; }
    // 0 when every byte reached the file.
    int close() {
        int result = std::fclose(_f);
        _f = nullptr;
        return result;
    }

private:
    FILE* _f;
};

// The diagnostics text a read handed back, released here.
std::string take_diagnostics(char*& diags) {
    std::string text = diags == nullptr ? "" : diags;
    delete[] diags;
    diags = nullptr;
    return text;
}

void usage() {
    for (const char* line : KOLBRIM_USAGE_LINES) {
        std::fprintf(stderr, "%s\n", line);
    }
}

bool pair_one(const char* argument, FileRole role, PairedFile& paired) {
    std::optional<PairedFile> result = pair_file_argument(argument, role);
    if (!result) {
        std::fprintf(stderr, "Error: the %s '%s' names neither a CIF text file nor a table file.\n",
                     file_role_name(role), argument);
        return false;
    }
    paired = *result;
    return true;
}

bool pair_arguments(char** argv, ConverterFiles& files) {
    if (!pair_one(argv[3], FileRole::SourceDictionary, files.srcDict) ||
        !pair_one(argv[4], FileRole::DestinationDictionary, files.destDict) ||
        !pair_one(argv[5], FileRole::Input, files.input) ||
        !pair_one(argv[6], FileRole::Output, files.output)) {
        return false;
    }
    if (files.input.parse) {
        std::fprintf(stderr, "g_in_fname = %s\n", files.input.tableFile.c_str());
    }
    return true;
}

// No two files may share a table file, and no file may be its own text twin: creating the
// table file would destroy the text before it is read, or another file's content.
bool names_distinct(const ConverterFiles& f) {
    const PairedFile* pairs[][2] = {
        {&f.output, &f.input},  {&f.output, &f.srcDict}, {&f.output, &f.destDict},
        {&f.input, &f.srcDict}, {&f.input, &f.destDict}, {&f.destDict, &f.srcDict},
    };
    for (const auto& pair : pairs) {
        if (pair[0]->tableFile == pair[1]->tableFile) {
            std::fputs(SAME_NAMES_TEXT, stderr);
            return false;
        }
    }
    for (const PairedFile* file : {&f.srcDict, &f.destDict, &f.input, &f.output}) {
        if (file->tableFile == file->textFile) {
            std::fprintf(stderr, "Error: '%s' cannot be both the text file and the table file.\n",
                         file->tableFile.c_str());
            return false;
        }
    }
    return true;
}

// Every file the run reads must open and yield a byte (or its end) before anything is made:
// parsing a text file first creates its table file, and opening a missing table file would
// create it too.
bool inputs_readable(const ConverterFiles& f) {
    for (const PairedFile* file : {&f.srcDict, &f.destDict, &f.input}) {
        const std::string& path = file->parse ? file->textFile : file->tableFile;
        OpenedFile opened(path.c_str(), "rb");
        if (opened.get() == nullptr ||
            (std::fgetc(opened.get()) == EOF && std::ferror(opened.get()))) {
            std::fprintf(stderr, "cannot open %s: %s\n", path.c_str(), std::strerror(errno));
            return false;
        }
    }
    return true;
}

CifFileObj* new_file_object(const std::string& tableFile, int mode) {
    return new CifFileObj(tableFile.c_str(), mode, LINE_LENGTH, NULL_VALUE, 0, 0);
}

// Names of categories to store when a text is read; none: store every category.
using StoredCategories = std::optional<std::vector<std::string>>;

// Parses the text into a new table file, writes and closes it, and opens it again for update.
CifFileObj* parse_into_table_file(const PairedFile& file, std::string& diagnostics,
                                  const char* traceFormat, const StoredCategories& stored) {
    auto created = std::unique_ptr<CifFileObj>(new_file_object(file.tableFile, WRITE_MODE));
    if (traceFormat != nullptr) {
        std::printf(traceFormat, file.textFile.c_str());
    }
    char* diags = nullptr;
    if (stored) {
        created->ReadStoring(file.textFile.c_str(), diags, *stored);
    } else {
        created->Read(file.textFile.c_str(), diags);
    }
    diagnostics = take_diagnostics(diags);
    created->CloseFile(TblFileObj::MAKE_BIN, 0);
    created.reset();
    return new_file_object(file.tableFile, UPDATE_MODE);
}

// Opens a file for the run (never to be closed: see the top of this file).
CifFileObj* open_for_run(const PairedFile& file, std::string& diagnostics,
                         const char* traceFormat = nullptr,
                         const StoredCategories& stored = std::nullopt) {
    diagnostics.clear();
    if (file.parse) {
        return parse_into_table_file(file, diagnostics, traceFormat, stored);
    }
    return new_file_object(file.tableFile, UPDATE_MODE);
}

const char* okay_or(const std::string& diagnostics) {
    return diagnostics.empty() ? "okay" : diagnostics.c_str();
}

CifString first_block(TableFile* file) {
    std::vector<std::string> blocks = file->GetBlockNames();
    return CifString(blocks.empty() ? "" : blocks.front().c_str());
}

TableFile* as_table_file(CifFileObj* file) {
    return new CifTableFile(file);
}

// The input tables the run reads: those the source mapping table (the first table of the
// dictionary's first block) names in its tagCategory column, and those the steps fetch by
// name. None when there is no such column: then the input is kept whole, and the engine
// meets the dictionary as it is.
StoredCategories input_tables_read(TableFile* srcDict) {
    const CifString block = first_block(srcDict);
    const std::vector<std::string> tables = srcDict->GetTableNames(block.Text());
    ISTable* mapping =
        tables.empty() ? nullptr : srcDict->GetTablePtr(block.Text(), tables.front().c_str());
    const int col = column_of(mapping, "tagCategory");
    if (col < 0) {
        return std::nullopt;
    }
    std::vector<std::string> names(STEP_INPUT_TABLES.begin(), STEP_INPUT_TABLES.end());
    for (int row = 0; row <= last_row(mapping); ++row) {
        names.emplace_back(cell_text(mapping, col, row).Text());
    }
    return names;
}

bool open_input(const ConverterFiles& files, const StoredCategories& stored) {
    std::printf("Opening input input file: %s\n", files.input.tableFile.c_str());
    std::string diagnostics;
    g_in_fobj = as_table_file(
        open_for_run(files.input, diagnostics, "Opening input source file: %s\n", stored));
    std::printf("Diagnostics reading input are: '%s'\n", okay_or(diagnostics));
    g_in_blockId = first_block(g_in_fobj);
    std::printf("%s\n", g_in_blockId.Text());
    // An input without a data block (a text file that cannot be read, or holds no data)
    // would be "converted" into an empty output.
    if (g_in_fobj->GetBlockNames().empty()) {
        std::fprintf(stderr, "Error: the input file '%s' holds no data block.\n",
                     (files.input.parse ? files.input.textFile : files.input.tableFile).c_str());
        return false;
    }
    return true;
}

// Opened before the input; its lines come after the input's, as the run reports them.
void open_source_dictionary(const ConverterFiles& files) {
    std::string diagnostics;
    g_src_dict_fobj = as_table_file(open_for_run(files.srcDict, diagnostics));
}

void announce_source_dictionary(const ConverterFiles& files) {
    std::printf("Opening input src_dictionary file: %s\n", files.srcDict.tableFile.c_str());
    std::printf("Now Getting Block Name = ");
    std::fflush(stdout);
    g_src_dict_blockId = first_block(g_src_dict_fobj);
    std::printf("%s\n", g_src_dict_blockId.Text());
}

void open_destination_dictionary(const ConverterFiles& files) {
    std::printf("Opening input dest_dict file: %s\n", files.destDict.tableFile.c_str());
    std::string diagnostics;
    g_dest_dict_fobj = as_table_file(open_for_run(files.destDict, diagnostics));
    std::printf("Diagnostics reading dest_dict file '%s' are: '%s'\n",
                files.destDict.tableFile.c_str(), okay_or(diagnostics));
    g_dest_dict_blockId = first_block(g_dest_dict_fobj);
    std::printf("%s\n", g_dest_dict_blockId.Text());
}

// The output text file becomes the starting content: a new one-line stub, or in an "old" run
// the existing file as template.
bool prepare_output_text(const std::string& textFile) {
    bool exists = file_exists(textFile); // errno tells why when it does not
    if (!exists && !g_new_flg) {
        std::fprintf(stderr, "Error opening starting template output file '%s': %s\n",
                     textFile.c_str(), std::strerror(errno));
        return false;
    }
    if (exists && !g_new_flg) {
        return true;
    }
    OpenedFile stub(textFile.c_str(), "w");
    bool written = stub.get() != nullptr &&
                   std::fprintf(stub.get(), "data_%s\n", g_qox_id.Text()) >= 0 && stub.close() == 0;
    if (!written) {
        std::fprintf(stderr, "Error: Cannot create the output file '%s': %s\n", textFile.c_str(),
                     std::strerror(errno));
        return false;
    }
    g_out_blockId = g_qox_id;
    return true;
}

bool open_output(const ConverterFiles& files) {
    std::printf("Opening output file: %s\n", files.output.tableFile.c_str());
    output_text_file = files.output.textFile;
    if (!prepare_output_text(output_text_file)) {
        return false;
    }
    PairedFile output = files.output;
    output.parse = true; // the output is always read from its text file
    std::string diagnostics;
    g_out_fobj = as_table_file(open_for_run(output, diagnostics));
    std::vector<std::string> blocks = g_out_fobj->GetBlockNames();
    if (!g_new_flg && !blocks.empty()) {
        g_out_blockId = blocks.front().c_str();
    }
    std::printf("Diagnostics reading stub output are: '%s'\n", okay_or(diagnostics));
    std::printf("output block name is set to: %s\n", g_out_blockId.Text());
    std::fflush(stdout);
    return true;
}

bool read_command_line(int argc, char** argv, ConverterFiles& files) {
    if (argc < 7) {
        usage();
        return false;
    }
    ConvertType type = read_convert_type(argv[1]);
    g_new_flg = type.isNew;
    if (!type.valid) {
        std::fprintf(stderr, "Invalid conversion\n");
        return false;
    }
    g_dest_type = type.direction;
    g_qox_id = argv[2];
    g_qox_id.ToUpper();
    if (!pair_arguments(argv, files)) {
        return false;
    }
    files.enableHacks = argc > 7 && read_flag(argv[7]);
    g_doing_ligand_or_nonstd_res = argc > 8 && read_flag(argv[8]);
    g_doing_small_mol = argc > 9 && read_flag(argv[9]);
    return names_distinct(files) && inputs_readable(files);
}

} // namespace

int commit_the_output() {
    const char* block = g_out_blockId.Text();
    for (const std::string& name : g_out_fobj->GetTableNames(block)) {
        ISTable* table = g_out_fobj->GetTablePtr(block, name.c_str());
        if (table != nullptr) {
            g_out_fobj->WriteTable(table, block, name.c_str());
        }
    }
    CifFileObj* out = static_cast<CifTableFile*>(g_out_fobj)->file();
    if (out->Write(output_text_file.c_str(), 0, 0) < 0) {
        std::fprintf(stderr, "Error: Cannot write the output file '%s'.\n",
                     output_text_file.c_str());
        return 1;
    }
    return 0;
}

int run_kolbrim(int argc, char** argv) {
    ConverterFiles files;
    if (!read_command_line(argc, argv, files)) {
        return 1;
    }
    open_source_dictionary(files);
    if (!open_input(files, input_tables_read(g_src_dict_fobj))) {
        return 1;
    }
    announce_source_dictionary(files);
    open_destination_dictionary(files);
    if (!open_output(files)) {
        return 1;
    }
    try {
        do_the_conversion(files.enableHacks);
    } catch (const ConverterExit& stop) {
        std::fflush(stdout);
        return stop.status;
    }
    std::printf("Closing files, writing out.\n");
    std::fflush(stdout);
    return commit_the_output();
}
