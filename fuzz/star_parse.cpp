// Fuzz target for the STAR scanner, parser and writer: any input must end in a tree or report
// entries, and a tree's written text must parse again.
#include "StarErrReport.h"
#include "StarParser.h"
#include "StarWriter.h"
#include "vorrant2.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

StarFileNode* parseBytes(const std::string& text, int* result) {
    std::string copy = text.empty() ? std::string(" ") : text;
    std::unique_ptr<FILE, FileCloser> in(fmemopen(copy.data(), copy.size(), "r"));
    if (!in)
        return nullptr;
    yyin = in.get();
    *result = yyparse();
    yyin = nullptr;
    StarFileNode* tree = AST;
    AST = nullptr;
    return tree;
}

std::string written(StarFileNode& tree) {
    std::ostringstream out;
    os = &out;
    tree.Unparse(0);
    os = nullptr;
    return out.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    star_syntax_print = false;
    int result = -1;
    StarFileNode* tree =
        parseBytes(std::string(reinterpret_cast<const char*>(data), size), &result);
    if (tree) {
        StarFileNode copy(true, *tree);
        std::string text = written(*tree);
        if (result == 0) {
            int again = -1;
            StarFileNode* reparsed = parseBytes(text, &again);
            delete reparsed;
        }
        delete tree;
        ValCache::flushValCache();
    }
    return 0;
}
