// The writer's layout: the worked example byte for byte, the empty-loop box, stop_ handling,
// text fields, save frames, comments, skipped texts put back, text that reads back as the tree
// it came from, tables written as their rows write themselves, and pieces that end at the
// output buffer's end.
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

// A table whose print sizes can be asked for.
struct SizedTable : LoopTableNode {
    SizedTable() : LoopTableNode(true) {}
    using LoopTableNode::calcPrintSizes;
};

// The row written by itself in the given widths, each of its values looked at by itself.
std::string rowAlone(LoopRowNode& row, List<int>* pre, List<int>* post, List<int>* nonQuoted) {
    std::ostringstream out;
    os = &out;
    row.Unparse(0, pre, post, nonQuoted);
    os = nullptr;
    return out.str();
}

// Bare values of every short shape, of digits, signs, points, plain bytes, bytes that begin
// other tokens or may begin a reserved word, quotes, blanks and bytes past 0x7F, in tables of
// them alone, among numbers and words, beside fields of up to 32 bytes and beside a wide one:
// the table, which measures its rows at once and lays out most values by what the measure
// found, writes each row as the row writes itself in the table's widths.
TEST(Writer, TablesWriteEachRowAsTheRowAloneInTheTablesWidths) {
    std::vector<std::vector<std::string>> byLength = {{""}};
    const std::string bytes = "07+-.aS$_#'\" \xc3";
    for (size_t n = 1; n <= 3; ++n) {
        std::vector<std::string> longer;
        for (const std::string& t : byLength.back())
            for (char b : bytes)
                longer.push_back(t + b);
        byLength.push_back(longer);
    }
    byLength.erase(byLength.begin());
    std::vector<std::string> four;
    for (const std::string& t : byLength.back())
        for (char b : std::string("0-.a"))
            if (t.find_first_of("'\" $_#S\xc3") == std::string::npos)
                four.push_back(t + b);
    byLength.push_back(four);
    using Make = std::vector<Val> (*)(const std::string&);
    const std::vector<std::pair<const char*, Make>> layouts = {
        {"alone", [](const std::string& t) { return std::vector<Val>{{t}}; }},
        {"among numbers and words",
         [](const std::string& t) {
             return std::vector<Val>{{t}, {"12.25"}, {t + "x"}, {"-7"}};
         }},
        {"beside a field of up to 32 bytes",
         [](const std::string& t) {
             return std::vector<Val>{{std::string(18, 'w')}, {t}};
         }},
        {"beside a wide field",
         [](const std::string& t) {
             return std::vector<Val>{{t}, {std::string(40, 'v')}};
         }},
    };
    for (const std::vector<std::string>& texts : byLength) {
        for (const auto& [name, make] : layouts) {
            SizedTable table;
            for (const std::string& t : texts)
                table.insert(table.end(), makeRow(make(t)));
            List<int>*pre, *post, *nonQuoted;
            table.calcPrintSizes(&pre, &post, &nonQuoted);
            std::string expected;
            for (LoopRowNode* row : table)
                expected += "\n" + rowAlone(*row, pre, post, nonQuoted);
            expected += "\nstop_";
            EXPECT_EQ(writeNode(table), expected)
                << name << ", values of " << texts.front().size() << " bytes";
            delete pre;
            delete post;
            delete nonQuoted;
        }
    }
}

// The writer collects its output in a buffer of 64 KiB and hands it over to the stream when the
// next piece would not fit; its stores of blanks and short texts reach past the bytes they keep,
// into slack the buffer has past its end. A block that starts at every place of the buffer's last
// bytes (after a block that fills the rest of it) writes every kind of piece at the buffer's very
// end, and must write the same bytes as when it is written alone.
TEST(Writer, PiecesEndingAtTheOutputBuffersEndAreWrittenWhole) {
    constexpr size_t kBufferBytes = size_t(1) << 16;
    // A block of items that fills most of the buffer, its last item's value moving where the
    // next block starts.
    std::string filler = "data_filler\n";
    for (int i = 0; i < 100; ++i)
        filler += "_f" + std::to_string(i) + " " +
                  std::string(600, static_cast<char>('a' + i % 26)) + "\n";
    filler += "_last x\n";
    // A block of every kind of piece: item lines of padded names and of quoted values and text
    // fields, loop name lines, rows of narrow fields of up to 16 and of up to 32 bytes, a wide
    // column, numbers aligned on their points, a save frame.
    const std::string probe =
        "data_probe\n_p.a 1\n_p.longer_name 'two words'\n_p.c\n;\nline\n;\n"
        "loop_ _n.a _n.b _n.c\n1 . x\n22 3.5 yy\n. -1 zzz\n4 . w\nstop_\n"
        "loop_ _w.word _w.n\n" +
        std::string(20, 'q') +
        " 1.25\nr 12345678.5\nstop_\n"
        "loop_ _v.wide _v.b\n" +
        std::string(40, 'v') +
        " 1\nshort 2\nstop_\n"
        "save_s\n_Saveframe_category s\n_s.x 1\nloop_ _l.a 1 2 3 stop_\nsave_\n";
    Parsed parsed = parseText(filler + probe);
    ASSERT_EQ(parsed.result, 0);
    List<ASTnode*>* blockHits = parsed.tree->searchForType(ASTnode::DATABLOCKNODE);
    ASSERT_EQ(blockHits->size(), 2u);
    ASTnode& fillerBlock = *(*blockHits)[0];
    ASTnode& probeBlock = *(*blockHits)[1];
    delete blockHits;
    List<ASTnode*>* itemHits = fillerBlock.searchByTag("_last");
    ASSERT_EQ(itemHits->size(), 1u);
    auto* last = static_cast<DataItemNode*>((*itemHits)[0]);
    delete itemHits;
    const std::string probeAlone = writeNode(probeBlock);
    ASSERT_LT(probeAlone.size() + 64, kBufferBytes / 4);
    last->setValue("x");
    const size_t fillerBase = writeNode(fillerBlock).size() - 1;
    ASSERT_LT(fillerBase + probeAlone.size() + 64, kBufferBytes);
    // The probe starts from the buffer's last bytes less its own size and a block of slack, up to
    // the buffer's end.
    size_t failures = 0;
    for (size_t start = kBufferBytes - probeAlone.size() - 64; start <= kBufferBytes; ++start) {
        last->setValue(std::string(start - fillerBase, 'x'));
        const std::string fillerAlone = writeNode(fillerBlock);
        ASSERT_EQ(fillerAlone.size(), start);
        const std::string whole = writeNode(*parsed.tree);
        if (whole != fillerAlone + probeAlone && ++failures <= 3)
            ADD_FAILURE() << "the probe written from byte " << start << " of the buffer differs";
    }
    EXPECT_EQ(failures, 0u);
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
