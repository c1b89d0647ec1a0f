// The writer's layout: the worked example byte for byte, the empty-loop box, stop_ handling,
// text fields, save frames, comments, skipped texts put back, and text that reads back as
// the tree it came from.
#include "ParseHelpers.h"
#include "TreeBuilders.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace star_test;

namespace {

std::string written(const std::string& text) {
    Parsed p = parseText(text);
    EXPECT_EQ(p.result, 0) << text;
    return p.tree ? writeNode(*p.tree) : std::string();
}

TEST(Writer, WorkedExample) {
    const std::string text = "data_test\n_Entry.ID 15000\n_Entry.Title 'A title'\nloop_\n"
                             "_Atom.ID\n_Atom.Val\n1 1.5\n22 -0.25\nstop_\n";
    const std::string expected = "data_test\n"
                                 "   _Entry.ID      15000\n"
                                 "   _Entry.Title  'A title'\n"
                                 "\n"
                                 "   loop_\n"
                                 "      _Atom.ID\n"
                                 "      _Atom.Val\n"
                                 "\n"
                                 "       1  1.5  \n"
                                 "      22 -0.25 \n"
                                 "\n"
                                 "   stop_\n";
    EXPECT_EQ(written(text), expected);
}

TEST(Writer, LayoutDetails) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"text field item", "data_x\n_t\n;\nab\n;\n", "data_x\n   _t  \n;\nab\n;\n"},
        {"text field starting with a semicolon", "data_x\n_t\n;;x\n;\n",
         "data_x\n   _t  \n;;x\n;\n"},
        {"save frame in a block", "data_x save_s _a 1 save_ _b 2\n",
         "data_x\n\nsave_s\n   _a   1\n\nsave_\n\n   _b       2\n"},
        {"loops in a save frame", "data_x save_s _a 1 loop_ _l 1 stop_ loop_ _m 2 stop_ save_\n",
         "data_x\n\nsave_s\n   _a   1\n\n   loop_\n      _l\n\n      1 \n\n   stop_\n\n   loop_\n"
         "      _m\n\n      2 \n\n   stop_\n\nsave_\n\n"},
        {"numbers and words share a column", "data_x loop_ _v\n1.5\n-22\nabc\n.\n",
         "data_x\n\n   loop_\n      _v\n\n        1.5 \n      -22   \n      abc   \n         .  "
         "\n\n   stop_\n"},
        {"quoted and bare values in a column", "data_x loop_ _v _w\n'a b' 1\nc 2\n",
         "data_x\n\n   loop_\n      _v\n      _w\n\n      'a b' 1 \n       c    2 \n\n   stop_\n"},
        {"linear rows", "data_x loop_ _v _w\n1\n2\n",
         "data_x\n\n   loop_\n      _v\n      _w\n\n      1 \n      2 \n      \n\n   stop_\n"},
        {"category tag gets a blank line", "data_x save_s _Saveframe_category c _x 1 save_\n",
         "data_x\n\nsave_s\n   _Saveframe_category   c\n\n   _x                    1\n\nsave_\n\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(written(c.text), c.expected) << c.name;
}

TEST(Writer, EmptyLoopsAndStopSettings) {
    DataLoopNode* empty = makeLoopNames({{"_a", "_b"}});
    DataLoopNode* noStop = makeFlatLoop({"_c"}, {{"1"}});
    noStop->setShowStop(false);
    std::unique_ptr<StarFileNode> file(makeFile({makeBlock("x", {empty, noStop})}));
    const std::string expected = "data_x\n"
                                 "\n"
                                 "\n"
                                 "#### ###################################\n"
                                 "####  The vorrant library has commented \n"
                                 "####  ths loop out because it contains  \n"
                                 "####  no data values, which is illegal  \n"
                                 "####  syntax in STAR.                   \n"
                                 "#### ###################################\n"
                                 "####    loop_\n"
                                 "####       _a\n"
                                 "####       _b\n"
                                 "   loop_\n"
                                 "      _c\n"
                                 "\n"
                                 "      1 \n"
                                 "\n"
                                 "   \n"
                                 "\n";
    std::string out = writeNode(*file);
    EXPECT_EQ(out, expected);
    Parsed back = parseText(out);
    ASSERT_EQ(back.result, 0);
    auto* loops = back.tree->searchForType(ASTnode::DATALOOPNODE);
    EXPECT_EQ(loops->size(), 1u); // the commented-out loop is gone
    delete loops;
}

