// The error report: entries and their texts, what is echoed on standard error and when, token
// truncation, and report resets between parses.
#include "ParseHelpers.h"

#include <gtest/gtest.h>

#include <string>

using namespace star_test;

namespace {

// Each case compares the whole echo, so wording, order and line breaks all count. Syntax errors
// give the column just after the token: in the first text the tag ends at column 2 and is reported
// at 3, and the value at column 4 is reported at 5.
TEST(ErrorReport, EchoFormats) {
    struct Case {
        const char* name;
        std::string text;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"syntax error completed by its recovery", "_a 1\ndata_x _b 2\n",
         "syntax error, unexpected DATA_NAME, expecting $end or DATA_HEADING or GLOBAL_HEADING "
         "(line 1, col 3), reading '_a')\nExpected a global_ or data_ block.\n"
         "syntax error, unexpected NON_QUOTED_TEXT_STRING, expecting $end or DATA_HEADING or "
         "GLOBAL_HEADING (line 1, col 5), reading '1')\nExpected a global_ or data_ block.\n"},
        {"runaway warning", "data_x\n_a\n;\ntext data_y here\n;\n",
         "WARN: at '[not printed]': line 5, character 2: Possible runaway value from line 3:\n"
         "\t(This suspicion is due to the 'data_' on line 4.) (star.y:510)\n"},
        {"lone underscore", "data_x\n_a _ 1\n",
         "2:4 ERROR illegal character\nillegal character (line 2, col 4), reading '_')\n"},
    };
    for (const auto& c : cases) {
        Parsed p = parseText(c.text, true);
        EXPECT_EQ(p.err, c.err) << c.name;
        EXPECT_EQ(p.out, "") << c.name;
    }
}

TEST(ErrorReport, NothingIsWrittenWithEchoOff) {
    // Each text has a problem, so the filled report shows that turning the echo off silences the
    // output without losing the entries.
    for (const char* text :
         {"_a 1\n", "data_x\n_a\n;\nloop_\n;\n", "data_x _a\n", "data_x loop_ _a _b\n1 2 3 4\n"}) {
        Parsed p = parseText(text, false);
        EXPECT_FALSE(p.report.empty()) << text;
        EXPECT_EQ(p.err, "") << text;
        EXPECT_EQ(p.out, "") << text;
    }
}

TEST(ErrorReport, LongTokensAreCut) {
    // The entry keeps the first 1023 of the 2000 characters, while the echo prints a placeholder
    // instead of the token.
    std::string longWord(2000, 'w');
    Parsed p = parseText(longWord + "\ndata_x _a 1\n", true);
    ASSERT_EQ(p.report.size(), 1u);
    EXPECT_EQ(std::string(p.report[0].tokenStr), longWord.substr(0, 1023));
    EXPECT_NE(p.err.find("reading '[not printed]')"), std::string::npos);

    std::string longMessageWord(5000, 'm');
    // yyerror is called directly here, outside any parse, so the switch is turned off by hand to
    // keep the 5000-character message off standard error.
    star_syntax_print = false;
    yyerror(longMessageWord.c_str()); // the message is cut as well
    star_syntax_print = true;
    EXPECT_EQ(std::string(starErrReport.back().errStr), longMessageWord.substr(0, 4095));
    // The report is global, and this entry would otherwise stay in it after the test.
    star_report_reset();
}

TEST(ErrorReport, EntriesOfTheCallerLastUntilTheNextProblem) {
    Parsed warned = parseText("data_x loop_ _a _b\n1 2 3 4\n");
    ASSERT_EQ(codesOf(warned.report), std::vector<int>{502});
    // Added after the parse has returned, so only the next parse can remove it.
    starErrReport.push_back(StarErrEntry{static_cast<StarErrID>(900), 0, 0, "", "own"});
    Parsed next = parseText("data_y _c\n");
    EXPECT_EQ(codesOf(next.report), std::vector<int>{0}); // the first problem emptied it
}

} // namespace
