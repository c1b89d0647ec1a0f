// DataNode: the abstract base of what a data block or save frame holds (items, loops and save
// frames); it keeps its own source position.
#pragma once

#include "ASTlist.h"
#include "ASTnode.h"

#include <string>

class DataValueNode;

class DataNode : public ASTnode, public ASTnodeWithPosBits {
public:
    DataNode() = default;
    ~DataNode() override = default;

    void Unparse(int indent) override { Unparse(indent, 0); }
    ASTtype myType() const override { return DATANODE; }
    bool isOfType(ASTtype t) const override { return NotVirtualIsOfType(t); }
    VORRANT_OWN_POSITION

    virtual void Unparse(int indent, int padsize) = 0;
    virtual std::string myName() const = 0;
    virtual ASTlist<DataValueNode*>* returnLoopValues(const std::string& tagName) = 0;
    virtual int myLongestStr() const = 0;

    bool NotVirtualIsOfType(ASTtype t) const {
        return t == DATANODE || ASTnode::NotVirtualIsOfType(t);
    }

protected:
    DataNode(const DataNode&) = delete;
};
