// Name-addressed queries and edits of the syntax tree: lookups by block, save frame, item and
// column name; building a file from scratch; removing and renaming loop columns; removing save
// frames; and handing out the values of a loop one at a time.
#include "BlockNode.h"
#include "DataItemNode.h"
#include "DataListNode.h"
#include "DataLoopNode.h"
#include "SaveFrameNode.h"
#include "StarFileNode.h"

#include <algorithm>

using Status = StarFileNode::Status;

namespace {

// Destroys a node that an edit took out of the tree; nothing refers to it any more.
void discardDetached(ASTnode* node) {
    // The parent link is cleared before the delete, so the node is destroyed with no tie to the
    // tree it left.
    node->setParent(nullptr);
    delete node;
}

// Compares names exactly, case included, and takes whatever kind of child matches, so a save frame
// or loop can be returned as well as an item. With duplicate names the first in list order wins.
DataNode* firstNamed(ASTlist<DataNode*>& kids, const std::string& name) {
    for (DataNode* d : kids)
        if (d->myName() == name)
            return d;
    return nullptr;
}

// Looks at the last child alone, not for the latest save frame. Once anything else is appended
// after a frame, this gives null and the building calls report ERROR until a new frame is added.
SaveFrameNode* lastSaveFrame(ASTlist<DataNode*>& kids) {
    if (kids.empty() || !kids.back()->isOfType(ASTnode::SAVEFRAMENODE))
        return nullptr;
    return static_cast<SaveFrameNode*>(kids.back());
}

// Same rule inside a save frame: a data item added after a loop closes that loop to further names
// and values.
DataLoopNode* lastLoop(ASTlist<DataNode*>& kids) {
    if (kids.empty() || !kids.back()->isOfType(ASTnode::DATALOOPNODE))
        return nullptr;
    return static_cast<DataLoopNode*>(kids.back());
}

} // namespace

// ---- StarFileNode: the chain starts here ----

DataNode* StarFileNode::ReturnDataBlockDataNode(const std::string& datablockName,
                                                const std::string& dataitemName) {
    // myStarList must be set: this layer forwards without testing it, while the block and save
    // frame layers below do test their lists.
    return myStarList->ReturnDataBlockDataNode(datablockName, dataitemName);
}

void StarFileNode::RemoveSaveFrame(const std::string& datablockName,
                                   const std::string& saveframeName) {
    myStarList->RemoveSaveFrame(datablockName, saveframeName);
}

void StarFileNode::AddSaveFrameToDataBlock(const std::string& datablockName, DataNode* newNode) {
    myStarList->AddSaveFrameToDataBlock(datablockName, newNode);
}

// Building a file depends on call order, because each call acts on the last thing added: first a
// block, then a save frame, then its items or a loop, then all the loop's names, then its values.
// A step whose container is not the last one returns ERROR and adds nothing.
Status StarFileNode::AddDataBlock(const std::string& name) {
    return myStarList->AddDataBlock(name);
}

Status StarFileNode::AddSaveFrame(const std::string& name) {
    return myStarList->AddSaveFrame(name);
}

Status StarFileNode::AddSaveFrameDataItem(const std::string& name, const std::string& value,
                                          DataValueNode::ValType type) {
    return myStarList->AddSaveFrameDataItem(name, value, type);
}

Status StarFileNode::AddSaveFrameLoop() {
    return myStarList->AddSaveFrameLoop();
}

Status StarFileNode::AddSaveFrameLoopDataName(const std::string& name) {
    return myStarList->AddSaveFrameLoopDataName(name);
}

Status StarFileNode::AddSaveFrameLoopDataValue(const std::string& value,
                                               DataValueNode::ValType type) {
    return myStarList->AddSaveFrameLoopDataValue(value, type);
}

// ---- StarListNode: picks a block ----

BlockNode* StarListNode::findBlock(const std::string& datablockName) {
    for (BlockNode* b : *myKids)
        if (b->myName() == datablockName)
            return b;
    // Null means no block has exactly this name; the lookups and edits below then do nothing or
    // return null.
    return nullptr;
}

