// Tag names of a loop: LoopNameListNode holds the names of one nest level in column order;
// DataLoopNameListNode holds the levels of one loop, outermost first. Inside a loop, name edits
// add and remove the matching column of every row of that level.
#pragma once

#include "ASTlist.h"
#include "ASTnode.h"
#include "DataNameNode.h"
#include "LoopValListNode.h"
#include "StarFileNode.h"

#include <string>
#include <vector>

// Declares the two-level structure that names the columns of a loop: a list of nest levels, each a
// list of tag names. Position carries the meaning, since a name's index is its column and a
// level's index is its depth, so edits go through insert and erase, which carry the change over to
// the rows of the owning loop. Reading values in sequence uses the cursors instead: reset comes
// first, then one getNextTag call on the outer list for each value or stop.
class DataLoopNode;
class DataValueNode;

// Owns its names and deletes them with itself. Erasing the last name inside a loop destroys this
// object too, so callers must not use it after such an erase.
class LoopNameListNode : public ASTnode, public ASTnodeWithPosBits {
public:
    using value_type = DataNameNode*;
    using iterator = ASTlist<DataNameNode*>::iterator;
    using const_iterator = ASTlist<DataNameNode*>::const_iterator;
    using size_type = size_t;

    LoopNameListNode();
    explicit LoopNameListNode(ASTlist<DataNameNode*>* L);
    explicit LoopNameListNode(std::vector<DataNameNode*>& L);
    LoopNameListNode(LoopNameListNode& L);
    LoopNameListNode(bool link, LoopNameListNode& L);
    ~LoopNameListNode() override;

    iterator begin() { return myKids->begin(); }
    iterator end() { return myKids->end(); }
    const_iterator begin() const { return myKids->begin(); }
    const_iterator end() const { return myKids->end(); }
    size_type size() const { return myKids->size(); }
    bool empty() const { return myKids->empty(); }
    // No bounds check. The reference is to the stored pointer, so assigning through it neither
    // frees the old name nor touches parent links or values.
    DataNameNode*& operator[](size_type n) { return (*myKids)[n]; }
    DataNameNode* const& operator[](size_type n) const { return (*myKids)[n]; }
    DataNameNode*& front() { return myKids->front(); }
    DataNameNode* const& front() const { return myKids->front(); }
    DataNameNode*& back() { return myKids->back(); }
    DataNameNode* const& back() const { return myKids->back(); }

    // Matches by pointer, not by name text, and returns end() when the node is not in this list.
    iterator iteratorFor(const DataNameNode* ptr);
    // Despite the look of a yes/no question, returns the nest level counted from 1, with 0 for no
    // loop.
    int isInLoop();
    void insert(iterator pos, DataNameNode* v, const DataValueNode& val);
    // This form and the other const reference form insert a copy of v, whereas the pointer forms
    // take over v itself.
    void insert(iterator pos, const DataNameNode& v, const DataValueNode& val);
    // Rows already in the loop get "." in the new column.
    void insert(iterator pos, DataNameNode* v);
    void insert(iterator pos, const DataNameNode& v);
    void erase(iterator pos);
    // Stops as soon as the last name is gone, as this list may then no longer exist.
    void erase(iterator first, iterator last);

    void reset();
    void getNextTag();
    bool atEnd() const { return myKids->AtEnd(); }
    bool atStart() const { return myKids->AtStart(); }
    std::string myName() const;
    void debugPrint();

    // Name-addressed queries and edits.
    int tagPosition(const std::string& tagName);
    StarFileNode::Status AddDataName(const std::string& name);
    StarFileNode::Status RemoveDataName(const std::string& name, int* ele);
    StarFileNode::Status ChangeName(const std::string& oldName, const std::string& newName);

    using ASTnode::Unparse;
    void Unparse(int indent) override { Unparse(indent, false); }
    ASTtype myType() const override { return LOOPNAMELISTNODE; }
    bool isOfType(ASTtype t) const override { return NotVirtualIsOfType(t); }
    using ASTnode::searchByTag;
    using ASTnode::searchForType;
    List<ASTnode*>* searchByTag(const std::string& searchFor) override;
    List<ASTnode*>* searchForType(ASTtype type, int delim = -1) override;
    // Unlike the method of the same name in DataLoopNameListNode, also removes the values of the
    // child's column.
    bool unlinkChild(ASTnode* child) override;
    VORRANT_OWN_POSITION

    virtual void Unparse(int indent, bool isEmpty);
    virtual int myLongestStr() const;

