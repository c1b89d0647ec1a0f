// starcopy: copies an NMR-STAR file through the STAR library: the input is parsed and the tree
// written out again, so that only text the parser accepts reaches the output (written whole or
// not at all).
#include "ReaderFindings.h"
#include "StagedFile.h"
#include "StarDocument.h"
#include "StarFileNode.h"
#include "StarWriter.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: starcopy <NMR-STAR file> <copy>\n", stderr);
        return 2;
    }
    std::string error;
    std::unique_ptr<StarDocument> doc = StarDocument::parse(argv[1], error);
    if (!doc) {
        std::fputs(told_by("starcopy", error).c_str(), stderr);
        return 1;
    }
    StagedFile out(argv[2]);
    if (!out.ok()) {
        std::fprintf(stderr, "starcopy: %s\n", out.error().c_str());
        return 1;
    }
    {
        std::ofstream text(out.temp_path());
        os = &text;
        doc->tree()->Unparse(0);
        os = nullptr;
        text.flush();
        if (!text) {
            std::fprintf(stderr, "starcopy: %s: cannot be written\n", argv[2]);
            return 1;
        }
    }
    if (!out.commit()) {
        std::fprintf(stderr, "starcopy: %s\n", out.error().c_str());
        return 1;
    }
    return 0;
}
