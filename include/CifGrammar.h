// The LALR automaton of the CIF grammar with yacc-style error recovery: reports a
// syntax error, skips to the next item name or loop keyword and stays silent until
// three tokens have been accepted again.
#pragma once

// What the automaton drives: the scanner for tokens, the rule actions, the reporter.
class CifGrammarActions {
public:
    virtual ~CifGrammarActions() = default;
    // The next token code of the CIF scanner (0 end, 258 to 264, anything else is
    // a token the grammar does not know).
    virtual int NextToken() = 0;
    // Runs the action of a rule (numbers 2 to 20); 2 ends the parse at once.
    virtual int Reduce(int rule) = 0;
    // A syntax error outside recovery.
    virtual void SyntaxError() = 0;
};

class CifGrammar {
public:
    // Grammar rules, by number, for the actions.
    enum Rule {
        FILE_BODY = 2,            // file: body
        FILE_BLOCK = 3,           // file: file datablock
        DATABLOCK = 4,            // datablock: heading body
        BODY_EMPTY = 5,           // body: (nothing)
        BODY_ERROR = 6,           // body: body error assignment
        BODY_ASSIGNMENT = 7,      // body: body assignment
        ASSIGNMENT_PAIR = 8,      // assignment: itemname value
        ASSIGNMENT_LOOP = 9,      // assignment: loopheader valuelist
        LOOP_HEADER_FIRST = 10,   // loopheader: loopkw itemname
        LOOP_HEADER_NEXT = 11,    // loopheader: loopheader itemname
        VALUE_LIST_FIRST = 12,    // valuelist: value
        VALUE_LIST_NEXT = 13,     // valuelist: valuelist value
        ITEM_NAME = 14,           // itemname: ITEM
        LOOP_KEYWORD = 15,        // loopkw: LOOP
        VALUE_PLAIN = 16,         // value: VALUE
        VALUE_TEXT_FIELD = 17,    // value: TEXTFIELD
        VALUE_DOT = 18,           // value: DOT
        VALUE_QUESTION = 19,      // value: QUESTION
        HEADING = 20              // heading: DATA
    };

    // 0 when the whole input was accepted; 1 when the parse ended early (end of the
    // input while skipping, or an action asked to stop); 2 when the stack overflowed.
    static int Parse(CifGrammarActions& actions);
};
