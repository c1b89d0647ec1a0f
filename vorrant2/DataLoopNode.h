// DataLoopNode: one loop of a block or save frame: its tag names by nest level and its table of
// rows, kept in step when names are added or removed.
#pragma once

#include "DataNode.h"
#include "LoopNameListNode.h"
#include "LoopTableNode.h"
#include "LoopValListNode.h"
#include "StarFileNode.h"

#include <string>

class DataLoopNode : public DataNode {
public:
    explicit DataLoopNode(const std::string& tflag);
    DataLoopNode(DataLoopNameListNode* d, DataLoopValListNode* l, const std::string& tflag);
    DataLoopNode(DataLoopNode& D);
    DataLoopNode(bool link, DataLoopNode& D);
    ~DataLoopNode() override;

    LoopTableNode& getVals() { return myValList; }
    LoopTableNode* getValsPtr() { return &myValList; }
    DataLoopNameListNode& getNames() { return *myDefList; }
    DataLoopNameListNode* getNamesPtr() { return myDefList; }
    void setNames(DataLoopNameListNode& N);
    // setNames without the copy, for a builder that has no further use for N: the loop takes
    // N itself, and its names end as a copy's would, each at the position of its level.
    void takeNames(DataLoopNameListNode* N);
    void setVals(LoopTableNode& L);
    bool& getShowStop() { return showStop; }
    void setShowStop(bool s) { showStop = s; }
    void setIndentFlag(bool flg) { myValList.setIndentFlag(flg); }
    bool getIndentFlag() const { return myValList.getIndentFlag(); }
    void setRowsPerLine(int setTo) { myValList.setRowsPerLine(setTo); }
    int getRowsPerLine() const { return myValList.getRowsPerLine(); }
    void setTabFlag(bool setTo) { myValList.setTabFlag(setTo); }
    bool getTabFlag() const { return myValList.getTabFlag(); }
    int getMaxDepth() const;
    void reset();

    // Name-addressed queries and edits.
    void tagPositionDeep(const std::string& tagName, int* nestLevel, int* column);
    StarFileNode::Status RemoveColumn(const std::string& name);
    StarFileNode::Status AddDataName(const std::string& name);
    StarFileNode::Status AddDataValue(const std::string& value, DataValueNode::ValType type);
    StarFileNode::Status ChangeName(const std::string& oldName, const std::string& newName);
    void FlattenNestedLoop(List<DataNameNode*>*& L, List<DataValueNode*>*& M);
    DataLoopValListNode::Status returnNextLoopElement(DataValueNode*& v);

    using DataNode::Unparse;
    void Unparse(int indent) override;
    ASTtype myType() const override { return DATALOOPNODE; }
    bool isOfType(ASTtype t) const override { return NotVirtualIsOfType(t); }
    using ASTnode::searchByTag;
    using ASTnode::searchByTagValue;
    using ASTnode::searchForType;
    List<ASTnode*>* searchByTag(const std::string& searchFor) override;
    List<ASTnode*>* searchByTagValue(const std::string& tag, const std::string& value) override;
    List<ASTnode*>* searchForType(ASTtype type, int delim = -1) override;
    bool unlinkChild(ASTnode* child) override;
    const std::string& getPreComment() override { return preComment; }
    void setPreComment(const std::string& cmt) override { preComment = cmt; }

    void Unparse(int indent, int) override { Unparse(indent); }
    std::string myName() const override;
    ASTlist<DataValueNode*>* returnLoopValues(const std::string& tagName) override;
    int myLongestStr() const override;

    bool NotVirtualIsOfType(ASTtype t) const {
        return t == DATALOOPNODE || DataNode::NotVirtualIsOfType(t);
    }

private:
    using ASTnode::copyFrom;
    virtual bool copyFrom(DataLoopNode& fromThis, bool linkWith);
    StarFileNode::Status transform(DataLoopValListNode* v);

    DataLoopNameListNode* myDefList;
    LoopTableNode myValList;
    std::string preComment;
    bool showStop;
};
