// Tag/value items: construction, copies, searches and the ownership of name and value.
#include "DataItemNode.h"

#include <cassert>

// Ties one name node and one value node to an item and answers questions about the pair by asking
// the two children. Each public constructor ends with both children set and their parent pointing
// here, directly or through copyFrom. unlinkChild can clear either pointer later, so getters,
// setters and searches test for null and fall back to an empty string, NON, 0, no change or no
// hit.
DataItemNode::DataItemNode() : myDataName(nullptr), myDataValue(nullptr) {}

// Takes over both nodes, which the destructor deletes, so they must come from new and have no
// other owner. Neither may be null, as both are dereferenced at once.
DataItemNode::DataItemNode(DataNameNode* name, DataValueNode* value)
    : myDataName(name), myDataValue(value) {
    assert(name && value);
    myDataName->setParent(this);
    myDataValue->setParent(this);
}

DataItemNode::DataItemNode(const std::string& name, const std::string& value)
    : DataItemNode(new DataNameNode(name), new DataValueNode(value)) {}

// Giving a type strips the delimiters that go with it: 'a b' with its quotes and SINGLE is stored
// as the three characters a b. The overload without a type keeps the text whole, as NON.
DataItemNode::DataItemNode(const std::string& name, const std::string& value,
                           DataValueNode::ValType type)
    : DataItemNode(new DataNameNode(name), new DataValueNode(value, type)) {}

DataItemNode::DataItemNode(DataItemNode& D) : DataItemNode() {
    copyFrom(D, false);
}

DataItemNode::DataItemNode(bool link, DataItemNode& D) : DataItemNode() {
    copyFrom(D, link);
}

// Overwrites both pointers without deleting what they held, so it may run only while they are
// null, as the private constructor leaves them. The source must still have both children.
bool DataItemNode::copyFrom(DataItemNode& fromThis, bool linkWith) {
    ASTnode::copyFrom(fromThis);
    myDataName = new DataNameNode(linkWith, *fromThis.myDataName);
    myDataValue = new DataValueNode(linkWith, *fromThis.myDataValue);
    myDataName->setParent(this);
    myDataValue->setParent(this);
    setPreComment(fromThis.getPreComment());
    if (linkWith)
        linkPeers(this, &fromThis);
    return true;
}

DataItemNode::~DataItemNode() {
    bitFields.isDeleting = 1;
    unlinkMe();
    // A child that reports a delete under way is skipped, since deleting it here would start a
    // second one.
    if (myDataName && !myDataName->getDeleteStatus())
        delete myDataName;
    if (myDataValue && !myDataValue->getDeleteStatus())
        delete myDataValue;
    myDataName = nullptr;
    myDataValue = nullptr;
    bitFields.isDeleting = 0;
}

std::string DataItemNode::myName() const {
    return myDataName ? myDataName->myName() : std::string();
}

std::string DataItemNode::myValue() const {
    return myDataValue ? myDataValue->myValue() : std::string();
}

DataValueNode::ValType DataItemNode::myDelimType() const {
    return myDataValue ? myDataValue->myDelimType() : DataValueNode::NON;
}

void DataItemNode::setName(const std::string& name) {
    if (myDataName)
        myDataName->setName(name);
}

void DataItemNode::setName(const char* name) {
    setName(std::string(name));
}

void DataItemNode::setValue(const std::string& value) {
    if (myDataValue)
        myDataValue->setValue(value);
}

void DataItemNode::setValue(const char* value) {
    setValue(std::string(value));
}

void DataItemNode::setDelimType(DataValueNode::ValType newType) {
    if (myDataValue)
        myDataValue->setDelimType(newType);
}

int DataItemNode::myLongestStr() const {
    return myDataName ? myDataName->myLongestStr() : 0;
}

List<ASTnode*>* DataItemNode::searchByTag(const std::string& searchFor) {
    auto* result = new List<ASTnode*>;
    if (myDataName && strCmpInsensitive(myDataName->myName(), searchFor) == 0)
        result->AddToEnd(this);
    return result;
}

// Tags compare without regard to case, values exactly: _A.B finds _a.b, but x does not find X. The
// hit is the item, not its value node.
List<ASTnode*>* DataItemNode::searchByTagValue(const std::string& tag, const std::string& value) {
    auto* result = new List<ASTnode*>;
    if (myDataName && myDataValue && strCmpInsensitive(myDataName->myName(), tag) == 0 &&
        (*myDataValue) == value)
        result->AddToEnd(this);
    return result;
}

// Hits come in the order item, name, value. The item ignores delim when it tests itself; the value
// node filters on it.
List<ASTnode*>* DataItemNode::searchForType(ASTtype type, int delim) {
    auto* result = new List<ASTnode*>;
    if (isOfType(type))
        result->AddToEnd(this);
    if (myDataName)
        takeHits(result, myDataName->searchForType(type, delim));
    if (myDataValue)
        takeHits(result, myDataValue->searchForType(type, delim));
    return result;
}

// Lets go of a child without deleting it. The null test matters: once the name is detached, a null
// argument would otherwise equal myDataName.
bool DataItemNode::unlinkChild(ASTnode* child) {
    if (child && child == myDataName) {
        myDataName = nullptr;
        return true;
    }
    if (child && child == myDataValue) {
        myDataValue = nullptr;
        return true;
    }
    return false;
}
