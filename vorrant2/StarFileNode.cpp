// The file root and its block list: construction, copies, searches, skip texts and destruction.
#include "StarFileNode.h"

#include "BlockNode.h"
#include "ChildLists.h"

#include <algorithm>

// ---- StarFileNode ----

StarFileNode::StarFileNode() : myStarList(new StarListNode) {
    myStarList->setParent(this);
}

// The list must not be null, as its parent is set at once.
StarFileNode::StarFileNode(StarListNode* n) : myStarList(n) {
    myStarList->setParent(this);
}

// myStarList starts null because copyFrom assigns it without freeing an earlier list.
StarFileNode::StarFileNode(StarFileNode& F) : ASTnode(), ASTnodeWithPosBits(), myStarList(nullptr) {
    copyFrom(F, false);
}

StarFileNode::StarFileNode(bool linkWith, StarFileNode& F)
    : ASTnode(), ASTnodeWithPosBits(), myStarList(nullptr) {
    copyFrom(F, linkWith);
}

// Skip texts stay with the source: a copy starts without them.
bool StarFileNode::copyFrom(StarFileNode& fromThis, bool linkWith) {
    ASTnode::copyFrom(fromThis);
    // The list constructor copies the blocks in turn and hands linkWith down, so linking covers
    // the levels below as well.
    myStarList = new StarListNode(linkWith, *fromThis.myStarList);
    myStarList->setParent(this);
    if (linkWith)
        linkPeers(this, &fromThis);
    return true;
}

StarFileNode::~StarFileNode() {
    bitFields.isDeleting = 1;
    unlinkMe();
    // A list already marked as being deleted is skipped, so that it is not deleted a second time.
    if (myStarList && !myStarList->getDeleteStatus())
        delete myStarList;
    myStarList = nullptr;
    skipTexts.clear();
    skipTextLineNums.clear();
    bitFields.isDeleting = 0;
}

List<ASTnode*>* StarFileNode::searchByTag(const std::string& tag) {
    // Without a list the caller still gets an empty result to use and release, not null.
    return myStarList ? myStarList->searchByTag(tag) : new List<ASTnode*>;
}

List<ASTnode*>* StarFileNode::searchByTagValue(const std::string& tag, const std::string& value) {
    return myStarList ? myStarList->searchByTagValue(tag, value) : new List<ASTnode*>;
}

List<ASTnode*>* StarFileNode::searchForType(ASTtype type, int delim) {
    auto* result = new List<ASTnode*>;
    // The file node itself goes in ahead of the hits from below.
    if (isOfType(type))
        result->AddToEnd(this);
    if (myStarList)
        takeHits(result, myStarList->searchForType(type, delim));
    return result;
}

bool StarFileNode::unlinkChild(ASTnode* child) {
    return myStarList ? myStarList->unlinkChild(child) : false;
}

void StarFileNode::addSkipText(int line, std::string s) {
    // Equal line numbers keep the order intact, a smaller one ends it: after 3 and 9, adding 5
    // clears the flag. Later additions do not set it again; only setSkipTexts works it out anew.
    if (!skipTextLineNums.empty() && line < skipTextLineNums.back())
        skipLinesInOrder = false;
    skipTexts.push_back(std::move(s));
    skipTextLineNums.push_back(line);
}

std::string StarFileNode::getSkipText(int idx) {
    // The index is not checked: it must lie between 0 and numSkipTexts() - 1.
    return skipTexts[idx];
}

void StarFileNode::setSkipTexts(std::vector<std::string>& vs, std::vector<int>& vi) {
    skipTexts = vs;
    skipTextLineNums = vi;
    skipLinesInOrder = std::is_sorted(skipTextLineNums.begin(), skipTextLineNums.end());
}