TEST(Writer, SkippedTextsComeBackBeforeTheirNode) {
    const std::string text = "#<START-SKIP>\nbefore heading\n#<END-SKIP>\n"
                             "data_x\n_a 1\n#<START-SKIP>\nkept\n#<END-SKIP>\n_b 2\n";
    std::string out = written(text);
    EXPECT_EQ(out, "data_x\n   _a   1\n\n#<START-SKIP>\nkept\n#<END-SKIP>\n   _b   2\n");
    Parsed back = parseText(out);
    ASSERT_EQ(back.tree->numSkipTexts(), 1);

    // A subtree written on its own puts back no skipped text.
    Parsed p = parseText(text);
    BlockNode* block = p.tree->GiveMyDataBlockList()->front();
    EXPECT_EQ(writeNode(*block), "data_x\n   _a   1\n   _b   2\n");
}

TEST(Writer, CommentsAndPadding) {
    DataLoopNode* loop = makeFlatLoop({"_a", "_b"}, {{"1", "2"}, {"3", "4"}});
    loop->getVals()[1]->setPreComment("# one\n# two");
    std::unique_ptr<StarFileNode> file(makeFile({makeBlock("x", {loop})}));
    EXPECT_EQ(writeNode(*file), "data_x\n\n   loop_\n      _a\n      _b\n\n      1 2 \n"
                                "      # one\n      # two\n      3 4 \n\n   stop_\n");
    setColumnPadSpaces(0);
    std::string tight = writeNode(*file);
    setColumnPadSpaces(1);
    EXPECT_NE(tight.find("      12\n"), std::string::npos);
}

// Editing through the value cache shows in the output only after a flush.
TEST(Writer, CachedEditsNeedAFlush) {
    DataLoopNode* loop = makeFlatLoop({"_a"}, {{"old"}});
    std::unique_ptr<StarFileNode> file(makeFile({makeBlock("x", {loop})}));
    (*loop->getVals()[0])[0]->setValue("new");
    EXPECT_NE(writeNode(*file).find(" old"), std::string::npos);
    ValCache::flushValCache();
    EXPECT_NE(writeNode(*file).find(" new"), std::string::npos);
}

// Bare values edited into texts that would read back as something else get quotes.
TEST(Writer, EditedBareValuesReadBackUnchanged) {
    const std::vector<std::string> texts = {"",      "_tag",     "$frame", "#hash", "loop_",
                                            "STOP_", "data_blk", "save_",  "a b",   "it's",
                                            "\"q\"", "'q'",      "a\x01",  "$",     "]x"};
    for (const std::string& t : texts) {
        auto* item = new DataItemNode("_v", "placeholder");
        item->setValue(t); // still NON: nobody chose a delimiter
        DataLoopNode* loop = makeFlatLoop({"_l"}, {{"x"}});
        (*loop->getVals()[0])[0]->setValue(t);
        ValCache::flushValCache();
        std::unique_ptr<StarFileNode> file(makeFile({makeBlock("x", {item, loop})}));
        std::string out = writeNode(*file);
        Parsed back = parseText(out);
        ASSERT_EQ(back.result, 0) << "[" << t << "]\n" << out;
        auto& items = *back.tree->GiveMyDataBlockList()->front()->GiveMyDataList();
        ASSERT_EQ(items.size(), 2u) << out;
        EXPECT_EQ(static_cast<DataItemNode*>(items[0])->myValue(), t) << out;
        EXPECT_EQ(firstLoop(*back.tree)->getVals().getString(0, 0), t) << out;
    }
    // A carriage return ends a line, which no quoted value holds: the text goes into a text
    // field, which the parser gives back with the line feed before its closing ";".
    for (const std::string& t : {std::string("a\rb"), std::string("a\r")}) {
        auto* item = new DataItemNode("_v", "placeholder");
        item->setValue(t);
        std::unique_ptr<StarFileNode> file(makeFile({makeBlock("x", {item})}));
        std::string out = writeNode(*file);
        Parsed back = parseText(out);
        ASSERT_EQ(back.result, 0) << out;
        auto& items = *back.tree->GiveMyDataBlockList()->front()->GiveMyDataList();
        ASSERT_EQ(items.size(), 1u) << out;
        EXPECT_EQ(static_cast<DataItemNode*>(items[0])->myDelimType(), DataValueNode::SEMICOLON) << out;
        EXPECT_EQ(static_cast<DataItemNode*>(items[0])->myValue(), t + "\n") << out;
    }
}

