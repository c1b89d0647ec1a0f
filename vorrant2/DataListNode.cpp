// A block's contents: construction, copies, searches and destruction.
#include "DataListNode.h"

#include "DataItemNode.h"
#include "DataLoopNode.h"
#include "NodeCopies.h"
#include "SaveFrameNode.h"

#include <algorithm>

DataListNode::DataListNode() : myKids(new ASTlist<DataNode*>(this)) {}

DataListNode::DataListNode(ASTlist<DataNode*>* L) : myKids(L) {
    myKids->setParent(this);
    for (DataNode* d : *myKids)
        d->setParent(this);
}

DataListNode::DataListNode(DataListNode& L) : ASTnode(), myKids(nullptr) {
    copyFrom(L, false);
}

DataListNode::DataListNode(bool link, DataListNode& L) : ASTnode(), myKids(nullptr) {
    copyFrom(L, link);
}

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
    ASTlist<DataNode*>& src = *fromThis.myKids;
    DataNode* current = src.AtEnd() ? nullptr : src.Current();
    ASTnode::copyFrom(fromThis);
    delete myKids;
    myKids = new ASTlist<DataNode*>(this);
    myKids->reserve(src.size());
    for (src.Reset(); !src.AtEnd(); src.Next())
        if (DataNode* copy = vorrant_detail::copyDataNode(src.Current(), linkWith))
            myKids->AddToEnd(copy);
    if (current)
        src.SeekTo(current);
    if (linkWith)
        linkPeers(this, &fromThis);
    return true;
}

DataListNode::~DataListNode() {
    bitFields.isDeleting = 1;
    unlinkMe();
    if (myKids) {
        for (DataNode* d : *myKids)
            if (d && !d->getDeleteStatus())
                delete d;
        delete myKids;
        myKids = nullptr;
    }
    bitFields.isDeleting = 0;
}

List<ASTnode*>* DataListNode::searchByTag(const std::string& tag) {
    auto* result = new List<ASTnode*>;
    for (DataNode* d : *myKids)
        takeHits(result, d->searchByTag(tag));
    return result;
}

List<ASTnode*>* DataListNode::searchByTagValue(const std::string& tag, const std::string& value) {
    auto* result = new List<ASTnode*>;
    for (DataNode* d : *myKids)
        takeHits(result, d->searchByTagValue(tag, value));
    return result;
}

List<ASTnode*>* DataListNode::searchForType(ASTtype type, int delim) {
    auto* result = new List<ASTnode*>;
    if (isOfType(type))
        result->AddToEnd(this);
    for (DataNode* d : *myKids)
        takeHits(result, d->searchForType(type, delim));
    return result;
}

bool DataListNode::unlinkChild(ASTnode* child) {
    for (auto it = myKids->begin(); it != myKids->end(); ++it) {
        if (*it == child) {
            myKids->erase(it);
            return true;
        }
    }
    return false;
}

void DataListNode::reserve(size_t initSize) {
    myKids->reserve(initSize);
}

int DataListNode::myLongestStr() const {
    int longest = 0;
    for (DataNode* d : *myKids)
        if (!d->isOfType(DATALOOPNODE))
            longest = std::max(longest, d->myLongestStr());
    return longest;
}
