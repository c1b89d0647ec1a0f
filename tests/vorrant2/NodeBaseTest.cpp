// What every tree node shares: type codes, packed positions, position inheritance, the
// case-insensitive comparison, the unlink/remove protocol and peer links that never dangle.
#include "TreeBuilders.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

using namespace star_test;

namespace {

// One row of the type table. The caller owns the node that make returns. alsoOf lists the further
// codes the node must answer to besides its own, so a DataItemNode row has code 5 and {11, 0}.
struct TypeCase {
    const char* name;
    std::function<ASTnode*()> make;
    int code;
    std::set<int> alsoOf;
};

TEST(NodeBase, TypeCodesAndKinds) {
    const std::vector<TypeCase> cases = {
        {"StarFileNode", [] { return new StarFileNode(); }, 24, {0}},
        {"StarListNode", [] { return new StarListNode(); }, 23, {0}},
        {"BlockNode", [] { return new BlockNode("data_x"); }, 1, {0}},
        {"DataBlockNode", [] { return new DataBlockNode("data_x"); }, 2, {1, 0}},
        {"GlobalBlockNode",
         [] { return new GlobalBlockNode(new GlobalHeadingNode("global_"), new DataListNode()); },
         13,
         {1, 0}},
        {"HeadingNode", [] { return new HeadingNode("data_x"); }, 15, {0}},
        {"DataHeadingNode", [] { return new DataHeadingNode("data_x"); }, 4, {15, 0}},
        {"GlobalHeadingNode", [] { return new GlobalHeadingNode("global_"); }, 14, {15, 0}},
        {"SaveHeadingNode", [] { return new SaveHeadingNode("save_x"); }, 22, {15, 0}},
        {"DataListNode", [] { return new DataListNode(); }, 6, {0}},
        {"DataItemNode", [] { return new DataItemNode("_a", "1"); }, 5, {11, 0}},
        {"DataNameNode", [] { return new DataNameNode("_a"); }, 10, {0}},
        {"DataValueNode", [] { return new DataValueNode("1"); }, 12, {0}},
        {"DVNWithPos", [] { return new DVNWithPos("1"); }, 12, {0}},
        {"DataLoopNode", [] { return new DataLoopNode("tabulate"); }, 8, {11, 0}},
        {"DataLoopNameListNode", [] { return new DataLoopNameListNode(); }, 7, {0}},
        {"LoopNameListNode", [] { return new LoopNameListNode(); }, 17, {0}},
        {"LoopTableNode", [] { return new LoopTableNode(true); }, 18, {0}},
        {"LoopRowNode", [] { return new LoopRowNode(true); }, 16, {0}},
        {"LoopValListNode", [] { return new LoopValListNode(); }, 19, {0}},
        {"DataLoopValListNode",
         [] { return new DataLoopValListNode(new ASTlist<LoopValListNode*>); },
         9,
         {0}},
        {"SaveFrameNode", [] { return new SaveFrameNode("save_x"); }, 21, {11, 0}},
        {"SaveFrameListNode", [] { return new SaveFrameListNode(); }, 20, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The node is deleted through an ASTnode pointer, so this relies on the base class having
        // a virtual destructor.
        std::unique_ptr<ASTnode> node(c.make());
        EXPECT_EQ(node->myType(), c.code);
        // Checking the whole range catches a wrongly accepted code as well as a missing one. A
        // DataItemNode must say yes to 5, 11 and 0 and no to the other 22. Code 3 appears in no
        // row, so all nodes in the table must deny it. A new type code above 24 needs this bound
        // raised.
        for (int t = 0; t <= 24; ++t) {
            bool expected = t == c.code || c.alsoOf.count(t) > 0;
            EXPECT_EQ(node->isOfType(static_cast<ASTnode::ASTtype>(t)), expected) << "type " << t;
        }
    }
}

TEST(NodeBase, PositionsArePackedAndWrap) {
    struct PosCase {
        int line, col, lineBack, colBack;
    };
    // The expected values are those of a signed 21-bit line and a signed 11-bit column. Lines run
    // from -1048576 to 1048575, so 1048576 comes back as -1048576, and 2097153, which is 2^21 + 1,
    // comes back as 1. Columns run from -1024 to 1023, so 2047 comes back as -1, the same value an
    // unset column gives.
    const std::vector<PosCase> cases = {
        {12, 4, 12, 4},
        {1048575, 1023, 1048575, 1023},
        {1048576, 1024, -1048576, -1024},
        {-1, -1, -1, -1},
        {0, 2047, 0, -1},
        {2097153, 0, 1, 0},
    };
    for (const auto& c : cases) {
        DataNameNode n("_a");
        n.setLineNum(c.line);
        n.setColNum(c.col);
        EXPECT_EQ(n.getLineNum(), c.lineBack) << c.line;
        EXPECT_EQ(n.getColNum(), c.colBack) << c.col;
    }
    // With neither a position nor a parent to ask, a node answers -1.
    DataNameNode fresh("_a");
    EXPECT_EQ(fresh.getLineNum(), -1);
    EXPECT_EQ(fresh.getColNum(), -1);
}

TEST(NodeBase, PositionsComeFromTheParentOnlyWhenUnset) {
    // The parent is declared before the nodes that point at it, so it is destroyed after them.
    DataNameNode parent("_p");
    parent.setLineNum(12);
    parent.setColNum(4);

    DataNameNode unset("_u");
    unset.setParent(&parent);
    EXPECT_EQ(unset.getLineNum(), 12);
    EXPECT_EQ(unset.getColNum(), 4);

    DataNameNode placed("_k");
    placed.setLineNum(7);
    placed.setColNum(3);
    placed.setParent(&parent);
    EXPECT_EQ(placed.getLineNum(), 7);
    EXPECT_EQ(placed.getColNum(), 3);

    DataValueNode plain("v"); // keeps no position: answers with its parent's
    EXPECT_EQ(plain.getLineNum(), -1);
    plain.setParent(&placed);
    // Setting a line here has no visible effect: the answer is 7, the line of the direct parent,
    // and not 99. Nor is it the grandparent's 12, because placed has a position of its own.
    plain.setLineNum(99);
    EXPECT_EQ(plain.getLineNum(), 7);
    EXPECT_EQ(plain.getColNum(), 3);
}

TEST(NodeBase, CaseInsensitiveComparison) {
    struct CmpCase {
        const char *a, *b;
        int expected;
    };
    // Results are compared as exact values, not just by sign. A text that is a prefix of the other
    // sorts first. The pairs B/a and a/B show that case is folded before ordering: by raw ASCII
    // codes, 66 for B and 97 for a, both results would be reversed.
    const std::vector<CmpCase> cases = {
        {"_Atom_chem_shift.Val", "_ATOM_CHEM_SHIFT.val", 0},
        {"_Atom", "_Atom.x", -1},
        {"_Atom.x", "_Atom", 1},
        {"b", "A", 1},
        {"B", "a", 1},
        {"a", "B", -1},
        {"", "", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(strCmpInsensitive(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(NodeBase, RemoveAndUnlinkProtocol) {
    std::unique_ptr<DataItemNode> item(new DataItemNode("_a", "1"));
    DataItemNode stranger("_b", "2");
    EXPECT_FALSE(item->removeChild(stranger.myNameNodePtr()));
    EXPECT_EQ(stranger.myNameNodePtr()->myParent(), &stranger); // not destroyed, not moved

    // This node lives on the stack, so removeMe must refuse when there is no parent instead of
    // deleting the node.
    DataNameNode detached("_c");
    EXPECT_FALSE(detached.unlinkMe());
    EXPECT_FALSE(detached.removeMe());

    // unlinkChild hands the child over; the item keeps working without it.
    DataNameNode* name = item->myNameNodePtr();
    // After a successful unlink the test owns the name node, hence the delete further down. Until
    // then the item has a null name link, which setName and searchByTag must both tolerate.
    EXPECT_TRUE(name->unlinkMe());
    EXPECT_EQ(item->myNameNodePtr(), nullptr);
    item->setName("_ignored");
    EXPECT_TRUE(typesOf(item->searchByTag("_a")).empty());
    delete name;

    // removeMe destroys the value and clears the item's link.
    EXPECT_TRUE(item->myValueNodePtr()->removeMe());
    EXPECT_EQ(item->myValueNodePtr(), nullptr);

    // A child whose parent is being destroyed does not touch the parent's list.
    bool unlinkResult = false;
    // The flag starts false, so a true result must have been written through the pointer given to
    // the probe. The flag is declared before the list because it has to outlive the probe.
    auto* list = new DataListNode();
    list->GiveMyDataList()->AddToEnd(new ProbeNode(&unlinkResult));
    list->GiveMyDataList()->AddToEnd(new DataItemNode("_x", "1"));
    delete list;
    EXPECT_TRUE(unlinkResult);
}

// Peer links: destroying a node clears every link that points at it, and nothing else.
TEST(NodeBase, PeerLinksNeverDangle) {
    struct PeerCase {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<PeerCase> cases = {
        {"destroying one of a linked pair clears the survivor",
         [] {
             // The node to be destroyed is on the heap so that it can go while its peer, a local,
             // is still there to be inspected. Passing true to the copying constructor links both
             // nodes to each other.
             auto* a = new DataNameNode("_a");
             DataNameNode b(true, *a);
             EXPECT_EQ(b.myParallelCopy(), a);
             EXPECT_EQ(a->myParallelCopy(), &b);
             delete a;
             EXPECT_EQ(b.myParallelCopy(), nullptr);
         }},
        {"destroying a one-way link leaves an unrelated pair alone",
         [] {
             DataNameNode x("_x");
             DataNameNode y(true, x);
             auto* z = new DataNameNode("_z");
             // Now z points at x while x still points at y. Destroying z must not simply clear the
             // link of the node it points at, or x would lose y.
             z->setPeer(&x);
             delete z;
             EXPECT_EQ(x.myParallelCopy(), &y);
             EXPECT_EQ(y.myParallelCopy(), &x);
         }},
        {"destroying the target of a one-way link clears the link",
         [] {
             // The link runs from pointer to target, so target cannot find it by following its own
             // peer link when it is destroyed.
             auto* target = new DataNameNode("_t");
             DataNameNode pointer("_p");
             pointer.setPeer(target);
             delete target;
             EXPECT_EQ(pointer.myParallelCopy(), nullptr);
         }},
        {"an unlinked copy carries the source's link and drops it cleanly",
         [] {
             DataItemNode source("_a", "1");
             auto* twin = new DataItemNode(true, source);
             auto* copy = new DataItemNode(source); // not linked: carries source's peer
             EXPECT_EQ(copy->myParallelCopy(), twin);
             delete copy;
             EXPECT_EQ(source.myParallelCopy(), twin);
             EXPECT_EQ(twin->myParallelCopy(), &source);
             // Two nodes now point at twin: source, as its partner, and copy2, through the carried
             // link. Destroying twin has to clear both, not just the link of its partner.
             auto* copy2 = new DataItemNode(source);
             delete twin;
             EXPECT_EQ(copy2->myParallelCopy(), nullptr);
             EXPECT_EQ(source.myParallelCopy(), nullptr);
             delete copy2;
         }},
        {"a split row linked one way to a source row outlives the source tree",
         [] {
             StarFileNode* source =
                 makeFile({makeBlock("x", {makeFlatLoop({"_a", "_b"}, {{"1", "2"}, {"3", "4"}})})});
             auto* copy = new StarFileNode(true, *source);
             auto* loop = static_cast<DataLoopNode*>(
                 copy->GiveMyDataBlockList()->front()->GiveMyDataList()->front());
             LoopTableNode& rows = loop->getVals();
             // The linked copy of the file pairs nodes deep in the tree, so the peer of the first
             // copied row is the matching row of the source.
             LoopRowNode* sourceRow = static_cast<LoopRowNode*>(rows[0]->myParallelCopy());
             ASSERT_NE(sourceRow, nullptr);
             auto* split = new LoopRowNode(*rows[0]);
             split->setPeer(sourceRow);
             // The table takes over the split row, which is then freed with the copied tree. Its
             // source row is now the target of two links, from rows[0] and from split.
             rows.insert(rows.end(), split);
             // All three rows, two copied and one split, must lose their links here, before the
             // copied tree is destroyed in turn.
             delete source;
             for (LoopRowNode* row : rows)
                 EXPECT_EQ(row->myParallelCopy(), nullptr);
             delete copy;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
    }
}

TEST(NodeBase, TypeSearchByTagWalksUpToTheType) {
    auto* frame = new SaveFrameNode("save_s");
    // The frame holds the tag twice, as an item and as a loop column, and the block holds it once
    // more outside the frame. The searches below therefore start from three hits.
    frame->AddDataItem("_T.a", "1", DataValueNode::NON);
    frame->AddLoop("tabulate");
    frame->AddLoopDataName("_T.a");
    frame->AddLoopDataValue("5", DataValueNode::NON);
    std::unique_ptr<StarFileNode> file(
        makeFile({makeBlock("x", {new DataItemNode("_T.a", "0"), frame})}));

    // Each hit is followed upwards to an enclosing save frame, without merging repeats. The tag is
    // spelled in another case to show that matching ignores case.
    auto* frames = file->searchForTypeByTag(ASTnode::SAVEFRAMENODE, "_t.A");
    ASSERT_EQ(frames->size(), 2u); // the frame once per hit inside it; the outer hit drops
    EXPECT_EQ((*frames)[0], frame);
    EXPECT_EQ((*frames)[1], frame);
    // This frees the result list but not the nodes in it, which still belong to the file and are
    // searched again below.
    delete frames;

    // Of the three hits, just the loop column lies inside a loop.
    EXPECT_EQ(typesOf(file->searchForTypeByTag(ASTnode::DATALOOPNODE, "_T.a")),
              std::vector<int>{ASTnode::DATALOOPNODE});
    // The two plain items match the type themselves, so a hit can be its own answer. The loop
    // column has no item above it and drops out.
    EXPECT_EQ(typesOf(file->searchForTypeByTag(ASTnode::DATAITEMNODE, std::string("_T.a"))),
              (std::vector<int>{ASTnode::DATAITEMNODE, ASTnode::DATAITEMNODE}));
    EXPECT_TRUE(typesOf(file->searchForTypeByTag(ASTnode::DATANODE, "_none")).empty());
}

} // namespace
