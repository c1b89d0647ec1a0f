// Loop name lists: names and nest levels, kept in step with the columns and nest levels of the
// loop's rows; the name cursor that distributes values over the columns.
#include "LoopNameListNode.h"

#include "DataLoopNode.h"
#include "DataValueNode.h"
#include "LoopTableNode.h"

#include <algorithm>
#include <cassert>
#include <cstdio>

namespace {
// Keeps the tag names of a loop and its rows of values the same shape while either name list is
// edited. An edit first finds its loop by climbing the parent links with loopAbove, which yields
// null for a detached list; then it changes the values through the loop's getVals() and the names
// in myKids. Removal can cascade: the last name takes its level along, a level takes the deeper
// ones, and the last level takes the loop. Separately, the list cursors and currRow track which
// name the next value belongs to.
DataLoopNode* loopAbove(const ASTnode* start) {
    for (ASTnode* n = const_cast<ASTnode*>(start); n; n = n->myParent())
        if (n->isOfType(ASTnode::DATALOOPNODE))
            return static_cast<DataLoopNode*>(n);
    return nullptr;
}
} // namespace

// ---- LoopNameListNode ----

LoopNameListNode::LoopNameListNode() : myKids(new ASTlist<DataNameNode*>(this)) {}

// Adopts L and the names in it without copying; the destructor deletes both, so the caller must
// not.
LoopNameListNode::LoopNameListNode(ASTlist<DataNameNode*>* L) : myKids(L) {
    myKids->setParent(this);
    for (DataNameNode* n : *myKids)
        n->setParent(this);
}

// Copies every name, so the nodes in the vector stay with the caller.
LoopNameListNode::LoopNameListNode(std::vector<DataNameNode*>& L)
    : myKids(new ASTlist<DataNameNode*>(this)) {
    myKids->reserve(L.size());
    for (DataNameNode* n : L)
        myKids->AddToEnd(new DataNameNode(*n));
}

LoopNameListNode::LoopNameListNode(LoopNameListNode& L)
    : ASTnode(), ASTnodeWithPosBits(), myKids(nullptr) {
    copyFrom(L, false);
}

LoopNameListNode::LoopNameListNode(bool link, LoopNameListNode& L)
    : ASTnode(), ASTnodeWithPosBits(), myKids(nullptr) {
    copyFrom(L, link);
}

bool LoopNameListNode::copyFrom(LoopNameListNode& L, bool linkWith) {
    ASTnode::copyFrom(L);
    // The source's cursor is noted here and sought again after the copying, so a pass under way
    // over L can go on. A cursor at the end has no name to seek and is left alone.
    DataNameNode* current = L.myKids->AtEnd() ? nullptr : L.myKids->Current();
    // The copy constructors set myKids to null before calling this, which makes the delete a no-op
    // for them.
    delete myKids;
    myKids = new ASTlist<DataNameNode*>(this);
    myKids->reserve(L.myKids->size());
    for (DataNameNode* n : *L.myKids)
        myKids->AddToEnd(new DataNameNode(linkWith, *n));
    if (current)
        L.myKids->SeekTo(current);
    if (linkWith)
        linkPeers(this, &L);
    return true;
}

LoopNameListNode::~LoopNameListNode() {
    // Set before unlinkMe, so that an erase reached from the parent sees this list as already
    // being destroyed and does not delete it a second time.
    bitFields.isDeleting = 1;
    unlinkMe();
    if (myKids) {
        for (DataNameNode* n : *myKids)
            if (n && !n->getDeleteStatus())
                delete n;
        delete myKids;
        myKids = nullptr;
    }
    bitFields.isDeleting = 0;
}

DataLoopNode* LoopNameListNode::owningLoop() const {
    return loopAbove(this);
}

LoopNameListNode::iterator LoopNameListNode::iteratorFor(const DataNameNode* ptr) {
    return std::find(myKids->begin(), myKids->end(), ptr);
}

