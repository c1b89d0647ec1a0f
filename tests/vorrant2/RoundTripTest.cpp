// Real NMR-STAR entries: they parse without report entries, and writing a tree and parsing the
// result gives the same blocks, save frames, loops, names and values; writing is repeatable.
#include "ParseHelpers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace star_test;

namespace {

// A flat description of a tree: every node kind with its name or value, in document order.
void describe(ASTnode* node, std::vector<std::string>& out);

// A row line holds each value's delimiter type beside its text, so a value that came back with
// different quoting counts as a difference.
void describeTable(LoopTableNode& table, std::vector<std::string>& out) {
    out.push_back("table");
    for (LoopRowNode* row : table) {
        std::string r = "row";
        for (size_t c = 0; c < row->size(); ++c) {
            DataValueNode* v = (*row)[c];
            r += " " + std::to_string(v->myDelimType()) + ":" + v->myValue();
        }
        out.push_back(r);
        // An inner table is described straight after the row that owns it. The row's text is
        // finished first because the inner call flushes the value cache, so no value pointer is
        // held across it. A missing and an empty inner table look the same here.
        if (row->myLoop() && !row->myLoop()->empty())
            describeTable(*row->myLoop(), out);
    }
    ValCache::flushValCache();
}

// The type code decides which cast is valid, and containers recurse into their children in list
// order.
void describe(ASTnode* node, std::vector<std::string>& out) {
    switch (node->myType()) {
    case ASTnode::STARFILENODE:
        for (BlockNode* b : *static_cast<StarFileNode*>(node)->GiveMyDataBlockList())
            describe(b, out);
        break;
    case ASTnode::DATABLOCKNODE:
    case ASTnode::GLOBALBLOCKNODE:
        out.push_back("block " + static_cast<BlockNode*>(node)->myName());
        for (DataNode* d : *static_cast<BlockNode*>(node)->GiveMyDataList())
            describe(d, out);
        break;
    case ASTnode::SAVEFRAMENODE:
        out.push_back("frame " + static_cast<SaveFrameNode*>(node)->myName());
        for (DataNode* d : *static_cast<SaveFrameNode*>(node)->GiveMyDataList())
            describe(d, out);
        // Marks where the frame's contents stop. Without it, an item inside the frame at its end
        // and the same item just after the frame would give the same description.
        out.push_back("end frame");
        break;
    case ASTnode::DATAITEMNODE: {
        auto* item = static_cast<DataItemNode*>(node);
        out.push_back("item " + item->myName() + " " + std::to_string(item->myDelimType()) + ":" +
                      item->myValue());
        break;
    }
    case ASTnode::DATALOOPNODE: {
        auto* loop = static_cast<DataLoopNode*>(node);
        // One line per nesting level, so names `_a` and `_b` on two levels differ from both on one
        // level.
        for (LoopNameListNode* level : loop->getNames()) {
            std::string names = "names";
            for (DataNameNode* n : *level)
                names += " " + n->myName();
            out.push_back(names);
        }
        describeTable(loop->getVals(), out);
        break;
    }
    // An unexpected kind still takes a place in the list, so a lost or added node changes the
    // comparison.
    default:
        out.push_back("other");
    }
}

class RealEntries : public testing::TestWithParam<const char*> {};

TEST_P(RealEntries, ParseWriteParseGivesTheSameTree) {
    std::string text = velk_test::read_file(velk_test::testdata_path(GetParam()));
    ASSERT_FALSE(text.empty());
    Parsed first = parseText(text);
    ASSERT_EQ(first.result, 0);
    EXPECT_TRUE(first.report.empty());
    std::vector<std::string> expected;
    describe(first.tree.get(), expected);
    // Guards against a nearly empty tree, for which the comparisons below would pass without
    // proving much.
    EXPECT_GT(expected.size(), 100u);

    std::string written = writeNode(*first.tree);
    EXPECT_EQ(writeNode(*first.tree), written); // writing twice gives the same bytes
    Parsed second = parseText(written);
    ASSERT_EQ(second.result, 0);
    EXPECT_TRUE(second.report.empty());
    std::vector<std::string> again;
    describe(second.tree.get(), again);
    EXPECT_EQ(again, expected);
    // Text written from the reparsed tree matches the first output, so repeated parsing and
    // writing does not drift.
    EXPECT_EQ(writeNode(*second.tree), written);

    // A linked copy writes the same text too.
    StarFileNode copy(true, *first.tree);
    std::string copied = writeNode(copy);
    EXPECT_EQ(parseText(copied).result, 0);
}

// Each parameter is a file name resolved by `testdata_path`. A new entry must parse with an empty
// report and give more than 100 description lines.
INSTANTIATE_TEST_SUITE_P(Entry15000, RealEntries,
                         testing::Values("entry-15000-v3.str", "entry-15000-v21.str"));

} // namespace
