// The STAR parser: trees built from text, results and report entries, error recovery, the two
// layout warnings, and parses that start clean whatever the previous one left.
#include "ParseHelpers.h"
#include "TreeBuilders.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

using namespace star_test;

namespace {

// Seconds of processor time this thread has used: unlike the wall clock, it does not grow
// while the machine runs other work.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::vector<std::string> namesIn(ASTlist<DataNode*>& list) {
    std::vector<std::string> names;
    for (DataNode* d : list)
        names.push_back(d->myName());
    return names;
}

TEST(Parser, LoopRowsAndNesting) {
    Parsed flat = parseText("data_x\nloop_ _a _b\n1 2\n3 4\nstop_\n");
    ASSERT_EQ(flat.result, 0);
    DataLoopNode* loop = firstLoop(*flat.tree);
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(tableValues(loop->getVals()), (std::vector<Row>{{"1", "2"}, {"3", "4"}}));
    EXPECT_EQ(loop->getMaxDepth(), 0);
    EXPECT_EQ(loop->getLineNum(), 2);
    EXPECT_EQ(loop->getVals()[1]->getLineNum(), 4); // rows take their first value's position
    EXPECT_TRUE(loop->getVals().getTabFlag());

    Parsed nested = parseText("data_x loop_ _a loop_ _b _c\n1\n x y\n z w\nstop_\n2\nstop_\n");
    ASSERT_EQ(nested.result, 0);
    loop = firstLoop(*nested.tree);
    EXPECT_EQ(loop->getMaxDepth(), 1);
    LoopTableNode& outer = loop->getVals();
    EXPECT_EQ(tableValues(outer), (std::vector<Row>{{"1"}, {"2"}}));
    EXPECT_EQ(tableValues(*outer[0]->myLoop()), (std::vector<Row>{{"x", "y"}, {"z", "w"}}));
    ASSERT_NE(outer[1]->myLoop(), nullptr); // the loop gives the second row an empty table
    EXPECT_TRUE(outer[1]->myLoop()->empty());
    EXPECT_TRUE(outer[0]->getTabFlag()); // a row of one value is tabular

    Parsed linear = parseText("data_x loop_ _a _b\n1\n2\n3\n4\n");
    EXPECT_FALSE(firstLoop(*linear.tree)->getVals()[0]->getTabFlag());
}

// Each row of the loop as its values, with a mark before a quoted, text-field or frame-code
// value (" ' ; $), "|" before a tabular row, and the line of the row's first value.
std::vector<std::string> rowsOf(LoopTableNode& table) {
    const char marks[] = {' ', ' ', '"', '\'', ';', '$'};
    std::vector<std::string> rows;
    for (LoopRowNode* row : table) {
        std::string r = (row->getTabFlag() ? "|" : "") + std::to_string(row->getLineNum()) + ":";
        for (size_t c = 0; c < row->size(); ++c) {
            DataValueNode* v = row->elementAt(static_cast<int>(c));
            int type = v->myDelimType();
            r += " ";
            if (type >= 2 && type <= 5)
                r += marks[type];
            r += v->myValue();
        }
        rows.push_back(r);
    }
    return rows;
}

