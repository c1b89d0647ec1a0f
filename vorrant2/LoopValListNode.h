// A flat form of a loop's values: runs of positioned values, one run per "stop_"
// (LoopValListNode), and the runs of one loop (DataLoopValListNode).
#pragma once

#include "ASTlist.h"
#include "ASTnode.h"

// Holds a loop's values as a list of runs and lets a caller walk them one at a time without seeing
// the run boundaries as anything but a status. DataLoopValListNode forwards each request to its
// current run and moves to the next when that run is spent. The position lives in the cursors of
// the lists themselves, so call reset before a walk and do not start a second one on the same
// object meanwhile.
class DVNWithPos;
class LoopValListNode;

class DataLoopValListNode : public ASTnode, public ASTnodeWithPosBits {
public:
    // CONTINUE comes with a value, STOP closes one run, and END says that no run is left.
    enum Status { END = 0, STOP = 1, CONTINUE = 2 };

    // Takes over the list and its runs: the destructor deletes both.
    explicit DataLoopValListNode(ASTlist<LoopValListNode*>* L);
    ~DataLoopValListNode() override;

    void Unparse(int indent) override;
    ASTtype myType() const override { return DATALOOPVALLISTNODE; }
    bool isOfType(ASTtype t) const override { return NotVirtualIsOfType(t); }
    bool unlinkChild(ASTnode* child) override;
    VORRANT_OWN_POSITION
    virtual int myLongestStr() const;

    void reset();
    Status getNextValue(DVNWithPos*& value);
    void debugPrint();

    bool NotVirtualIsOfType(ASTtype t) const {
        return t == DATALOOPVALLISTNODE || ASTnode::NotVirtualIsOfType(t);
    }

private:
    DataLoopValListNode(const DataLoopValListNode&) = delete;

    ASTlist<LoopValListNode*>* myKids;
};

class LoopValListNode : public ASTnode, public ASTnodeWithPosBits {
public:
    LoopValListNode();
    // Takes over the list object, while the values stay with whoever owns them.
    explicit LoopValListNode(ASTlist<DVNWithPos*>* L);
    ~LoopValListNode() override;

    void Unparse(int indent) override;
    ASTtype myType() const override { return LOOPVALLISTNODE; }
    bool isOfType(ASTtype t) const override { return NotVirtualIsOfType(t); }
    bool unlinkChild(ASTnode* child) override;
    VORRANT_OWN_POSITION
    virtual int myLongestStr() const;

    void reset();
    DataLoopValListNode::Status getNextValue(DVNWithPos*& value);
    void debugPrint();

    bool NotVirtualIsOfType(ASTtype t) const {
        return t == LOOPVALLISTNODE || ASTnode::NotVirtualIsOfType(t);
    }

private:
    LoopValListNode(const LoopValListNode&) = delete;

    ASTlist<DVNWithPos*>* myKids;
};
