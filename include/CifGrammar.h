// The LALR automaton of the CIF grammar with yacc-style error recovery: reports a
// syntax error, skips to the next item name or loop keyword and stays silent until
// three tokens have been accepted again.
#pragma once

#include <algorithm>

class CifGrammar {
public:
    // Grammar rules, by number, for the actions.
    enum Rule {
        FILE_BODY = 2,          // file: body
        FILE_BLOCK = 3,         // file: file datablock
        DATABLOCK = 4,          // datablock: heading body
        BODY_EMPTY = 5,         // body: (nothing)
        BODY_ERROR = 6,         // body: body error assignment
        BODY_ASSIGNMENT = 7,    // body: body assignment
        ASSIGNMENT_PAIR = 8,    // assignment: itemname value
        ASSIGNMENT_LOOP = 9,    // assignment: loopheader valuelist
        LOOP_HEADER_FIRST = 10, // loopheader: loopkw itemname
        LOOP_HEADER_NEXT = 11,  // loopheader: loopheader itemname
        VALUE_LIST_FIRST = 12,  // valuelist: value
        VALUE_LIST_NEXT = 13,   // valuelist: valuelist value
        ITEM_NAME = 14,         // itemname: ITEM
        LOOP_KEYWORD = 15,      // loopkw: LOOP
        VALUE_PLAIN = 16,       // value: VALUE
        VALUE_TEXT_FIELD = 17,  // value: TEXTFIELD
        VALUE_DOT = 18,         // value: DOT
        VALUE_QUESTION = 19,    // value: QUESTION
        HEADING = 20            // heading: DATA
    };

    // Runs the grammar over the tokens of `actions`, which provides
    //   int NextToken()      the next token code of the CIF scanner (0 end, 258 to 264,
    //                        anything else is a token the grammar does not know);
    //   int TakeLoopValues(unsigned& taken)   (optional)
    //                        in the value list of a loop: the actions of rules 16 to 19
    //                        and 13 for each value token as it comes, then the first
    //                        other token, `taken` counting the values;
    //   int Reduce(int rule) the action of a rule (2 to 20); 2 ends the parse at once;
    //   void SyntaxError()   a syntax error outside recovery.
    // The result is 0 when the whole input was accepted; 1 when the parse ended early
    // (end of the input while skipping, or an action asked to stop); 2 when the stack
    // overflowed.
    template <class Actions>
    static int Parse(Actions& actions);

private:
    enum Terminal {
        T_END,
        T_ERROR,
        T_UNDEF,
        T_ITEM,
        T_VALUE,
        T_TEXTFIELD,
        T_LOOP,
        T_DATA,
        T_DOT,
        T_QUESTION,
        NUM_TERMINALS
    };
    enum Nonterminal {
        N_FILE,
        N_BODY,
        N_DATABLOCK,
        N_HEADING,
        N_ASSIGNMENT,
        N_ITEMNAME,
        N_LOOPHEADER,
        N_LOOPKW,
        N_VALUELIST,
        N_VALUE,
        NUM_NONTERMINALS
    };

    struct RuleInfo {
        signed char lhs;
        signed char length;
    };

    // One state: action per terminal (shift: the next state; reduce: minus the rule;
    // 0: none), the reduction taken for every other terminal (0: a syntax error), and
    // whether the state looks at the next token at all. States whose only action is
    // one reduction take it without reading a token, so rule actions see the token
    // text while it is still current. A state that can shift the error token has no
    // default reduction, so errors there are found before anything is reduced.
    struct State {
        bool readsToken;
        signed char defaultRule;
        short action[NUM_TERMINALS];
        signed char go[NUM_NONTERMINALS];
    };

    static constexpr int ACCEPT = 1000;
    static constexpr int NO_TOKEN = -1;
    static constexpr int STACK_SIZE = 200;

    static const RuleInfo RULES[];
    static const State STATES[];

    static int TerminalOf(int token) {
        return token == 0                       ? T_END
               : (token >= 258 && token <= 264) ? TERMINALS[token - 258]
                                                : T_UNDEF;
    }
    static constexpr int TERMINALS[] = {T_ITEM, T_VALUE, T_TEXTFIELD, T_LOOP,
                                        T_DATA, T_DOT,   T_QUESTION};
    // The state after a loop header and its first value, and the rule that turns each
    // value terminal into a value.
    static constexpr int VALUE_LIST_STATE = 22;
    static constexpr int VALUE_RULE[NUM_TERMINALS] = {
        0, 0, 0, 0, VALUE_PLAIN, VALUE_TEXT_FIELD, 0, 0, VALUE_DOT, VALUE_QUESTION};
};

template <class Actions>
int CifGrammar::Parse(Actions& actions) {
    int stack[STACK_SIZE];
    int top = 0;
    int look = NO_TOKEN;
    int errStatus = 0;
    stack[0] = 0;
    for (;;) {
        // Loop values, the bulk of most files: shifting a value in the value-list
        // state reduces it to a value and then onto the list, and comes back to the
        // same state. Taken in one step here, with the same actions in the same order.
        if (stack[top] == VALUE_LIST_STATE) {
            if (look == NO_TOKEN) {
                if constexpr (requires(unsigned& n) { actions.TakeLoopValues(n); }) {
                    unsigned taken = 0;
                    look = TerminalOf(actions.TakeLoopValues(taken));
                    // Each value accepted brings recovery one step nearer its end.
                    errStatus = taken >= 3u ? 0 : std::max(0, errStatus - static_cast<int>(taken));
                } else {
                    look = TerminalOf(actions.NextToken());
                }
            }
            if (look >= T_VALUE && VALUE_RULE[look] != 0) {
                if (errStatus > 0) {
                    --errStatus;
                }
                int rule = VALUE_RULE[look];
                look = NO_TOKEN;
                if (actions.Reduce(rule) == 2 || actions.Reduce(VALUE_LIST_NEXT) == 2) {
                    return 1;
                }
                continue;
            }
        }
        const State& s = STATES[stack[top]];
        int act = -s.defaultRule;
        if (s.readsToken) {
            if (look == NO_TOKEN) {
                look = TerminalOf(actions.NextToken());
            }
            if (s.action[look] != 0) {
                act = s.action[look];
            }
        }
        int next;
        if (act == ACCEPT) {
            return 0;
        } else if (act > 0) {
            // Shift: each accepted token brings recovery one step nearer its end.
            if (errStatus > 0) {
                --errStatus;
            }
            look = NO_TOKEN;
            next = act;
        } else if (act < 0) {
            int rule = -act;
            if (actions.Reduce(rule) == 2) {
                return 1;
            }
            top -= RULES[rule].length;
            next = STATES[stack[top]].go[RULES[rule].lhs];
        } else {
            // A token the state cannot take: report it unless still recovering from an
            // earlier error, drop it when no token was accepted since, then unwind to a
            // state that accepts the error token and go on from there.
            if (errStatus == 0) {
                actions.SyntaxError();
            }
            if (errStatus == 3) {
                if (look == T_END) {
                    return 1;
                }
                look = NO_TOKEN;
            }
            errStatus = 3;
            while (STATES[stack[top]].action[T_ERROR] <= 0) {
                if (top == 0) {
                    return 1;
                }
                --top;
            }
            next = STATES[stack[top]].action[T_ERROR];
        }
        if (top + 1 >= STACK_SIZE) {
            return 2;
        }
        stack[++top] = next;
    }
}
