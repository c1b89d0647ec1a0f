// The STAR scanner: cuts STAR / NMR-STAR text into tokens with positions, keeps skip blocks
// aside and inserts the row-end and sub-row tokens of loops by counting values against the
// column counts the parser records.
#pragma once

#include "StarLimits.h"
#include "StarTokens.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

extern FILE* yyin;
extern FILE* yyout;
extern char* yytext;
extern int yyleng;
extern int line_num;
extern int col_num;
// One entry per level plus a closing entry that always says "no such level".
extern int loop_sizes[kMaxLoopNest + 1];
extern int cur_nest;
extern int cur_val;
extern bool subrow_pending;
extern int in_loop_header;
extern std::vector<std::string> g_skipTexts;
extern std::vector<int> g_skipTextLineNums;

// The next token code (0 at the end of the input); fills yylval.
int yylex();

// A token as the scanner cut it, for the parser, which makes a heap string of its text only
// when it keeps one: its code, its text in the scanner's copy of the input (valid until the
// next text is read), and its position. `withText` tells whether yylex would hand over its
// text; the two artificial tokens carry no position.
struct StarToken {
    int code = 0;
    std::string_view text;
    int line = 0, col = 0;
    bool withText = false;
    bool positioned = false;
};
// yylex without yylval: the next token code, and the token in `t`.
int star_scan(StarToken& t);
// A heap string holding `text`, reusing one given back: what yylex hands out as strVal.
std::string* star_token_text(std::string_view text);
// Token texts are heap strings that the parser gives back here after use; the scanner reuses
// them for later tokens. Accepts null.
void star_release_token_text(std::string* text);
// Forgets everything of an earlier text: the next yylex reads yyin from its current position.
void star_scanner_reset();
// Sets every entry of loop_sizes to "no such level".
void star_clear_loop_sizes();
