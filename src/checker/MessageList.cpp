// Message classification table and the ordered insert into the shared message list.
#include "MessageList.h"

#include <algorithm>
#include <cstring>

namespace {

// Answers questions about message codes and files new records in the shared starErrReport. The
// three query functions go through lookup, so class, abort flag and link flag of a code come from
// one row. Inserting does not consult the table; a code is classified only when one of the queries
// is called.
struct MessageCodeInfo {
    int code;
    MessageClass cls;
    bool aborts;
    bool exampleLink;
};

// Every code the checker can report. Codes not listed follow the general rule (below 500 an
// error, otherwise a warning; an example link up to 491).
const MessageCodeInfo kMessageCodes[] = {
    {STAR_UNKNOWN_ERR, MessageClass::Error, false, true},
    {EXP_GLOBAL_OR_DATA, MessageClass::Error, false, true},
    {EXP_DATANODE, MessageClass::Error, false, true},
    {EXP_ITEM_OR_LOOP, MessageClass::Error, false, true},
    {MSG_NOT_SHIFT_TAG, MessageClass::Error, false, true},
    {MSG_CLASH_POINTER, MessageClass::Error, false, false},
    {MSG_NOMENCLATURE_CLASH, MessageClass::Error, false, false},
    {MSG_MISSING_TAG, MessageClass::Error, true, true},
    {MSG_EMPTY_LOOP, MessageClass::Error, false, true},
    {MSG_NMRSTAR21_TAGS, MessageClass::Error, true, false},
    {MSG_NO_SHIFT_LOOP, MessageClass::Error, false, true},
    {MSG_UNKNOWN_STANDARD_ATOM, MessageClass::Error, false, false},
    {MSG_NO_SHIFT_LOOP_PARSED, MessageClass::Error, false, false},
    {WARN_KEYWORD_IN_VALUE, MessageClass::Warning, false, false},
    {WARN_LOOP_VALUES_MISALIGNED, MessageClass::Error, true, true},
    {MSG_UNKNOWN_RESIDUE, MessageClass::Warning, false, false},
    {MSG_SHIFT_OUT_OF_RANGE, MessageClass::Warning, false, false},
    {MSG_UNKNOWN_NONSTANDARD_ATOM, MessageClass::Warning, false, false},
    {MSG_END_OF_LIST, MessageClass::Hidden, false, false},
};

// A listed row wins over the general rule, whose row is built on the spot, hence the return by
// value. An unlisted 491 would be an error with a link.
MessageCodeInfo lookup(int code) {
    for (const auto& info : kMessageCodes)
        if (info.code == code)
            return info;
    return {code, code < WARN_BASE_ID ? MessageClass::Error : MessageClass::Warning, false,
            code <= 491};
}

// The size must be at least 1, or size - 1 wraps around. A null source gives an empty text, and
// the cut counts bytes, so it can split a multibyte character.
void copy_cut(char* dest, std::size_t size, const char* src) {
    std::size_t n = src ? std::min(std::strlen(src), size - 1) : 0;
    if (n)
        std::memcpy(dest, src, n);
    dest[n] = '\0';
}

} // namespace

MessageClass message_class(int code) {
    return lookup(code).cls;
}
bool message_aborts(int code) {
    return lookup(code).aborts;
}
bool message_has_example_link(int code) {
    return lookup(code).exampleLink;
}

void addToParseErrors(int errID, int lineNum, int colNum, const char* tokenStr,
                      const char* errStr) {
    StarErrEntry entry{};
    entry.errID = static_cast<StarErrID>(errID);
    entry.lineNum = lineNum;
    entry.colNum = colNum;
    copy_cut(entry.tokenStr, sizeof entry.tokenStr, tokenStr);
    copy_cut(entry.errStr, sizeof entry.errStr, errStr);
    // Checks add records in ascending line order, so the search from the end is short.
    auto pos = starErrReport.end();
    while (pos != starErrReport.begin() && std::prev(pos)->lineNum >= lineNum)
        --pos;
    // Inserting into the vector can move its records, so pointers and iterators into the list must
    // not be kept across a call.
    starErrReport.insert(pos, entry);
}
