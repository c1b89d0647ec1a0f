// The peer-linked copy of a parsed tree that carries the input's own line numbers, and the
// mapping of the messages' lines; plus writing and releasing trees for the driver.
#include "ParsedTree.h"

#include "ShiftExtraction.h"

#include <climits>
#include <memory>

StarFileNode* remakeWithOriginalLineNumbers(StarFileNode* node, std::vector<StarErrEntry>& errRep) {
    LineNumberMap lines(g_keepLines);
    StarFileNode* copy = nullptr;
    if (node) {
        copy = new StarFileNode(true, *node);
        std::unique_ptr<List<ASTnode*>> nodes(node->searchForType(ASTnode::ASTNODE));
        int previous = INT_MIN;
        int mapped = 0;
        for (ASTnode* n : *nodes) {
            int line = n->getLineNum();
            if (line != previous) {
                mapped = lines.original(line);
                previous = line;
            }
            if (ASTnode* peer = n->myParallelCopy())
                peer->setLineNum(mapped);
        }
    }
    for (auto& e : errRep)
        if (e.lineNum >= 0)
            e.lineNum = lines.original(e.lineNum);
    return copy;
}

void write_tree(StarFileNode* tree) {
    tree->Unparse(0);
}

void release_tree(StarFileNode* tree) {
    delete tree;
}
