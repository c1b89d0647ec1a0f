// Loop search over the STAR library's tag search, with repeated listings of one loop removed.
#include "LoopSearch.h"

#include <memory>
#include <unordered_set>

namespace loop_search {

std::vector<DataLoopNode*> loops_holding_tag(ASTnode* root, const char* tag) {
    std::vector<DataLoopNode*> loops;
    if (!root)
        return loops;
    std::unique_ptr<List<ASTnode*>> hits(root->searchForTypeByTag(ASTnode::DATALOOPNODE, tag));
    std::unordered_set<ASTnode*> seen;
    for (ASTnode* hit : *hits)
        if (seen.insert(hit).second)
            loops.push_back(static_cast<DataLoopNode*>(hit));
    return loops;
}

} // namespace loop_search
