// DataNameNode: one tag name as written ("_Atom_chem_shift.Val"), with its own source position.
#pragma once

#include "ASTnode.h"
#include "NodePool.h"

#include <string>

class DataNameNode : public ASTnode, public ASTnodeWithPosBits {
public:
    explicit DataNameNode(const std::string& str);
    explicit DataNameNode(std::string&& str) : myStrVal(std::move(str)) {}
    DataNameNode(bool link, DataNameNode& fromThis);
    DataNameNode(const DataNameNode& other);
    ~DataNameNode() override;
    VORRANT_POOLED_NODE

    void Unparse(int indent) override;
    ASTtype myType() const override { return DATANAMENODE; }
    bool isOfType(ASTtype t) const override { return NotVirtualIsOfType(t); }
    VORRANT_OWN_POSITION
    virtual int myLongestStr() const { return static_cast<int>(myStrVal.size()); }

    void Unparse(int indent, int padsize);
    std::string myName() const { return myStrVal; }
    void setName(const std::string& name) { myStrVal = name; }

    bool NotVirtualIsOfType(ASTtype t) const {
        return t == DATANAMENODE || ASTnode::NotVirtualIsOfType(t);
    }

private:
    std::string myStrVal;
};
