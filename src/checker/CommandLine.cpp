// Option table of the checker. "--preserve-output" only names its file: the file is made when
// the run writes to it, never while the options are read (an input named later would be lost).
#include "CommandLine.h"

#include "CheckerSettings.h"

#include <cstring>

namespace {

// Walks the leading dash arguments, looks each one up in the option table and runs that row's
// setter, which writes one of the global settings. An unknown name or a missing value ends the
// walk through usage_error, whose -1 is passed on as the result. Setters run as the arguments are
// met, so options ahead of a faulty one have already taken effect.
struct OptionSpec {
    const char* name;
    bool takesValue;
    void (*apply)(const char* value);
};

// The lambdas capture nothing, which is what lets them convert to plain function pointers. A
// setter whose row says false is handed null and must not read it.
const OptionSpec kOptions[] = {
    {"--html", false, [](const char*) { g_html = true; }},
    {"--nowarn", false, [](const char*) { g_showWarnings = false; }},
    {"--skip-editing", false, [](const char*) { g_skip_editing = true; }},
    {"--nomenclature-mapper", true, [](const char* v) { g_nomMapFName = v; }},
    {"--chem-comp-root-path", true, [](const char* v) { g_chem_comp_root_path = v; }},
    {"--help-url", true, [](const char* v) { g_help_url = v; }},
    {"--preserve-output", true, [](const char* v) { g_preserve_output_fName = v; }},
};

const char* const kUsageLines[] = {
    "Usage:",
    "",
    "\t--nowarn                           Suppress warning output (and warning return code)",
    "\t--html                             output as HTML-readable text rather than as ASCII",
    "\t--nomenclature-mapper <filename>   File containing the nomenclature mapping data",
    "\t--chem-comp-root-path <dirname>    Directory containing the NMR-STAR chem comp files",
    "\t--help-url <filename>              If present, this is the help URL to display at the top "
    "of the HTML output. If not in HTML mode this doesn't have an effect.",
    "\t--preserve-output <filename>       File containing the mapped shifts extracted from the "
    "input",
    "\t<filename>                         Input filename",
    "",
    "Exit Code:",
    "\tThe exit code (useful for scripting) is a bitwise-ANDed flag of the following",
    "\tpossible values:",
    "",
    "\t  bit 1 = informative: nomenclature was changed during the check. see the "
    "--Preserve-output to see it.",
    "\t  bit 2 = There were warnings.  Note that this bit is always zero when the --nowarn flag "
    "is used.",
    "\t  bit 4 = There were errors.  This is the only result that should be considered fatal.  "
    "Any exit code with this bit zeroed should pass.",
    "",
    "\tThese flags are added together. For example: if there were warnings and errors but no "
    "nomenclature mapping, the exit code is 6.",
    "\tNote that any exit code less than 4 is OK.  If there were errors, the value will be >= 4.",
};

// The match is exact and case-sensitive, so "--html=1" finds nothing. The pointer refers to the
// static table and stays valid for the whole run.
const OptionSpec* find_option(const char* arg) {
    for (const auto& opt : kOptions)
        if (std::strcmp(opt.name, arg) == 0)
            return &opt;
    return nullptr;
}

// The format must hold exactly one %s, which takes the argument.
int usage_error(const char* format, const char* arg) {
    std::fprintf(stderr, format, arg);
    write_usage(stderr);
    return -1;
}

} // namespace

void write_usage(FILE* out) {
    for (const char* line : kUsageLines) {
        std::fputs(line, out);
        std::fputc('\n', out);
    }
}

int read_options(int argc, char** argv) {
    int i = 1;
    // Stops at the first argument without a leading dash, an empty one included; a lone "-" still
    // counts as an option and ends as unknown.
    while (i < argc && argv[i][0] == '-') {
        const OptionSpec* opt = find_option(argv[i]);
        if (!opt)
            return usage_error("argument '%s' is unknown.\n", argv[i]);
        const char* value = nullptr;
        if (opt->takesValue) {
            if (i + 1 >= argc)
                return usage_error("argument '%s' needs a value.\n", argv[i]);
            // The next argument is taken whatever it looks like: "--help-url --html" stores
            // "--html" as the address and leaves HTML off.
            value = argv[++i];
        }
        opt->apply(value);
        ++i;
    }
    // With "--html --help-url u a.str" the index goes 1, 2, 4 and 4 is returned; without an input
    // the result equals argc.
    return i;
}