// Gives the nest level counted from 1, or 0 when there is no loop above. The second level of a
// loop yields 2, and callers pass nest - 1 = 1 to the value side, which counts from 0.
int LoopNameListNode::isInLoop() {
    int count = 0;
    for (ASTnode* n = this; n; n = n->myParent()) {
        if (n->isOfType(DATALOOPNODE))
            return count;
        if (n->isOfType(DATALOOPNAMELISTNODE)) {
            auto* levels = static_cast<DataLoopNameListNode*>(n);
            auto it = levels->iteratorFor(this);
            // A list that still points to its parent but is no longer among the parent's levels
            // keeps count 0, and so is treated as outside the loop.
            if (it != levels->end())
                count = static_cast<int>(it - levels->begin()) + 1;
        }
    }
    return 0;
}

// Takes v itself into the list. In a loop, every row of this level first gets a copy of val at the
// same column; outside one, val is ignored.
void LoopNameListNode::insert(iterator pos, DataNameNode* v, const DataValueNode& val) {
    // The position is kept as an index, and the iterator is made afresh from it once the values
    // have been changed.
    int rowPos = static_cast<int>(pos - myKids->begin());
    int nest = isInLoop();
    if (nest != 0)
        owningLoop()->getVals().insertAtPos(nest - 1, rowPos, val);
    myKids->insert(myKids->begin() + rowPos, v);
}

void LoopNameListNode::insert(iterator pos, const DataNameNode& v, const DataValueNode& val) {
    insert(pos, new DataNameNode(v), val);
}

void LoopNameListNode::insert(iterator pos, DataNameNode* v) {
    // Outside a loop there is no row to widen, so no value for the new column is needed.
    if (isInLoop() == 0) {
        myKids->insert(pos, v);
        return;
    }
    insert(pos, v, DataValueNode("."));
}

void LoopNameListNode::insert(iterator pos, const DataNameNode& v) {
    insert(pos, new DataNameNode(v), DataValueNode("."));
}

// Removes the name together with its column of values. Everything needed from the loop is fetched
// first, because the name's removal may end in the deletion of this list.
void LoopNameListNode::erase(iterator pos) {
    size_t rowPos = static_cast<size_t>(pos - myKids->begin());
    int nest = isInLoop();
    DataLoopNode* loop = nest != 0 ? owningLoop() : nullptr;
    if (loop)
        loop->getVals().eraseAtPos(nest - 1, static_cast<int>(rowPos));
    if (rowPos >= myKids->size())
        return;
    DataNameNode* name = (*myKids)[rowPos];
    myKids->erase(myKids->begin() + rowPos);
    // The name is detached before it is deleted. One whose destructor is already running, as when
    // it arrives through unlinkChild, is only taken out.
    name->setParent(nullptr);
    if (!name->getDeleteStatus())
        delete name;
    if (myKids->empty() && loop) {
        // Removing the emptied level may delete this list and the loop: touch nothing after.
        DataLoopNameListNode& levels = loop->getNames();
        // This also removes the levels nested below the emptied one, as they cannot stand without
        // it.
        levels.erase(levels.begin() + (nest - 1));
    }
}

void LoopNameListNode::erase(iterator first, iterator last) {
    size_t from = static_cast<size_t>(first - myKids->begin());
    size_t count = static_cast<size_t>(last - first);
    // Erasing the last names of a level can delete this list; stop before that happens.
    for (size_t i = 0; i < count; ++i) {
        bool lastName = myKids->size() == 1;
        // The index stays fixed because later names move down: erasing positions 1 and 2 of four
        // names erases index 1 twice.
        erase(myKids->begin() + from);
        if (lastName)
            return;
    }
}

void LoopNameListNode::reset() {
    myKids->Reset();
}

// May leave the cursor at the end; DataLoopNameListNode::getNextTag checks for that and resets the
// level.
void LoopNameListNode::getNextTag() {
    if (myKids->AtEnd())
        myKids->Reset();
    myKids->Next();
}

// Answers with the first name, so the list must not be empty. It moves the shared cursor there
// even though the method is const, which restarts a getNextTag pass.
std::string LoopNameListNode::myName() const {
    myKids->Reset();
    return myKids->Current()->myName();
}

void LoopNameListNode::debugPrint() {
    for (DataNameNode* n : *myKids)
        std::fprintf(stderr, "\t\t%s\n", n->myName().c_str());
}

// Compares without regard to letter case. The hits are the nodes themselves, not copies, and no
// match gives an empty list, not null.
List<ASTnode*>* LoopNameListNode::searchByTag(const std::string& searchFor) {
    auto* result = new List<ASTnode*>;
    for (DataNameNode* n : *myKids)
        if (strCmpInsensitive(n->myName(), searchFor) == 0)
            result->AddToEnd(n);
    return result;
}