TEST(Parser, RowValuesOfEveryKind) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {"plain values, rows on lines of their own",
         "data_x loop_ _a _b _c\n1 2 3\n4 5 6\n",
         {"|2: 1 2 3", "|3: 4 5 6"}},
        {"values in columns of blanks and tabs",
         "data_x loop_ _a _b _c\n  1\t\t 2    3 \n",
         {"|2: 1 2 3"}},
        {"words that begin like keywords are values",
         "data_x loop_ _a _b _c _d\nLEU sing data global\nstop_x loop loop_1 save\n",
         {"|2: LEU sing data global", "|3: stop_x loop loop_1 save"}},
        {"quoted values, frame codes and a text field within rows",
         "data_x loop_ _a _b _c\n1 'q r' $f\n\"s\" 2\n;t\n;\n",
         {"|2: 1 'q r $f", "|3: \"s 2 ;t\n"}},
        {"a row over several lines is not tabular",
         "data_x loop_ _a _b\n1\n2\n3\n4\n",
         {"2: 1 2", "4: 3 4"}},
        {"line ends of other platforms",
         "data_x loop_ _a _b\r\n1 2\r\n3\r4\r\n",
         {"|2: 1 2", "3: 3 4"}},
        {"characters that end a word or belong to it",
         "data_x loop_ _a _b _c\n1 a#b x'y\n",
         {"|2: 1 a#b x'y"}},
        {"long values",
         "data_x loop_ _a _b\n" + std::string(40, 'v') + " " + std::string(17, 'w') + "\n",
         {"|2: " + std::string(40, 'v') + " " + std::string(17, 'w')}},
    };
    for (const Case& c : cases) {
        Parsed p = parseText(c.text);
        ASSERT_EQ(p.result, 0) << c.name;
        DataLoopNode* loop = firstLoop(*p.tree);
        ASSERT_NE(loop, nullptr) << c.name;
        EXPECT_EQ(rowsOf(loop->getVals()), c.rows) << c.name;
    }
    // A short last row leaves the loop at the tag that follows: a syntax error, the loop lost.
    Parsed shortRow = parseText("data_x loop_ _a _b _c\n1 2 3\n4 5\n_d 6\n");
    EXPECT_EQ(shortRow.result, 1);
    EXPECT_EQ(firstLoop(*shortRow.tree), nullptr);
}

TEST(Parser, ValuesKeepTheirTextAndDelimiter) {
    Parsed p = parseText("data_x\n_a 'q r'\n_b \"it's\"\n_c $frame\n_d\n;\nline one\n;\n"
                         "_e plain\n");
    ASSERT_EQ(p.result, 0);
    auto& items = *p.tree->GiveMyDataBlockList()->front()->GiveMyDataList();
    struct Expect {
        std::string text;
        DataValueNode::ValType type;
    };
    const std::vector<Expect> expected = {{"q r", DataValueNode::SINGLE},
                                          {"it's", DataValueNode::DOUBLE},
                                          {"frame", DataValueNode::FRAMECODE},
                                          {"line one\n", DataValueNode::SEMICOLON},
                                          {"plain", DataValueNode::NON}};
    ASSERT_EQ(items.size(), expected.size());
    for (size_t i = 0; i < items.size(); ++i) {
        auto* item = static_cast<DataItemNode*>(items[i]);
        EXPECT_EQ(item->myValue(), expected[i].text);
        EXPECT_EQ(item->myDelimType(), expected[i].type);
        // Item values are plain values: they report their item's position.
        EXPECT_EQ(item->myValueNodePtr()->getLineNum(), item->getLineNum());
    }
}

TEST(Parser, BlocksFramesAndGlobals) {
    Parsed p = parseText("global_ _g 1\ndata_x\nsave_s\n save_\nsave_t _a 1 loop_ _l 5 stop_ "
                         "save_\n_b 2\nglobal_ _h 3\n");
    ASSERT_EQ(p.result, 0);
    auto& blocks = *p.tree->GiveMyDataBlockList();
    ASSERT_EQ(blocks.size(), 2u); // the second global block joins the first, at its place
    EXPECT_EQ(blocks[0]->myType(), ASTnode::GLOBALBLOCKNODE);
    EXPECT_EQ(namesIn(*blocks[0]->GiveMyDataList()), (std::vector<std::string>{"_g", "_h"}));
    EXPECT_EQ(namesIn(*blocks[1]->GiveMyDataList()),
              (std::vector<std::string>{"save_s", "save_t", "_b"}));
    auto* empty = static_cast<SaveFrameNode*>((*blocks[1]->GiveMyDataList())[0]);
    EXPECT_TRUE(empty->GiveMyDataList()->empty());
    EXPECT_EQ(empty->getLineNum(), 3);
    auto* frame = static_cast<SaveFrameNode*>((*blocks[1]->GiveMyDataList())[1]);
    EXPECT_EQ(namesIn(*frame->GiveMyDataList()), (std::vector<std::string>{"_a", "_l"}));
    EXPECT_EQ(p.tree->getLineNum(), 8); // the root stands where the text ended
}

