// Value nodes: delimiter stripping, printed widths, comparisons and the parallel copy
// of a value that lives in a loop row.
#include "DataValueNode.h"

#include "LoopRowNode.h"
#include "ValCache.h"

DataValueNode::DataValueNode(const std::string& str) : myStrVal(str) {
    setDelimType(NON);
}

DataValueNode::DataValueNode(const char* str) : myStrVal(str) {
    setDelimType(NON);
}

DataValueNode::DataValueNode(const std::string& str, ValType initType) : myStrVal(str) {
    setDelimType(initType);
    stripDelimiters(false);
}

DataValueNode::DataValueNode(std::string&& str, ValType initType) : myStrVal(std::move(str)) {
    setDelimType(initType);
    stripDelimiters(false);
}

void DataValueNode::restart(std::string&& text, ValType type, bool fromCString) {
    myStrVal = std::move(text);
    if (fromCString) {
        size_t nul = myStrVal.find('\0');
        if (nul != std::string::npos)
            myStrVal.resize(nul);
    }
    setDelimType(type);
    stripDelimiters(fromCString);
}

DataValueNode::DataValueNode(const char* str, ValType initType) : myStrVal(str) {
    setDelimType(initType);
    stripDelimiters(true);
}

DataValueNode::DataValueNode(DataValueNode& copy) : ASTnode(), myStrVal() {
    copyFrom(copy, false);
}

DataValueNode::DataValueNode(bool link, DataValueNode& copy) : myStrVal() {
    copyFrom(copy, link);
}

DataValueNode::~DataValueNode() = default;

bool DataValueNode::copyFrom(DataValueNode& fromThis, bool linkWith) {
    ASTnode::copyFrom(fromThis);
    myStrVal = fromThis.myStrVal;
    setDelimType(fromThis.myDelimType());
    if (linkWith)
        linkPeers(this, &fromThis);
    return true;
}

// Removes the delimiters a text carries for its type. The C-string form keeps the line feed
// before a closing semicolon, which the parser relies on for text fields.
// The part of a text that remains once the delimiters its type carries are removed; each step
// looks at what the previous ones left. The C-string form keeps the line feed before a closing
// semicolon, which the parser relies on for text fields.
std::string_view DataValueNode::strippedText(std::string_view s, ValType type, bool fromCString) {
    auto stripPair = [&s](char q) {
        if (s.size() >= 2 && s.front() == q && s.back() == q)
            s = s.substr(1, s.size() - 2);
    };
    auto dropFront = [&s](char c) {
        if (!s.empty() && s.front() == c)
            s.remove_prefix(1);
    };
    auto dropBack = [&s](char c) {
        if (!s.empty() && s.back() == c)
            s.remove_suffix(1);
    };
    switch (type) {
    case DOUBLE:
        stripPair('"');
        break;
    case SINGLE:
        stripPair('\'');
        break;
    case SEMICOLON:
        dropFront(';');
        dropFront('\n');
        dropBack('\n');
        dropBack(';');
        if (!fromCString)
            dropBack('\n');
        break;
    case FRAMECODE:
        dropFront('$');
        break;
    default:
        break;
    }
    return s;
}

void DataValueNode::stripDelimiters(bool fromCString) {
    std::string_view kept = strippedText(myStrVal, myDelimType(), fromCString);
    size_t front = static_cast<size_t>(kept.data() - myStrVal.data());
    myStrVal.resize(front + kept.size());
    myStrVal.erase(0, front);
}

void DataValueNode::changeToAppropriateDelimiter() {
    setDelimType(findAppropriateDelimiterType(myStrVal));
}

int DataValueNode::printedWidth(size_t textLength, int delimType) {
    int len = static_cast<int>(textLength);
    switch (delimType) {
    case NON:
    case FRAMECODE:
        return len + 1;
    case DOUBLE:
    case SINGLE:
        return len + 2;
    case SEMICOLON:
        return len + 4;
    default:
        return len;
    }
}

int DataValueNode::myLongestStr() {
    return printedWidth(myStrVal.size(), myDelimType());
}

bool DataValueNode::operator==(const std::string& str) {
    return myStrVal == str;
}
bool DataValueNode::operator==(const char* str) {
    return operator==(std::string(str));
}
bool DataValueNode::operator<(const std::string& str) {
    return myStrVal < str;
}
bool DataValueNode::operator>(const std::string& str) {
    return myStrVal > str;
}
bool DataValueNode::operator<=(const std::string& str) {
    return myStrVal <= str;
}
bool DataValueNode::operator>=(const std::string& str) {
    return myStrVal >= str;
}
bool DataValueNode::operator<(const char* str) {
    return myStrVal < std::string(str);
}
bool DataValueNode::operator>(const char* str) {
    return myStrVal > std::string(str);
}
bool DataValueNode::operator<=(const char* str) {
    return myStrVal <= std::string(str);
}
bool DataValueNode::operator>=(const char* str) {
    return myStrVal >= std::string(str);
}

List<ASTnode*>* DataValueNode::searchForType(ASTtype type, int delim) {
    auto* result = new List<ASTnode*>;
    if ((delim < 0 || delim == myDelimType()) && isOfType(type))
        result->AddToEnd(this);
    return result;
}

// A value made from a loop row answers with the value in the same column of the row's peer.
ASTnode* DataValueNode::myParallelCopy() {
    if (!parent || !parent->isOfType(LOOPROWNODE))
        return peer;
    auto* row = static_cast<LoopRowNode*>(parent);
    auto* peerRow = static_cast<LoopRowNode*>(row->myParallelCopy());
    if (!peerRow)
        return nullptr;
    int col = row->cachedColumnOf(this);
    if (col < 0 || static_cast<size_t>(col) >= peerRow->size())
        return nullptr;
    return (*peerRow)[col];
}

DVNWithPos::DVNWithPos(DVNWithPos& copy) : DataValueNode(copy.myValue(), copy.myDelimType()) {
    parent = copy.parent;
    setPeer(copy.peer);
    setLineNum(copy.getLineNum());
    setColNum(copy.getColNum());
}
