// Loops: construction from parsed names and rows, copies, searches and destruction.
#include "DataLoopNode.h"

#include "ValCache.h"

#include <iostream>
#include <vector>

DataLoopNode::DataLoopNode(const std::string& tflag)
    : myDefList(new DataLoopNameListNode), myValList(tflag, true, 1), showStop(true) {
    myDefList->setParent(this);
    myValList.setParent(this);
}

DataLoopNode::DataLoopNode(DataLoopNameListNode* d, DataLoopValListNode* l,
                           const std::string& tflag)
    : myDefList(d), myValList(tflag, true, 1), showStop(true) {
    myDefList->setParent(this);
    myValList.setParent(this);
    if (transform(l) == StarFileNode::ERROR)
        std::cerr << "Vorrant error: # of values in loop does not match # of names." << std::endl;
    if (l && !l->getDeleteStatus())
        delete l;
}

// The table starts empty and receives its rows once, through copyFrom.
DataLoopNode::DataLoopNode(DataLoopNode& D)
    : DataNode(), myDefList(nullptr), myValList("linear", true, 1), showStop(true) {
    copyFrom(D, false);
}

DataLoopNode::DataLoopNode(bool link, DataLoopNode& D)
    : DataNode(), myDefList(nullptr), myValList("linear", true, 1), showStop(true) {
    copyFrom(D, link);
}

bool DataLoopNode::copyFrom(DataLoopNode& fromThis, bool linkWith) {
    ASTnode::copyFrom(fromThis);
    delete myDefList;
    myDefList = new DataLoopNameListNode(linkWith, *fromThis.myDefList);
    myDefList->setParent(this);
    showStop = fromThis.showStop;
    setPreComment(fromThis.getPreComment());
    myValList.copyFrom(fromThis.myValList, linkWith);
    myValList.setParent(this);
    if (linkWith)
        linkPeers(this, &fromThis);
    return true;
}

DataLoopNode::~DataLoopNode() {
    bitFields.isDeleting = 1;
    unlinkMe();
    if (myDefList && !myDefList->getDeleteStatus())
        delete myDefList;
    myDefList = nullptr;
    // The embedded table is destroyed as a member; it must not call back into this loop.
    myValList.flushValCache();
    myValList.deleteRows(0, myValList.size());
    myValList.setParent(nullptr);
    bitFields.isDeleting = 0;
}

void DataLoopNode::setNames(DataLoopNameListNode& N) {
    if (myDefList)
        delete myDefList;
    myDefList = new DataLoopNameListNode(N);
    myDefList->setParent(this);
}

void DataLoopNode::takeNames(DataLoopNameListNode* N) {
    if (myDefList)
        delete myDefList;
    myDefList = N;
    for (LoopNameListNode* level : *N) {
        const int line = level->getLineNum(), col = level->getColNum();
        for (DataNameNode* name : *level) {
            name->setLineNum(line);
            name->setColNum(col);
        }
    }
    myDefList->setParent(this);
}

// Rows move from `L` into the loop's own table and `L` is left empty, so that deleting it later
// cannot delete them twice. A row whose width does not fit the names is refused by the table
// and deleted here.
void DataLoopNode::setVals(LoopTableNode& L) {
    myValList.bitFields.tFlag = L.bitFields.tFlag;
    myValList.setParent(this);
    myValList.deleteRows(0, myValList.size());
    myValList.reserve(L.size());
    // What inserting a row asks of the loop (the width of its level, whether its rows hold an
    // inner table) is the same for every row: asked once. Nothing here changes `L`'s list, so
    // its rows are walked where they stand.
    const int numCols = myValList.getNumCols();
    const bool inner = myValList.getMyDepth() < myValList.getMaxDepth();
    for (LoopRowNode* row : L.myIters) {
        if (myValList.appendRow(row, numCols, inner))
            continue;
        row->setParent(nullptr);
        delete row;
    }
    L.myIters.FreeList();
}

int DataLoopNode::getMaxDepth() const {
    return myDefList ? static_cast<int>(myDefList->size()) - 1 : -1;
}

std::string DataLoopNode::myName() const {
    return myDefList ? myDefList->myName() : std::string();
}

int DataLoopNode::myLongestStr() const {
    return myDefList ? myDefList->myLongestStr() : 0;
}

List<ASTnode*>* DataLoopNode::searchByTag(const std::string& searchFor) {
    return myDefList ? myDefList->searchByTag(searchFor) : new List<ASTnode*>;
}

List<ASTnode*>* DataLoopNode::searchByTagValue(const std::string& tag, const std::string& value) {
    auto* result = new List<ASTnode*>;
    int nest = -1, col = -1;
    tagPositionDeep(tag, &nest, &col);
    if (nest != 0)
        return result;
    for (LoopRowNode* row : myValList) {
        if (col >= static_cast<int>(row->size()))
            continue;
        DataValueNode* node = ValCache::getFromValCache(row, col);
        bool made = node == nullptr;
        if (made)
            node = row->generateVal(col);
        if ((*node) == value) {
            result->AddToEnd(node);
            if (made)
                ValCache::addToValCache(row, col, node);
        } else if (made) {
            delete node;
        }
    }
    return result;
}

List<ASTnode*>* DataLoopNode::searchForType(ASTtype type, int delim) {
    auto* result = new List<ASTnode*>;
    if (isOfType(type))
        result->AddToEnd(this);
    if (myDefList)
        takeHits(result, myDefList->searchForType(type, delim));
    takeHits(result, myValList.searchForType(type, delim));
    return result;
}

bool DataLoopNode::unlinkChild(ASTnode* child) {
    if (child && child == myDefList) {
        myDefList = nullptr;
        return true;
    }
    return false;
}

// Each value's text goes into its row; the value node itself is deleted once placed (or, after
// a mismatch, unplaced), since the runs never own their values.
StarFileNode::Status DataLoopNode::transform(DataLoopValListNode* v) {
    if (!v)
        return StarFileNode::OK;
    v->reset();
    myDefList->reset();
    StarFileNode::Status status = StarFileNode::OK;
    DVNWithPos* value = nullptr;
    for (auto vstat = v->getNextValue(value); vstat != DataLoopValListNode::END;
         vstat = v->getNextValue(value)) {
        bool fresh = vstat == DataLoopValListNode::CONTINUE;
        if (status == StarFileNode::OK) {
            int row = -1;
            DataLoopNameListNode::Status dstat = myDefList->getNextTag(vstat, row);
            if (dstat == DataLoopNameListNode::ERROR)
                status = StarFileNode::ERROR;
            else if (row >= 0)
                myValList.addValue(dstat, row, 0, fresh ? value : nullptr);
        }
        if (fresh && value && !value->getDeleteStatus())
            delete value;
    }
    return status;
}
