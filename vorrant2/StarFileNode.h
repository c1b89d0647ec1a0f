// The root of a STAR syntax tree (StarFileNode, with the skipped text blocks the writer puts
// back) and its list of blocks (StarListNode).
#pragma once

#include "ASTlist.h"
#include "ASTnode.h"
#include "DataValueNode.h"

#include <string>
#include <vector>

// Forms the top two levels of the tree: a StarFileNode owns one StarListNode, which owns the list
// of blocks. Tag searches and child removal pass from the file node to the list and on to the
// blocks, while a type search can also return the file node itself. Skipped texts belong to the
// file node alone and are not carried over by copying. Both classes copy through a private
// copyFrom, called by their copying constructors, whose flag decides whether copy and source
// become linked peers.
class BlockNode;
class DataNode;
class StarListNode;

class StarFileNode : public ASTnode, public ASTnodeWithPosBits {
public:
    // StarListNode names this type in its own signatures, so StarFileNode has to be defined first.
    enum Status { OK = 0, ERROR = 1 };

    StarFileNode();
    // Takes ownership: the destructor deletes the list, so it must come from new and have no other
    // owner.
    explicit StarFileNode(StarListNode* n);
    // Copies without linking. The source is a non-const reference, so a const tree cannot be
    // copied this way.
    StarFileNode(StarFileNode& F);
    StarFileNode(bool linkWith, StarFileNode& F);
    ~StarFileNode() override;

    void Unparse(int indent) override;
    ASTtype myType() const override { return STARFILENODE; }
    bool isOfType(ASTtype t) const override { return NotVirtualIsOfType(t); }
    using ASTnode::searchByTag;
    using ASTnode::searchByTagValue;
    using ASTnode::searchForType;
    // The using lines above keep the base class overloads visible, which these overrides would
    // otherwise hide.
    List<ASTnode*>* searchByTag(const std::string& tag) override;
    List<ASTnode*>* searchByTagValue(const std::string& tag, const std::string& value) override;
    // C++ takes a default argument from the static type of the call, so this -1 should stay equal
    // in all classes that declare the method.
    List<ASTnode*>* searchForType(ASTtype type, int delim = -1) override;
    bool unlinkChild(ASTnode* child) override;
    VORRANT_OWN_POSITION

    void addSkipText(int line, std::string s);
    std::string getSkipText(int idx);
    int numSkipTexts() const { return static_cast<int>(skipTexts.size()); }
    // Replaces the stored texts and lines with copies; the caller's vectors are left unchanged.
    void setSkipTexts(std::vector<std::string>& vs, std::vector<int>& vi);
    std::string getSkipTextBetween(int line1, int line2, int& retLine);

    ASTlist<BlockNode*>* GiveMyDataBlockList();

    // Name-addressed queries and edits.
    DataNode* ReturnDataBlockDataNode(const std::string& datablockName,
                                      const std::string& dataitemName);
    void RemoveSaveFrame(const std::string& datablockName, const std::string& saveframeName);
    void AddSaveFrameToDataBlock(const std::string& datablockName, DataNode* newNode);
    Status AddDataBlock(const std::string& name);
    Status AddSaveFrame(const std::string& name);
    Status AddSaveFrameDataItem(const std::string& name, const std::string& value,
                                DataValueNode::ValType type);
    Status AddSaveFrameLoop();
    Status AddSaveFrameLoopDataName(const std::string& name);
    Status AddSaveFrameLoopDataValue(const std::string& value, DataValueNode::ValType type);

    // Checks its own type, then asks the base class, so a node also matches the types its base
    // accepts. A new derived class has to continue this chain.
    bool NotVirtualIsOfType(ASTtype t) const {
        return t == STARFILENODE || ASTnode::NotVirtualIsOfType(t);
    }

private:
    using ASTnode::copyFrom;
    virtual bool copyFrom(StarFileNode& fromThis, bool linkWith);

    StarListNode* myStarList;
    // Runs parallel to skipTextLineNums: entry i of one belongs to entry i of the other.
    // setSkipTexts does not compare their lengths, so getSkipTextBetween reads only up to the
    // shorter.
    std::vector<std::string> skipTexts;
    std::vector<int> skipTextLineNums;
    // The line numbers never fall (as the parser stores them): the first text from a line on is
    // found by a binary search, so that writing a tree with many skipped texts stays linear.
    bool skipLinesInOrder = true;
};

class StarListNode : public ASTnode {
public:
    StarListNode();
    // Takes over the list and makes this node the parent of its blocks; it must not be null.
    explicit StarListNode(ASTlist<BlockNode*>* L);
    StarListNode(StarListNode& L);
    StarListNode(bool link, StarListNode& L);
    ~StarListNode() override;

    void Unparse(int indent) override;
    ASTtype myType() const override { return STARLISTNODE; }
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
    // The node keeps ownership, so callers must not delete the returned list.
    ASTlist<BlockNode*>* GiveMyDataBlockList() { return myKids; }

    // Name-addressed queries and edits.
    DataNode* ReturnDataBlockDataNode(const std::string& datablockName,
                                      const std::string& dataitemName);
    void RemoveSaveFrame(const std::string& datablockName, const std::string& saveframeName);
    void AddSaveFrameToDataBlock(const std::string& datablockName, DataNode* newNode);
    StarFileNode::Status AddDataBlock(const std::string& name);
    StarFileNode::Status AddSaveFrame(const std::string& name);
    StarFileNode::Status AddSaveFrameDataItem(const std::string& name, const std::string& value,
                                              DataValueNode::ValType type);
    StarFileNode::Status AddSaveFrameLoop();
    StarFileNode::Status AddSaveFrameLoopDataName(const std::string& name);
    StarFileNode::Status AddSaveFrameLoopDataValue(const std::string& value,
                                                   DataValueNode::ValType type);

    bool NotVirtualIsOfType(ASTtype t) const {
        return t == STARLISTNODE || ASTnode::NotVirtualIsOfType(t);
    }

private:
    using ASTnode::copyFrom;
    virtual bool copyFrom(StarListNode& fromThis, bool linkWith);
    BlockNode* findBlock(const std::string& datablockName);
    BlockNode* lastBlock();

    // Set by every constructor, either directly or through copyFrom, which is why the methods use
    // it without a null test.
    ASTlist<BlockNode*>* myKids;
};
