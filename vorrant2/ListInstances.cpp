// The one place where List<T> and ASTlist<T> are instantiated, for the fixed set of element
// types the library and its users need.
#include "ASTlist.tpp"
#include "List.tpp"

#include "BlockNode.h"
#include "DataItemNode.h"
#include "DataListNode.h"
#include "DataLoopNode.h"
#include "DataNameNode.h"
#include "DataValueNode.h"
#include "LoopNameListNode.h"
#include "LoopRowNode.h"
#include "LoopValListNode.h"
#include "SaveFrameNode.h"

#include <string>

class node; // declared only; its list is instantiated and never used

// A tag value and the values listed under it; no operation of the library creates one.
struct LoopVals {
    DataValueNode* tagValue;
    List<DataValueNode*>* values;
};

template class List<ASTnode*>;
template class List<BlockNode*>;
template class List<DataNode*>;
template class List<DataNameNode*>;
template class List<DataValueNode*>;
template class List<DVNWithPos*>;
template class List<LoopNameListNode*>;
template class List<LoopRowNode*>;
template class List<LoopValListNode*>;
template class List<SaveFrameNode*>;
template class List<LoopVals*>;
template class List<node*>;
template class List<int>;
template class List<char*>;
template class List<void*>;
template class List<std::string>;
template class List<std::string*>;

template class ASTlist<BlockNode*>;
template class ASTlist<DataNameNode*>;
template class ASTlist<DataNode*>;
template class ASTlist<DataValueNode*>;
template class ASTlist<DVNWithPos*>;
template class ASTlist<LoopNameListNode*>;
template class ASTlist<LoopRowNode*>;
template class ASTlist<LoopValListNode*>;
