// Output routines of the tree classes. Placeholder bodies: the STAR layout follows with the
// writer module.
#include "BlockNode.h"
#include "DataItemNode.h"
#include "DataListNode.h"
#include "DataLoopNode.h"
#include "HeadingNode.h"
#include "SaveFrameNode.h"
#include "StarFileNode.h"

void ASTnode::printIndent(int) {}
void ASTnode::printComment(int) {}
void StarFileNode::Unparse(int) {}
void StarListNode::Unparse(int) {}
void BlockNode::Unparse(int) {}
void HeadingNode::Unparse(int) {}
void DataListNode::Unparse(int) {}
void DataItemNode::Unparse(int, int) {}
void DataNameNode::Unparse(int indent) {
    Unparse(indent, 0);
}
void DataNameNode::Unparse(int, int) {}
void DataValueNode::Unparse(int indent) {
    Unparse(indent, 0, -1, false);
}
void DataValueNode::Unparse(int, int, int, bool) {}
void DataLoopNode::Unparse(int) {}
void DataLoopNameListNode::Unparse(int, bool) {}
void LoopNameListNode::Unparse(int, bool) {}
void LoopTableNode::Unparse(int) {}
void LoopRowNode::Unparse(int, List<int>*, List<int>*, List<int>*) {}
void SaveFrameNode::Unparse(int, int) {}
void SaveFrameListNode::Unparse(int) {}
void LoopValListNode::Unparse(int) {}
void DataLoopValListNode::Unparse(int) {}