BlockNode* StarListNode::lastBlock() {
    return myKids->empty() ? nullptr : myKids->back();
}

DataNode* StarListNode::ReturnDataBlockDataNode(const std::string& datablockName,
                                                const std::string& dataitemName) {
    BlockNode* b = findBlock(datablockName);
    // An unknown block and an unknown item both give null, so the caller cannot tell them apart
    // from the result.
    return b ? b->ReturnDataBlockDataNode(dataitemName) : nullptr;
}

void StarListNode::RemoveSaveFrame(const std::string& datablockName,
                                   const std::string& saveframeName) {
    if (BlockNode* b = findBlock(datablockName))
        b->RemoveSaveFrame(saveframeName);
}

void StarListNode::AddSaveFrameToDataBlock(const std::string& datablockName, DataNode* newNode) {
    // When no block has the name, newNode stays unattached and the call gives no sign of it.
    if (BlockNode* b = findBlock(datablockName))
        b->AddSaveFrameToDataBlock(newNode);
}

Status StarListNode::AddDataBlock(const std::string& name) {
    // The name is not checked against existing blocks. The new block becomes the last one, so
    // later AddSaveFrame calls go to it, and findBlock still returns an older block of the same
    // name.
    myKids->AddToEnd(new DataBlockNode(name));
    return StarFileNode::OK;
}

Status StarListNode::AddSaveFrame(const std::string& name) {
    BlockNode* b = lastBlock();
    return b ? b->AddSaveFrame(name) : StarFileNode::ERROR;
}

Status StarListNode::AddSaveFrameDataItem(const std::string& name, const std::string& value,
                                          DataValueNode::ValType type) {
    BlockNode* b = lastBlock();
    return b ? b->AddSaveFrameDataItem(name, value, type) : StarFileNode::ERROR;
}

Status StarListNode::AddSaveFrameLoop() {
    BlockNode* b = lastBlock();
    return b ? b->AddSaveFrameLoop() : StarFileNode::ERROR;
}

Status StarListNode::AddSaveFrameLoopDataName(const std::string& name) {
    BlockNode* b = lastBlock();
    return b ? b->AddSaveFrameLoopDataName(name) : StarFileNode::ERROR;
}

Status StarListNode::AddSaveFrameLoopDataValue(const std::string& value,
                                               DataValueNode::ValType type) {
    BlockNode* b = lastBlock();
    return b ? b->AddSaveFrameLoopDataValue(value, type) : StarFileNode::ERROR;
}

// ---- BlockNode: passes to its data list ----

DataNode* BlockNode::ReturnDataBlockDataNode(const std::string& dataitemName) {
    // A block without a data list counts as empty: lookups give null and removals do nothing,
    // while the Status-returning additions below report ERROR.
    return myDataList ? myDataList->ReturnDataBlockDataNode(dataitemName) : nullptr;
}

void BlockNode::RemoveSaveFrame(const std::string& saveframeName) {
    if (myDataList)
        myDataList->RemoveSaveFrame(saveframeName);
}

void BlockNode::AddSaveFrameToDataBlock(DataNode* newNode) {
    if (myDataList)
        myDataList->AddSaveFrameToDataBlock(newNode);
}

Status BlockNode::AddSaveFrame(const std::string& name) {
    return myDataList ? myDataList->AddSaveFrame(name) : StarFileNode::ERROR;
}

Status BlockNode::AddSaveFrameDataItem(const std::string& name, const std::string& value,
                                       DataValueNode::ValType type) {
    return myDataList ? myDataList->AddSaveFrameDataItem(name, value, type) : StarFileNode::ERROR;
}

Status BlockNode::AddSaveFrameLoop() {
    return myDataList ? myDataList->AddSaveFrameLoop() : StarFileNode::ERROR;
}

Status BlockNode::AddSaveFrameLoopDataName(const std::string& name) {
    return myDataList ? myDataList->AddSaveFrameLoopDataName(name) : StarFileNode::ERROR;
}

