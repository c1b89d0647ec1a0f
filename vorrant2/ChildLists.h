// What the three list nodes (the file's block list, a block's data list and a save frame's
// list) do alike with their children, whatever the child type: adopt, copy, search,
// measure, unlink and destroy them.
#pragma once

#include "ASTlist.h"
#include "ASTnode.h"

#include <algorithm>
#include <string>

class DataNode;

namespace vorrant_detail {

// A new copy of an item, loop or save frame; null for any other kind of node.
DataNode* copyDataNode(DataNode* d, bool linkWith);

// Makes `owner` the parent of a list handed to a list node's constructor and of its children.
template <class Child>
void adoptChildren(ASTnode* owner, ASTlist<Child*>& kids) {
    kids.setParent(owner);
    for (Child* c : kids)
        c->setParent(owner);
}

// A new child list for `owner` holding copies of the children of `src`, made by
// `copyOne(child, linkWith)`; children it cannot copy are left out. The cursor of `src`
// ends where it was.
template <class Child, class CopyOne>
ASTlist<Child*>* copyChildren(ASTnode* owner, ASTlist<Child*>& src, bool linkWith,
                              CopyOne copyOne) {
    Child* current = src.AtEnd() ? nullptr : src.Current();
    auto* kids = new ASTlist<Child*>(owner);
    kids->reserve(src.size());
    for (src.Reset(); !src.AtEnd(); src.Next())
        if (Child* copy = copyOne(src.Current(), linkWith))
            kids->AddToEnd(copy);
    if (current)
        src.SeekTo(current);
    return kids;
}

// Destroys the children not already being destroyed, then the list itself.
template <class Child>
void destroyChildren(ASTlist<Child*>*& kids) {
    if (!kids)
        return;
    for (Child* c : *kids)
        if (c && !c->getDeleteStatus())
            delete c;
    delete kids;
    kids = nullptr;
}

// Appends the hits of a child's search to `into` and deletes the child's result list.
inline void appendHits(List<ASTnode*>* into, List<ASTnode*>* hits) {
    if (!hits)
        return;
    if (!hits->empty())
        into->AddToEnd(*hits);
    delete hits;
}

// The hits of every child's search, in child order, gathered in one new list.
template <class Child, class Search>
List<ASTnode*>* searchChildren(ASTlist<Child*>& kids, Search search) {
    auto* result = new List<ASTnode*>;
    for (Child* c : kids)
        appendHits(result, search(c));
    return result;
}

// A type search over a list node: the node itself first when it is of the type, then the
// hits of its children in order.
template <class Child>
List<ASTnode*>* searchChildrenForType(ASTnode* self, ASTlist<Child*>& kids, ASTnode::ASTtype type,
                                      int delim) {
    auto* result = new List<ASTnode*>;
    if (self->isOfType(type))
        result->AddToEnd(self);
    for (Child* c : kids)
        appendHits(result, c->searchForType(type, delim));
    return result;
}

// Takes `child` out of the list without destroying it; false when it is not there.
template <class Child>
bool eraseChild(ASTlist<Child*>& kids, ASTnode* child) {
    for (auto it = kids.begin(); it != kids.end(); ++it) {
        if (*it == child) {
            kids.erase(it);
            return true;
        }
    }
    return false;
}

// The longest value text among the children; loops measure their own columns, so a data
// list passes `skipLoops`.
template <class Child>
int longestChildStr(const ASTlist<Child*>& kids, bool skipLoops) {
    int longest = 0;
    for (Child* c : kids)
        if (!skipLoops || !c->isOfType(ASTnode::DATALOOPNODE))
            longest = std::max(longest, c->myLongestStr());
    return longest;
}

} // namespace vorrant_detail