    bool NotVirtualIsOfType(ASTtype t) const {
        return t == LOOPNAMELISTNODE || ASTnode::NotVirtualIsOfType(t);
    }

private:
    using ASTnode::copyFrom;
    virtual bool copyFrom(LoopNameListNode& L, bool linkWith);
    // Null when no loop stands above this list.
    DataLoopNode* owningLoop() const;

    // The list object is owned as well as its names; its built-in cursor is the one that reset,
    // getNextTag and myName move.
    ASTlist<DataNameNode*>* myKids;
};

// Levels are ordered by depth and cannot have gaps: a level is added to a loop only at the end,
// and erasing one erases those below it.
class DataLoopNameListNode : public ASTnode, public ASTnodeWithPosBits {
public:
    // NEW_ITER marks a value that begins a row of its level, SAME_ITER one that continues it. STOP
    // reports a closed level, and ERROR a cursor without a level or an unexpected value status.
    enum Status { ERROR = 0, STOP = 1, NEW_ITER = 2, SAME_ITER = 3 };
    using value_type = LoopNameListNode*;
    using iterator = ASTlist<LoopNameListNode*>::iterator;
    using const_iterator = ASTlist<LoopNameListNode*>::const_iterator;
    using size_type = size_t;

    DataLoopNameListNode();
    explicit DataLoopNameListNode(ASTlist<LoopNameListNode*>* L);
    DataLoopNameListNode(DataLoopNameListNode& L);
    DataLoopNameListNode(bool link, DataLoopNameListNode& L);
    ~DataLoopNameListNode() override;

    iterator begin() { return myKids->begin(); }
    iterator end() { return myKids->end(); }
    const_iterator begin() const { return myKids->begin(); }
    const_iterator end() const { return myKids->end(); }
    size_type size() const { return myKids->size(); }
    bool empty() const { return myKids->empty(); }
    LoopNameListNode*& operator[](size_type n) { return (*myKids)[n]; }
    LoopNameListNode* const& operator[](size_type n) const { return (*myKids)[n]; }
    LoopNameListNode*& front() { return myKids->front(); }
    LoopNameListNode* const& front() const { return myKids->front(); }
    LoopNameListNode*& back() { return myKids->back(); }
    LoopNameListNode* const& back() const { return myKids->back(); }

    iterator iteratorFor(const LoopNameListNode* ptr);
    // On false, v was not taken over and still belongs to the caller.
    bool insert(iterator pos, LoopNameListNode* v);
    bool insert(iterator pos, LoopNameListNode& v);
    bool insert(iterator pos, std::vector<DataNameNode*>& v);
    // Erasing level 0 empties the list, which deletes the loop above it and this object with it.
    void erase(iterator pos);
    void reset();
    // Writes row except when it returns ERROR; row is a level index counted from 0, or -1 after a
    // stop at the outermost level.
    Status getNextTag(DataLoopValListNode::Status vstat, int& row);
    std::string myName() const;
    void debugPrint();

    // Name-addressed queries and edits.
    int tagPosition(const std::string& tagName);
    void tagPositionDeep(const std::string& tagName, int* nestLevel, int* column);
    StarFileNode::Status AddDataName(const std::string& name);
    StarFileNode::Status RemoveDataName(const std::string& name, int* nest, int* ele);
    StarFileNode::Status ChangeName(const std::string& oldName, const std::string& newName);
    void FlattenNestedLoop(List<DataNameNode*>* L);

    using ASTnode::Unparse;
    void Unparse(int indent) override { Unparse(indent, false); }
    ASTtype myType() const override { return DATALOOPNAMELISTNODE; }
    bool isOfType(ASTtype t) const override { return NotVirtualIsOfType(t); }
    using ASTnode::searchByTag;
    using ASTnode::searchForType;
    List<ASTnode*>* searchByTag(const std::string& searchFor) override;
    List<ASTnode*>* searchForType(ASTtype type, int delim = -1) override;
    bool unlinkChild(ASTnode* child) override;
    VORRANT_OWN_POSITION

    virtual void Unparse(int indent, bool isEmpty);
    virtual int myLongestStr() const;

    bool NotVirtualIsOfType(ASTtype t) const {
        return t == DATALOOPNAMELISTNODE || ASTnode::NotVirtualIsOfType(t);
    }

private:
    using ASTnode::copyFrom;
    virtual bool copyFrom(DataLoopNameListNode& fromThis, bool linkWith);
    DataLoopNode* owningLoop() const;

    ASTlist<LoopNameListNode*>* myKids;
    // Index of the level under the cursor of myKids. The two must move together, as they do in
    // reset and getNextTag; myName moves the cursor alone.
    int currRow;
};
