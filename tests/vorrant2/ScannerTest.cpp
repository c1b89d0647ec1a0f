// The STAR scanner: token codes and texts, keywords, quoting, text fields, positions, skip
// blocks, the row-end and sub-row tokens of loops, and the problems it records itself.
#include "ParseHelpers.h"
#include "StarScanner.h"
#include "TreeBuilders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace star_test;

namespace {

// `line` and `col` stay 0 for tokens without text, because `scan` fills them in only together with
// the text.
struct Token {
    int code;
    std::string text; // token text, empty for tokens without one
    int line = 0, col = 0;
};

// A code not listed becomes "?", so an unexpected token shows up in the summary instead of
// vanishing.
const char* nameOf(int code) {
    switch (code) {
    case LOOP:
        return "LOOP";
    case DATA_NAME:
        return "NAME";
    case DATA_HEADING:
        return "DATA";
    case GLOBAL_HEADING:
        return "GLOBAL";
    case SAVE_HEADING:
        return "SAVE";
    case SAVE_END:
        return "SAVE_END";
    case NON_QUOTED_TEXT_STRING:
        return "NON";
    case DOUBLE_QUOTED_TEXT_STRING:
        return "DQ";
    case SINGLE_QUOTED_TEXT_STRING:
        return "SQ";
    case SEMICOLON_BOUNDED_TEXT_STRING:
        return "SEMI";
    case FRAME_CODE:
        return "FRAME";
    case FAKE_TOKEN_ROW_END:
        return "ROW_END";
    case FAKE_TOKEN_SUBROW_EXISTS:
        return "SUBROW";
    default:
        return "?";
    }
}

// Scans `text` to its end. Like the parser, it records the column count of each header level
// as the names arrive, so the scanner can count values into rows.
std::vector<Token> scan(const std::string& text) {
    // Owns the stream that the global `yyin` points to, so it has to live until the last `yylex`
    // call. `yyin` is cleared before it goes out of scope.
    TextStream in(text);
    yyin = in.file.get();
    // Scanner and report state is global, so both are reset to keep one text from affecting the
    // next.
    star_scanner_reset();
    star_report_reset();
    std::vector<Token> tokens;
    // Index into `loop_sizes`. It starts at -1 so that the first `loop_` moves it to 0.
    int level = -1;
    for (int code = yylex(); code != 0; code = yylex()) {
        Token t{code};
        if (code == LOOP)
            ++level;
        // The first name of a level replaces the `kNoLoopLevel` marker with 1 and later ones add
        // to it: `loop_ _a loop_ _b _c` gives 1 and 2. This must happen before the next `yylex`
        // call, since the scanner relies on the counts to place row ends. Names outside a header
        // are not counted.
        if (code == DATA_NAME && in_loop_header == 1 && level >= 0)
            loop_sizes[level] = loop_sizes[level] == kNoLoopLevel ? 1 : loop_sizes[level] + 1;
        // For these four codes `yylval` is not read. For the others the text is copied before it
        // is released, so the token keeps its own string.
        if (code != LOOP && code != SAVE_END && code != FAKE_TOKEN_ROW_END &&
            code != FAKE_TOKEN_SUBROW_EXISTS) {
            t.text = *yylval.TOKENval.strVal;
            t.line = yylval.TOKENval.lineNum;
            t.col = yylval.TOKENval.colNum;
            star_release_token_text(yylval.TOKENval.strVal);
        }
        // Once the header is over, the level goes back so that the next loop counts from index 0
        // again. LOOP itself is exempt, which keeps the level it has just opened.
        if (in_loop_header == 0 && code != LOOP)
            level = -1;
        tokens.push_back(t);
    }
    yyin = nullptr;
    // Only the report is reset here. The stored skip blocks stay readable for the caller until the
    // next scan.
    star_report_reset();
    return tokens;
}

// "NAME:_a NON:1 ROW_END" style summary.
std::string summary(const std::vector<Token>& tokens) {
    std::string s;
    for (const Token& t : tokens) {
        if (!s.empty())
            s += ' ';
        s += nameOf(t.code);
        if (!t.text.empty())
            s += ":" + t.text;
    }
    return s;
}

TEST(Scanner, TokenSequences) {
    struct Case {
        const char* name;
        std::string text;
        std::string tokens;
    };
    // In the nested case 1 fills the one-column outer row, SUBROW announces its inner table, and x
    // y and z w each end in ROW_END. The inner `stop_` brings one more ROW_END for the outer row;
    // `stop_` has no token of its own. In the short-row case 3 fills only one of two columns, so
    // no ROW_END follows. A quote with no valid close, such as `'abc` at a line end, turns into a
    // bare word that keeps its quote.
    const std::vector<Case> cases = {
        {"keywords in any case", "LOOP_ Loop_ Data_x SAVE_ Global_ save_f",
         "LOOP LOOP DATA:Data_x SAVE_END GLOBAL:Global_ SAVE:save_f"},
        {"keyword-like words are values", "data_q\n_t loop_1 stop_x data_ global_1",
         "DATA:data_q NAME:_t NON:loop_1 NON:stop_x NON:data_ NON:global_1"},
        {"stop_ outside a loop gives nothing", "STOP_ x", "NON:x"},
        {"tags and the artificial words", "_: _:x _:: _:;", "NAME:_: NAME:_:x SUBROW ROW_END"},
        {"quotes close at a quote followed by a blank", "'don't' 'abc\nx'y a#b",
         "SQ:'don't' NON:'abc NON:x'y NON:a#b"},
        {"first closing quote wins", "\"a\" \"b\"\n", "DQ:\"a\" DQ:\"b\""},
        {"a quote closing the input closes nothing", "\"q\"", "NON:\"q\""},
        {"frame codes", "$frame $", "FRAME:$frame NON:$"},
        {"a semicolon starting the input is a value", ";x", "NON:;x"},
        {"semicolon field", "x\n;a\n;", "NON:x SEMI:;a\n;"},
        {"text after the closing semicolon", "\n;a b\n;c d", "SEMI:;a b\n; NON:c NON:d"},
        {"comments are dropped", "# c\nx # y\n#z", "NON:x"},
        {"indented skip marker is a comment", " #<START-SKIP>\nx", "NON:x"},
        {"high bytes belong to words", "\xc3\xa9t\xe9 a\tb", "NON:\xc3\xa9t\xe9 NON:a NON:b"},
        {"a control character starts a value and ends a word",
         "ab\x01"
         "cd",
         "NON:ab NON:\x01"
         "cd"},
        {"CR-only line ends", "x\ry\r\n;t\r\n;", "NON:x NON:y SEMI:;t\r\n;"},
        {"flat loop rows", "loop_ _a _b 1 2 3 4 stop_ _c 5",
         "LOOP NAME:_a NAME:_b NON:1 NON:2 ROW_END NON:3 NON:4 ROW_END NAME:_c NON:5"},
        {"nested loop rows", "loop_ _a loop_ _b _c 1 x y z w stop_ 2 stop_",
         "LOOP NAME:_a LOOP NAME:_b NAME:_c NON:1 SUBROW NON:x NON:y ROW_END NON:z NON:w "
         "ROW_END ROW_END NON:2 ROW_END"},
        {"a short last row gets no row end", "loop_ _a _b 1 2 3 _c",
         "LOOP NAME:_a NAME:_b NON:1 NON:2 ROW_END NON:3 NAME:_c"},
    };
    // A non-fatal check, so one failing case does not hide the rest; the case name identifies it.
    for (const auto& c : cases)
        EXPECT_EQ(summary(scan(c.text)), c.tokens) << c.name;
}

TEST(Scanner, Positions) {
    std::vector<Token> t = scan("x\n;a\n;  y\n  _tag 'q r'\n");
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[0].line, 1);
    EXPECT_EQ(t[0].col, 1);
    EXPECT_EQ(t[1].line, 3); // a text field takes the line of its closing semicolon
    EXPECT_EQ(t[1].col, 1);
    EXPECT_EQ(t[2].line, 3);
    EXPECT_EQ(t[2].col, 4);
    EXPECT_EQ(t[3].line, 4);
    EXPECT_EQ(t[3].col, 3);
    // Columns count from 1: `_tag` takes 3 to 6, a blank takes 7, and the opening quote is at 8.
    EXPECT_EQ(t[4].col, 8);
    // The artificial tokens and a value read again do not move the position.
    std::vector<Token> loop = scan("loop_ _a loop_ _b\n1 x");
    EXPECT_EQ(summary(loop), "LOOP NAME:_a LOOP NAME:_b NON:1 SUBROW NON:x ROW_END");
    EXPECT_EQ(loop[6].line, 2);
    EXPECT_EQ(loop[6].col, 3);
}

TEST(Scanner, SkipBlocksAreStoredWithTheLineAfterTheirEnd) {
    std::string text = "x\n#<START-SKIP> one\nkeep\n#<END-SKIP>\ny\n#<START-SKIP>\n#<END-SKIP>\nz";
    EXPECT_EQ(summary(scan(text)), "NON:x NON:y NON:z");
    ASSERT_EQ(g_skipTexts.size(), 2u);
    // The stored text includes both marker lines and the final line end.
    EXPECT_EQ(g_skipTexts[0], "#<START-SKIP> one\nkeep\n#<END-SKIP>\n");
    EXPECT_EQ(g_skipTextLineNums[0], 5);
    EXPECT_EQ(g_skipTexts[1], "#<START-SKIP>\n#<END-SKIP>\n");
    EXPECT_EQ(g_skipTextLineNums[1], 8);
    EXPECT_TRUE(scan("#<start-skip>\nx").size() == 1); // markers are upper case only
    EXPECT_TRUE(g_skipTexts.empty());                  // each text starts a new store
}

} // namespace
