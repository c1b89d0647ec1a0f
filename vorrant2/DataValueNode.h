// DataValueNode: one STAR value, its text stored without delimiters and the delimiter kept as a
// type code; DVNWithPos: a value that also keeps its own source position (made by the parser).
#pragma once

#include "ASTnode.h"
#include "NodePool.h"
#include "StarLimits.h"
#include "StarReservedWords.h"

#include <string>
#include <string_view>

namespace star_value_bytes {

// Classes of the bytes of a value text, for the choice of its delimiter.
enum ValueByte : unsigned char {
    kLineEnd = 1,      // line feed, carriage return
    kNeedsQuotes = 2,  // blank, tab, another control byte: no part of a bare word
    kSingleQuote = 4,
    kDoubleQuote = 8,
    kStartsOther = 16, // as a first byte, starts a token other than a bare word
};
struct ValueByteTable {
    unsigned char of[256] = {};
    constexpr ValueByteTable() {
        for (unsigned c = 0; c < 0x20; ++c)
            of[c] = kNeedsQuotes;
        of[0x7F] = kNeedsQuotes;
        of[static_cast<unsigned char>(' ')] = kNeedsQuotes;
        of[static_cast<unsigned char>('\n')] = kLineEnd;
        of[static_cast<unsigned char>('\r')] = kLineEnd;
        of[static_cast<unsigned char>('\'')] = kSingleQuote | kStartsOther;
        of[static_cast<unsigned char>('"')] = kDoubleQuote | kStartsOther;
        for (char c : {'_', '#', '$', '[', ']'})
            of[static_cast<unsigned char>(c)] = kStartsOther;
    }
};
inline constexpr ValueByteTable kValueBytes;

} // namespace star_value_bytes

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
    // or begin with none of their first letters.
    static bool startsWithReservedWord(std::string_view text) {
        return text.size() >= star_words::kShortest &&
               star_words::kFirstLetters.of[static_cast<unsigned char>(text[0])] &&
               startsWithReservedWordAfterFirst(text);
    }
    // The same for a text of at least five bytes whose first letter begins one of the words.
    static bool startsWithReservedWordAfterFirst(std::string_view text);
    // Whether a text written bare would be read back as something other than this one value,
    // by this library's scanner or by another reader: it is empty, holds a byte that ends a
    // word or that readers refuse outside quotes (white space, a line end, a control byte),
    // begins with a byte that starts something else (a tag "_", a comment "#", a frame code
    // "$", a list "[" or "]", a quote), or begins with a reserved word. Asked of every bare
    // value the writer prints.
    static bool bareWordMisreads(std::string_view text) {
        using namespace star_value_bytes;
        if (text.empty() || (kValueBytes.of[static_cast<unsigned char>(text[0])] & kStartsOther) != 0 ||
            startsWithReservedWord(text))
            return true;
        unsigned seen = 0;
        for (char c : text)
            seen |= kValueBytes.of[static_cast<unsigned char>(c)];
        return (seen & (kLineEnd | kNeedsQuotes)) != 0;
    }
    // Whether a text written as a text field whose first line stands on a line of its own reads
    // back as it is: no line of it may begin with ";", which ends the field. A line begins after a
    // line feed or a carriage return, either of which ends a line to every reader.
    static bool textFieldHolds(std::string_view text);
    // The delimiter a text needs to be read back as the same value: a text field for a text of
    // several lines (or with both quotes), quotes for one that bareWordMisreads, else none.
    static ValType findAppropriateDelimiterType(std::string_view val);
    // The most bytes a writer puts around a text in one token: a frame's name after "save_" (a
    // text field adds four, quotes two, a frame code's "$" one).
    static constexpr size_t kLongestDelimiterBytes = 5;
    // Whether the scanner reads back a text in any form a writer gives it as one token
    // (star_token_fits), its delimiters counted.
    static bool fitsOneToken(std::string_view text) {
        return star_token_fits(text.size() + kLongestDelimiterBytes);
    }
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
