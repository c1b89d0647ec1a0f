// STAR text in and out for the checker's in-process tests: a parse of a small text into a tree
// (its own line numbers) and the text the STAR writer makes of a tree.
#pragma once

#include "CheckerFiles.h"
#include "StarLibrary.h"

#include <memory>
#include <sstream>
#include <string>

// The tree of the text, or null when the parse failed.
inline std::unique_ptr<StarFileNode> parse_star(const std::string& text) {
    FilePtr file = stream_with(text);
    yyin = file.get();
    star_syntax_print = false;
    int status = yyparse();
    std::unique_ptr<StarFileNode> tree(AST);
    AST = nullptr;
    yyin = nullptr;
    if (status != 0)
        tree.reset();
    return tree;
}

inline std::string unparse_star(StarFileNode* tree) {
    std::ostringstream out;
    std::ostream* saved = os;
    os = &out;
    tree->Unparse(0);
    os = saved;
    return out.str();
}
