// Loops: tag names and columns kept in step, nest levels, value searches, and loop copies.
#include "TreeBuilders.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace star_test;

namespace {

using VT = DataValueNode::ValType;

// A flat loop (a, b, c) with two rows inside a block; the block's file owns everything.
struct AbcLoop {
    AbcLoop()
        : loop(makeFlatLoop({"_a", "_b", "_c"}, {{"1", "2", "3"}, {"4", "5", "6"}})),
          block(makeBlock("x", {loop})), file(makeFile({block})) {}
    LoopNameListNode& names() { return *loop->getNames()[0]; }
    DataLoopNode* loop;
    BlockNode* block;
    std::unique_ptr<StarFileNode> file;
};

// A loop with one outer column and two inner columns: a1 has inner rows (x y) and (z w).
DataLoopNode* makeNestedLoop() {
    DataLoopNode* loop = makeLoopNames({{"_a"}, {"_b", "_c"}});
    LoopTableNode& outer = loop->getVals();
    LoopRowNode* a1 = makeRow(Row{"a1"});
    auto* inner = new LoopTableNode(true);
    inner->insert(inner->end(), makeRow(Row{"x", "y"}));
    inner->insert(inner->end(), makeRow(Row{"z", "w"}));
    a1->setMyLoop(inner);
    outer.insert(outer.end(), a1);
    outer.insert(outer.end(), makeRow(Row{"a2"})); // gets an empty inner table
    return loop;
}

TEST(Loop, InsertingANameAddsAColumnToEveryRow) {
    AbcLoop fx;
    fx.names().insert(fx.names().begin() + 1, new DataNameNode("_n"));
    EXPECT_EQ(levelNames(*fx.loop, 0), (std::vector<std::string>{"_a", "_n", "_b", "_c"}));
    EXPECT_EQ(tableValues(fx.loop->getVals()),
              (std::vector<Row>{{"1", ".", "2", "3"}, {"4", ".", "5", "6"}}));
    EXPECT_EQ((*fx.loop->getVals()[0])[1]->myDelimType(), VT::NON);

    DataValueNode quoted("\"q r\"", VT::DOUBLE);
    fx.names().insert(fx.names().end(), DataNameNode("_d"), quoted);
    EXPECT_EQ(tableValues(fx.loop->getVals())[1], (Row{"4", ".", "5", "6", "q r"}));
    EXPECT_EQ((*fx.loop->getVals()[1])[4]->myDelimType(), VT::DOUBLE);
    ValCache::flushValCache();
}

TEST(Loop, ErasingNamesRemovesColumnsAndFinallyTheLoop) {
    AbcLoop fx;
    fx.names().erase(fx.names().begin() + 1);
    EXPECT_EQ(tableValues(fx.loop->getVals()), (std::vector<Row>{{"1", "3"}, {"4", "6"}}));

    delete fx.names()[1]; // deleting a name node drops its column too
    EXPECT_EQ(tableValues(fx.loop->getVals()), (std::vector<Row>{{"1"}, {"4"}}));
    EXPECT_EQ(fx.block->GiveMyDataList()->size(), 1u);

    fx.names().erase(fx.names().begin()); // the last name: the loop goes away
    EXPECT_TRUE(fx.block->GiveMyDataList()->empty());
}

TEST(Loop, ErasingARangeOfNames) {
    DataLoopNode* loop = makeFlatLoop({"_a", "_b", "_c", "_d"}, {{"1", "2", "3", "4"}});
    std::unique_ptr<StarFileNode> file(makeFile({makeBlock("x", {loop})}));
    LoopNameListNode& names = *loop->getNames()[0];
    names.erase(names.begin() + 1, names.begin() + 3);
    EXPECT_EQ(levelNames(*loop, 0), (std::vector<std::string>{"_a", "_d"}));
    EXPECT_EQ(tableValues(loop->getVals()), (std::vector<Row>{{"1", "4"}}));
}

TEST(Loop, NestLevels) {
    DataLoopNode* loop = makeNestedLoop();
    std::unique_ptr<StarFileNode> file(makeFile({makeBlock("x", {loop})}));
    EXPECT_EQ(loop->getMaxDepth(), 1);
    EXPECT_EQ(loop->getNames()[0]->isInLoop(), 1);
    EXPECT_EQ(loop->getNames()[1]->isInLoop(), 2);
    LoopTableNode& outer = loop->getVals();
    ASSERT_NE(outer[1]->myLoop(), nullptr);
    EXPECT_TRUE(outer[1]->myLoop()->empty());
    EXPECT_EQ(outer[0]->myLoop()->getNumCols(), 2);
    EXPECT_EQ(outer[0]->myLoop()->getMyDepth(), 1);
    EXPECT_EQ(outer.getNumCols(), 1);

    // An inner name gets its column in the inner rows only.
    LoopNameListNode& inner = *loop->getNames()[1];
    inner.insert(inner.begin(), new DataNameNode("_i"));
    EXPECT_EQ(tableValues(*outer[0]->myLoop()),
              (std::vector<Row>{{".", "x", "y"}, {".", "z", "w"}}));
    EXPECT_EQ(tableValues(outer), (std::vector<Row>{{"a1"}, {"a2"}}));

    // A new deepest level can only be appended; it gives the deepest rows empty tables.
    DataLoopNameListNode& levels = loop->getNames();
    auto* third = new LoopNameListNode();
    third->insert(third->end(), new DataNameNode("_z"));
    EXPECT_FALSE(levels.insert(levels.begin() + 1, third));
    EXPECT_TRUE(levels.insert(levels.end(), third));
    EXPECT_EQ(loop->getMaxDepth(), 2);
    ASSERT_NE((*outer[0]->myLoop())[1]->myLoop(), nullptr);
    EXPECT_TRUE((*outer[0]->myLoop())[1]->myLoop()->empty());

    // Removing the inner level removes every deeper table, keeping the outer rows.
    levels.erase(levels.begin() + 1);
    EXPECT_EQ(loop->getMaxDepth(), 0);
    EXPECT_EQ(outer[0]->myLoop(), nullptr);
    EXPECT_EQ(outer[1]->myLoop(), nullptr);
    EXPECT_EQ(tableValues(outer), (std::vector<Row>{{"a1"}, {"a2"}}));
}

TEST(Loop, NameListsOutsideALoopTouchNoTable) {
    LoopNameListNode names;
    EXPECT_EQ(names.isInLoop(), 0);
    names.insert(names.end(), new DataNameNode("_a"));
    names.insert(names.begin(), new DataNameNode("_b"));
    names.erase(names.begin());
    EXPECT_EQ(names.size(), 1u);
    EXPECT_EQ(names.myName(), "_a");

    DataLoopNameListNode levels;
    auto* l1 = new LoopNameListNode();
    auto* l0 = new LoopNameListNode();
    EXPECT_TRUE(levels.insert(levels.end(), l1));
    EXPECT_TRUE(levels.insert(levels.begin(), l0)); // any position outside a loop
    EXPECT_EQ(levels[0], l0);

    std::unique_ptr<DataLoopNode> bare(new DataLoopNode("tabulate"));
    EXPECT_EQ(bare->getMaxDepth(), -1);
}

TEST(Loop, SearchByTagValueLooksAtOuterColumnsOnly) {
    DataLoopNode* loop = makeNestedLoop();
    std::unique_ptr<StarFileNode> file(makeFile({makeBlock("x", {loop})}));
    auto* hits = loop->searchByTagValue("_A", "a2");
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ((*hits)[0], (*loop->getVals()[1])[0]); // the hit is the cached value node
    delete hits;
    EXPECT_TRUE(typesOf(loop->searchByTagValue("_a", "A2")).empty());
    EXPECT_TRUE(typesOf(loop->searchByTagValue("_b", "x")).empty());
    EXPECT_EQ(typesOf(loop->searchByTag("_C")), std::vector<int>{10});
    ValCache::flushValCache();
}

TEST(Loop, CopiesAndRenames) {
    DataLoopNode* loop = makeNestedLoop();
    loop->setShowStop(false);
    loop->setPreComment("# c");
    std::unique_ptr<StarFileNode> file(makeFile({makeBlock("x", {loop})}));

    // Made before any linked copy: the plain copy has no peers.
    std::unique_ptr<DataLoopNode> plain(new DataLoopNode(*loop));
    EXPECT_EQ(plain->getNames()[0]->front()->myParallelCopy(), nullptr);
    EXPECT_EQ(plain->getVals()[0]->myParallelCopy(), nullptr);

    std::unique_ptr<DataLoopNode> linked(new DataLoopNode(true, *loop));
    EXPECT_FALSE(linked->getShowStop());
    EXPECT_EQ(linked->getPreComment(), "# c");
    EXPECT_EQ(linked->myParallelCopy(), loop);
    EXPECT_EQ(linked->getNames()[1]->front()->myParallelCopy(), loop->getNames()[1]->front());
    LoopRowNode* innerCopy = (*linked->getVals()[0]->myLoop())[1];
    EXPECT_EQ(innerCopy->myParallelCopy(), (*loop->getVals()[0]->myLoop())[1]);
    EXPECT_EQ(tableValues(*linked->getVals()[0]->myLoop()),
              (std::vector<Row>{{"x", "y"}, {"z", "w"}}));

    // setNames replaces the names and leaves the rows alone.
    DataLoopNameListNode renamed;
    std::vector<DataNameNode*> outerNames{new DataNameNode("_A")};
    std::vector<DataNameNode*> innerNames{new DataNameNode("_B"), new DataNameNode("_C")};
    renamed.insert(renamed.end(), outerNames);
    renamed.insert(renamed.end(), innerNames);
    for (auto* n : outerNames)
        delete n;
    for (auto* n : innerNames)
        delete n;
    plain->setNames(renamed);
    EXPECT_EQ(levelNames(*plain, 1), (std::vector<std::string>{"_B", "_C"}));
    EXPECT_EQ(tableValues(plain->getVals()), (std::vector<Row>{{"a1"}, {"a2"}}));
}

// The flat form of a loop's values (one run per stop_) fills nested rows level by level.
TEST(Loop, BuiltFromRunsOfValues) {
    auto run = [](std::vector<std::string> texts) {
        auto* values = new ASTlist<DVNWithPos*>;
        for (const auto& t : texts)
            values->AddToEnd(new DVNWithPos(t));
        return new LoopValListNode(values);
    };
    auto* runs = new ASTlist<LoopValListNode*>;
    runs->AddToEnd(run({"a1", "b1", "c1", "b2", "c2"}));
    runs->AddToEnd(run({"a2", "b3", "c3"}));
    DataLoopNode* names = makeLoopNames({{"_a"}, {"_b", "_c"}});
    auto* nameList = new DataLoopNameListNode(names->getNames());
    delete names;
    DataLoopNode loop(nameList, new DataLoopValListNode(runs), "tabulate");
    LoopTableNode& outer = loop.getVals();
    EXPECT_EQ(tableValues(outer), (std::vector<Row>{{"a1"}, {"a2"}}));
    EXPECT_EQ(tableValues(*outer[0]->myLoop()), (std::vector<Row>{{"b1", "c1"}, {"b2", "c2"}}));
    EXPECT_EQ(tableValues(*outer[1]->myLoop()), (std::vector<Row>{{"b3", "c3"}}));
}

} // namespace