TEST(Parser, ResultsAndReports) {
    struct Case {
        const char* name;
        std::string text;
        int result;
        std::vector<int> codes;
        std::string firstMessage;
        bool tree;
    };
    const std::vector<Case> cases = {
        {"empty text", "", 0, {}, "", true},
        {"only comments", "# one\n# two\n", 0, {}, "", true},
        {"tags before the first block",
         "_a 1\ndata_x _b 2\n",
         1,
         {1, 1},
         "Expected a global_ or data_ block.",
         true},
        {"short last row followed by a tag",
         "data_x\nloop_ _a _b\n1 2\n3\n_c 5\n",
         1,
         {2},
         "In a data block, encountered something that was not a tag/value, loop, or saveframe.",
         true},
        {"bad token in a save frame",
         "data_x save_s _a 1 data_q _b 2 save_ _c 3\n",
         1,
         {3},
         "Encountered something that was not a loop_ or tag/value.",
         true},
        {"block without contents at the end",
         "data_x _a 1 data_y\n",
         1,
         {0},
         "syntax error, unexpected $end, expecting LOOP or DATA_NAME or SAVE_HEADING",
         false},
        {"loop without tags",
         "data_x loop_ 1\n",
         1,
         {0},
         "syntax error, unexpected NON_QUOTED_TEXT_STRING, expecting DATA_NAME",
         false},
        {"text ending inside an item",
         "data_x _a\n",
         1,
         {0},
         "syntax error, unexpected $end",
         false},
        {"text ending inside a save frame",
         "data_x save_s _a 1\n",
         1,
         {0},
         "syntax error, unexpected $end, expecting LOOP or DATA_NAME or SAVE_END",
         false},
        {"text ending inside a loop row",
         "data_x loop_ _a _b\n1 2\n3\n",
         1,
         {0},
         "syntax error, unexpected $end",
         false},
        {"text ending after a nested row (six tokens would fit: none is listed)",
         "data_x loop_ _a loop_ _b\n1\n2\n",
         1,
         {0},
         "syntax error, unexpected $end",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed p = parseText(c.text);
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(codesOf(p.report), c.codes);
        if (!c.firstMessage.empty() && !p.report.empty()) {
            EXPECT_EQ(p.report[0].errStr, c.firstMessage);
        }
        EXPECT_EQ(p.tree != nullptr, c.tree);
        EXPECT_EQ(star_err_cnt, 0);
    }
}

TEST(Parser, RecoveryKeepsWhatFollows) {
    Parsed p = parseText("_a 1\ndata_x\nloop_ _l _m\n1 2\n3\n_c 5\n_d 6\n");
    ASSERT_EQ(p.result, 1);
    auto& blocks = *p.tree->GiveMyDataBlockList();
    ASSERT_EQ(blocks.size(), 1u);
    // The loop is lost with its error; the next item opens the recovery and is kept.
    EXPECT_EQ(namesIn(*blocks[0]->GiveMyDataList()), (std::vector<std::string>{"_c", "_d"}));
    EXPECT_EQ(p.report[0].lineNum, 1);
    EXPECT_STREQ(p.report[0].tokenStr, "_a");
}

TEST(Parser, RunawayWarning) {
    const std::string text = "data_x\n_a\n;\ntext data_y here\n;\n";
    Parsed p = parseText(text);
    EXPECT_EQ(p.result, 0);
    ASSERT_EQ(codesOf(p.report), std::vector<int>{501});
    EXPECT_STREQ(p.report[0].errStr, "Possible runaway value from line 3:\n\t(This suspicion is "
                                     "due to the 'data_' on line 4.) (star.y:510)");
    // The first keyword of the list that occurs at all is named, not the first in the text.
    Parsed order = parseText("data_x\n_a\n;\nsave_ then\nstop_\n;\n");
    ASSERT_EQ(order.report.size(), 1u);
    EXPECT_NE(std::string(order.report[0].errStr).find("'stop_' on line 5"), std::string::npos);

    star_warning_check = false;
    Parsed quiet = parseText(text);
    star_warning_check = true;
    EXPECT_TRUE(quiet.report.empty());
}

TEST(Parser, RowWarning) {
    const std::string expected =
        "The number of values in a row of text does not match the number of column names in the "
        "header.\nThis can either be because the number of column names in the header is wrong "
        "or because the number of values in the table is wrong. <i><p>Because this error was "
        "detected in the first one or two rows of data, it is most likely due to the loop header "
        "being wrong rather than the loop data being wrong. </p></i><br/>\n(Only the first such "
        "error is reported for a table, to avoid a flood of messages.)";
    Parsed p = parseText("data_x loop_ _a _b\n1 2 3 4 5 6 7 8\n");
    EXPECT_EQ(p.result, 0);
    ASSERT_EQ(codesOf(p.report), std::vector<int>{502});
    EXPECT_EQ(p.report[0].errStr, expected);

    one_row_count_error_per_loop_only = false;
    Parsed every = parseText("data_x loop_ _a _b\n1 2 3 4 5 6 7 8\n");
    one_row_count_error_per_loop_only = true;
    EXPECT_EQ(codesOf(every.report), (std::vector<int>{502, 502, 502}));
    // Past the second row the first field is empty; without the one-per-loop rule, the second.
    EXPECT_NE(std::string(every.report[2].errStr).find("<i><p></p></i><br/>\n"), std::string::npos);
    EXPECT_EQ(std::string(every.report[2].errStr).back(), '\n');

    for (const char* tag : {"_Residue_seq_code", "_Residue_author_seq_code", "_Residue_label"}) {
        Parsed exempt = parseText(std::string("data_x loop_ ") + tag + " _b\n1 2 3 4\n");
        EXPECT_TRUE(exempt.report.empty()) << tag;
    }
}

TEST(Parser, EveryParseStartsClean) {
    // The first parse stops inside a loop row and inside a text field.
    Parsed broken = parseText("data_x loop_ _a _b _c\n1 2 3 4\n");
    EXPECT_EQ(broken.result, 1);
    EXPECT_EQ(broken.tree, nullptr);
    Parsed field = parseText("data_x _a\n;\nno end");
    EXPECT_EQ(field.result, 1);

    Parsed good = parseText("data_y loop_ _a\n1 2\n");
    ASSERT_EQ(good.result, 0);
    EXPECT_TRUE(good.report.empty());
    EXPECT_EQ(tableValues(firstLoop(*good.tree)->getVals()), (std::vector<Row>{{"1"}, {"2"}}));
    EXPECT_EQ(firstLoop(*good.tree)->getLineNum(), 1);

    // A problem-free parse empties a report that the caller filled.
    starErrReport.push_back(StarErrEntry{STAR_UNKNOWN_ERR, 1, 1, "x", "left over"});
    EXPECT_TRUE(parseText("data_z _a 1\n").report.empty());
}

// Rows written with the reserved artificial words, or headers nested too deeply, are reported
// instead of giving rows that do not fit their header.
TEST(Parser, ForgedRowsAndDeepHeaders) {
    Parsed forged = parseText("data_x loop_ _a _b\n1 _:; 2 3\n");
    EXPECT_EQ(forged.result, 1);
    EXPECT_EQ(codesOf(forged.report), std::vector<int>{0});

    std::string deep = "data_x ";
    for (int i = 0; i < 60; ++i)
        deep += "loop_ _t" + std::to_string(i) + " ";
    for (int i = 0; i < 70; ++i)
        deep += "v ";
    Parsed tooDeep = parseText(deep + "\n");
    EXPECT_EQ(tooDeep.result, 1);
    ASSERT_FALSE(tooDeep.report.empty());
    EXPECT_STREQ(tooDeep.report[0].errStr, "Loop nested more than 50 levels deep.");
}

// A hostile header of 16,000 levels (about 160 KB) is refused, and the refused tree written, in
// time that grows with the text, not with the square of its depth. The processor time of the
// thread is measured, so that a loaded machine does not make the parse look slow.
TEST(Parser, VeryDeepHeaderIsRefusedQuickly) {
    std::string deep = "data_x\n";
    for (int i = 0; i < 16000; ++i)
        deep += "loop_ _t\n";
    deep += "1\nstop_\n";
    ASSERT_GT(deep.size(), 140000u);
    const double start = threadCpuSeconds();
    Parsed p = parseText(deep);
    ASSERT_TRUE(p.tree);
    const std::string text = writeNode(*p.tree);
    const double spent = threadCpuSeconds() - start;
    EXPECT_EQ(p.result, 1);
    ASSERT_FALSE(p.report.empty());
    EXPECT_STREQ(p.report[0].errStr, "Loop nested more than 50 levels deep.");
    DataLoopNode* kept = firstLoop(*p.tree);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->getNames().size(), 50u) << "levels beyond the limit are not built";
    EXPECT_LT(text.size(), deep.size());
    EXPECT_LT(spent, 0.5);
}

} // namespace
