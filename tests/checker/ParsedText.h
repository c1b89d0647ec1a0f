// STAR text parsed in process for the checker's tests: the text goes through a scratch stream
// into the STAR parser, and the tree is owned by the caller.
#pragma once

#include "CheckerFiles.h"
#include "StarLibrary.h"

#include <memory>
#include <string>

// The tree of `text`, or null when it does not parse without an error. The parser's findings
// are left in starErrReport; AST is left as it was.
inline std::unique_ptr<StarFileNode> parse_text(const std::string& text) {
    FilePtr f = stream_with(text);
    StarFileNode* before = AST;
    yyin = f.get();
    star_syntax_print = false;
    int result = yyparse();
    std::unique_ptr<StarFileNode> tree(AST);
    AST = before;
    yyin = nullptr;
    if (result != 0)
        tree.reset();
    return tree;
}
