// DataNameNode: one tag name as written ("_Atom_chem_shift.Val"), with its own source position.
#pragma once

#include "ASTnode.h"
#include "NodePool.h"
#include "PoolText.h"

#include <string>
#include <string_view>

class DataNameNode : public ASTnode, public ASTnodeWithPosBits {
public:
    explicit DataNameNode(const std::string& str);
    explicit DataNameNode(std::string&& str) : myStrVal(str) {}
    // The name straight from a text (the parser's token), with no string made for it.
    struct FromText {};
    DataNameNode(FromText, std::string_view name) : myStrVal(name) {}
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
    std::string myName() const { return myStrVal.str(); }
    // The name itself, without a copy.
    std::string_view nameText() const { return myStrVal.view(); }
    void setName(const std::string& name) { myStrVal.assign(name); }

    bool NotVirtualIsOfType(ASTtype t) const {
        return t == DATANAMENODE || ASTnode::NotVirtualIsOfType(t);
    }

private:
    PoolText myStrVal;
};
