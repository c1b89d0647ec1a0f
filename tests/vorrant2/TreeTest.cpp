// Whole trees: files, blocks, headings and save frames; searches in document order, copies,
// renaming, skip texts and the destruction protocol while lists are walked.
#include "TreeBuilders.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace star_test;

namespace {

using T = ASTnode::ASTtype;

// data_one: an item, a save frame (an item and a loop) and a loop; data_two: one item.
struct SampleFile {
    // The frame and the loop are built first because makeBlock takes them as finished children.
    // Only file owns the tree; the other members are plain pointers into it, so a test that
    // deletes one of those nodes relies on the node leaving its parent's list before file is
    // destroyed.
    SampleFile() {
        frame = new SaveFrameNode("save_assembly");
        frame->AddDataItem("_Assembly.Name", "villin", DataValueNode::NON);
        // None of these three calls says which loop it means, so the tag and the value depend on
        // AddLoop having come first.
        frame->AddLoop("tabulate");
        frame->AddLoopDataName("_Entity.ID");
        frame->AddLoopDataValue("1", DataValueNode::NON);
        loop = makeFlatLoop({"_Atom.ID", "_Atom.Val"}, {{"1", "1.5"}, {"2", "-0.25"}});
        one = makeBlock("one", {new DataItemNode("_Entry.ID", "15000"), frame, loop});
        two = makeBlock("two", {new DataItemNode("_Entry.ID", "15001")});
        file.reset(makeFile({one, two}));
    }
    std::unique_ptr<StarFileNode> file;
    BlockNode *one, *two;
    SaveFrameNode* frame;
    DataLoopNode* loop;
};

TEST(Tree, TypeSearchesComeInDocumentOrder) {
    SampleFile fx;
    // A parent comes before its children. The frame's loop has one name and one row, the block's
    // loop two of each. Nothing follows a row: the values in loop rows are not part of this
    // search's result, unlike the value of an item.
    const std::vector<int> expected = {
        T::STARFILENODE, T::STARLISTNODE,
        // data_one
        T::DATABLOCKNODE, T::DATAHEADINGNODE, T::DATALISTNODE, T::DATAITEMNODE, T::DATANAMENODE,
        T::DATAVALUENODE,
        // save_assembly
        T::SAVEFRAMENODE, T::SAVEHEADINGNODE, T::SAVEFRAMELISTNODE, T::DATAITEMNODE,
        T::DATANAMENODE, T::DATAVALUENODE, T::DATALOOPNODE, T::DATALOOPNAMELISTNODE,
        T::LOOPNAMELISTNODE, T::DATANAMENODE, T::LOOPTABLENODE, T::LOOPROWNODE,
        // the block's loop
        T::DATALOOPNODE, T::DATALOOPNAMELISTNODE, T::LOOPNAMELISTNODE, T::DATANAMENODE,
        T::DATANAMENODE, T::LOOPTABLENODE, T::LOOPROWNODE, T::LOOPROWNODE,
        // data_two
        T::DATABLOCKNODE, T::DATAHEADINGNODE, T::DATALISTNODE, T::DATAITEMNODE, T::DATANAMENODE,
        T::DATAVALUENODE};
    // ASTNODE is the base kind, so every node the search visits matches, the file itself included.
    // The second argument filters values by delimiter, and -1 lets them all through.
    EXPECT_EQ(typesOf(fx.file->searchForType(T::ASTNODE, -1)), expected);

    auto* blocks = fx.file->searchForType(T::DATABLOCKNODE);
    ASSERT_EQ(blocks->size(), 2u);
    EXPECT_EQ((*blocks)[0], fx.one);
    EXPECT_EQ((*blocks)[1], fx.two);
    // The caller deletes the returned list; the nodes it points to stay in the tree.
    delete blocks;
    // A search for a base kind returns the derived kinds, here both block and frame headings.
    EXPECT_EQ(typesOf(fx.file->searchForType(T::HEADINGNODE)),
              (std::vector<int>{T::DATAHEADINGNODE, T::SAVEHEADINGNODE, T::DATAHEADINGNODE}));
    // Items, frames and loops count as data nodes, blocks do not. The second item and the first
    // loop are the frame's own children, so they follow it directly.
    EXPECT_EQ(typesOf(fx.file->searchForType(T::DATANODE)),
              (std::vector<int>{T::DATAITEMNODE, T::SAVEFRAMENODE, T::DATAITEMNODE, T::DATALOOPNODE,
                                T::DATALOOPNODE, T::DATAITEMNODE}));
}

TEST(Tree, TagSearchesFindBlocksAndFramesByHeading) {
    SampleFile fx;
    // Tags and headings match without regard to case.
    auto* hits = fx.file->searchByTag("DATA_ONE");
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ((*hits)[0], fx.one);
    delete hits;
    EXPECT_EQ(typesOf(fx.file->searchByTag("_entry.id")),
              (std::vector<int>{T::DATAITEMNODE, T::DATAITEMNODE}));
    EXPECT_EQ(typesOf(fx.file->searchByTag("SAVE_Assembly")), std::vector<int>{T::SAVEFRAMENODE});
    // The search includes the node it starts from.
    EXPECT_EQ(typesOf(fx.frame->searchByTag("save_assembly")), std::vector<int>{T::SAVEFRAMENODE});
    // A tag inside a loop gives its name node, while an item's tag gives the whole item.
    EXPECT_EQ(typesOf(fx.file->searchByTag("_atom.val")), std::vector<int>{T::DATANAMENODE});
    // Value searches never yield blocks or frames.
    EXPECT_EQ(typesOf(fx.file->searchByTagValue("_Assembly.Name", "villin")),
              std::vector<int>{T::DATAITEMNODE});
    EXPECT_TRUE(typesOf(fx.file->searchByTagValue("data_one", "x")).empty());
    EXPECT_EQ(typesOf(fx.file->searchByTagValue("_Atom.Val", "-0.25")),
              std::vector<int>{T::DATAVALUENODE});
    // A flush writes cached loop values back to their rows, so it runs while fx still exists.
    ValCache::flushValCache();
}

TEST(Tree, LinkedCopyOfAFile) {
    SampleFile fx;
    fx.file->addSkipText(5, "#<START-SKIP>\nx\n#<END-SKIP>\n");
    fx.file->setLineNum(40);
    // With true, each node and its copy point at each other, which the loop below checks in both
    // directions. Skip texts are left behind, but the line number is carried over.
    StarFileNode copy(true, *fx.file);
    EXPECT_EQ(copy.numSkipTexts(), 0);
    EXPECT_EQ(copy.getLineNum(), 40);

    auto* from = fx.file->searchForType(T::ASTNODE, -1);
    auto* to = copy.searchForType(T::ASTNODE, -1);
    // The loop indexes both lists with one counter, so it must not start if their lengths differ.
    ASSERT_EQ(from->size(), to->size());
    for (size_t i = 0; i < from->size(); ++i) {
        ASTnode* s = (*from)[i];
        ASTnode* c = (*to)[i];
        if (s->isOfType(T::DATAHEADINGNODE)) {
            EXPECT_EQ(c->myType(), T::HEADINGNODE); // copied block headings are plain
        } else {
            EXPECT_EQ(c->myType(), s->myType()) << i;
        }
        EXPECT_EQ(c->myParallelCopy(), s) << i;
        EXPECT_EQ(s->myParallelCopy(), c) << i;
    }
    delete from;
    delete to;
    EXPECT_EQ(typesOf(copy.searchByTag("save_assembly")), std::vector<int>{T::SAVEFRAMENODE});
}

TEST(Tree, FrameCopiesAndLongestStrings) {
    SampleFile fx;
    fx.frame->setLineNum(8);
    fx.frame->setColNum(2);
    SaveFrameNode copy(*fx.frame);
    auto* headings = copy.searchForType(T::SAVEHEADINGNODE);
    ASSERT_EQ(headings->size(), 1u);
    ASTnode* heading = (*headings)[0];
    delete headings;
    EXPECT_EQ(heading->getLineNum(), 8); // the new heading takes the frame's position
    EXPECT_EQ(heading->getColNum(), 2);
    EXPECT_EQ(copy.myName(), "save_assembly");
    // This is the length of save_assembly. The frame's item tag _Assembly.Name has 14 characters,
    // so the frame's contents do not count.
    EXPECT_EQ(copy.myLongestStr(), 13);

    SaveFrameListNode list;
    list.GiveMyDataList()->AddToEnd(new ProbeNode(nullptr));
    list.GiveMyDataList()->AddToEnd(new DataItemNode("_x", "1"));
    SaveFrameListNode listCopy(list);
    EXPECT_EQ(listCopy.GiveMyDataList()->size(), 1u); // unknown kinds are not copied

    DataListNode loopsOnly;
    loopsOnly.GiveMyDataList()->AddToEnd(makeFlatLoop({"_long.tag.name"}, {{"1"}}));
    // A loop adds nothing to the width, although its tag has 14 characters.
    EXPECT_EQ(loopsOnly.myLongestStr(), 0);
    EXPECT_EQ(fx.one->myLongestStr(), 13); // the frame heading save_assembly is the widest
    EXPECT_EQ(fx.two->myLongestStr(), 9);  // _Entry.ID beats data_two
}

TEST(Tree, RenamingDataBlocks) {
    struct Case {
        const char *name, *heading;
    };
    // The prefix is added unless the name already begins with data_ in lower case, so Data_entry
    // gets a second one.
    for (const auto& c : std::vector<Case>{{"entry", "data_entry"},
                                           {"data_entry", "data_entry"},
                                           {"Data_entry", "data_Data_entry"}}) {
        DataBlockNode block(new DataHeadingNode("data_old"), new DataListNode());
        auto* old = block.searchForType(T::HEADINGNODE);
        // A linked copy of the old heading, kept outside the block to show what setName does with
        // the link.
        HeadingNode peer(true, *static_cast<HeadingNode*>((*old)[0]));
        delete old;
        block.setName(c.name);
        EXPECT_EQ(block.myName(), c.heading);
        auto* headings = block.searchForType(T::DATAHEADINGNODE);
        ASSERT_EQ(headings->size(), 1u);
        EXPECT_EQ((*headings)[0]->myParallelCopy(), &peer); // the old heading's peer, one way
        EXPECT_EQ(peer.myParallelCopy(), nullptr);
        delete headings;
    }
}

TEST(Tree, SkipTextsBetweenLines) {
    StarFileNode file;
    file.addSkipText(5, "five");
    file.addSkipText(12, "twelve");
    file.addSkipText(15, "fifteen");
    int line = 0;
    // The line of the text found comes back through the third argument, or -1 when the range holds
    // none.
    EXPECT_EQ(file.getSkipTextBetween(10, 20, line), "twelve");
    EXPECT_EQ(line, 12);
    EXPECT_EQ(file.getSkipTextBetween(6, 11, line), "");
    EXPECT_EQ(line, -1);
    EXPECT_EQ(file.numSkipTexts(), 3);
    EXPECT_EQ(file.getSkipText(2), "fifteen");
    file.addSkipText(15, "fifteen again");
    EXPECT_EQ(file.getSkipTextBetween(13, 15, line), "fifteen");
    EXPECT_EQ(file.getSkipTextBetween(16, 99, line), "");

    // Texts stored out of line order are looked through in their stored order.
    StarFileNode unordered;
    std::vector<std::string> texts = {"twenty", "eight", "ten"};
    std::vector<int> lines = {20, 8, 10};
    unordered.setSkipTexts(texts, lines);
    // All three lines lie in 5 to 25, so the first stored wins, not the lowest line.
    EXPECT_EQ(unordered.getSkipTextBetween(5, 25, line), "twenty");
    EXPECT_EQ(unordered.getSkipTextBetween(9, 15, line), "ten");
    EXPECT_EQ(line, 10);
    unordered.addSkipText(2, "two");
    // addSkipText appends without sorting: eight is still met before two, though both are in
    // range.
    EXPECT_EQ(unordered.getSkipTextBetween(1, 9, line), "eight");
    StarFileNode added;
    added.addSkipText(9, "nine");
    added.addSkipText(3, "three");
    EXPECT_EQ(added.getSkipTextBetween(1, 9, line), "nine");
    EXPECT_EQ(added.getSkipTextBetween(1, 5, line), "three");
}

TEST(Tree, DestroyingNodesTakesThemOutOfTheirLists) {
    SampleFile fx;
    // The block had an item, the frame and a loop; the frame's destructor takes it out of that
    // list.
    delete fx.frame;
    EXPECT_EQ(fx.one->GiveMyDataList()->size(), 2u);

    auto* frame = new SaveFrameNode("save_s");
    fx.two->GiveMyDataList()->AddToEnd(frame);
    auto* contents = frame->searchForType(T::SAVEFRAMELISTNODE);
    ASTnode* list = (*contents)[0];
    delete contents;
    delete list; // the frame stays, without contents
    EXPECT_EQ(fx.two->GiveMyDataList()->size(), 2u);
    EXPECT_EQ(frame->GiveMyDataList(), nullptr);
    // A search must cope with a frame whose contents are gone.
    EXPECT_TRUE(typesOf(frame->searchByTag("_x")).empty());

    // Unlinking does not destroy the block. The file no longer owns it afterwards, so the test
    // deletes it itself.
    EXPECT_TRUE(fx.file->unlinkChild(fx.two));
    EXPECT_EQ(fx.file->GiveMyDataBlockList()->size(), 1u);
    delete fx.two;
}

// Removing nodes while a child list is walked with its cursor, as editing code does.
TEST(Tree, RemovingWhileWalkingAChildList) {
    std::vector<DataNode*> nodes;
    for (const char* tag : {"_keep.1", "_drop.1", "_drop.2", "_keep.2", "_drop.3"})
        nodes.push_back(new DataItemNode(tag, "v"));
    // A loop must be removable by the same test as an item, so its name has to begin with its tag.
    nodes.push_back(makeFlatLoop({"_drop.loop"}, {{"1"}}));
    std::unique_ptr<StarFileNode> file(makeFile({makeBlock("x", nodes)}));
    ASTlist<DataNode*>& list = *file->GiveMyDataBlockList()->front()->GiveMyDataList();

    std::vector<std::string> visited;
    list.Reset();
    while (!list.AtEnd()) {
        // The position is saved before the node can go, because removing it changes the list under
        // the cursor.
        list.MemorizeCurrent();
        DataNode* d = list.Current();
        visited.push_back(d->myName());
        if (d->myName().rfind("_drop", 0) == 0) {
            ASSERT_TRUE(d->removeMe());
            // The cursor now stands on the node after the removed one, so there is no Next here.
            // Calling it would skip _drop.2 after _drop.1 is removed.
            list.RestoreCurrent();
        } else {
            list.Next();
        }
    }
    // Five items and one loop: no node was skipped or seen twice.
    EXPECT_EQ(visited.size(), 6u);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->myName(), "_keep.1");
    EXPECT_EQ(list[1]->myName(), "_keep.2");
}

} // namespace