List<ASTnode*>* LoopNameListNode::searchForType(ASTtype type, int delim) {
    auto* result = new List<ASTnode*>;
    if (isOfType(type))
        result->AddToEnd(this);
    for (DataNameNode* n : *myKids)
        takeHits(result, n->searchForType(type, delim));
    return result;
}

// Goes through erase, so the child's column of values is removed as well and this list may be gone
// on return.
bool LoopNameListNode::unlinkChild(ASTnode* child) {
    auto it = std::find(myKids->begin(), myKids->end(), child);
    if (it == myKids->end())
        return false;
    erase(it);
    return true;
}

int LoopNameListNode::myLongestStr() const {
    int longest = 0;
    for (DataNameNode* n : *myKids)
        longest = std::max(longest, n->myLongestStr());
    return longest;
}

// ---- DataLoopNameListNode ----

DataLoopNameListNode::DataLoopNameListNode()
    : myKids(new ASTlist<LoopNameListNode*>(this)), currRow(0) {}

DataLoopNameListNode::DataLoopNameListNode(ASTlist<LoopNameListNode*>* L) : myKids(L), currRow(0) {
    myKids->setParent(this);
    for (LoopNameListNode* level : *myKids)
        level->setParent(this);
}

DataLoopNameListNode::DataLoopNameListNode(DataLoopNameListNode& L)
    : ASTnode(), ASTnodeWithPosBits(), myKids(nullptr), currRow(0) {
    copyFrom(L, false);
}

DataLoopNameListNode::DataLoopNameListNode(bool link, DataLoopNameListNode& L)
    : ASTnode(), ASTnodeWithPosBits(), myKids(nullptr), currRow(0) {
    copyFrom(L, link);
}

// Passes linkWith down to each level and its names, so a linked copy is joined to its source at
// every depth.
bool DataLoopNameListNode::copyFrom(DataLoopNameListNode& fromThis, bool linkWith) {
    ASTnode::copyFrom(fromThis);
    LoopNameListNode* current = fromThis.myKids->AtEnd() ? nullptr : fromThis.myKids->Current();
    delete myKids;
    myKids = new ASTlist<LoopNameListNode*>(this);
    myKids->reserve(fromThis.myKids->size());
    for (LoopNameListNode* level : *fromThis.myKids)
        myKids->AddToEnd(new LoopNameListNode(linkWith, *level));
    if (current)
        fromThis.myKids->SeekTo(current);
    currRow = fromThis.currRow;
    if (linkWith)
        linkPeers(this, &fromThis);
    return true;
}

DataLoopNameListNode::~DataLoopNameListNode() {
    bitFields.isDeleting = 1;
    unlinkMe();
    if (myKids) {
        for (LoopNameListNode* level : *myKids)
            if (level && !level->getDeleteStatus())
                delete level;
        delete myKids;
        myKids = nullptr;
    }
    bitFields.isDeleting = 0;
}

DataLoopNode* DataLoopNameListNode::owningLoop() const {
    return loopAbove(this);
}

DataLoopNameListNode::iterator DataLoopNameListNode::iteratorFor(const LoopNameListNode* ptr) {
    return std::find(myKids->begin(), myKids->end(), ptr);
}

// Within a loop a level can only be added innermost, at end(); any other position returns false,
// changes nothing and leaves v with the caller. The value side gets its new level before the name
// level goes in.
bool DataLoopNameListNode::insert(iterator pos, LoopNameListNode* v) {
    if (DataLoopNode* loop = owningLoop()) {
        if (pos != myKids->end())
            return false;
        loop->getVals().makeNewNestLevel();
        pos = myKids->end();
    }
    myKids->insert(pos, v);
    return true;
}

bool DataLoopNameListNode::insert(iterator pos, LoopNameListNode& v) {
    auto* copy = new LoopNameListNode(v);
    if (insert(pos, copy))
        return true;
    // The refused copy never entered the list, so it must be freed here.
    delete copy;
    return false;
}

bool DataLoopNameListNode::insert(iterator pos, std::vector<DataNameNode*>& v) {
    auto* level = new LoopNameListNode(v);
    if (insert(pos, level))
        return true;
    delete level;
    return false;
}