Status BlockNode::AddSaveFrameLoopDataValue(const std::string& value, DataValueNode::ValType type) {
    return myDataList ? myDataList->AddSaveFrameLoopDataValue(value, type) : StarFileNode::ERROR;
}

// ---- DataListNode: acts on the block's contents ----

DataNode* DataListNode::ReturnDataBlockDataNode(const std::string& dataitemName) {
    return firstNamed(*myKids, dataitemName);
}

void DataListNode::RemoveSaveFrame(const std::string& saveframeName) {
    for (DataNode* d : *myKids) {
        // The type test comes first, so an item or loop that happens to share the name is passed
        // over.
        if (d->isOfType(SAVEFRAMENODE) && d->myName() == saveframeName) {
            // The node leaves the list before it is destroyed, so the list never holds a pointer
            // to a dead node.
            unlinkChild(d);
            discardDetached(d);
            // Returning here is required: the list has just changed under the range-for, whose
            // iterators may no longer be valid. It also means one call removes at most one frame,
            // and duplicates stay.
            return;
        }
    }
}

void DataListNode::AddSaveFrameToDataBlock(DataNode* newNode) {
    // The kind of node is not checked. If it is a save frame, it becomes the target of the
    // following AddSaveFrameDataItem and AddSaveFrameLoop calls; otherwise those calls return
    // ERROR.
    myKids->AddToEnd(newNode);
}

Status DataListNode::AddSaveFrame(const std::string& name) {
    myKids->AddToEnd(new SaveFrameNode(name));
    return StarFileNode::OK;
}

Status DataListNode::AddSaveFrameDataItem(const std::string& name, const std::string& value,
                                          DataValueNode::ValType type) {
    SaveFrameNode* frame = lastSaveFrame(*myKids);
    return frame ? frame->AddDataItem(name, value, type) : StarFileNode::ERROR;
}

Status DataListNode::AddSaveFrameLoop() {
    SaveFrameNode* frame = lastSaveFrame(*myKids);
    // Loops built through the file-level calls always carry this flag; SaveFrameNode::AddLoop lets
    // its caller choose another.
    return frame ? frame->AddLoop("tabulate") : StarFileNode::ERROR;
}

Status DataListNode::AddSaveFrameLoopDataName(const std::string& name) {
    SaveFrameNode* frame = lastSaveFrame(*myKids);
    return frame ? frame->AddLoopDataName(name) : StarFileNode::ERROR;
}

Status DataListNode::AddSaveFrameLoopDataValue(const std::string& value,
                                               DataValueNode::ValType type) {
    SaveFrameNode* frame = lastSaveFrame(*myKids);
    return frame ? frame->AddLoopDataValue(value, type) : StarFileNode::ERROR;
}

// ---- save frames ----

DataNode* SaveFrameNode::ReturnSaveFrameDataNode(const std::string& dataItemName) {
    return mySaveFrameList ? mySaveFrameList->ReturnSaveFrameDataNode(dataItemName) : nullptr;
}

// Both outputs are preset to -1 and must not be null. A plain item comes back with them still at
// -1; a loop comes back with the zero-based level and column. For outer names _A, _B and inner
// name _C, looking up _C gives nest 1 and col 0.
DataNode* SaveFrameNode::ReturnSaveFrameDeepLook(const std::string& dataItemName, int* nest,
                                                 int* col) {
    *nest = -1;
    *col = -1;
    return mySaveFrameList ? mySaveFrameList->ReturnSaveFrameDeepLook(dataItemName, nest, col)
                           : nullptr;
}

ASTlist<DataNode*>* SaveFrameNode::GiveMyDataList() {
    return mySaveFrameList ? mySaveFrameList->GiveMyDataList() : nullptr;
}

void SaveFrameNode::AddItemToSaveFrame(DataNode* S) {
    if (mySaveFrameList)
        mySaveFrameList->AddItemToSaveFrame(S);
}

Status SaveFrameNode::AddDataItem(const std::string& name, const std::string& value,
                                  DataValueNode::ValType type) {
    return mySaveFrameList ? mySaveFrameList->AddDataItem(name, value, type) : StarFileNode::ERROR;
}

