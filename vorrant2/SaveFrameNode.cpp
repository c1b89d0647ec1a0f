// Save frames and their content lists: construction, copies, searches and destruction.
#include "SaveFrameNode.h"

#include "ChildLists.h"

#include <algorithm>

// ---- SaveFrameNode ----

SaveFrameNode::SaveFrameNode(SaveHeadingNode* h, SaveFrameListNode* l)
    : myHeading(h), mySaveFrameList(l) {
    // Either half may be null, and the methods below that use a half test for it, except copying.
    if (myHeading)
        myHeading->setParent(this);
    if (mySaveFrameList)
        mySaveFrameList->setParent(this);
}

SaveFrameNode::SaveFrameNode(const std::string& name)
    : SaveFrameNode(new SaveHeadingNode(name), new SaveFrameListNode()) {}

// Both pointers start null because copyFrom assigns them without freeing what they held.
SaveFrameNode::SaveFrameNode(SaveFrameNode& S) : myHeading(nullptr), mySaveFrameList(nullptr) {
    copyFrom(S, false);
}

SaveFrameNode::SaveFrameNode(bool link, SaveFrameNode& S)
    : myHeading(nullptr), mySaveFrameList(nullptr) {
    copyFrom(S, link);
}

bool SaveFrameNode::copyFrom(SaveFrameNode& fromThis, bool linkWith) {
    ASTnode::copyFrom(fromThis);
    // The contents are copied in depth, with the link choice passed down. The source must still
    // have both its contents and its heading, as both are dereferenced here.
    mySaveFrameList = new SaveFrameListNode(linkWith, *fromThis.mySaveFrameList);
    myHeading = new SaveHeadingNode(fromThis.myHeading->myName());
    // The new heading is built from the name alone, so it has to be linked to its source here; the
    // contents link themselves in their own copy constructor.
    if (linkWith)
        linkPeers(myHeading, fromThis.myHeading);
    // This path bypasses the constructor that takes two halves, so the parents must be set here.
    myHeading->setParent(this);
    mySaveFrameList->setParent(this);
    setPreComment(fromThis.getPreComment());
    if (linkWith)
        linkPeers(this, &fromThis);
    return true;
}

SaveFrameNode::~SaveFrameNode() {
    bitFields.isDeleting = 1;
    unlinkMe();
    // A half is null if it was unlinked earlier, and one already being deleted is left to the
    // delete that is under way.
    if (myHeading && !myHeading->getDeleteStatus())
        delete myHeading;
    if (mySaveFrameList && !mySaveFrameList->getDeleteStatus())
        delete mySaveFrameList;
    myHeading = nullptr;
    mySaveFrameList = nullptr;
    bitFields.isDeleting = 0;
    preComment.clear();
}

// A frame whose heading was unlinked has an empty name.
std::string SaveFrameNode::myName() const {
    return myHeading ? myHeading->myName() : std::string();
}

void SaveFrameNode::changeName(const std::string& name) {
    if (myHeading)
        myHeading->changeName(name);
}

int SaveFrameNode::myLongestStr() const {
    return myHeading ? myHeading->myLongestStr() : 0;
}

// A match on the heading's name puts the frame itself in the result, not the heading, and ahead of
// the hits from its contents. The result is a new list, empty when nothing matches.
List<ASTnode*>* SaveFrameNode::searchByTag(const std::string& searchFor) {
    auto* result = new List<ASTnode*>;
    if (myHeading && strCmpInsensitive(myHeading->myName(), searchFor) == 0)
        result->AddToEnd(this);
    if (mySaveFrameList)
        takeHits(result, mySaveFrameList->searchByTag(searchFor));
    return result;
}

// The heading plays no part, as it has no tag and value pair. Without contents the caller still
// gets a new, empty list rather than null.
List<ASTnode*>* SaveFrameNode::searchByTagValue(const std::string& tag, const std::string& value) {
    return mySaveFrameList ? mySaveFrameList->searchByTagValue(tag, value) : new List<ASTnode*>;
}

