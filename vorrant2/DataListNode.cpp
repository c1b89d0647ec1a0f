// A block's contents: construction, copies, searches and destruction.
#include "DataListNode.h"

#include "DataItemNode.h"
#include "DataLoopNode.h"
#include "ChildLists.h"
#include "SaveFrameNode.h"

#include <algorithm>

// Holds the children of a block in one list and carries out copies, searches and width queries by
// handing that list to shared helpers, often with a lambda that calls the matching virtual method
// on a child. Copying needs the concrete class of a child, so copyDataNode picks the constructor
// from myType. The constructors leave myKids set, and the other methods use it without a null
// test.
DataListNode::DataListNode() : myKids(new ASTlist<DataNode*>(this)) {}

// Keeps L itself rather than a copy, so L must be non-null, come from new and not be deleted by
// the caller.
DataListNode::DataListNode(ASTlist<DataNode*>* L) : myKids(L) {
    vorrant_detail::adoptChildren(this, *myKids);
}

DataListNode::DataListNode(DataListNode& L) : ASTnode(), myKids(nullptr) {
    copyFrom(L, false);
}

DataListNode::DataListNode(bool link, DataListNode& L) : ASTnode(), myKids(nullptr) {
    copyFrom(L, link);
}

// DataNode cannot be copied through its base, so the exact type selects the cast and the
// constructor. A type outside these three yields null, not an error.
DataNode* vorrant_detail::copyDataNode(DataNode* d, bool linkWith) {
    switch (d->myType()) {
    case ASTnode::DATALOOPNODE:
        return new DataLoopNode(linkWith, *static_cast<DataLoopNode*>(d));
    case ASTnode::SAVEFRAMENODE:
        return new SaveFrameNode(linkWith, *static_cast<SaveFrameNode*>(d));
    case ASTnode::DATAITEMNODE:
        return new DataItemNode(linkWith, *static_cast<DataItemNode*>(d));
    default:
        return nullptr;
    }
}

bool DataListNode::copyFrom(DataListNode& fromThis, bool linkWith) {
    ASTnode::copyFrom(fromThis);
    // The new list is complete before the old one is deleted. Under the copy constructors myKids
    // is still null here, and that delete does nothing.
    ASTlist<DataNode*>* copies =
        vorrant_detail::copyChildren(this, *fromThis.myKids, linkWith, vorrant_detail::copyDataNode);
    delete myKids;
    myKids = copies;
    if (linkWith)
        linkPeers(this, &fromThis);
    return true;
}

DataListNode::~DataListNode() {
    bitFields.isDeleting = 1;
    unlinkMe();
    vorrant_detail::destroyChildren(myKids);
    bitFields.isDeleting = 0;
}

List<ASTnode*>* DataListNode::searchByTag(const std::string& tag) {
    return vorrant_detail::searchChildren(*myKids, [&](DataNode* d) { return d->searchByTag(tag); });
}

// Hits differ in kind: an item returns itself, while a loop returns the matching value nodes of
// its outermost level. Check a hit's type before casting it.
List<ASTnode*>* DataListNode::searchByTagValue(const std::string& tag, const std::string& value) {
    return vorrant_detail::searchChildren(
        *myKids, [&](DataNode* d) { return d->searchByTagValue(tag, value); });
}

List<ASTnode*>* DataListNode::searchForType(ASTtype type, int delim) {
    return vorrant_detail::searchChildrenForType(this, *myKids, type, delim);
}

bool DataListNode::unlinkChild(ASTnode* child) {
    return vorrant_detail::eraseChild(*myKids, child);
}

void DataListNode::reserve(size_t initSize) {
    myKids->reserve(initSize);
}

int DataListNode::myLongestStr() const {
    return vorrant_detail::longestChildStr(*myKids, true);
}
