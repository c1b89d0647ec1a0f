// brastwole: converts an NMR-STAR 2.1 file to NMR-STAR 3.1 through the site's translation table.
// Beside the input N it writes N.err (the tags and frames left out, one line each, which the
// upload page reads) and N.nmrstr (translations used).
#include "ReaderFindings.h"
#include "StagedFile.h"
#include "StarDocument.h"
#include "StarVersionUpgrade.h"
#include "TagTranslations.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

const char* const kUsage =
    "usage: brastwole <translation table> <NMR-STAR 2.1 file> -o <NMR-STAR 3.1 file>\n";

// Every line of the message names the program, as the site's logs read them.
int fail(const std::string& message) {
    std::fputs(told_by("brastwole", message).c_str(), stderr);
    return 1;
}

// Writes the lines to `path` whole or not at all; a file that cannot be written is told with
// the system's reason.
bool write_lines(const std::string& path, const std::vector<std::string>& lines,
                 std::string& error) {
    StagedFile file(path);
    if (!file.ok()) {
        error = unwritten_output(path, errno);
        return false;
    }
    {
        errno = 0;
        std::ofstream out(file.temp_path());
        for (const std::string& l : lines)
            out << l << "\n";
        out.flush();
        if (!out) {
            error = unwritten_output(path, errno);
            return false;
        }
    }
    if (!file.commit()) {
        error = unwritten_output(path, errno);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string table, input, output;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-o" && i + 1 < argc)
            output = argv[++i];
        else if (!a.empty() && a[0] != '-' && table.empty())
            table = a;
        else if (!a.empty() && a[0] != '-' && input.empty())
            input = a;
        else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (table.empty() || input.empty() || output.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string error;
    TagTranslations translations;
    if (!translations.load(table, error))
        return fail(error);
    std::unique_ptr<StarDocument> doc = StarDocument::parse(input, error);
    if (!doc) {
        std::string ignored;
        write_lines(input + ".err", {error}, ignored);
        return fail(error);
    }
    UpgradeReport report;
    StagedFile out(output);
    if (!out.ok())
        return fail(unwritten_output(output, errno));
    {
        errno = 0;
        std::ofstream text(out.temp_path());
        if (!upgrade_star(doc->tree(), translations, text, report, error))
            return fail(input + ": " + error);
        text.flush();
        if (!text)
            return fail(unwritten_output(output, errno));
    }
    std::vector<std::string> leftOut;
    for (const LeftOut& item : report.leftOut)
        leftOut.push_back(left_out_line(item));
    if (!write_lines(input + ".err", leftOut, error) ||
        !write_lines(input + ".nmrstr", report.notes, error))
        return fail(error);
    if (!out.commit())
        return fail(unwritten_output(output, errno));
    if (!leftOut.empty())
        std::fprintf(stderr, "brastwole: %zu tags or frames had no translation; see %s.err\n",
                     leftOut.size(), input.c_str());
    return 0;
}