// Erases the level at pos and every deeper one; pos must not be end().
void DataLoopNameListNode::erase(iterator pos) {
    assert(pos != myKids->end());
    DataLoopNode* loop = owningLoop();
    size_t thisDepth = static_cast<size_t>(pos - myKids->begin());
    // Goes from the innermost level outwards, so removals do not shift the levels still to be
    // visited. With three levels and thisDepth 1 it handles index 2, then 1, and keeps 0.
    for (size_t i = myKids->size(); i-- > thisDepth;) {
        LoopNameListNode* level = (*myKids)[i];
        // This level's destructor is already running; deleting it again would destroy it twice, so
        // only its entry goes.
        if (level->getDeleteStatus()) {
            myKids->erase(myKids->begin() + i);
            continue;
        }
        delete level; // its destructor takes it out of this list
    }
    if (loop)
        loop->getVals().truncateNestLevel(static_cast<int>(thisDepth));
    // A loop without names cannot remain, but one already being destroyed must not be deleted
    // again.
    if (myKids->empty() && parent && parent->isOfType(DATALOOPNODE) && !parent->getDeleteStatus())
        delete parent; // deletes this list too: nothing of it is used afterwards
}

void DataLoopNameListNode::reset() {
    currRow = 0;
    for (LoopNameListNode* level : *myKids)
        level->reset();
    myKids->Reset();
}

// Tells which level the next value belongs to and moves on. With levels of two names and one name,
// successive CONTINUE calls give row 0 NEW_ITER, row 0 SAME_ITER, row 1 NEW_ITER, then row 1
// NEW_ITER again, since the innermost level repeats until a STOP.
DataLoopNameListNode::Status DataLoopNameListNode::getNextTag(DataLoopValListNode::Status vstat,
                                                              int& row) {
    if (myKids->AtEnd() || !myKids->Current())
        return ERROR;
    LoopNameListNode* level = myKids->Current();
    if (vstat == DataLoopValListNode::CONTINUE) {
        row = currRow;
        // Must be read before the cursor moves: standing on the first name means that a new row of
        // this level begins.
        Status status = level->atStart() ? NEW_ITER : SAME_ITER;
        level->getNextTag();
        if (level->atEnd()) {
            level->reset();
            myKids->Next();
            ++currRow;
            if (myKids->AtEnd()) {
                // There is no deeper level, so the step is undone and the same level starts its
                // next row.
                myKids->Prev();
                --currRow;
            }
        }
        return status;
    }
    if (vstat == DataLoopValListNode::STOP) {
        // A stop closes the current level, and row names the one around it: 0 when level 1 ends,
        // -1 when the outermost does. In the latter case the cursor and currRow stay at 0.
        row = currRow - 1;
        if (!myKids->AtStart()) {
            myKids->Prev();
            --currRow;
        }
        return STOP;
    }
    return ERROR;
}

std::string DataLoopNameListNode::myName() const {
    myKids->Reset();
    return myKids->Current()->myName();
}

void DataLoopNameListNode::debugPrint() {
    for (LoopNameListNode* level : *myKids) {
        std::fprintf(stderr, "\tList of names:\n");
        level->debugPrint();
    }
}

List<ASTnode*>* DataLoopNameListNode::searchByTag(const std::string& searchFor) {
    auto* result = new List<ASTnode*>;
    for (LoopNameListNode* level : *myKids)
        takeHits(result, level->searchByTag(searchFor));
    return result;
}

List<ASTnode*>* DataLoopNameListNode::searchForType(ASTtype type, int delim) {
    auto* result = new List<ASTnode*>;
    if (isOfType(type))
        result->AddToEnd(this);
    for (LoopNameListNode* level : *myKids)
        takeHits(result, level->searchForType(type, delim));
    return result;
}

// Only drops the pointer: the child is not deleted and the rows are untouched. The value levels
// are cut by erase, not here.
bool DataLoopNameListNode::unlinkChild(ASTnode* child) {
    auto it = std::find(myKids->begin(), myKids->end(), child);
    if (it == myKids->end())
        return false;
    myKids->erase(it);
    return true;
}

int DataLoopNameListNode::myLongestStr() const {
    int longest = 0;
    for (LoopNameListNode* level : *myKids)
        longest = std::max(longest, level->myLongestStr());
    return longest;
}