// Hits come in the order frame, heading, contents. The frame tests itself through isOfType, so
// asking for a base type that it accepts finds it too.
List<ASTnode*>* SaveFrameNode::searchForType(ASTtype type, int delim) {
    auto* result = new List<ASTnode*>;
    if (isOfType(type))
        result->AddToEnd(this);
    if (myHeading)
        takeHits(result, myHeading->searchForType(type, delim));
    if (mySaveFrameList)
        takeHits(result, mySaveFrameList->searchForType(type, delim));
    return result;
}

// Clears the pointer without deleting the child. This is how a half comes to be null in a live
// frame, and why the other methods test for it.
bool SaveFrameNode::unlinkChild(ASTnode* child) {
    if (!child)
        return false;
    if (child == myHeading) {
        myHeading = nullptr;
        return true;
    }
    if (child == mySaveFrameList) {
        mySaveFrameList = nullptr;
        return true;
    }
    return false;
}

// ---- SaveFrameListNode ----

SaveFrameListNode::SaveFrameListNode(ASTlist<DataNode*>* L) : myKids(L) {
    vorrant_detail::adoptChildren(this, *myKids);
}

SaveFrameListNode::SaveFrameListNode() : myKids(new ASTlist<DataNode*>(this)) {}

// The list pointer must be null before copyFrom runs, because copyFrom deletes whatever it holds.
SaveFrameListNode::SaveFrameListNode(SaveFrameListNode& L) : ASTnode(), myKids(nullptr) {
    copyFrom(L, false);
}

SaveFrameListNode::SaveFrameListNode(bool link, SaveFrameListNode& L) : ASTnode(), myKids(nullptr) {
    copyFrom(L, link);
}

bool SaveFrameListNode::copyFrom(SaveFrameListNode& fromThis, bool linkWith) {
    ASTnode::copyFrom(fromThis);
    // Each child is copied by its kind through copyDataNode, so an inner frame brings its own
    // contents along. The new list is complete before the old one is dropped.
    ASTlist<DataNode*>* copies =
        vorrant_detail::copyChildren(this, *fromThis.myKids, linkWith, vorrant_detail::copyDataNode);
    delete myKids;
    myKids = copies;
    if (linkWith)
        linkPeers(this, &fromThis);
    return true;
}

SaveFrameListNode::~SaveFrameListNode() {
    bitFields.isDeleting = 1;
    unlinkMe();
    vorrant_detail::destroyChildren(myKids);
    bitFields.isDeleting = 0;
}

// The search is handed to each child, so inner frames are searched through their own searchByTag.
List<ASTnode*>* SaveFrameListNode::searchByTag(const std::string& searchFor) {
    return vorrant_detail::searchChildren(*myKids,
                                          [&](DataNode* d) { return d->searchByTag(searchFor); });
}

List<ASTnode*>* SaveFrameListNode::searchByTagValue(const std::string& tag,
                                                    const std::string& value) {
    return vorrant_detail::searchChildren(
        *myKids, [&](DataNode* d) { return d->searchByTagValue(tag, value); });
}

List<ASTnode*>* SaveFrameListNode::searchForType(ASTtype type, int delim) {
    return vorrant_detail::searchChildrenForType(this, *myKids, type, delim);
}

// Searches with the list's own cursor and so moves it: a caller walking the same list with Reset
// and Next loses its place. The child is taken out of the list, not deleted.
bool SaveFrameListNode::unlinkChild(ASTnode* child) {
    for (myKids->Reset(); !myKids->AtEnd(); myKids->Next()) {
        if (myKids->Current() == child) {
            myKids->RemoveCurrent();
            return true;
        }
    }
    return false;
}

int SaveFrameListNode::myLongestStr() const {
    return vorrant_detail::longestChildStr(*myKids, true);
}