Status SaveFrameNode::AddLoop(const std::string& tflag) {
    return mySaveFrameList ? mySaveFrameList->AddLoop(tflag) : StarFileNode::ERROR;
}

Status SaveFrameNode::AddLoopDataName(const std::string& name) {
    return mySaveFrameList ? mySaveFrameList->AddLoopDataName(name) : StarFileNode::ERROR;
}

Status SaveFrameNode::AddLoopDataValue(const std::string& value, DataValueNode::ValType type) {
    return mySaveFrameList ? mySaveFrameList->AddLoopDataValue(value, type) : StarFileNode::ERROR;
}

ASTlist<DataValueNode*>* SaveFrameNode::returnLoopValues(const std::string&) {
    // A save frame offers no values of its own here whatever the name, so callers must be ready
    // for null.
    return nullptr;
}

DataNode* SaveFrameListNode::ReturnSaveFrameDataNode(const std::string& dataItemName) {
    return firstNamed(*myKids, dataItemName);
}

DataNode* SaveFrameListNode::ReturnSaveFrameDeepLook(const std::string& dataItemName, int* nest,
                                                     int* col) {
    // The caller must have set *nest and *col beforehand, because an item found before any loop
    // returns without writing them.
    for (DataNode* d : *myKids) {
        if (d->isOfType(DATAITEMNODE) && d->myName() == dataItemName)
            return d;
        if (d->isOfType(DATALOOPNODE)) {
            // Column names match regardless of case, through LoopNameListNode::tagPosition,
            // whereas the item names above must match exactly.
            static_cast<DataLoopNode*>(d)->tagPositionDeep(dataItemName, nest, col);
            if (*nest >= 0)
                return d;
        }
    }
    return nullptr;
}

void SaveFrameListNode::AddItemToSaveFrame(DataNode* S) {
    myKids->AddToEnd(S);
}

Status SaveFrameListNode::AddDataItem(const std::string& name, const std::string& value,
                                      DataValueNode::ValType type) {
    // The item becomes the frame's last child, so loop names and values are refused until another
    // AddLoop.
    myKids->AddToEnd(new DataItemNode(name, value, type));
    return StarFileNode::OK;
}

Status SaveFrameListNode::AddLoop(const std::string& tflag) {
    myKids->AddToEnd(new DataLoopNode(tflag));
    return StarFileNode::OK;
}

Status SaveFrameListNode::AddLoopDataName(const std::string& name) {
    DataLoopNode* loop = lastLoop(*myKids);
    return loop ? loop->AddDataName(name) : StarFileNode::ERROR;
}

Status SaveFrameListNode::AddLoopDataValue(const std::string& value, DataValueNode::ValType type) {
    DataLoopNode* loop = lastLoop(*myKids);
    return loop ? loop->AddDataValue(value, type) : StarFileNode::ERROR;
}

// ---- items ----

ASTlist<DataValueNode*>* DataItemNode::returnLoopValues(const std::string& tagName) {
    // Presents an item as a column of one value, so it can be read like a loop column. The name
    // must match exactly.
    if (!myDataName || !myDataValue || myDataName->myName() != tagName)
        return nullptr;
    // The list is built with the value's own parent, so the value is not tied to a different node
    // by being listed. A new list is allocated on every call, and it points at the item's value
    // rather than a copy.
    auto* result = new ASTlist<DataValueNode*>(myDataValue->myParent());
    result->AddToEnd(myDataValue);
    return result;
}

// ---- loop names ----

int LoopNameListNode::tagPosition(const std::string& tagName) {
    // Gives a zero-based position and ignores case. The removing and renaming methods below
    // compare exactly, so a name found here may still be unknown to them.
    for (size_t i = 0; i < myKids->size(); ++i)
        if (strCmpInsensitive((*myKids)[i]->myName(), tagName) == 0)
            return static_cast<int>(i);
    return -1;
}

