// Save frames: SaveFrameNode (heading plus contents, itself a DataNode) and SaveFrameListNode,
// the frame's items, loops and inner frames in file order.
#pragma once

#include "ASTlist.h"
#include "DataNode.h"
#include "DataValueNode.h"
#include "HeadingNode.h"
#include "StarFileNode.h"

#include <string>

// Represents a save frame as a heading and a content list, each a child node that the frame
// deletes with itself. SaveFrameNode answers for the name from the heading and passes searches on
// to the list, which asks each of its children in turn. As a frame is itself a DataNode, it can
// stand in another frame's list, and copies and searches then recurse. Either child can be
// unlinked from a live frame, which leaves a null pointer behind.
class SaveFrameListNode;

class SaveFrameNode : public DataNode {
public:
    // Takes over both nodes, which the destructor deletes.
    SaveFrameNode(SaveHeadingNode* h, SaveFrameListNode* l);
    // Makes a frame with this name and an empty content list.
    explicit SaveFrameNode(const std::string& name);
    SaveFrameNode(SaveFrameNode& S);
    // With `link` true, the frame, its heading and its content list are each tied to their
    // originals by linkPeers, which is why the source is not const. The plain copy constructor
    // makes the same copy without these ties.
    SaveFrameNode(bool link, SaveFrameNode& S);
    ~SaveFrameNode() override;

    using DataNode::Unparse;
    // Hides nothing of the two-argument form: it calls that with a pad size of 0.
    void Unparse(int indent) override { Unparse(indent, 0); }
    ASTtype myType() const override { return SAVEFRAMENODE; }
    bool isOfType(ASTtype t) const override { return NotVirtualIsOfType(t); }
    using ASTnode::searchByTag;
    using ASTnode::searchByTagValue;
    using ASTnode::searchForType;
    List<ASTnode*>* searchByTag(const std::string& searchFor) override;
    List<ASTnode*>* searchByTagValue(const std::string& tag, const std::string& value) override;
    List<ASTnode*>* searchForType(ASTtype type, int delim = -1) override;
    bool unlinkChild(ASTnode* child) override;
    // Refers to the frame's own member, so the reference shows later changes and ends with the
    // frame.
    const std::string& getPreComment() override { return preComment; }
    void setPreComment(const std::string& cmt) override { preComment = cmt; }

    void Unparse(int indent, int padsize) override;
    std::string myName() const override;
    ASTlist<DataValueNode*>* returnLoopValues(const std::string& tagName) override;
    int myLongestStr() const override;

    // Does nothing when the heading has been unlinked.
    void changeName(const std::string& name);

    // Name-addressed queries and edits.
    DataNode* ReturnSaveFrameDataNode(const std::string& dataItemName);
    DataNode* ReturnSaveFrameDeepLook(const std::string& dataItemName, int* nest, int* col);
    ASTlist<DataNode*>* GiveMyDataList();
    void AddItemToSaveFrame(DataNode* S);
    StarFileNode::Status AddDataItem(const std::string& name, const std::string& value,
                                     DataValueNode::ValType type);
    StarFileNode::Status AddLoop(const std::string& tflag);
    StarFileNode::Status AddLoopDataName(const std::string& name);
    StarFileNode::Status AddLoopDataValue(const std::string& value, DataValueNode::ValType type);

    // Accepts this class's type and whatever DataNode accepts, so the answer follows the chain of
    // base classes.
    bool NotVirtualIsOfType(ASTtype t) const {
        return t == SAVEFRAMENODE || DataNode::NotVirtualIsOfType(t);
    }

private:
    using ASTnode::copyFrom;
    // Called from the constructors, where a virtual call does not reach a derived class: an
    // override would not run there.
    virtual bool copyFrom(SaveFrameNode& fromThis, bool linkWith);

    SaveHeadingNode* myHeading;
    SaveFrameListNode* mySaveFrameList;
    std::string preComment;
};

class SaveFrameListNode : public ASTnode {
public:
    // The list must not be null. Its nodes become children of this one.
    explicit SaveFrameListNode(ASTlist<DataNode*>* L);
    SaveFrameListNode();
    SaveFrameListNode(SaveFrameListNode& L);
    SaveFrameListNode(bool link, SaveFrameListNode& L);
    ~SaveFrameListNode() override;

    void Unparse(int indent) override;
    ASTtype myType() const override { return SAVEFRAMELISTNODE; }
    bool isOfType(ASTtype t) const override { return NotVirtualIsOfType(t); }
    using ASTnode::searchByTag;
    using ASTnode::searchByTagValue;
    using ASTnode::searchForType;
    List<ASTnode*>* searchByTag(const std::string& searchFor) override;
    List<ASTnode*>* searchByTagValue(const std::string& tag, const std::string& value) override;
    List<ASTnode*>* searchForType(ASTtype type, int delim = -1) override;
    bool unlinkChild(ASTnode* child) override;

    virtual int myLongestStr() const;

    // Name-addressed queries and edits.
    DataNode* ReturnSaveFrameDataNode(const std::string& dataItemName);
    DataNode* ReturnSaveFrameDeepLook(const std::string& dataItemName, int* nest, int* col);
    // The live list, not a copy: adding or removing through it changes the frame, and it must not
    // be deleted by the caller.
    ASTlist<DataNode*>* GiveMyDataList() { return myKids; }
    void AddItemToSaveFrame(DataNode* S);
    StarFileNode::Status AddDataItem(const std::string& name, const std::string& value,
                                     DataValueNode::ValType type);
    StarFileNode::Status AddLoop(const std::string& tflag);
    StarFileNode::Status AddLoopDataName(const std::string& name);
    StarFileNode::Status AddLoopDataValue(const std::string& value, DataValueNode::ValType type);

    bool NotVirtualIsOfType(ASTtype t) const {
        return t == SAVEFRAMELISTNODE || ASTnode::NotVirtualIsOfType(t);
    }

private:
    using ASTnode::copyFrom;
    // Unlike the frame's copyFrom, this deletes the list object held before, so that pointer must
    // be null or valid.
    virtual bool copyFrom(SaveFrameListNode& fromThis, bool linkWith);

    // In file order, and with a cursor that unlinkChild moves.
    ASTlist<DataNode*>* myKids;
};
