// Name-addressed queries and edits: building a file from scratch, lookups by block, frame, item
// and column name, column removal and renaming, and walking a loop's values.
#include "ParseHelpers.h"
#include "TreeBuilders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace star_test;

namespace {

using S = StarFileNode::Status;

// Each Add call names only the new node and puts it under the newest open parent: the last block,
// its last save frame, that frame's last loop. A call is refused with ERROR while that parent does
// not exist, so the order must be block, frame, then contents.
TEST(Queries, BuildingAFileFromScratch) {
    StarFileNode file;
    EXPECT_EQ(file.AddSaveFrame("save_s"), S::ERROR); // no block yet
    EXPECT_EQ(file.AddDataBlock("data_a"), S::OK);
    EXPECT_EQ(file.AddSaveFrameDataItem("_x", "1", DataValueNode::NON), S::ERROR);
    EXPECT_EQ(file.AddSaveFrameLoop(), S::ERROR);
    EXPECT_EQ(file.AddSaveFrame("save_s"), S::OK);
    EXPECT_EQ(file.AddSaveFrameDataItem("_S.a", "one", DataValueNode::NON), S::OK);
    // The value is passed with its quotes and the matching delimiter type. After writing and
    // parsing, `myValue()` gives the text without them.
    EXPECT_EQ(file.AddSaveFrameDataItem("_S.b", "\"two words\"", DataValueNode::DOUBLE), S::OK);
    EXPECT_EQ(file.AddSaveFrameLoopDataName("_L.x"), S::ERROR); // last child is an item
    EXPECT_EQ(file.AddSaveFrameLoop(), S::OK);
    EXPECT_EQ(file.AddSaveFrameLoopDataName("_L.x"), S::OK);
    EXPECT_EQ(file.AddSaveFrameLoopDataName("_L.y"), S::OK);
    // No call starts a row. The two names added above set the row length, so "1" and "2" fill the
    // first row and "3" and "4" the second. Names therefore have to be complete before the first
    // value.
    for (const char* v : {"1", "2", "3", "4"})
        EXPECT_EQ(file.AddSaveFrameLoopDataValue(v, DataValueNode::NON), S::OK);

    std::string out = writeNode(file);
    Parsed back = parseText(out);
    ASSERT_EQ(back.result, 0) << out;
    auto* frame =
        static_cast<SaveFrameNode*>(back.tree->ReturnDataBlockDataNode("data_a", "save_s"));
    ASSERT_NE(frame, nullptr);
    // Two items and one loop. The refused calls above left nothing behind in the frame.
    ASSERT_EQ(frame->GiveMyDataList()->size(), 3u);
    EXPECT_EQ(static_cast<DataItemNode*>(frame->ReturnSaveFrameDataNode("_S.b"))->myValue(),
              "two words");
    EXPECT_EQ(tableValues(firstLoop(*back.tree)->getVals()),
              (std::vector<Row>{{"1", "2"}, {"3", "4"}}));
}

TEST(Queries, LookupsByName) {
    // The loop has `_L.a` at the outer level and `_L.b`, `_L.c` at the inner one. Value 1 is the
    // outer row, and 2 and 3 form its one inner row.
    Parsed p = parseText("data_one _a 1 save_f _Item.x 5 loop_ _L.a loop_ _L.b _L.c 1 2 3 "
                         "stop_ stop_ save_\ndata_two _a 2\n");
    ASSERT_EQ(p.result, 0);
    StarFileNode& file = *p.tree;
    EXPECT_EQ(file.ReturnDataBlockDataNode("DATA_ONE", "_a"), nullptr); // exact names here
    EXPECT_EQ(file.ReturnDataBlockDataNode("data_one", "_A"), nullptr);
    DataNode* a = file.ReturnDataBlockDataNode("data_one", "_a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(static_cast<DataItemNode*>(a)->myValue(), "1");
    auto* frame = static_cast<SaveFrameNode*>(file.ReturnDataBlockDataNode("data_one", "save_f"));
    ASSERT_NE(frame, nullptr);

    // Both start at 9, a value no lookup here should give, so the checks below show that the call
    // wrote to them.
    int nest = 9, col = 9;
    EXPECT_EQ(frame->ReturnSaveFrameDeepLook("_Item.x", &nest, &col)->myName(), "_Item.x");
    EXPECT_EQ(nest, -1);
    // For a name inside a loop the whole loop node comes back, and the outputs locate the column:
    // `_L.c` is the second name of the second level, so both are 1.
    DataNode* loop = frame->ReturnSaveFrameDeepLook("_L.c", &nest, &col);
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->myType(), ASTnode::DATALOOPNODE);
    EXPECT_EQ(nest, 1);
    EXPECT_EQ(col, 1);
    // A miss sets the nesting to -1 just as an item hit does, so only the null return tells the
    // two apart.
    EXPECT_EQ(frame->ReturnSaveFrameDeepLook("_none", &nest, &col), nullptr);
    EXPECT_EQ(nest, -1);

    auto* dl = static_cast<DataLoopNode*>(loop);
    dl->tagPositionDeep("_l.C", &nest, &col); // levels and columns from 0, any letter case
    EXPECT_EQ(nest, 1);
    EXPECT_EQ(col, 1);
    EXPECT_EQ(dl->getNames().tagPosition("_L.A"), 0);
    EXPECT_EQ(dl->getNames().tagPosition("_L.b"), -1); // outermost level only

    int level = 7, ele = 7;
    // A refused removal still overwrites `level`. Since real levels start at 1 in this call, 0
    // cannot be mistaken for a position.
    EXPECT_EQ(dl->getNames().RemoveDataName("_l.c", &level, &ele), S::ERROR); // exact case
    EXPECT_EQ(level, 0);
    // The same column that `tagPositionDeep` placed at 1 and 1 is reported here as 2 and 2, so
    // results of the two calls must not be mixed without an offset.
    EXPECT_EQ(dl->getNames().RemoveDataName("_L.c", &level, &ele), S::OK); // counted from 1
    EXPECT_EQ(level, 2);
    EXPECT_EQ(ele, 2);
}

TEST(Queries, RemovingAndRenamingColumns) {
    DataLoopNode* loop = makeFlatLoop({"_a", "_b", "_c"}, {{"1", "2", "3"}, {"4", "5", "6"}});
    std::unique_ptr<StarFileNode> file(makeFile({makeBlock("x", {loop})}));
    // Name and values go together: removing the second of three columns turns the row 1 2 3 into 1
    // 3. The second attempt fails because the name is gone.
    EXPECT_EQ(loop->RemoveColumn("_b"), S::OK);
    EXPECT_EQ(levelNames(*loop, 0), (std::vector<std::string>{"_a", "_c"}));
    EXPECT_EQ(tableValues(loop->getVals()), (std::vector<Row>{{"1", "3"}, {"4", "6"}}));
    EXPECT_EQ(loop->RemoveColumn("_b"), S::ERROR);

    EXPECT_EQ(loop->ChangeName("_c", "_d"), S::OK);
    // The column is called `_d` by now, so nothing matches and the refused rename leaves the names
    // as they were.
    EXPECT_EQ(loop->ChangeName("_C", "_e"), S::ERROR);
    EXPECT_EQ(levelNames(*loop, 0), (std::vector<std::string>{"_a", "_d"}));

    // A value for a nested level cannot be added this way.
    DataLoopNode* nested = makeLoopNames({{"_o"}, {"_i"}});
    file->GiveMyDataBlockList()->front()->GiveMyDataList()->AddToEnd(nested);
    EXPECT_EQ(nested->AddDataValue("1", DataValueNode::NON), S::OK);
    EXPECT_EQ(nested->AddDataValue("2", DataValueNode::NON), S::ERROR);
}

TEST(Queries, RemovingAndAddingSaveFrames) {
    Parsed p = parseText("data_x save_a _q 1 save_ save_b _q 2 save_ _z 3\n");
    StarFileNode& file = *p.tree;
    // Only the first of these three calls matches both a block and a frame. The other two miss on
    // the frame or on the block and change nothing, which leaves `save_b` and `_z`.
    file.RemoveSaveFrame("data_x", "save_a");
    file.RemoveSaveFrame("data_x", "save_none");
    file.RemoveSaveFrame("data_none", "save_b");
    // A reference to the block's own list, so the later size check sees the added frame without
    // fetching the list again.
    ASTlist<DataNode*>& contents = *file.GiveMyDataBlockList()->front()->GiveMyDataList();
    ASSERT_EQ(contents.size(), 2u);
    EXPECT_EQ(contents[0]->myName(), "save_b");

    auto* added = new SaveFrameNode("save_new");
    added->AddItemToSaveFrame(new DataItemNode("_n", "9"));
    file.AddSaveFrameToDataBlock("data_x", added);
    ASSERT_EQ(contents.size(), 3u);
    // Two steps up are needed because a list node sits between a container and its contents. The
    // same holds for an item inside the frame.
    EXPECT_EQ(added->myParent()->myParent(), file.GiveMyDataBlockList()->front());
    EXPECT_EQ(added->GiveMyDataList()->front()->myParent()->myParent(), added);
}

TEST(Queries, WalkingLoopValues) {
    struct Case {
        const char* name;
        std::string text;
        std::string walk;
    };
    // Rows of one table follow each other without a marker; STOP comes once at the end of a table.
    // In the nested case the first two STOPs close the inner tables of a1 and a2, the third closes
    // the outer table, and END follows.
    const std::vector<Case> cases = {
        {"flat", "data_x loop_ _x _y x1 y1 x2 y2 stop_\n", "x1 y1 x2 y2 STOP END"},
        {"nested", "data_x loop_ _a loop_ _b a1 b1 b2 stop_ a2 b3 stop_\n",
         "a1 b1 b2 STOP a2 b3 STOP STOP END"},
    };
    for (const auto& c : cases) {
        Parsed p = parseText(c.text);
        DataLoopNode* loop = firstLoop(*p.tree);
        ASSERT_NE(loop, nullptr) << c.name;
        // `returnNextLoopElement` takes no position, so the walk has to be put at its start first.
        loop->reset();
        std::string walk;
        // Bounds the walk, so one that never reports END fails the comparison instead of hanging.
        // The longer case needs 9 calls.
        for (int guard = 0; guard < 50; ++guard) {
            DataValueNode* v = nullptr;
            DataLoopValListNode::Status s = loop->returnNextLoopElement(v);
            if (!walk.empty())
                walk += ' ';
            // `v` is read only on CONTINUE; on STOP and END it may still be null.
            if (s == DataLoopValListNode::CONTINUE)
                walk += v->myValue();
            else
                walk += s == DataLoopValListNode::STOP ? "STOP" : "END";
            if (s == DataLoopValListNode::END)
                break;
        }
        EXPECT_EQ(walk, c.walk) << c.name;
        ValCache::flushValCache();
    }
    // With no names and no rows the walk ends at once, without a STOP before END.
    DataLoopNode empty("tabulate");
    empty.reset();
    DataValueNode* v = nullptr;
    EXPECT_EQ(empty.returnNextLoopElement(v), DataLoopValListNode::END);
}

TEST(Queries, ColumnsAndFlattening) {
    Parsed p = parseText("data_x loop_ _a _b 1 2 3 4 5 6 stop_ _i v\n"
                         "loop_ _o loop_ _p o1 p1 p2 stop_ o2 p3 stop_\n");
    DataLoopNode* loop = firstLoop(*p.tree);
    // An unknown name gives null rather than an empty list, so callers must check before using the
    // result.
    EXPECT_EQ(loop->returnLoopValues("_none"), nullptr);
    // Loop columns are found in any letter case. The rows are 1 2, 3 4 and 5 6, so `_a` holds 1,
    // 3, 5.
    ASTlist<DataValueNode*>* column = loop->returnLoopValues("_A");
    ASSERT_NE(column, nullptr);
    ASSERT_EQ(column->size(), 3u);
    EXPECT_EQ((*column)[2]->myValue(), "5");
    EXPECT_EQ((*column)[2]->myParent(), loop->getVals()[2]); // the values keep their rows
    // The caller owns the returned list and deletes it.
    delete column;

    auto* item = static_cast<DataItemNode*>(p.tree->ReturnDataBlockDataNode("data_x", "_i"));
    ASTlist<DataValueNode*>* single = item->returnLoopValues("_i");
    ASSERT_EQ(single->size(), 1u);
    // The list holds the item's own value node, not a copy.
    EXPECT_EQ((*single)[0], item->myValueNodePtr());
    delete single;
    // An item compares its name exactly, unlike the loop above.
    EXPECT_EQ(item->returnLoopValues("_I"), nullptr);

    List<DataNameNode*>* names = nullptr;
    List<DataValueNode*>* values = nullptr;
    auto* nested =
        static_cast<DataLoopNode*>((*p.tree->GiveMyDataBlockList()->front()->GiveMyDataList())[2]);
    // Both lists are allocated by the call and handed back through the reference arguments. Outer
    // values are not repeated for each inner row: o1 appears once before p1 and p2, so two names
    // go with five values.
    nested->FlattenNestedLoop(names, values);
    std::string flat;
    for (DataNameNode* n : *names)
        flat += n->myName() + " ";
    for (DataValueNode* v : *values)
        flat += v->myValue() + " ";
    EXPECT_EQ(flat, "_o _p o1 p1 p2 o2 p3 ");
    delete names;
    delete values;
    ValCache::flushValCache();
}

} // namespace
