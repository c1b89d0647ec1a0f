// DataListNode: the ordered contents of a data block (items, loops and save frames in file order).
#pragma once

#include "ASTlist.h"
#include "ASTnode.h"
#include "DataValueNode.h"
#include "StarFileNode.h"

#include <string>

// Declares the node that keeps a block's children in order and offers two ways to work on them:
// searches that return lists of hits, and edits addressed by name. The edits report through
// StarFileNode::Status where they return one. DataNode is needed here only as a pointer target, so
// a forward declaration is enough; code that calls methods on the children must include its
// header.
class DataNode;

class DataListNode : public ASTnode {
public:
    DataListNode();
    explicit DataListNode(ASTlist<DataNode*>* L);
    // Takes a non-const reference, so a const list or a temporary cannot be copied this way. The
    // copy is not linked to L as a peer.
    DataListNode(DataListNode& L);
    DataListNode(bool link, DataListNode& L);
    ~DataListNode() override;

    void Unparse(int indent) override;
    ASTtype myType() const override { return DATALISTNODE; }
    bool isOfType(ASTtype t) const override { return NotVirtualIsOfType(t); }
    using ASTnode::searchByTag;
    using ASTnode::searchByTagValue;
    using ASTnode::searchForType;
    List<ASTnode*>* searchByTag(const std::string& tag) override;
    List<ASTnode*>* searchByTagValue(const std::string& tag, const std::string& value) override;
    List<ASTnode*>* searchForType(ASTtype type, int delim = -1) override;
    bool unlinkChild(ASTnode* child) override;

    void reserve(size_t initSize);
    virtual int myLongestStr() const;
    // Hands out the live list, not a copy: changes made through it change this node, and the node
    // still owns it.
    ASTlist<DataNode*>* GiveMyDataList() { return myKids; }

    // Name-addressed queries and edits.
    DataNode* ReturnDataBlockDataNode(const std::string& dataitemName);
    void RemoveSaveFrame(const std::string& saveframeName);
    void AddSaveFrameToDataBlock(DataNode* newNode);
    StarFileNode::Status AddSaveFrame(const std::string& name);
    StarFileNode::Status AddSaveFrameDataItem(const std::string& name, const std::string& value,
                                              DataValueNode::ValType type);
    StarFileNode::Status AddSaveFrameLoop();
    StarFileNode::Status AddSaveFrameLoopDataName(const std::string& name);
    StarFileNode::Status AddSaveFrameLoopDataValue(const std::string& value,
                                                   DataValueNode::ValType type);

    // Non-virtual, so a derived class can call it by qualified name to add its own type to the
    // chain.
    bool NotVirtualIsOfType(ASTtype t) const {
        return t == DATALISTNODE || ASTnode::NotVirtualIsOfType(t);
    }

private:
    using ASTnode::copyFrom;
    virtual bool copyFrom(DataListNode& fromThis, bool linkWith);

    // Set by the end of every constructor; null only while a copy constructor has not yet finished
    // copyFrom.
    ASTlist<DataNode*>* myKids;
};
