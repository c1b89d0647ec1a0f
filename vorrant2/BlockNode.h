// Blocks of a STAR file: BlockNode with its heading and data list, and the data_ and global_
// kinds.
#pragma once

#include "ASTlist.h"
#include "ASTnode.h"
#include "DataValueNode.h"
#include "StarFileNode.h"

#include <string>

// Defines a block as a node that owns a heading and a data list and stores its own source position
// and comment. The two derived kinds add no data: they differ in the type codes they answer to,
// and the data block can also be renamed. Type tests chain upwards through NotVirtualIsOfType, so
// a derived block also passes as a BlockNode and as an ASTnode.
class DataListNode;
class DataNode;
class HeadingNode;

class BlockNode : public ASTnode, public ASTnodeWithPosBits {
public:
    BlockNode(HeadingNode* h, DataListNode* n);
    explicit BlockNode(const std::string& name);
    // The source is not const because a linked copy writes the source's peer link, so const blocks
    // and temporaries cannot be copied.
    BlockNode(BlockNode& B);
    BlockNode(bool link, BlockNode& B);
    ~BlockNode() override;

    void Unparse(int indent) override;
    ASTtype myType() const override { return BLOCKNODE; }
    bool isOfType(ASTtype t) const override { return NotVirtualIsOfType(t); }
    using ASTnode::searchByTag;
    using ASTnode::searchByTagValue;
    using ASTnode::searchForType;
    // Only the string forms are overridden; the using-declarations above keep the char forms
    // visible, and those forward to these.
    List<ASTnode*>* searchByTag(const std::string& tag) override;
    List<ASTnode*>* searchByTagValue(const std::string& tag, const std::string& value) override;
    List<ASTnode*>* searchForType(ASTtype type, int delim = -1) override;
    bool unlinkChild(ASTnode* child) override;
    // The position is packed into one word: lines from -1048576 to 1048575, columns from -1024 to
    // 1023. Values outside wrap.
    VORRANT_OWN_POSITION
    const std::string& getPreComment() override { return preComment; }
    void setPreComment(const std::string& cmt) override { preComment = cmt; }

    virtual int myLongestStr() const;
    std::string myName() const;
    ASTlist<DataNode*>* GiveMyDataList();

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

    // Not virtual, so each derived class needs its own version and an isOfType override that calls
    // it; otherwise its own type code would be refused.
    bool NotVirtualIsOfType(ASTtype t) const {
        return t == BLOCKNODE || ASTnode::NotVirtualIsOfType(t);
    }

protected:
    // Both children are owned and deleted with the block, and either becomes null once unlinkChild
    // has released it.
    DataListNode* myDataList;
    HeadingNode* myHeading;

private:
    using ASTnode::copyFrom;
    // Overwrites both child pointers without deleting what they held, so it may run only while
    // they are null, as in the copy constructors.
    virtual bool copyFrom(BlockNode& fromThis, bool linkWith);

    std::string preComment;
};

class DataBlockNode : public BlockNode {
public:
    DataBlockNode(HeadingNode* h, DataListNode* n) : BlockNode(h, n) {}
    // Passes the name on unchanged into a plain HeadingNode; the keyword is added only by setName.
    explicit DataBlockNode(const std::string& name) : BlockNode(name) {}
    DataBlockNode(DataBlockNode& B) : BlockNode(B) {}
    DataBlockNode(bool link, DataBlockNode& B) : BlockNode(link, B) {}
    ~DataBlockNode() override = default;

    ASTtype myType() const override { return DATABLOCKNODE; }
    bool isOfType(ASTtype t) const override { return NotVirtualIsOfType(t); }
    bool NotVirtualIsOfType(ASTtype t) const {
        return t == DATABLOCKNODE || BlockNode::NotVirtualIsOfType(t);
    }

    // Gives the block a new data heading; "data_" is added unless the name starts with it.
    void setName(const std::string& name);
};

class GlobalBlockNode : public BlockNode {
public:
    GlobalBlockNode(HeadingNode* h, DataListNode* n) : BlockNode(h, n) {}
    GlobalBlockNode(GlobalBlockNode& B) : BlockNode(B) {}
    GlobalBlockNode(bool link, GlobalBlockNode& B) : BlockNode(link, B) {}
    ~GlobalBlockNode() override = default;

    ASTtype myType() const override { return GLOBALBLOCKNODE; }
    bool isOfType(ASTtype t) const override { return NotVirtualIsOfType(t); }
    // True for GLOBALBLOCKNODE, BLOCKNODE and ASTNODE, false for DATABLOCKNODE, since the two
    // kinds are siblings.
    bool NotVirtualIsOfType(ASTtype t) const {
        return t == GLOBALBLOCKNODE || BlockNode::NotVirtualIsOfType(t);
    }
};
