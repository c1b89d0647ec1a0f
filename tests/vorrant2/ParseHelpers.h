// Running the STAR parser and writer on texts held in memory, for the library's tests.
#pragma once

#include "StarErrReport.h"
#include "StarParser.h"
#include "StarWriter.h"
#include "vorrant2.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace star_test {

// An open C stream, closed when the holder goes.
struct FileCloser {
    void operator()(FILE* f) const {
        if (f)
            std::fclose(f);
    }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// A read stream over a copy of `text` (an empty text gives an empty temporary file).
struct TextStream {
    explicit TextStream(const std::string& text) : copy(text) {
        file.reset(copy.empty() ? std::tmpfile() : fmemopen(copy.data(), copy.size(), "r"));
    }
    std::string copy; // fmemopen reads from this buffer
    FileHandle file;
};

struct Parsed {
    int result = -1;
    std::unique_ptr<StarFileNode> tree;
    std::vector<StarErrEntry> report;
    std::string out; // what the parse wrote to standard output
    std::string err; // and to standard error
};

// Parses `text` from an in-memory stream; echo of report entries off unless asked for.
inline Parsed parseText(const std::string& text, bool echo = false) {
    TextStream in(text);
    yyin = in.file.get();
    star_syntax_print = echo;
    Parsed p;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    p.result = yyparse();
    p.err = testing::internal::GetCapturedStderr();
    p.out = testing::internal::GetCapturedStdout();
    yyin = nullptr;
    p.tree.reset(AST);
    AST = nullptr;
    p.report = starErrReport;
    star_syntax_print = true;
    return p;
}

inline std::string writeNode(ASTnode& node) {
    std::ostringstream out;
    os = &out;
    node.Unparse(0);
    os = nullptr;
    return out.str();
}

inline std::vector<int> codesOf(const std::vector<StarErrEntry>& report) {
    std::vector<int> codes;
    for (const StarErrEntry& e : report)
        codes.push_back(e.errID);
    return codes;
}

// The first loop of the first block (searching save frames too).
inline DataLoopNode* firstLoop(StarFileNode& file) {
    List<ASTnode*>* loops = file.searchForType(ASTnode::DATALOOPNODE);
    DataLoopNode* loop = loops->empty() ? nullptr : static_cast<DataLoopNode*>((*loops)[0]);
    delete loops;
    return loop;
}

} // namespace star_test
