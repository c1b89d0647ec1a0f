// The STAR parser: reads the text of yyin through the scanner and builds its syntax tree in AST,
// recording problems in starErrReport. One parse at a time per process.
#pragma once

#include "StarLimits.h"

#include <cstdio>
#include <string>
#include <vector>

class GlobalBlockNode;
class StarFileNode;

// The stream the text is read from (standard input when null); set before each parse.
extern FILE* yyin;

// The tree of the last parse that reached its end; the calling program owns it. Every parse
// sets it to null first.
extern StarFileNode* AST;
extern GlobalBlockNode* previousGlobalBlock;
extern int yacc_cur_nest;
extern std::string loop_first_tagnames[kMaxLoopNest + 1];
extern int rowsThisLoopSoFar;
extern int prevRowLineNum;
extern bool already_had_row_count_error_this_loop;
extern std::vector<std::string> g_tags_to_disable_row_counting;
extern bool star_warning_check;
extern bool one_row_count_error_per_loop_only;

// 0: the text was read and holds no error (warnings allowed); 1: the report holds an error or
// the text ended while recovering from one; 2: the parse stack would exceed 10000 entries.
int yyparse();