// An outer row without inner rows keeps its place in a nested loop.
// Parsed bare values are written as they came, also the unusual ones; a bare value that the
// scanner takes as a value but other readers refuse (a reserved word, a lone "$", a control
// byte, a list's "["), gets quotes.
TEST(Writer, ParsedBareValuesStayBare) {
    const std::string text =
        "data_x\n_a $\n_b data_\n_c \x01x\n_d [list]\n_e ;semi\n_f O'Brien\n_g x]$\n";
    std::string out = written(text);
    EXPECT_EQ(out, "data_x\n   _a  \"$\"\n   _b  \"data_\"\n   _c  \"\x01x\"\n   _d  \"[list]\"\n"
                   "   _e   ;semi\n   _f   O'Brien\n   _g   x]$\n");
}

TEST(Writer, EmptyNestedTablesWriteTheirStop) {
    const std::string text = "data_x loop_ _a loop_ _b _c\n1 x y stop_ 2 stop_ 3 z w stop_ stop_\n";
    Parsed p = parseText(text);
    std::string out = writeNode(*p.tree);
    Parsed back = parseText(out);
    ASSERT_EQ(back.result, 0) << out;
    LoopTableNode& outer = firstLoop(*back.tree)->getVals();
    EXPECT_EQ(tableValues(outer), (std::vector<Row>{{"1"}, {"2"}, {"3"}}));
    EXPECT_EQ(tableValues(*outer[0]->myLoop()), (std::vector<Row>{{"x", "y"}}));
    EXPECT_TRUE(outer[1]->myLoop() == nullptr || outer[1]->myLoop()->empty());
    EXPECT_EQ(tableValues(*outer[2]->myLoop()), (std::vector<Row>{{"z", "w"}}));
    EXPECT_EQ(writeNode(*back.tree), out);
}

TEST(Writer, OutputGoesToTheStreamOnceAndWhole) {
    Parsed p = parseText("data_x _a 1 _b 2\n");
    std::ostringstream out;
    os = &out;
    p.tree->Unparse(0);
    std::string first = out.str();
    p.tree->Unparse(0);
    os = nullptr;
    EXPECT_EQ(out.str(), first + first);
    os = nullptr;
    p.tree->Unparse(0); // no stream: nothing happens
}

// Indentation stops growing past any depth the parser takes, so the text of a deeply built loop
// grows with its depth and not with the square of it.
TEST(Writer, IndentationOfDeepTreesIsBounded) {
    const int depth = 4000;
    std::vector<std::vector<std::string>> levels(depth, std::vector<std::string>{"_t"});
    std::unique_ptr<DataLoopNode> loop(makeLoopNames(levels));
    const std::string text = writeNode(*loop);
    // The loop has no rows, so its header is written commented out.
    const std::string widest = "\n#### " + std::string(3 * 60, ' ') + "loop_\n";
    EXPECT_NE(text.find(widest), std::string::npos);
    EXPECT_EQ(text.find("\n#### " + std::string(3 * 60 + 1, ' ')), std::string::npos);
    EXPECT_LT(text.size(), 500u * depth);
}

} // namespace
