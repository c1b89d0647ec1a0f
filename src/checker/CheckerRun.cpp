// The run of pelorin: settings and statistics first, then each input through extraction, parse,
// line mapping, editing, checks, report and preserved output. An input that cannot be read,
// extracted or reported in full, and a preserved output or report that cannot be written, sets
// the error bit, so no failure passes as success.
#include "CheckerRun.h"

#include "CheckReport.h"
#include "CheckerSettings.h"
#include "CommandLine.h"
#include "MessageList.h"
#include "NomenclatureMap.h"
#include "NomenclatureMapping.h"
#include "ParsedTree.h"
#include "PreservedOutput.h"
#include "PreservedOutputFile.h"
#include "ShiftExtraction.h"
#include "ShiftLoopChecks.h"
#include "ShiftStatistics.h"
#include "StarLibrary.h"
#include "TempFile.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

bool g_nomenclature_changed = false;

namespace {

// Name given to standard input in block headings of the preserved output.
const char* const kStdinName = "stdin";

std::string scratch_prefix(const char* what) {
    return std::to_string(getpid()) + what;
}

// Parses the extracted file (positioned at its start) without echoing findings; the tree goes to
// AST. Returns the parser's result (0 when no finding is an error).
int parse_extracted_file(FILE* extracted) {
    yyin = extracted;
    star_syntax_print = false;
    return yyparse();
}

void report_open_error(const std::string& path) {
    std::fprintf(stderr, "error opening %s: %s\n", path.c_str(), std::strerror(errno));
}

// An input the run can read several times: a regular file as it is, anything else (standard
// input, a pipe) copied once into a private scratch file.
class InputFile {
public:
    bool open(const char* arg) {
        if (std::strcmp(arg, "-") == 0) {
            name_ = kStdinName;
            return spool(stdin);
        }
        name_ = arg;
        file_.reset(std::fopen(arg, "r"));
        if (!file_) {
            report_open_error(arg);
            return false;
        }
        struct stat st;
        if (fstat(fileno(file_.get()), &st) == 0 && S_ISREG(st.st_mode))
            return true;
        return spool(file_.get());
    }

    FILE* stream() const { return spool_ ? spool_->stream() : file_.get(); }
    const std::string& name() const { return name_; }

private:
    bool spool(FILE* from) {
        std::string path;
        spool_ = TempFile::create(scratch_prefix("_input."), path);
        if (!spool_) {
            report_open_error(path);
            return false;
        }
        if (!copy_stream(from, spool_->stream()) || std::fflush(spool_->stream()) != 0 ||
            std::fseek(spool_->stream(), 0, SEEK_SET) != 0) {
            report_open_error(name_);
            return false;
        }
        return true;
    }

    std::string name_;
    FilePtr file_;
    std::unique_ptr<TempFile> spool_;
};

// The state of one input, from extraction to release.
class InputCheck {
public:
    // `preserved` is null when no preserved output was asked for.
    explicit InputCheck(PreservedOutputFile* preserved) : preserved_(preserved) {}
    ~InputCheck() {
        release_tree(treeWithNewLineNumbers_);
        release_tree(AST);
        AST = nullptr;
        os->flush();
    }

    int run(const char* arg) {
        starErrReport.clear();
        g_keepLines.clear();
        AST = nullptr;
        if (!input_.open(arg))
            return EXIT_ERRORS;
        if (!extract())
            return EXIT_ERRORS;
        if (extraction_.blank || !extraction_.atLeastOneShiftLoop) {
            add_no_shift_loop_message();
            bits_ |= EXIT_ERRORS;
        } else if (parse_extracted_file(extracted_->stream()) == 0) {
            after_good_parse();
        } else {
            remakeWithOriginalLineNumbers(nullptr, starErrReport);
            bits_ |= EXIT_ERRORS;
        }
        bits_ |= report_one_input(input_.stream(), input_.name(), stdout);
        write_preserved_output();
        return bits_;
    }

private:
    bool extract() {
        std::string path;
        extracted_ = TempFile::create(scratch_prefix("_tmp.str."), path);
        if (!extracted_) {
            report_open_error(path);
            return false;
        }
        if (!extract_shift_loops(input_.stream(), extracted_->stream(), extraction_)) {
            report_open_error(input_.name());
            return false;
        }
        if (std::fseek(extracted_->stream(), 0, SEEK_SET) != 0) {
            report_open_error(extracted_->path());
            return false;
        }
        return true;
    }

