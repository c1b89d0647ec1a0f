// The checker's message list: the STAR library's report of StarErrEntry records, kept ordered by
// input line, with the table that classifies every message code the checker can report.
#pragma once

#include "StarLibrary.h"

enum class MessageClass { Error, Warning, Hidden };

// Codes the checker itself adds.
enum CheckerMessageCode {
    MSG_NOT_SHIFT_TAG = 490,
    MSG_CLASH_POINTER = 492,
    MSG_NOMENCLATURE_CLASH = 493,
    MSG_MISSING_TAG = 494,
    MSG_EMPTY_LOOP = 495,
    MSG_NMRSTAR21_TAGS = 496,
    MSG_NO_SHIFT_LOOP = 497,
    MSG_UNKNOWN_STANDARD_ATOM = 498,
    MSG_NO_SHIFT_LOOP_PARSED = 499,
    MSG_UNKNOWN_RESIDUE = 601,
    MSG_SHIFT_OUT_OF_RANGE = 603,
    MSG_UNKNOWN_NONSTANDARD_ATOM = 604,
    MSG_END_OF_LIST = 700
};

// The line of the end-of-list record: it makes the file listing run to the end of the input.
constexpr int kEndOfListLine = 99999;

// Error or warning (codes below 500 and 502 are errors); the end-of-list record is hidden.
MessageClass message_class(int code);
inline bool is_error_message(int code) {
    return message_class(code) == MessageClass::Error;
}
// An aborting message hides every later line group of the report.
bool message_aborts(int code);
// Messages followed by the link to an example of a correct shift file.
bool message_has_example_link(int code);

// Adds one record, keeping the list ordered by line: behind the last record of a smaller line,
// so among records of one line the newest comes first and line -1 goes before every line.
// Texts are cut to the record's fields (1023 and 4095 characters).
void addToParseErrors(int errID, int lineNum, int colNum, const char* tokenStr, const char* errStr);
