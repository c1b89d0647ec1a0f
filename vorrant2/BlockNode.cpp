// Data and global blocks: construction, copies, searches, renaming and destruction.
#include "BlockNode.h"

#include "DataListNode.h"
#include "HeadingNode.h"
#include "StarReservedWords.h"

#include <algorithm>
#include <cassert>

// Builds, copies, searches and tears down a block, which owns one heading and one data list from
// construction on. The copy constructors start with null children and leave the work to copyFrom,
// which clones both parts and can pair the copy with its source. Either child can later be
// detached by unlinkChild, so most methods test the pointers before use.
BlockNode::BlockNode(HeadingNode* h, DataListNode* n) : myDataList(n), myHeading(h) {
    assert(h && n);
    myHeading->setParent(this);
    myDataList->setParent(this);
}

BlockNode::BlockNode(const std::string& name)
    : BlockNode(new HeadingNode(name), new DataListNode()) {}

BlockNode::BlockNode(BlockNode& B)
    : ASTnode(), ASTnodeWithPosBits(), myDataList(nullptr), myHeading(nullptr) {
    copyFrom(B, false);
}

BlockNode::BlockNode(bool link, BlockNode& B)
    : ASTnode(), ASTnodeWithPosBits(), myDataList(nullptr), myHeading(nullptr) {
    copyFrom(B, link);
}

// The copy's heading is a plain HeadingNode whatever kind the source's heading was.
bool BlockNode::copyFrom(BlockNode& fromThis, bool linkWith) {
    // Called from the BlockNode constructor body, so the virtual setters already reach this class
    // and the position is stored. It also copies the source's parent and peer links; the source
    // must still have both children.
    ASTnode::copyFrom(fromThis);
    myDataList = new DataListNode(linkWith, *fromThis.myDataList);
    myHeading = new HeadingNode(linkWith, *fromThis.myHeading);
    myDataList->setParent(this);
    myHeading->setParent(this);
    setPreComment(fromThis.getPreComment());
    // Replaces the peer just copied from the source, and redirects the source's own peer link to
    // this copy.
    if (linkWith)
        linkPeers(this, &fromThis);
    return true;
}

BlockNode::~BlockNode() {
    // Must be set before the children are deleted: a child that calls unlinkMe then finds its
    // parent dying and leaves these pointers alone.
    bitFields.isDeleting = 1;
    unlinkMe();
    if (myDataList && !myDataList->getDeleteStatus())
        delete myDataList;
    if (myHeading && !myHeading->getDeleteStatus())
        delete myHeading;
    myDataList = nullptr;
    myHeading = nullptr;
    preComment.clear();
    bitFields.isDeleting = 0;
}

std::string BlockNode::myName() const {
    return myHeading ? myHeading->myName() : std::string();
}

ASTlist<DataNode*>* BlockNode::GiveMyDataList() {
    return myDataList ? myDataList->GiveMyDataList() : nullptr;
}

int BlockNode::myLongestStr() const {
    int h = myHeading ? myHeading->myLongestStr() : 0;
    int d = myDataList ? myDataList->myLongestStr() : 0;
    return std::max(h, d);
}

List<ASTnode*>* BlockNode::searchByTag(const std::string& tag) {
    auto* result = new List<ASTnode*>;
    if (myHeading && strCmpInsensitive(myHeading->myName(), tag) == 0)
        result->AddToEnd(this);
    if (myDataList)
        takeHits(result, myDataList->searchByTag(tag));
    return result;
}

List<ASTnode*>* BlockNode::searchByTagValue(const std::string& tag, const std::string& value) {
    return myDataList ? myDataList->searchByTagValue(tag, value) : new List<ASTnode*>;
}

List<ASTnode*>* BlockNode::searchForType(ASTtype type, int delim) {
    auto* result = new List<ASTnode*>;
    if (isOfType(type))
        result->AddToEnd(this);
    // The heading is tested directly, so it comes after the block and before hits from the data
    // list.
    if (myHeading && myHeading->isOfType(type))
        result->AddToEnd(myHeading);
    if (myDataList)
        takeHits(result, myDataList->searchForType(type, delim));
    return result;
}

bool BlockNode::unlinkChild(ASTnode* child) {
    // Without this test a null child would match a pointer that was already detached and report
    // success.
    if (!child)
        return false;
    if (child == myDataList) {
        myDataList = nullptr;
        return true;
    }
    if (child == myHeading) {
        myHeading = nullptr;
        return true;
    }
    return false;
}

void DataBlockNode::setName(const std::string& name) {
    // Read first, because deleting the heading loses its link. The new heading points at the old
    // peer, but the peer is not pointed back here.
    ASTnode* oldPeer = myHeading->myParallelCopy();
    delete myHeading;
    // The match is case-sensitive: "data_x" is kept, while "x" becomes "data_x". A name shorter
    // than the keyword cannot match and gets the prefix.
    bool hasKeyword = name.compare(0, star_words::kData.size(), star_words::kData) == 0;
    myHeading = new DataHeadingNode(hasKeyword ? name : std::string(star_words::kData) + name);
    myHeading->setParent(this);
    myHeading->setPeer(oldPeer);
}