// Both bounds are inclusive. Callers should test retLine, not the text: -1 means nothing was
// found, whereas a stored text may itself be empty. Out of order, the first match as stored wins,
// which need not be the one nearest line1.
std::string StarFileNode::getSkipTextBetween(int line1, int line2, int& retLine) {
    retLine = -1;
    size_t count = std::min(skipTexts.size(), skipTextLineNums.size());
    size_t i = 0;
    if (skipLinesInOrder) {
        // The first text in the stored order from line1 on; none later lies nearer.
        auto lines = skipTextLineNums.begin();
        i = static_cast<size_t>(std::lower_bound(lines, lines + static_cast<long>(count), line1) -
                                lines);
        count = std::min(count, i + 1);
    }
    for (; i < count; ++i) {
        int n = skipTextLineNums[i];
        if (n >= line1 && n <= line2) {
            retLine = n;
            return skipTexts[i];
        }
    }
    return std::string();
}

ASTlist<BlockNode*>* StarFileNode::GiveMyDataBlockList() {
    // Hands out the tree's own list, not a copy, so changes made through it change the tree.
    return myStarList->GiveMyDataBlockList();
}

// ---- StarListNode ----

StarListNode::StarListNode() : myKids(new ASTlist<BlockNode*>(this)) {}

StarListNode::StarListNode(ASTlist<BlockNode*>* L) : myKids(L) {
    vorrant_detail::adoptChildren(this, *myKids);
}

StarListNode::StarListNode(StarListNode& L) : ASTnode(), myKids(nullptr) {
    copyFrom(L, false);
}

StarListNode::StarListNode(bool link, StarListNode& L) : ASTnode(), myKids(nullptr) {
    copyFrom(L, link);
}

namespace {
// Picks the constructor by the block's actual type; copying a data or global block as a plain
// BlockNode would lose its derived part. Other types yield null.
BlockNode* copyBlock(BlockNode* b, bool linkWith) {
    switch (b->myType()) {
    case ASTnode::DATABLOCKNODE:
        return new DataBlockNode(linkWith, *static_cast<DataBlockNode*>(b));
    case ASTnode::GLOBALBLOCKNODE:
        return new GlobalBlockNode(linkWith, *static_cast<GlobalBlockNode*>(b));
    case ASTnode::BLOCKNODE:
        return new BlockNode(linkWith, *b);
    default:
        return nullptr;
    }
}
} // namespace

bool StarListNode::copyFrom(StarListNode& fromThis, bool linkWith) {
    ASTnode::copyFrom(fromThis);
    ASTlist<BlockNode*>* copies =
        vorrant_detail::copyChildren(this, *fromThis.myKids, linkWith, copyBlock);
    // Freed only after the copies exist; in the copying constructors myKids is still null and the
    // delete does nothing.
    delete myKids;
    myKids = copies;
    if (linkWith)
        linkPeers(this, &fromThis);
    return true;
}

StarListNode::~StarListNode() {
    bitFields.isDeleting = 1;
    unlinkMe();
    vorrant_detail::destroyChildren(myKids);
    bitFields.isDeleting = 0;
}

List<ASTnode*>* StarListNode::searchByTag(const std::string& tag) {
    return vorrant_detail::searchChildren(*myKids,
                                          [&](BlockNode* b) { return b->searchByTag(tag); });
}

List<ASTnode*>* StarListNode::searchByTagValue(const std::string& tag, const std::string& value) {
    return vorrant_detail::searchChildren(
        *myKids, [&](BlockNode* b) { return b->searchByTagValue(tag, value); });
}

List<ASTnode*>* StarListNode::searchForType(ASTtype type, int delim) {
    return vorrant_detail::searchChildrenForType(this, *myKids, type, delim);
}

bool StarListNode::unlinkChild(ASTnode* child) {
    return vorrant_detail::eraseChild(*myKids, child);
}

void StarListNode::reserve(size_t initSize) {
    myKids->reserve(initSize);
}

int StarListNode::myLongestStr() const {
    return vorrant_detail::longestChildStr(*myKids, false);
}
