// Loop rows and tables: compact storage, the value cache and what it shows when, column edits
// inside and outside attached loops, iterators, print sizes, nesting and copies.
#include "TreeBuilders.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace star_test;

namespace {

using VT = DataValueNode::ValType;

// The storage and offsets as the row's debug dump shows them.
std::string dumpOf(LoopRowNode& row) {
    testing::internal::CaptureStderr();
    row.debugDump();
    std::string out = testing::internal::GetCapturedStderr();
    return out.substr(out.find("   My val is: "));
}

// A loop attached to a block, so its rows refuse the public edits.
struct AttachedLoop {
    explicit AttachedLoop(const std::vector<std::string>& names, const std::vector<Row>& rows)
        : loop(makeFlatLoop(names, rows)), file(makeFile({makeBlock("x", {loop})})) {}
    ~AttachedLoop() { ValCache::flushValCache(); }
    LoopTableNode& table() { return loop->getVals(); }
    DataLoopNode* loop;
    std::unique_ptr<StarFileNode> file;
};

TEST(LoopRow, StorageIsOneStringWithDelimiterBytes) {
    std::unique_ptr<LoopRowNode> row(makeRow(std::vector<Val>{{"1.5"}, {"a b", VT::DOUBLE}}));
    EXPECT_EQ(dumpOf(*row), "   My val is: ^A1.5^Ba b   MyStarts array: [0]=0, [1]=4, \n");
    EXPECT_EQ(row->size(), 2u);
    EXPECT_EQ(row->myLongestStr(), 5);

    std::unique_ptr<LoopRowNode> empty(makeRow(Row{""}));
    EXPECT_EQ(dumpOf(*empty), "   My val is: ^A   MyStarts array: [0]=0, \n");

    DataValueNode* v = (*row)[1];
    EXPECT_EQ(v->myValue(), "a b");
    EXPECT_EQ(v->myDelimType(), VT::DOUBLE);
    EXPECT_EQ(v->myParent(), row.get());
    ValCache::flushValCache();
}

// Offsets and columns are 32-bit, so large values and wide rows read back intact.
TEST(LoopRow, LargeValuesAndWideRowsReadBack) {
    std::string big(1 << 20, 'x');
    big[12345] = '\n';
    std::unique_ptr<LoopRowNode> row(makeRow(Row{"a", big, "z"}));
    EXPECT_EQ(row->stringAt(1), big);
    EXPECT_EQ(row->stringAt(2), "z");
    DataValueNode tail("after");
    row->insertElementAt(3, tail);
    EXPECT_EQ(row->stringAt(3), "after");
    row->removeElementAt(0);
    EXPECT_EQ(row->stringAt(0), big);
    EXPECT_EQ((*row)[1]->myValue(), "z");
    ValCache::flushValCache();

    const int cols = 40000;
    auto* wide = new LoopRowNode(true, cols);
    for (int c = 0; c < cols; ++c) {
        DataValueNode v(std::to_string(c));
        wide->insertElementAt(c, v);
    }
    ASSERT_EQ(wide->size(), static_cast<size_t>(cols));
    EXPECT_EQ(wide->stringAt(32767), "32767");
    EXPECT_EQ(wide->stringAt(39999), "39999");
    DataValueNode* cached = (*wide)[35000];
    DataValueNode front("front");
    wide->insertElementAt(0, front);
    EXPECT_EQ((*wide)[35001], cached); // a cached value moves with its column
    EXPECT_EQ(wide->stringAt(40000), "39999");
    LoopRowNode::iterator it = wide->begin();
    it += 39000;
    EXPECT_EQ((*it)->myValue(), "38999");
    ValCache::flushValCache();
    delete wide;
}

TEST(LoopRow, CachedEditsReachTheStorageOnlyAfterAFlush) {
    std::unique_ptr<LoopRowNode> row(makeRow(Row{"1.5", "x"}));
    DataValueNode* v = row->elementAt(0);
    EXPECT_EQ(row->elementAt(0), v); // the same node while cached
    v->setValue("12345");
    EXPECT_EQ(row->stringAt(0), "12345");
    EXPECT_EQ(row->myLongestStr(), 4); // the storage still holds 1.5
    ValCache::flushValCache();
    EXPECT_EQ(ValCache::size(), 0u);
    EXPECT_EQ(row->myLongestStr(), 6);
    EXPECT_EQ(row->stringAt(0), "12345");

    // A cached column moves when a column is inserted in front of it.
    DataValueNode* second = (*row)[1];
    DataValueNode front("f");
    row->insertElementAt(0, front);
    EXPECT_EQ((*row)[2], second);
    row->removeElementAt(0);
    EXPECT_EQ((*row)[1], second);
    ValCache::flushValCache();
}

// Writing a column through the string setters also updates its cached node.
TEST(LoopRow, StringSettersKeepCachedNodesInStep) {
    AttachedLoop fx({"_a", "_b"}, {{"1", "2"}, {"3", "4"}});
    LoopRowNode* row = fx.table()[0];
    DataValueNode* cached = (*row)[0];
    row->setStringAt(0, "two words");
    EXPECT_EQ(cached->myValue(), "two words");
    EXPECT_EQ(cached->myDelimType(), VT::DOUBLE);
    fx.table().setString(1, 1, "44");
    DataValueNode* other = (*fx.table()[1])[1];
    EXPECT_EQ(other->myValue(), "44");
    ValCache::flushValCache();
    EXPECT_EQ(tableValues(fx.table()), (std::vector<Row>{{"two words", "2"}, {"3", "44"}}));

    DataValueNode replacement("r", VT::SINGLE);
    DataValueNode* again = (*row)[1];
    row->setElementAt(1, replacement);
    EXPECT_EQ(again->myValue(), "r");
    ValCache::flushValCache();
    EXPECT_EQ(fx.table().getString(0, 1), "r");
    EXPECT_EQ(fx.table().getString(5, 0), "");
    EXPECT_EQ(fx.table().getString(0, 9), "");
}

// An insertion the row refuses reports false and leaves the node with the caller.
TEST(LoopRow, RefusedInsertionsReportFalse) {
    AttachedLoop fx({"_a"}, {{"1"}});
    LoopRowNode* attached = fx.table()[0];
    DataValueNode byRef("x");
    auto* byPtr = new DataValueNode("y");
    EXPECT_FALSE(attached->insert(attached->begin(), byRef));
    EXPECT_FALSE(attached->insert(attached->begin(), byPtr));
    EXPECT_EQ(byPtr->myParent(), nullptr);
    EXPECT_EQ(ValCache::size(), 0u);
    ValCache::flushValCache();
    EXPECT_EQ(tableValues(fx.table()), std::vector<Row>{{"1"}});
    delete byPtr;

    std::unique_ptr<LoopRowNode> loose(makeRow(Row{"1", "2"}));
    std::unique_ptr<LoopRowNode> other(makeRow(Row{"9"}));
    EXPECT_FALSE(loose->insert(other->begin(), byRef)); // another row's iterator
    EXPECT_TRUE(loose->insert(loose->begin(), byRef));
    auto* adopted = new DataValueNode("new");
    LoopRowNode::iterator at = loose->end();
    EXPECT_TRUE(loose->insert(at, adopted));
    EXPECT_EQ((*loose)[3], adopted);
    EXPECT_EQ(adopted->myParent(), loose.get());
    ValCache::flushValCache(); // writes the adopted node back and deletes it
    EXPECT_EQ(loose->stringAt(0), "x");
    EXPECT_EQ(loose->stringAt(3), "new");
}

TEST(LoopRow, PublicEditsInsideAttachedLoops) {
    AttachedLoop fx({"_a", "_b"}, {{"1", "2"}, {"3", "4"}});
    LoopRowNode* row = fx.table()[0];
    DataValueNode extra("e");
    row->insertElementAt(0, extra);
    row->removeElementAt(0);
    EXPECT_FALSE(row->erase(row->begin()));
    EXPECT_EQ(tableValues(fx.table()), (std::vector<Row>{{"1", "2"}, {"3", "4"}}));
    row->insertStringAt(2, "s t");
    EXPECT_EQ(row->stringAt(2), "s t");

    // Removing the last value of a row of an attached loop removes the row.
    LoopRowNode* second = fx.table()[1];
    ASSERT_TRUE((*second)[0]->removeMe());
    ASSERT_TRUE((*second)[0]->removeMe());
    EXPECT_EQ(fx.table().size(), 1u);
    EXPECT_EQ(fx.table()[0], row);
}

TEST(LoopRow, IteratorSteps) {
    std::unique_ptr<LoopRowNode> row(makeRow(Row{"a", "b", "c"}));
    LoopRowNode::iterator it = row->begin();
    --it; // column -1 equals every iterator of its row
    EXPECT_TRUE(it == row->begin());
    EXPECT_TRUE(it == row->end());
    LoopRowNode::iterator end = row->end();
    ++end;
    EXPECT_TRUE(end == row->end());
    EXPECT_EQ(end.here.col, 3);
    LoopRowNode::iterator p = row->begin();
    LoopRowNode::iterator old = p++;
    EXPECT_EQ(old.here.col, 0);
    EXPECT_EQ(p.here.col, 1);
    EXPECT_EQ((*p)->myValue(), "b");
    EXPECT_EQ(row->iteratorFor((*row)[2]).here.col, 2);
    DataValueNode stranger("z");
    EXPECT_TRUE(row->iteratorFor(&stranger) == row->end());
    const LoopRowNode& constRow = *row;
    int count = 0;
    for (LoopRowNode::const_iterator c = constRow.begin(); c != constRow.end(); ++c)
        ++count;
    EXPECT_EQ(count, 3);
    std::unique_ptr<LoopRowNode> other(makeRow(Row{"a"}));
    EXPECT_FALSE(row->begin() == other->begin());
    ValCache::flushValCache();
}

struct SizesProbe : LoopTableNode {
    SizesProbe() : LoopTableNode(true) {}
    using LoopTableNode::calcPrintSizes;
};

TEST(LoopTable, PrintSizes) {
    struct Case {
        std::vector<Val> column;
        int pre, post, nonQuoted;
    };
    const std::vector<Case> cases = {
        {{{"1.25"}, {"-10.5"}, {"3"}}, 4, 2, 1},
        {{{"."}, {"abc"}}, 4, -1, 1},
        {{{"+"}}, 2, 0, 1},
        {{{"1."}}, 2, 0, 1},
        {{{".5"}}, 1, 1, 1},
        {{{"1e5"}}, 4, -1, 1},
        {{{"1"}, {"x", VT::SINGLE}, {"2"}}, 3, 0, 0},
        {{{"long text", VT::SEMICOLON}}, 0, -1, 0},
        {{{"abc", VT::DOUBLE}, {"12.125"}}, 5, 3, 0},
    };
    for (const auto& c : cases) {
        SizesProbe table;
        for (const Val& v : c.column)
            table.insert(table.end(), makeRow(std::vector<Val>{v}));
        List<int>*pre, *post, *nq;
        table.calcPrintSizes(&pre, &post, &nq);
        ASSERT_EQ(pre->size(), 1u);
        EXPECT_EQ((*pre)[0], c.pre) << c.column[0].text;
        EXPECT_EQ((*post)[0], c.post) << c.column[0].text;
        EXPECT_EQ((*nq)[0], c.nonQuoted) << c.column[0].text;
        delete pre;
        delete post;
        delete nq;
    }
    SizesProbe empty;
    List<int>*pre, *post, *nq;
    empty.calcPrintSizes(&pre, &post, &nq);
    EXPECT_TRUE(pre->empty() && post->empty() && nq->empty());
    delete pre;
    delete post;
    delete nq;
}

// The print sizes of a column of one bare value, by the rule: a plain decimal number (blanks or
// tabs before it, a sign, digits, a point and digits, white space after it; "." alone is none)
// by its integer part with what comes before it, plus one, and its decimals; any other text by
// its length plus one, with no decimals.
std::pair<int, int> bareValueSizes(const std::string& s) {
    auto digit = [&s](size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    while (digit(i))
        ++i;
    const int pre = static_cast<int>(i) + 1;
    if (i < s.size() && s[i] == '.')
        ++i;
    const size_t decimalsFrom = i;
    while (digit(i))
        ++i;
    const int post = static_cast<int>(i - decimalsFrom);
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    if (i == s.size() && s != ".")
        return {pre, post};
    return {static_cast<int>(s.size()) + 1, -1};
}

// Every text of up to three bytes of digits, signs, points, plain bytes, bytes that begin other
// tokens or a reserved word, quotes, blanks, tabs, control bytes and bytes past 0x7F, and
// numbers up to 15 bytes long, each stored bare in a column of its own, in a short row, in a
// long row of bare words and in a row with a quoted value too: the measure's sizes are the
// rule's.
TEST(LoopTable, PrintSizesOfEveryShortBareValue) {
    std::vector<std::string> texts;
    std::vector<std::string> shorter = {""};
    for (size_t n = 1; n <= 3; ++n) {
        std::vector<std::string> longer;
        for (const std::string& t : shorter)
            for (char b : std::string("07+-.aS$_#'\" \t\x01\x7f\xc3"))
                longer.push_back(t + b);
        texts.insert(texts.end(), longer.begin(), longer.end());
        shorter = longer;
    }
    for (const char* number :
         {"123456789012345", "-12345678901.25", "1234567890123.", ".12345678901234", "1234", "-1.5",
          "12.25", "+.5", "0.000001", "1234567.1234567"})
        texts.push_back(number);
    const std::vector<std::vector<Val>> besides = {
        {}, {{"abcdefgh"}, {"ijklmnop"}}, {{"a b", VT::SINGLE}, {"abcdefgh"}}};
    for (size_t beside = 0; beside < besides.size(); ++beside) {
        for (const std::string& t : texts) {
            SizesProbe table;
            std::vector<Val> values = {{t}};
            values.insert(values.end(), besides[beside].begin(), besides[beside].end());
            table.insert(table.end(), makeRow(values));
            List<int>*pre, *post, *nq;
            table.calcPrintSizes(&pre, &post, &nq);
            const std::pair<int, int> want = bareValueSizes(t);
            EXPECT_EQ((*pre)[0], want.first) << "'" << t << "' " << beside;
            EXPECT_EQ((*post)[0], want.second) << "'" << t << "' " << beside;
            EXPECT_EQ((*nq)[0], 1) << "'" << t << "'";
            delete pre;
            delete post;
            delete nq;
        }
    }
}

TEST(LoopTable, FlagsRowsAndDepth) {
    EXPECT_TRUE(LoopTableNode("tabulate", true, 1).getTabFlag());
    EXPECT_FALSE(LoopTableNode("Tabulate", true, 1).getTabFlag());
    EXPECT_FALSE(LoopTableNode("tabluate", true, 1).getTabFlag());
    LoopTableNode lone("linear", false, 1);
    lone.setRowsPerLine(3);
    EXPECT_EQ(lone.getRowsPerLine(), 3);
    EXPECT_FALSE(lone.getIndentFlag());
    EXPECT_EQ(lone.getNumCols(), 0);
    EXPECT_EQ(lone.getMaxDepth(), -1);

    std::unique_ptr<LoopTableNode> table(new LoopTableNode(true));
    for (const char* v : {"a", "b", "c", "d"})
        table->insert(table->end(), makeRow(Row{v}));
    table->erase(table->begin() + 1);
    EXPECT_EQ(tableValues(*table), (std::vector<Row>{{"a"}, {"c"}, {"d"}}));
    table->erase(table->begin(), table->end());
    EXPECT_TRUE(table->empty());
}

TEST(LoopTable, SearchesOverRows) {
    std::unique_ptr<LoopTableNode> table(new LoopTableNode(true));
    table->insert(table->end(), makeRow(std::vector<Val>{{"q r", VT::DOUBLE}, {"1"}}));
    table->insert(table->end(), makeRow(std::vector<Val>{{"2"}, {"s", VT::DOUBLE}}));
    EXPECT_EQ(typesOf(table->searchForType(ASTnode::ASTNODE, -1)), (std::vector<int>{18, 16, 16}));
    auto* quoted = table->searchForType(ASTnode::DATAVALUENODE, VT::DOUBLE);
    ASSERT_EQ(quoted->size(), 2u);
    EXPECT_EQ(static_cast<DataValueNode*>((*quoted)[0])->myValue(), "q r");
    EXPECT_EQ((*quoted)[1], (*(*table)[1])[1]); // the hits stay cached
    delete quoted;
    EXPECT_TRUE(typesOf(table->searchForType(ASTnode::DATANAMENODE, -1)).empty());
    ValCache::flushValCache();
}

TEST(LoopTable, CopiesCarryPendingEditsAndPeers) {
    AttachedLoop fx({"_a", "_b"}, {{"1", "2"}});
    LoopRowNode* row = fx.table()[0];
    (*row)[1]->setValue("pending");

    // A value's parallel copy is the value in the same column of the row's peer.
    std::unique_ptr<DataLoopNode> unlinkedLoop(new DataLoopNode(*fx.loop));
    EXPECT_EQ((*unlinkedLoop->getVals()[0])[0]->myParallelCopy(), nullptr);
    EXPECT_EQ(unlinkedLoop->getVals().getString(0, 1), "pending");
    std::unique_ptr<DataLoopNode> linkedLoop(new DataLoopNode(true, *fx.loop));
    DataValueNode* sourceValue = (*row)[0];
    EXPECT_EQ(sourceValue->myParallelCopy(), (*linkedLoop->getVals()[0])[0]);
    EXPECT_EQ((*row)[1]->myParallelCopy(), (*linkedLoop->getVals()[0])[1]);

    // Copying a row of the linked copy without the flag carries that row's link along.
    LoopRowNode plain(*linkedLoop->getVals()[0]);
    EXPECT_EQ(plain.myParallelCopy(), row);
    ValCache::flushValCache();
    EXPECT_EQ(tableValues(linkedLoop->getVals()), (std::vector<Row>{{"1", "pending"}}));
    EXPECT_EQ(tableValues(fx.table()), (std::vector<Row>{{"1", "pending"}}));
}

} // namespace
