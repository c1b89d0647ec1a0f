// The CIF grammar as LALR tables: an action per state and terminal, a goto per state
// and nonterminal, and the length and left side of every rule.
#include "CifGrammar.h"

// Rules by number (0 and 1 unused here: acceptance is a table entry).
const CifGrammar::RuleInfo CifGrammar::RULES[] = {
    {-1, 0},           {-1, 0},           {N_FILE, 1},      {N_FILE, 2},       {N_DATABLOCK, 2},
    {N_BODY, 0},       {N_BODY, 3},       {N_BODY, 2},      {N_ASSIGNMENT, 2}, {N_ASSIGNMENT, 2},
    {N_LOOPHEADER, 2}, {N_LOOPHEADER, 2}, {N_VALUELIST, 1}, {N_VALUELIST, 2},  {N_ITEMNAME, 1},
    {N_LOOPKW, 1},     {N_VALUE, 1},      {N_VALUE, 1},     {N_VALUE, 1},      {N_VALUE, 1},
    {N_HEADING, 1},
};

// Terminal order: END ERROR UNDEF ITEM VALUE TEXTFIELD LOOP DATA DOT QUESTION.
// Nonterminal order: file body datablock heading assignment itemname loopheader loopkw
// valuelist value.
const CifGrammar::State CifGrammar::STATES[] = {
    /* 0 */ {false, 5, {}, {1, 2}},
    /* 1 */ {true, 0, {ACCEPT, 0, 0, 0, 0, 0, 0, 4, 0, 0}, {0, 0, 5, 6}},
    /* 2 */ {true, 0, {-2, 7, 0, 8, 0, 0, 9, -2, 0, 0}, {0, 0, 0, 0, 16, 12, 13, 14}},
    /* 3 */ {false, 0, {}, {}}, // unused: acceptance is the ACCEPT entry of state 1
    /* 4 */ {false, 20, {}, {}},
    /* 5 */ {false, 3, {}, {}},
    /* 6 */ {false, 5, {}, {0, 10}},
    /* 7 */ {true, 0, {0, 0, 0, 8, 0, 0, 9, 0, 0, 0}, {0, 0, 0, 0, 11, 12, 13, 14}},
    /* 8 */ {false, 14, {}, {}},
    /* 9 */ {false, 15, {}, {}},
    /* 10 */ {true, 0, {-4, 7, 0, 8, 0, 0, 9, -4, 0, 0}, {0, 0, 0, 0, 16, 12, 13, 14}},
    /* 11 */ {false, 6, {}, {}},
    /* 12 */ {true, 0, {0, 0, 0, 0, 17, 18, 0, 0, 19, 20}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 21}},
    /* 13 */ {true, 0, {0, 0, 0, 8, 17, 18, 0, 0, 19, 20}, {0, 0, 0, 0, 0, 23, 0, 0, 22, 24}},
    /* 14 */ {true, 0, {0, 0, 0, 8, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 25}},
    /* 15 */ {false, 0, {}, {}}, // unused
    /* 16 */ {false, 7, {}, {}},
    /* 17 */ {false, 16, {}, {}},
    /* 18 */ {false, 17, {}, {}},
    /* 19 */ {false, 18, {}, {}},
    /* 20 */ {false, 19, {}, {}},
    /* 21 */ {false, 8, {}, {}},
    /* 22 */ {true, 9, {0, 0, 0, 0, 17, 18, 0, 0, 19, 20}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 26}},
    /* 23 */ {false, 11, {}, {}},
    /* 24 */ {false, 12, {}, {}},
    /* 25 */ {false, 10, {}, {}},
    /* 26 */ {false, 13, {}, {}},
};
