// Tag-name nodes: construction, copies and destruction (which drops the name's loop column).
#include "DataNameNode.h"

DataNameNode::DataNameNode(const std::string& str) : myStrVal(std::string_view(str)) {}

DataNameNode::DataNameNode(bool link, DataNameNode& fromThis) : myStrVal(fromThis.myStrVal) {
    if (link)
        linkPeers(this, &fromThis);
}

DataNameNode::DataNameNode(const DataNameNode& other)
    : ASTnode(), ASTnodeWithPosBits(other), myStrVal(other.myStrVal) {}

DataNameNode::~DataNameNode() {
    bitFields.isDeleting = 1;
    unlinkMe();
    bitFields.isDeleting = 0;
}
