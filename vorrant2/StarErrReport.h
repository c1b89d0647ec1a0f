// The process-wide report of problems met while parsing STAR text: entries with code, position,
// token and message; codes below 500 are errors, from 500 up warnings.
#pragma once

#include <string>
#include <vector>

enum StarErrID : int {
    STAR_UNKNOWN_ERR = 0,
    EXP_GLOBAL_OR_DATA = 1,
    EXP_DATANODE = 2,
    EXP_ITEM_OR_LOOP = 3,
    WARN_BASE_ID = 500,
    WARN_KEYWORD_IN_VALUE = 501,
    WARN_LOOP_VALUES_MISALIGNED = 502
};

struct StarErrEntry {
    StarErrID errID;
    int lineNum;
    int colNum;
    char tokenStr[1024];
    char errStr[4096];
};

extern std::vector<StarErrEntry> starErrReport;
extern int star_err_cnt;
extern bool err_is_printing;
extern bool star_syntax_print;

// Records a new entry at the scanner's current position (called by the parser).
void yyerror(const char* msg);
// Completes the last entry with its code and final message.
void finish_err_msg(StarErrID id, const char* msg);
// One line on standard error: "<line>:<col> ERROR <mesg>" (or WARNING); nothing is recorded.
void scanner_error(int linenum, int colnum, std::string mesg);
void scanner_warning(int linenum, int colnum, std::string mesg);

// Records a complete entry for a problem found outside the grammar (an illegal or overlong
// token, unterminated text, a loop that does not fit its header); with a code below 500 it
// fails the parse like a syntax error.
void star_record_problem(StarErrID id, int linenum, int colnum, const std::string& token,
                         const std::string& mesg);
// The parser's closing step: true when the report holds an error (code below 500).
bool star_judge_report();
// Back to the state of a fresh parse: no entries counted, printing flag cleared.
void star_report_reset();