Status LoopNameListNode::AddDataName(const std::string& name) {
    myKids->AddToEnd(new DataNameNode(name));
    return StarFileNode::OK;
}

Status LoopNameListNode::RemoveDataName(const std::string& name, int* ele) {
    for (size_t i = 0; i < myKids->size(); ++i) {
        DataNameNode* n = (*myKids)[i];
        if (n->myName() != name)
            continue;
        // The name is erased from the list before it is destroyed; the loop must then end, since
        // later positions have shifted.
        myKids->erase(myKids->begin() + i);
        discardDetached(n);
        // The position handed back is one-based, leaving 0 to mean not found: removing _B from _A,
        // _B, _C finds i = 1 and reports 2.
        if (ele)
            *ele = static_cast<int>(i) + 1;
        return StarFileNode::OK;
    }
    if (ele)
        *ele = 0;
    return StarFileNode::ERROR;
}

Status LoopNameListNode::ChangeName(const std::string& oldName, const std::string& newName) {
    for (DataNameNode* n : *myKids) {
        if (n->myName() == oldName) {
            // Only the first match is renamed, and newName is not checked against the other names
            // of the loop.
            n->setName(newName);
            return StarFileNode::OK;
        }
    }
    return StarFileNode::ERROR;
}

int DataLoopNameListNode::tagPosition(const std::string& tagName) {
    // Searches the outermost level only and needs at least one level to exist;
    // DataLoopNode::returnLoopValues tests for that before calling.
    return myKids->front()->tagPosition(tagName);
}

void DataLoopNameListNode::tagPositionDeep(const std::string& tagName, int* nestLevel,
                                           int* column) {
    // Levels count from 0 at the outermost, unlike RemoveDataName, which counts from 1. The search
    // stops at the first level holding the name.
    int level = 0;
    for (LoopNameListNode* names : *myKids) {
        int col = names->tagPosition(tagName);
        if (col >= 0) {
            *nestLevel = level;
            *column = col;
            return;
        }
        ++level;
    }
    *nestLevel = -1;
    *column = -1;
}

Status DataLoopNameListNode::AddDataName(const std::string& name) {
    // The first name creates the outermost level and makes it current, since the code below adds
    // to the current level.
    if (myKids->empty()) {
        auto* level = new LoopNameListNode();
        myKids->AddToEnd(level);
        myKids->SeekTo(level);
    }
    // A cursor past the last level has no current element, so it is rewound before Current() is
    // used.
    if (myKids->AtEnd())
        myKids->Reset();
    return myKids->Current()->AddDataName(name);
}

Status DataLoopNameListNode::RemoveDataName(const std::string& name, int* nest, int* ele) {
    // Level and position are both one-based here, with 0 for not found. Removing _C, the first
    // name of the second level, reports nest 2 and ele 1, the form RemoveColumnValues expects.
    int level = 1;
    for (LoopNameListNode* names : *myKids) {
        if (names->RemoveDataName(name, ele) == StarFileNode::OK) {
            if (nest)
                *nest = level;
            return StarFileNode::OK;
        }
        ++level;
    }
    if (nest)
        *nest = 0;
    return StarFileNode::ERROR;
}

Status DataLoopNameListNode::ChangeName(const std::string& oldName, const std::string& newName) {
    for (LoopNameListNode* names : *myKids)
        if (names->ChangeName(oldName, newName) == StarFileNode::OK)
            return StarFileNode::OK;
    return StarFileNode::ERROR;
}

void DataLoopNameListNode::FlattenNestedLoop(List<DataNameNode*>* L) {
    // Names come out level by level, outermost first. The list receives pointers to the tree's own
    // name nodes, not copies.
    for (LoopNameListNode* names : *myKids)
        for (DataNameNode* n : *names)
            L->AddToEnd(n);
}

// ---- loops ----

void DataLoopNode::reset() {
    myValList.reset();
}

void DataLoopNode::tagPositionDeep(const std::string& tagName, int* nestLevel, int* column) {
    if (!myDefList) {
        *nestLevel = -1;
        *column = -1;
        return;
    }
    myDefList->tagPositionDeep(tagName, nestLevel, column);
}

