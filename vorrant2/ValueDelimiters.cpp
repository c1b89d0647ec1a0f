// The delimiter rules of value texts: which delimiter a text needs to be read back as it is, and
// whether a text field holds it. Kept apart from the value nodes, so that a program that only
// asks them (the site's check of a value before it is stored) links none of the tree.
#include "DataValueNode.h"

#include <cstring>

bool DataValueNode::startsWithReservedWordAfterFirst(std::string_view text) {
    const char first = star_words::lowerCase(text[0]);
    for (std::string_view word : star_words::kAll)
        if (word[0] == first && star_words::beginsWith(text, word))
            return true;
    return false;
}

bool DataValueNode::textFieldHolds(std::string_view text) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    for (const char* p = begin; p != end; ++p) {
        p = static_cast<const char*>(std::memchr(p, ';', static_cast<size_t>(end - p)));
        if (p == nullptr)
            return true;
        if (p == begin || p[-1] == '\n' || p[-1] == '\r')
            return false;
    }
    return true;
}

DataValueNode::ValType DataValueNode::findAppropriateDelimiterType(std::string_view val) {
    using namespace star_value_bytes;
    val = val.substr(0, val.find('\0'));
    unsigned seen = 0;
    for (char c : val)
        seen |= kValueBytes.of[static_cast<unsigned char>(c)];
    const bool bothQuotes = (seen & (kSingleQuote | kDoubleQuote)) == (kSingleQuote | kDoubleQuote);
    if ((seen & kLineEnd) != 0 || bothQuotes)
        return SEMICOLON;
    if ((seen & kDoubleQuote) != 0)
        return SINGLE;
    if ((seen & (kSingleQuote | kNeedsQuotes)) != 0)
        return DOUBLE;
    // A bare word that would read back as something else needs quotes as well.
    if (bareWordMisreads(val))
        return DOUBLE;
    return NON;
}
