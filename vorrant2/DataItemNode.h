// DataItemNode: a tag/value pair in a data block or save frame; it owns its name and its value.
#pragma once

#include "DataNameNode.h"
#include "DataNode.h"
#include "DataValueNode.h"
#include "NodePool.h"

#include <string>

// Presents a name node and a value node as a single entry of a block, so that callers can read or
// change either text without touching the child nodes. The virtual overrides let a containing list
// treat it like any other DataNode, while the non-virtual getters and setters forward to the
// children. Copies go through the private default constructor and then copyFrom, which builds new
// children.
class DataItemNode : public DataNode {
public:
    DataItemNode(DataNameNode* name, DataValueNode* value);
    DataItemNode(const std::string& name, const std::string& value);
    DataItemNode(const std::string& name, const std::string& value, DataValueNode::ValType type);
    DataItemNode(DataItemNode& D);
    // With link true, the new item and D become peers, and the flag is passed on to the name and
    // value copies as well.
    DataItemNode(bool link, DataItemNode& D);
    ~DataItemNode() override;
    VORRANT_POOLED_NODE

    using DataNode::Unparse;
    void Unparse(int indent) override { Unparse(indent, 0); }
    ASTtype myType() const override { return DATAITEMNODE; }
    bool isOfType(ASTtype t) const override { return NotVirtualIsOfType(t); }
    using ASTnode::searchByTag;
    using ASTnode::searchByTagValue;
    using ASTnode::searchForType;
    List<ASTnode*>* searchByTag(const std::string& searchFor) override;
    List<ASTnode*>* searchByTagValue(const std::string& tag, const std::string& value) override;
    // A negative delim, the default, accepts a value of any delimiter type.
    List<ASTnode*>* searchForType(ASTtype type, int delim = -1) override;
    bool unlinkChild(ASTnode* child) override;
    const std::string& getPreComment() override { return preComment; }
    void setPreComment(const std::string& cmt) override { preComment = cmt; }

    void Unparse(int indent, int padsize) override;
    std::string myName() const override;
    ASTlist<DataValueNode*>* returnLoopValues(const std::string& tagName) override;
    int myLongestStr() const override;

    // The item keeps ownership of the node returned here, and the result is null once that child
    // has been unlinked.
    virtual DataNameNode* myNameNodePtr() const { return myDataName; }
    virtual DataValueNode* myValueNodePtr() const { return myDataValue; }

    std::string myValue() const;
    DataValueNode::ValType myDelimType() const;
    void setName(const std::string& name);
    void setName(const char* name);
    void setValue(const std::string& value);
    void setValue(const char* value);
    void setDelimType(DataValueNode::ValType newType);

    // Climbs the class chain one level at a time, so an item also answers true for DATANODE,
    // whereas myType gives just DATAITEMNODE.
    bool NotVirtualIsOfType(ASTtype t) const {
        return t == DATAITEMNODE || DataNode::NotVirtualIsOfType(t);
    }

private:
    DataItemNode();
    using ASTnode::copyFrom;
    virtual bool copyFrom(DataItemNode& fromThis, bool linkWith);

    // Owned; each is either null or a child whose parent was set to this item.
    DataNameNode* myDataName;
    DataValueNode* myDataValue;
    std::string preComment;
};
