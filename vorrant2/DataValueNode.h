// DataValueNode: one STAR value, its text stored without delimiters and the delimiter kept as a
// type code; DVNWithPos: a value that also keeps its own source position (made by the parser).
#pragma once

#include "ASTnode.h"
#include "NodePool.h"

#include <string>
#include <string_view>

class DataValueNode : public ASTnode {
public:
    enum ValType : int { NON = 1, DOUBLE = 2, SINGLE = 3, SEMICOLON = 4, FRAMECODE = 5 };

    explicit DataValueNode(const std::string& str);
    explicit DataValueNode(const char* str);
    DataValueNode(const std::string& str, ValType initType);
    DataValueNode(const char* str, ValType initType);
    // The (text, type) string form, taking the text over instead of copying it.
    DataValueNode(std::string&& str, ValType initType);
    DataValueNode(DataValueNode& copy);
    DataValueNode(bool link, DataValueNode& copy);
    ~DataValueNode() override;
    VORRANT_POOLED_NODE

    void Unparse(int indent) override;
    ASTtype myType() const override { return DATAVALUENODE; }
    bool isOfType(ASTtype t) const override { return NotVirtualIsOfType(t); }
    using ASTnode::searchForType;
    List<ASTnode*>* searchForType(ASTtype type, int delim = -1) override;
    ASTnode* myParallelCopy() override;

    virtual void Unparse(int indent, int presize, int postsize, bool allNonQuoted);
    virtual bool operator==(const std::string& str);
    virtual bool operator==(const char* str);
    virtual bool operator<(const std::string& str);
    virtual bool operator>(const std::string& str);
    virtual bool operator<=(const std::string& str);
    virtual bool operator>=(const std::string& str);
    virtual bool operator<(const char* str);
    virtual bool operator>(const char* str);
    virtual bool operator<=(const char* str);
    virtual bool operator>=(const char* str);
    virtual int myLongestStr();
    virtual void changeToAppropriateDelimiter();

    std::string myValue() const { return myStrVal; }
    // The text itself, without a copy.
    const std::string& valueText() const { return myStrVal; }
    std::string myName() const { return myStrVal; }
    void setValue(const std::string& newVal) { myStrVal = newVal; }
    void setValue(const char* newVal) { myStrVal = newVal; }
    ValType myDelimType() const { return static_cast<ValType>(bitFields.delimType); }
    void setDelimType(ValType setTo) { bitFields.delimType = static_cast<unsigned>(setTo) & 0xFu; }

    // Whether a text begins with a reserved word of STAR (data_, global_, loop_, save_, stop_)
    // in any letter case: written bare it is no value to a reader, whatever follows the word.
    // Asked of every value the writer prints, most of which are shorter than any of the words
    // or begin with none of their first letters (a letter's case is its 0x20 bit).
    static bool startsWithReservedWord(std::string_view text) {
        if (text.size() < 5)
            return false;
        const char first = static_cast<char>(text[0] | 0x20);
        return (first == 'd' || first == 'g' || first == 'l' || first == 's') &&
               startsWithReservedWordAfterFirst(text);
    }
    // The same for a text of at least five bytes whose first letter begins one of the words.
    static bool startsWithReservedWordAfterFirst(std::string_view text);
    // The delimiter a text needs to be read back as the same value.
    static ValType findAppropriateDelimiterType(const std::string& val);
    // Printed width of a text under a delimiter type: the text plus the room of its delimiters.
    static int printedWidth(size_t textLength, int delimType);

    bool NotVirtualIsOfType(ASTtype t) const {
        return t == DATAVALUENODE || ASTnode::NotVirtualIsOfType(t);
    }

private:
    friend class ParsedValues; // the parser reuses its value nodes

    using ASTnode::copyFrom;
    virtual bool copyFrom(DataValueNode& fromThis, bool linkWith);
    void stripDelimiters(bool fromCString);
    static std::string_view strippedText(std::string_view text, ValType type, bool fromCString);
    // Gives a node the text and type the (text, type) constructors would.
    void restart(std::string&& text, ValType type, bool fromCString);

    std::string myStrVal;
};

class DVNWithPos : public DataValueNode, public ASTnodeWithPosBits {
public:
    explicit DVNWithPos(const std::string& str) : DataValueNode(str) {}
    explicit DVNWithPos(const char* str) : DataValueNode(str) {}
    DVNWithPos(const std::string& str, ValType type) : DataValueNode(str, type) {}
    DVNWithPos(const char* str, ValType type) : DataValueNode(str, type) {}
    DVNWithPos(std::string&& str, ValType type) : DataValueNode(std::move(str), type) {}
    DVNWithPos(DVNWithPos& copy);
    ~DVNWithPos() override = default;

    VORRANT_OWN_POSITION
};
