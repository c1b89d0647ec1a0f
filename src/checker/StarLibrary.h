// The one place where the checker reaches the STAR library: the message list it shares with the
// parser, and (once the library's parser and tree are in) the parse entry and the tree classes.
#pragma once

#include "vorrant2.h"

#include <cstdio>
#include <vector>

// Parser entry and tree root (declarations only until the library's parser lands).
extern StarFileNode* AST;
extern FILE* yyin;
extern bool star_syntax_print;
int yyparse();

// Stand-in for the library's message record until its error-report header lands; the layout is
// the library's: a plain record copied by value into the process-wide list. The code field
// holds any int (the checker stores its own codes, up to 700), hence the fixed underlying type.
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
