// nabrostel: converts an interface-table file (CIF text) into NMR-STAR 3 beside it (its last
// extension replaced by ".str"), keeping the categories of the dictionary given with -f. A file
// already standing under the output's name (an uploaded entry, say) is never replaced.
#include "DictionaryCategories.h"
#include "InterfaceTables.h"
#include "InterfaceToStar.h"
#include "ReaderFindings.h"
#include "StagedFile.h"

#include <cstdio>
#include <fstream>
#include <string>

#include <sys/stat.h>

namespace {

const char* const kUsage = "usage: nabrostel -f <dictionary> <interface file>\n"
                           "  writes the input path with its last extension replaced by \".str\";\n"
                           "  refuses to run when a file of that name exists\n";

// Every line of the message names the program, as the site's logs read them.
int fail(const std::string& message) {
    std::fputs(told_by("nabrostel", message).c_str(), stderr);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::string dictionaryPath, input;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-f" && i + 1 < argc)
            dictionaryPath = argv[++i];
        else if (!a.empty() && a[0] != '-' && input.empty())
            input = a;
        else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (dictionaryPath.empty() || input.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string output = replace_extension(input, ".str");
    if (output == input)
        return fail(input + ": the input already carries the output's name\n");
    struct stat existing;
    if (lstat(output.c_str(), &existing) == 0)
        return fail(output + ": exists already; not replaced\n");
    std::string error;
    DictionaryCategories dictionary;
    if (!dictionary.load(dictionaryPath, error))
        return fail(error);
    InterfaceFile tables;
    if (!tables.read(input, error))
        return fail(error);
    StagedFile out(output);
    if (!out.ok())
        return fail(out.error() + "\n");
    std::vector<std::string> skipped;
    {
        std::ofstream text(out.temp_path());
        interface_to_star(tables, dictionary, text, skipped);
        text.flush();
        if (!text)
            return fail(output + ": cannot be written\n");
    }
    for (const std::string& line : skipped)
        std::fprintf(stderr, "nabrostel: %s: %s\n", input.c_str(), line.c_str());
    if (!out.commit_new())
        return fail(out.error() + "\n");
    return 0;
}