Status DataLoopNode::RemoveColumn(const std::string& name) {
    int nestLevel = 0, columnNum = 0;
    // The name goes first because its removal supplies the level and column needed to find the
    // values.
    if (!myDefList || myDefList->RemoveDataName(name, &nestLevel, &columnNum) != StarFileNode::OK)
        return StarFileNode::ERROR;
    // The outcome for the values is not passed on: OK means the name was found, even if no row
    // held a value for it.
    myValList.RemoveColumnValues(nestLevel, columnNum);
    return StarFileNode::OK;
}

Status DataLoopNode::AddDataName(const std::string& name) {
    myDefList->AddDataName(name);
    // The name list is reset after each addition, so give all names before the first value.
    myDefList->reset();
    return StarFileNode::OK;
}

Status DataLoopNode::AddDataValue(const std::string& value, DataValueNode::ValType type) {
    // Starting at -1 makes the test below fail unless getNextTag really reports row 0. On any
    // other row or status nothing is added to the values.
    int row = -1;
    DataLoopNameListNode::Status status = myDefList->getNextTag(DataLoopValListNode::CONTINUE, row);
    if (row != 0 ||
        (status != DataLoopNameListNode::NEW_ITER && status != DataLoopNameListNode::SAME_ITER))
        return StarFileNode::ERROR;
    // This node is local and gone on return, so addValue must not hold on to its address.
    DVNWithPos node(value, type);
    myValList.addValue(status, 0, 0, &node);
    return StarFileNode::OK;
}

Status DataLoopNode::ChangeName(const std::string& oldName, const std::string& newName) {
    return myDefList ? myDefList->ChangeName(oldName, newName) : StarFileNode::ERROR;
}

void DataLoopNode::FlattenNestedLoop(List<DataNameNode*>*& L, List<DataValueNode*>*& M) {
    // Both pointers are overwritten with newly allocated lists, so any earlier list they held must
    // be dealt with by the caller first. Without a name list, L is empty rather than null.
    L = new List<DataNameNode*>;
    M = new List<DataValueNode*>;
    if (myDefList)
        myDefList->FlattenNestedLoop(L);
    myValList.FlattenNestedLoop(M);
}

DataLoopValListNode::Status DataLoopNode::returnNextLoopElement(DataValueNode*& v) {
    return myValList.returnNextLoopElement(v);
}

ASTlist<DataValueNode*>* DataLoopNode::returnLoopValues(const std::string& tagName) {
    if (!myDefList || myDefList->empty())
        return nullptr;
    int column = myDefList->tagPosition(tagName);
    // The negative result must be caught before the cast, which would turn -1 into a huge unsigned
    // position.
    if (column < 0)
        return nullptr;
    return myValList.returnLoopValues(static_cast<unsigned>(column));
}

// ---- loop tables and rows ----

void LoopTableNode::reset() {
    myIters.Reset();
    // Rewinding the table alone is not enough: each row remembers its own next value, and its
    // inner table has a cursor too.
    for (LoopRowNode* row : myIters)
        row->reset();
    myIters.Reset();
}

// Hands out one value per call from the saved positions. Flat rows (1,2) and (3,4) give 1, 2, 3, 4
// with CONTINUE, then STOP once, then END. STOP and END leave v unset. Call reset() before a walk,
// because returnLoopValues and FlattenNestedLoop share this cursor and leave it at the end.
DataLoopValListNode::Status LoopTableNode::returnNextLoopElement(DataValueNode*& v) {
    if (myIters.AtEnd())
        return DataLoopValListNode::END;
    for (;;) {
        DataLoopValListNode::Status s = myIters.Current()->returnNextLoopElement(v);
        // An inner table's STOP is passed up too, marking the end of that inner loop. On the next
        // call the inner table answers END, and this table moves to its next row.
        if (s != DataLoopValListNode::END)
            return s;
        myIters.Next();
        if (myIters.AtEnd())
            return DataLoopValListNode::STOP;
    }
}

