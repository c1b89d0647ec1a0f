// bodrenel: converts an NMR-STAR 3 file into the interface tables (CIF text) beside it, keeping
// only the categories of the session's dictionary given with -f.
#include "DictionaryCategories.h"
#include "InterfaceTables.h"
#include "ReaderFindings.h"
#include "StarDocument.h"
#include "StarToInterface.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* const kUsage =
    "usage: bodrenel [-p] -f <dictionary> <NMR-STAR file>\n"
    "  writes the interface tables to the input path with its last extension replaced by "
    "\".nmrif\"\n"
    "  -p is accepted for the callers' command line and changes nothing\n";

struct Arguments {
    std::string dictionary;
    std::string input;
};

bool parse_arguments(int argc, char** argv, Arguments& args) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-p")
            continue;
        if (a == "-f" && i + 1 < argc) {
            args.dictionary = argv[++i];
        } else if (a == "--" && i + 2 == argc) {
            args.input = argv[++i];
        } else if (!a.empty() && a[0] != '-' && args.input.empty()) {
            args.input = a;
        } else {
            return false;
        }
    }
    return !args.dictionary.empty() && !args.input.empty();
}

// Every line of the message names the program, as the site's logs read them.
int fail(const std::string& message) {
    std::fputs(told_by("bodrenel", message).c_str(), stderr);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    Arguments args;
    if (!parse_arguments(argc, argv, args)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string output = replace_extension(args.input, ".nmrif");
    if (output == args.input)
        return fail(args.input + ": the input already carries the output's name\n");

    std::string error;
    DictionaryCategories dictionary;
    if (!dictionary.load(args.dictionary, error))
        return fail(error);
    std::unique_ptr<StarDocument> doc = StarDocument::parse(args.input, error);
    if (!doc)
        return fail(error);

    InterfaceFile tables;
    ConversionNotes notes;
    if (!star_to_interface(doc->tree(), dictionary, tables, notes, error))
        return fail(args.input + ": " + error);
    doc.reset(); // the tree is no longer needed while the tables are written
    for (const std::string& line : notes.lines)
        std::fprintf(stderr, "bodrenel: %s: %s\n", args.input.c_str(), line.c_str());
    if (!tables.write(output, error))
        return fail(error);
    return 0;
}
