// The CIF grammar as LALR tables (action per state and terminal, goto per state and
// nonterminal) and the driver that runs them with yacc's error recovery.
#include "CifGrammar.h"

namespace {

// Terminals of the automaton.
enum Terminal { T_END, T_ERROR, T_UNDEF, T_ITEM, T_VALUE, T_TEXTFIELD, T_LOOP, T_DATA,
                T_DOT, T_QUESTION, NUM_TERMINALS };

// Nonterminals.
enum Nonterminal { N_FILE, N_BODY, N_DATABLOCK, N_HEADING, N_ASSIGNMENT, N_ITEMNAME,
                   N_LOOPHEADER, N_LOOPKW, N_VALUELIST, N_VALUE, NUM_NONTERMINALS };

struct RuleInfo {
    int lhs;
    int length;
};

// Rules by number (0 and 1 unused here: acceptance is a table entry).
constexpr RuleInfo RULES[] = {
    {-1, 0},           {-1, 0},           {N_FILE, 1},       {N_FILE, 2},
    {N_DATABLOCK, 2},  {N_BODY, 0},       {N_BODY, 3},       {N_BODY, 2},
    {N_ASSIGNMENT, 2}, {N_ASSIGNMENT, 2}, {N_LOOPHEADER, 2}, {N_LOOPHEADER, 2},
    {N_VALUELIST, 1},  {N_VALUELIST, 2},  {N_ITEMNAME, 1},   {N_LOOPKW, 1},
    {N_VALUE, 1},      {N_VALUE, 1},      {N_VALUE, 1},      {N_VALUE, 1},
    {N_HEADING, 1},
};

constexpr int ACCEPT = 1000;

// One state: action per terminal (shift: the next state; reduce: minus the rule;
// 0: none), the reduction taken for every other terminal (0: a syntax error), and
// whether the state looks at the next token at all. States whose only action is one
// reduction take it without reading a token, so rule actions see the token text while
// it is still current. A state that can shift the error token has no default
// reduction, so errors there are found before anything is reduced.
struct State {
    bool readsToken;
    int defaultRule;
    int action[NUM_TERMINALS];
    int go[NUM_NONTERMINALS];
};

// Terminal order: END ERROR UNDEF ITEM VALUE TEXTFIELD LOOP DATA DOT QUESTION.
// Nonterminal order: file body datablock heading assignment itemname loopheader loopkw
// valuelist value.
constexpr State STATES[] = {
    /* 0 */ {false, 5, {}, {1, 2}},
    /* 1 */ {true, 0, {ACCEPT, 0, 0, 0, 0, 0, 0, 4, 0, 0}, {0, 0, 5, 6}},
    /* 2 */ {true, 0, {-2, 7, 0, 8, 0, 0, 9, -2, 0, 0}, {0, 0, 0, 0, 16, 12, 13, 14}},
    /* 3 */ {false, 0, {}, {}},  // unused: acceptance is the ACCEPT entry of state 1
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

constexpr int NO_TOKEN = -1;
constexpr int STACK_SIZE = 200;

int TerminalOf(int token) {
    switch (token) {
    case 0:
        return T_END;
    case 258:
        return T_ITEM;
    case 259:
        return T_VALUE;
    case 260:
        return T_TEXTFIELD;
    case 261:
        return T_LOOP;
    case 262:
        return T_DATA;
    case 263:
        return T_DOT;
    case 264:
        return T_QUESTION;
    default:
        return T_UNDEF;
    }
}

class Driver {
public:
    explicit Driver(CifGrammarActions& actions) : _actions(actions) {}

    int Run() {
        _stack[0] = 0;
        for (;;) {
            const State& s = STATES[_stack[_top]];
            int act = -s.defaultRule;
            if (s.readsToken) {
                if (_look == NO_TOKEN) {
                    _look = TerminalOf(_actions.NextToken());
                }
                if (s.action[_look] != 0) {
                    act = s.action[_look];
                }
            }
            int result;
            if (act == ACCEPT) {
                return 0;
            } else if (act > 0) {
                result = Shift(act);
            } else if (act < 0) {
                result = Reduce(-act);
            } else {
                result = Recover();
            }
            if (result >= 0) {
                return result;
            }
        }
    }

private:
    static constexpr int GO_ON = -1;

    int Push(int state) {
        if (_top + 1 >= STACK_SIZE) {
            return 2;
        }
        _stack[++_top] = state;
        return GO_ON;
    }

    int Shift(int state) {
        if (_errStatus > 0) {
            --_errStatus;
        }
        _look = NO_TOKEN;
        return Push(state);
    }

    int Reduce(int rule) {
        if (_actions.Reduce(rule) == 2) {
            return 1;
        }
        _top -= RULES[rule].length;
        return Push(STATES[_stack[_top]].go[RULES[rule].lhs]);
    }

    // A token the state cannot take: report it unless still recovering from an
    // earlier error, drop it when no token was accepted since, then unwind to a state
    // that accepts the error token and go on from there.
    int Recover() {
        if (_errStatus == 0) {
            _actions.SyntaxError();
        }
        if (_errStatus == 3) {
            if (_look == T_END) {
                return 1;
            }
            _look = NO_TOKEN;
        }
        _errStatus = 3;
        while (STATES[_stack[_top]].action[T_ERROR] <= 0) {
            if (_top == 0) {
                return 1;
            }
            --_top;
        }
        return Push(STATES[_stack[_top]].action[T_ERROR]);
    }

    CifGrammarActions& _actions;
    int _stack[STACK_SIZE] = {};
    int _top = 0;
    int _look = NO_TOKEN;
    int _errStatus = 0;
};

} // namespace

int CifGrammar::Parse(CifGrammarActions& actions) {
    Driver driver(actions);
    return driver.Run();
}