// Values keep their row as parent: the list only points at them.
ASTlist<DataValueNode*>* LoopTableNode::returnLoopValues(unsigned int position) {
    auto* result = new ASTlist<DataValueNode*>(this);
    result->reserve(myIters.size());
    // A row too short for the position contributes nothing, so the result can be shorter than the
    // table and its entries need not line up with row numbers.
    for (myIters.Reset(); !myIters.AtEnd(); myIters.Next())
        if (DataValueNode* v = myIters.Current()->returnLoopValue(position))
            result->List<DataValueNode*>::AddToEnd(v);
    return result;
}

void LoopTableNode::FlattenNestedLoop(List<DataValueNode*>* M) {
    // Each row gives its own values and then its whole inner table before the next row. Row (1,2)
    // with inner rows (a), (b), followed by row (3,4), yields 1, 2, a, b, 3, 4.
    for (myIters.Reset(); !myIters.AtEnd(); myIters.Next())
        myIters.Current()->FlattenNestedLoop(M);
}

Status LoopTableNode::RemoveColumnValues(int nest, int ele) {
    bool any = false;
    // Runs from the last row to the first, because a row may delete itself when its value goes;
    // that shifts only rows already visited.
    for (size_t i = myIters.size(); i-- > 0;) {
        // Guards the index in case the table has shrunk to i rows or fewer since the last step.
        if (i >= myIters.size())
            continue;
        // Each table takes one off nest, so rows see 0 at the level to edit. For nest 2, outer
        // rows get 1 and pass it to their inner table, whose rows get 0 and drop the value. One
        // success is enough for OK.
        if (myIters[i]->RemoveColumnValues(nest - 1, ele) == StarFileNode::OK)
            any = true;
    }
    return any ? StarFileNode::OK : StarFileNode::ERROR;
}

void LoopRowNode::reset() {
    cur = 0;
    if (innerLoop)
        innerLoop->reset();
}

DataLoopValListNode::Status LoopRowNode::returnNextLoopElement(DataValueNode*& v) {
    // cur is the index of the row's next own value. Once it reaches size() the inner table takes
    // over, or END tells the table to move on.
    if (cur < static_cast<int>(size())) {
        v = elementAt(cur);
        ++cur;
        return DataLoopValListNode::CONTINUE;
    }
    return innerLoop ? innerLoop->returnNextLoopElement(v) : DataLoopValListNode::END;
}

DataValueNode* LoopRowNode::returnLoopValue(unsigned int position) {
    // Clamps the position to size(): with two values, position 5 sets cur to 2 and gives null.
    // This moves the same cursor that returnNextLoopElement reads.
    cur = static_cast<int>(std::min<size_t>(position, size()));
    return static_cast<size_t>(cur) < size() ? elementAt(cur) : nullptr;
}

void LoopRowNode::FlattenNestedLoop(List<DataValueNode*>* M) {
    for (cur = 0; cur < static_cast<int>(size()); ++cur)
        M->AddToEnd(elementAt(cur));
    // The loop leaves cur at size(), so it is put back for the next reader of this row.
    cur = 0;
    if (innerLoop)
        innerLoop->FlattenNestedLoop(M);
}

// A row without an inner table has no values of a deeper level to remove.
Status LoopRowNode::RemoveColumnValues(int nest, int ele) {
    if (nest != 0)
        return innerLoop ? innerLoop->RemoveColumnValues(nest, ele) : StarFileNode::ERROR;
    // Turns the one-based column into an index, so ele 3 becomes 2; zero or a negative ele counts
    // as the first column.
    cur = std::max(ele, 1) - 1;
    if (static_cast<size_t>(cur) >= size())
        return StarFileNode::ERROR;
    // Starts as null so the test below holds even if the removal hands nothing back.
    DataValueNode* dropped = nullptr;
    privateRemoveElementAt(cur, &dropped); // may delete this row: nothing of it is used after
    // The value is destroyed here only when its delete status is not already set.
    if (dropped && !dropped->getDeleteStatus())
        delete dropped;
    return StarFileNode::OK;
}