    void dump_messages(const char* prefix) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s%zu\n", prefix, starErrReport.size());
        for (const auto& e : starErrReport)
            std::fprintf(stderr, "%s\n", e.errStr);
    }

    void after_good_parse() {
        dump_messages("**** ");
        treeWithNewLineNumbers_ = AST;
        AST = remakeWithOriginalLineNumbers(treeWithNewLineNumbers_, starErrReport);
        g_nomenclature_changed = false;
        if (!g_skip_editing) {
            StarFileNode* mapped = mapNomenclature(AST, input_.name().c_str());
            if (mapped != AST)
                release_tree(AST);
            AST = mapped;
        }
        if (g_nomenclature_changed)
            bits_ |= EXIT_NOMENCLATURE_CHANGED;
        if (extraction_.didV2toV3) {
            add_nmrstar21_message(extraction_);
            bits_ |= EXIT_ERRORS;
        }
        if (!(bits_ & EXIT_ERRORS)) {
            check_all_shift_loops(AST);
            std::fprintf(stderr, "**** checks ok with %zu errors\n", starErrReport.size());
        }
    }

    void write_preserved_output() {
        if (!preserved_ || !AST)
            return;
        reorder_atom_chem_shift(AST);
        if (!preserved_->open()) {
            bits_ |= EXIT_ERRORS;
            return;
        }
        write_tree(AST);
        if (!preserved_->written())
            bits_ |= EXIT_ERRORS;
    }

    PreservedOutputFile* preserved_;
    InputFile input_;
    std::unique_ptr<TempFile> extracted_;
    ExtractionResult extraction_;
    StarFileNode* treeWithNewLineNumbers_ = nullptr;
    int bits_ = 0;
};

// The report is the run's answer: one that did not reach standard output must not pass. The
// reason is known only when this last flush fails; an earlier failed write has lost its own.
bool report_reached_standard_output() {
    std::cout.flush();
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && !std::ferror(stdout) && std::cout.good())
        return true;
    std::fprintf(stderr, "error writing the report to standard output%s%s\n", flushed ? "" : ": ",
                 flushed ? "" : std::strerror(errno));
    return false;
}

} // namespace

std::ostream& gdb_str(const std::string& s) {
    return std::cout << "len: " << s.size() << "Contents: \"" << s << "\"" << std::endl;
}

int run_checker(int argc, char** argv) {
    reset_settings();
    os = &std::cout;
    int retVal = 0;
    populate_resData();
    int firstInput = read_options(argc, argv);
    if (firstInput < 0)
        return EXIT_ERRORS;
    std::unique_ptr<PreservedOutputFile> preserved;
    if (!g_preserve_output_fName.empty()) {
        if (preserved_output_is_an_input(g_preserve_output_fName, argv + firstInput,
                                         argc - firstInput))
            return EXIT_ERRORS;
        preserved = std::make_unique<PreservedOutputFile>(g_preserve_output_fName);
    }
    if (g_html)
        write_page_head(stdout);
    if (!g_nomMapFName.empty())
        readNomenclatureMapFile(g_nomMapFName.c_str());
    for (int i = firstInput; i < argc; ++i) {
        InputCheck check(preserved.get());
        retVal |= check.run(argv[i]);
    }
    if (g_html)
        write_page_foot(stdout);
    if (preserved && !preserved->finish())
        retVal |= EXIT_ERRORS;
    if (!report_reached_standard_output())
        retVal |= EXIT_ERRORS;
    return retVal;
}
