// The CIF grammar's automaton: which rules are reduced in which order, where syntax
// errors are reported, how the parser skips to the next item or loop, and when it
// gives up.
#include "CifGrammar.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Feeds tokens written as letters (I item, V value, T text field, L loop, D data,
// . dot, ? question, 1 open text field) and records "rN" per reduction, "E" per
// reported error, and the result.
class Recorder {
public:
    Recorder(std::string tokens, int stopAtRule = 0)
        : _tokens(std::move(tokens)), _stop(stopAtRule) {}

    int NextToken() {
        if (_next >= _tokens.size()) {
            return 0;
        }
        switch (_tokens[_next++]) {
        case 'I':
            return 258;
        case 'V':
            return 259;
        case 'T':
            return 260;
        case 'L':
            return 261;
        case 'D':
            return 262;
        case '.':
            return 263;
        case '?':
            return 264;
        case '1':
            return 1;
        default:
            return 0;
        }
    }
    int Reduce(int rule) {
        _trace << " r" << rule;
        return rule == _stop ? 2 : 0;
    }
    void SyntaxError() { _trace << " E"; }

    std::string Run() {
        int result = CifGrammar::Parse(*this);
        return _trace.str().substr(1) + " = " + std::to_string(result);
    }

private:
    std::string _tokens;
    size_t _next = 0;
    int _stop;
    std::ostringstream _trace;
};

struct GrammarCase {
    const char* name;
    const char* tokens;
    const char* trace;
};

TEST(CifGrammar, ReductionsAndRecovery) {
    const GrammarCase cases[] = {
        {"empty input", "", "r5 r2 = 0"},
        {"one pair", "IV", "r5 r14 r16 r8 r7 r2 = 0"},
        {"every kind of value", "IVITI.I?",
         "r5 r14 r16 r8 r7 r14 r17 r8 r7 r14 r18 r8 r7 r14 r19 r8 r7 r2 = 0"},
        {"loop ends when the next token is read", "LIIVVVIV",
         "r5 r15 r14 r10 r14 r11 r16 r12 r16 r13 r16 r13 r9 r7 r14 r16 r8 r7 r2 = 0"},
        {"blocks", "DIVD", "r5 r2 r20 r5 r14 r16 r8 r7 r4 r3 r20 r5 r4 r3 = 0"},
        {"item after item: one error, second pair read", "IIV", "r5 r14 E r14 r16 r8 r6 r2 = 0"},
        {"stray value skipped", "VVIV", "r5 E r14 r16 r8 r6 r2 = 0"},
        {"heading after an item is skipped", "IDIV", "r5 r14 E r14 r16 r8 r6 r2 = 0"},
        {"no second report before three tokens", "IDIIV", "r5 r14 E r14 r14 r16 r8 r6 r2 = 0"},
        {"reported again after three tokens", "IDIVIVVIV",
         "r5 r14 E r14 r16 r8 r6 r14 r16 r8 r7 E r14 r16 r8 r6 r2 = 0"},
        {"loop without values", "LIDIV", "r5 r15 r14 r10 E r14 r16 r8 r6 r2 = 0"},
        {"end of input while skipping", "ID", "r5 r14 E = 1"},
        {"open text field at the end", "I1", "r5 r14 E = 1"},
        {"open text field after a pair", "IV1", "r5 r14 r16 r8 r7 E = 1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Recorder(c.tokens).Run(), c.trace) << c.name;
    }
}

TEST(CifGrammar, ActionResultTwoEndsTheParse) {
    EXPECT_EQ(Recorder("IVIV", 8).Run(), "r5 r14 r16 r8 = 1");
    EXPECT_EQ(Recorder("LIIV", 11).Run(), "r5 r15 r14 r10 r14 r11 = 1");
}

} // namespace
