// STAR text in and out for the checker's in-process tests: a parse of a small text into a tree
// (its own line numbers) and the text the STAR writer makes of a tree.
#pragma once

#include "CheckerFiles.h"
#include "StarLibrary.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

// The tree of the text, or null when the parse failed. The parser's findings are left in
// starErrReport; AST is left as it was.
inline std::unique_ptr<StarFileNode> parse_star(const std::string& text) {
    FilePtr file = stream_with(text);
    StarFileNode* before = AST;
    yyin = file.get();
    star_syntax_print = false;
    int status = yyparse();
    std::unique_ptr<StarFileNode> tree(AST);
    AST = before;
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

// Every loop of the tree, in document order.
inline std::vector<DataLoopNode*> loops_of(StarFileNode* tree) {
    std::unique_ptr<List<ASTnode*>> hits(tree->searchForType(ASTnode::DATALOOPNODE));
    std::vector<DataLoopNode*> loops;
    for (ASTnode* n : *hits)
        loops.push_back(static_cast<DataLoopNode*>(n));
    return loops;
}
