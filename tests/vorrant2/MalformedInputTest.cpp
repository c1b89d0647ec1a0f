// Broken and hostile input: every case ends in report entries (or a clean parse), never in a
// crash, an exit, or text on standard output.
#include "ParseHelpers.h"

#include <gtest/gtest.h>

#include <string>

using namespace star_test;

namespace {

// Control and high bytes start bare values; quoted values may hold any byte but line ends.
const std::string kBadBytes("data_x _a \x01\xff\xfe\n_b \x80\n_c 'a\0b'\n", 28);
const std::string kCrOnly = "data_x\r_a\r;\rtext\r;\r_b 2\r";

struct Case {
    const char* name;
    std::string text;
    int result;
    const char* message; // a text the first entry holds; null: no entry expected
    int line;            // that entry's line, 0 to skip the check
};

TEST(MalformedInput, EndsInReportEntries) {
    const std::string huge(8u << 20, 'x');
    const std::vector<Case> cases = {
        {"empty file", "", 0, nullptr, 0},
        {"unterminated double quote", "data_x _a \"open\n_b 1\n", 0, nullptr, 0},
        {"unterminated text field", "data_x\n_a\n;\nnever closed\n", 1,
         "Semicolon-bounded text starting on line 3 has no closing semicolon.", 3},
        {"loop with too few values", "data_x\nloop_ _a _b _c\n1 2\n", 1,
         "syntax error, unexpected $end", 0},
        {"nested loop without stop_", "data_x loop_ _a loop_ _b\n1\n x\n y\n", 1,
         "syntax error, unexpected $end", 0},
        {"skip block without end marker", "data_x _a 1\n#<START-SKIP>\nlost\n_b 2\n", 1,
         "Skip block starting on line 2 has no #<END-SKIP> line.", 2},
        {"stray text after a carriage return in a skip block",
         "data_x _a 1\n#<START-SKIP>\rstray\n#<END-SKIP>\n_b 2\n", 1,
         "Stray text after a carriage return in a skip block.", 0},
        {"lone underscore", "data_x _a _ 1\n", 1, "illegal character", 1},
        {"token of 8 MB", "data_x _a " + huge + "\n_b 2\n", 1, "token too large, exceeds YYLMAX",
         1},
        {"text field of 8 MB", "data_x _a\n;" + huge + "\n;\n_b 2\n", 1,
         "token too large, exceeds YYLMAX", 0},
        {"NUL and high bytes", kBadBytes, 0, nullptr, 0},
        {"a NUL ends a bare value and starts the next", std::string("data_x _a b\0c\n", 14), 1,
         "syntax error, unexpected NON_QUOTED_TEXT_STRING", 1},
        {"CR-only line ends", kCrOnly, 0, nullptr, 0},
        {"unbalanced stop_", "data_x stop_ stop_ _a 1\n", 0, nullptr, 0},
        {"heading keyword alone", "data_\n", 1, "Expected a global_ or data_ block.", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed p = parseText(c.text, true);
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(p.out, "");
        if (!c.message) {
            EXPECT_TRUE(p.report.empty());
            continue;
        }
        ASSERT_FALSE(p.report.empty());
        EXPECT_STREQ(p.report[0].errStr, c.message);
        EXPECT_LT(p.report[0].errID, 500);
        if (c.line) {
            EXPECT_EQ(p.report[0].lineNum, c.line);
        }
    }
}

TEST(MalformedInput, ValuesAroundBadBytesSurvive) {
    Parsed p = parseText(kBadBytes);
    ASSERT_EQ(p.result, 0);
    auto& items = *p.tree->GiveMyDataBlockList()->front()->GiveMyDataList();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(static_cast<DataItemNode*>(items[0])->myValue(), "\x01\xff\xfe");
    EXPECT_EQ(static_cast<DataItemNode*>(items[1])->myValue(), "\x80");
    EXPECT_EQ(static_cast<DataItemNode*>(items[2])->myValue(), std::string("a\0b", 3));

    Parsed cr = parseText(kCrOnly);
    ASSERT_EQ(cr.result, 0);
    auto& crItems = *cr.tree->GiveMyDataBlockList()->front()->GiveMyDataList();
    ASSERT_EQ(crItems.size(), 2u);
    EXPECT_EQ(static_cast<DataItemNode*>(crItems[0])->myValue(), "\rtext\r");
    // Lone carriage returns end lines, but inside a text field only line feeds are counted.
    EXPECT_EQ(crItems[1]->getLineNum(), 4);
}

} // namespace
