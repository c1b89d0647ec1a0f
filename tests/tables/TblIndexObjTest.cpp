// Tests of the AVL row index: tree shape, cursor moves, duplicate keys, deletion and key
// replacement, copies, and a randomized run checked node by node after every step.
#include "TblIndexObj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Opens the protected fields for inspection.
struct Probe : TblIndexObj {
    int root() const { return _root; }
    int cur() const { return _current; }
    // Counts live nodes only, so it falls with each delete while slots() keeps its value.
    int count() const { return _numElem; }
    int slots() const { return static_cast<int>(_nodes.Length()); }
    const NodeWithData& node(int n) const { return _nodes[static_cast<unsigned>(n)]; }

    // On a new tree each key's node number is its position in the list, which is what the expected
    // numbers in the tests below refer to.
    void addAll(const std::vector<std::string>& keys) {
        for (const auto& k : keys)
            Add(CifString(k.c_str(), 1));
    }
    // Node numbers in key order, walking with the cursor.
    std::vector<int> inorder() {
        // The walk leaves the cursor on the last node in key order, so a test that checks
        // Current() has to do so before calling this or keysInOrder().
        std::vector<int> out;
        for (int n = GoFirst(); n != NULL_INDEX; n = GoToNext())
            out.push_back(n);
        return out;
    }
    std::vector<std::string> keysInOrder() {
        std::vector<std::string> out;
        for (int n : inorder())
            out.emplace_back(node(n).data.Text());
        return out;
    }
};

CifString S(const char* s) {
    return CifString(s, 1);
}

// The root and the order are node numbers, that is, positions in keys. For {"c", "a", "b"} the
// double rotation lifts "b", so the root is 2 and the order a, b, c reads 1, 2, 0.
struct ShapeCase {
    const char* name;
    std::vector<std::string> keys;
    int root;
    int rootHeight;
    std::vector<int> order;
};

TEST(TblIndexObjShape, RootHeightAndKeyOrder) {
    // The last two rows pin the byte comparison. A shorter key sorts before its extensions, so "",
    // "a", "ab", "abc" gives 3, 1, 0, 2. Bytes compare as unsigned: were "\xC3" taken as a
    // negative char, it would sort before "A" instead of after "z".
    const ShapeCase cases[] = {
        {"ascending rotates once", {"a", "b", "c"}, 1, 2, {0, 1, 2}},
        {"balanced insert", {"b", "a", "c"}, 0, 2, {1, 0, 2}},
        {"descending rotates once", {"c", "b", "a"}, 1, 2, {2, 1, 0}},
        {"double rotation right-left", {"a", "c", "b"}, 2, 2, {0, 2, 1}},
        {"double rotation left-right", {"c", "a", "b"}, 2, 2, {1, 2, 0}},
        {"equal keys go right", {"x", "x", "x"}, 1, 2, {0, 1, 2}},
        {"seven ascending", {"1", "2", "3", "4", "5", "6", "7"}, 3, 3, {0, 1, 2, 3, 4, 5, 6}},
        {"prefix orders first", {"ab", "a", "abc", ""}, 0, 3, {3, 1, 0, 2}},
        {"high bytes after z", {"\xC3", "z", "A"}, 1, 2, {2, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Probe t;
        t.addAll(c.keys);
        EXPECT_EQ(t.root(), c.root);
        // A leaf has height 1, so three keys in balance give 2.
        EXPECT_EQ(t.node(t.root()).height, c.rootHeight);
        EXPECT_EQ(t.inorder(), c.order);
        EXPECT_EQ(t.CheckStructure(), 0);
        EXPECT_EQ(t.count(), static_cast<int>(c.keys.size()));
    }
}

TEST(TblIndexObjCursor, StepsStopAtBothEndsAndKeepTheCursor) {
    Probe t;
    t.addAll({"b", "a", "c"});
    EXPECT_EQ(t.GoFirst(), 1);
    EXPECT_EQ(t.GoToNext(), 0);
    EXPECT_EQ(t.GoToNext(), 2);
    // Stepping past an end returns -1 but leaves the cursor on the end node, so a loop must test
    // the returned value and not Current().
    EXPECT_EQ(t.GoToNext(), -1);
    EXPECT_EQ(t.Current(), 2);
    EXPECT_EQ(t.GoLast(), 2);
    EXPECT_EQ(t.GoToPrev(), 0);
    EXPECT_EQ(t.GoToPrev(), 1);
    EXPECT_EQ(t.GoToPrev(), -1);
    EXPECT_EQ(t.Current(), 1);

    Probe empty;
    EXPECT_EQ(empty.GoFirst(), -1);
    EXPECT_EQ(empty.GoLast(), -1);
    EXPECT_EQ(empty.GoToNext(), -1);
    EXPECT_EQ(empty.Seek(S("a")), -1);
    EXPECT_EQ(empty.InTree(S("a")), 0);
}

struct SeekCase {
    const char* name;
    std::vector<std::string> keys;
    const char* key;
    int result;
    int cursorAfter; // -2: the cursor must not have moved from where it was set before
};

TEST(TblIndexObjCursor, SeekFindsTheFirstOfARunOrLeavesTheCursorOnTheNextKey) {
    const SeekCase cases[] = {
        {"missing between", {"a", "c"}, "bb", -1, 1},
        {"missing above all leaves cursor", {"a", "c"}, "z", -1, -2},
        {"missing below all", {"b", "c"}, "a", -1, 0},
        {"first of a run of three", {"x", "x", "x"}, "x", 0, 0},
        {"first of a run after rotations", {"m", "x", "a", "x", "b", "x", "x"}, "x", 1, 1},
        {"exact only", {"ab", "abc"}, "abc", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Probe t;
        t.addAll(c.keys);
        // Gives the cursor a known start, so that -2 in the table can be checked as "still on node
        // 0".
        t.GoToRecord(0);
        // A result of -1 does not mean the cursor stayed put: seeking "bb" among "a" and "c"
        // fails, yet moves it to node 1, the next greater key.
        EXPECT_EQ(t.Seek(S(c.key)), c.result);
        EXPECT_EQ(t.Current(), c.cursorAfter == -2 ? 0 : c.cursorAfter);
        EXPECT_EQ(t.InTree(S(c.key)), c.result >= 0 ? 1 : 0);
    }
}

TEST(TblIndexObjCursor, RunOfEqualKeysIsVisitedInAddOrder) {
    Probe t;
    t.addAll({"x", "x", "x"});
    EXPECT_EQ(t.Seek(S("x")), 0);
    EXPECT_EQ(t.GoToNext(), 1);
    EXPECT_EQ(t.GoToNext(), 2);
    EXPECT_EQ(t.GoToNext(), -1);
}

TEST(TblIndexObjCaseInsensitive, OrdersTogetherButSeeksExactly) {
    Probe t;
    // The type is set before the first key goes in, because it decides where each key is placed.
    t.SetTblIndexType(eTBL_INDEX_TYPE_CIS_STRING);
    t.addAll({"b", "ABC", "abd", "B"});
    // Byte order would put "ABC" and "B" first; lower-cased, ABC < abd < b = B.
    EXPECT_EQ(t.keysInOrder(), (std::vector<std::string>{"ABC", "abd", "b", "B"}));
    // Ordering ignores case but a match does not: "abc" ranks equal to the stored "ABC" and is
    // still reported as missing.
    EXPECT_EQ(t.Seek(S("abc")), -1);
    EXPECT_EQ(t.Seek(S("ABC")), 1);
    EXPECT_EQ(t.CheckStructure(), 0);
    // Clearing also drops the index type, so a tree that is reused has to be given its type again.
    t.Clear();
    EXPECT_EQ(t.GetTblIndexType(), eTBL_INDEX_TYPE_OTHER);
}

TEST(TblIndexObjDelete, KeepsSlotsAndMovesTheCursor) {
    Probe t;
    t.addAll({"a", "b", "c"});
    // Ascending adds rotated "b" to the root, so this deletes a node with two children.
    t.GoToRecord(1);
    t.Delete();
    EXPECT_EQ(t.slots(), 3);
    EXPECT_EQ(t.count(), 2);
    EXPECT_EQ(t.isDeleted(1), 1);
    EXPECT_EQ(t.isDeleted(0), 0);
    EXPECT_EQ(t.Current(), 2); // the successor
    EXPECT_EQ(t.Seek(S("b")), -1);
    EXPECT_EQ(t.inorder(), (std::vector<int>{0, 2}));

    // Seek and inorder have moved the cursor since the last delete, so it is set explicitly before
    // the next one.
    t.GoToRecord(2);
    t.Delete();
    EXPECT_EQ(t.Current(), 0); // no successor: the predecessor
    EXPECT_EQ(t.CheckStructure(), 0);
}

TEST(TblIndexObjDelete, LastKeyLeavesSlotsSoTheNextAddKeepsRowNumbering) {
    Probe t;
    t.addAll({"only"});
    t.GoToRecord(0);
    t.Delete();
    EXPECT_EQ(t.count(), 0);
    EXPECT_EQ(t.root(), -1);
    EXPECT_EQ(t.GoFirst(), -1);
    EXPECT_EQ(t.isDeleted(0), 1);
    // The slot of node 0 stays, so the next key is node 1, as its row is row 1.
    t.Add(S("next"));
    EXPECT_EQ(t.Current(), 1);
    EXPECT_EQ(t.slots(), 2);
    EXPECT_EQ(t.Seek(S("next")), 1);
    EXPECT_EQ(t.Seek(S("only")), -1);
    EXPECT_EQ(t.CheckStructure(), 0);
}

TEST(TblIndexObjDelete, DeletedNodeIsNeverFoundAgain) {
    // Every position of a 7-node tree deleted in turn: leaves, one-child and two-child nodes.
    for (int victim = 0; victim < 7; ++victim) {
        SCOPED_TRACE(victim);
        Probe t;
        // This order fills the tree level by level without rotation: node 0 is the root, 1 and 2
        // have two children each, and 3 to 6 are leaves.
        t.addAll({"d", "b", "f", "a", "c", "e", "g"});
        t.GoToRecord(victim);
        t.Delete();
        EXPECT_EQ(t.CheckStructure(), 0);
        EXPECT_EQ(t.isDeleted(victim), 1);
        const auto order = t.inorder();
        EXPECT_EQ(order.size(), 6u);
        EXPECT_EQ(std::count(order.begin(), order.end(), victim), 0);
    }
}

TEST(TblIndexObjReplace, MovesTheNodeAndKeepsItsNumber) {
    Probe t;
    t.addAll({"a", "b", "c"});
    t.GoToRecord(0);
    // ReplData works on the cursor's node. Node 0 goes from the left end of the order to the right
    // end, but its number must hold because node numbers stand for table rows.
    t.ReplData(S("z"));
    EXPECT_EQ(t.Current(), 0);
    EXPECT_EQ(t.count(), 3);
    EXPECT_EQ(t.GoLast(), 0);
    EXPECT_EQ(t.inorder(), (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(t.CheckStructure(), 0);

    // With a single node, the replacement must end with that same node as root again at height 1.
    Probe single;
    single.addAll({"a"});
    single.GoToRecord(0);
    single.ReplData(S("q"));
    EXPECT_EQ(single.root(), 0);
    EXPECT_EQ(single.node(0).height, 1);
    EXPECT_EQ(single.Seek(S("q")), 0);
}

TEST(TblIndexObjCopy, CopyHoldsEverySlotAndFindsTheSameNodes) {
    Probe t;
    t.addAll({"a", "b", "c", "d"});
    t.GoToRecord(2);
    t.Delete();
    Probe c;
    static_cast<TblIndexObj&>(c) = t;
    // The target already holds two nodes, so the assignment has to discard them as well as copy.
    Probe d;
    d.addAll({"junk", "more"});
    static_cast<TblIndexObj&>(d) = t;
    for (Probe* p : {&c, &d}) {
        // The deleted slot is copied too; without it "d" would become node 2 and no longer match
        // its row.
        EXPECT_EQ(p->slots(), 4);
        EXPECT_EQ(p->count(), 3);
        EXPECT_EQ(p->Seek(S("d")), 3);
        EXPECT_EQ(p->Seek(S("c")), -1);
    }
    // The copy is independent of its source.
    c.GoToRecord(0);
    c.ReplData(S("zz"));
    EXPECT_EQ(t.Seek(S("a")), 0);
    EXPECT_EQ(t.Seek(S("zz")), -1);
}

// Random adds, deletes and key replacements against a plain model; after every step the
// tree must be a sound balanced search tree whose key order matches the model.
TEST(TblIndexObjRandom, EveryStepKeepsTheTreeSound) {
    for (int type = 0; type < 2; ++type) {
        // The seed is fixed for each type, so a failing step comes up again on the next run.
        std::mt19937 rng(1234 + type);
        Probe t;
        t.SetTblIndexType(static_cast<eTblIndexType>(type));
        std::map<int, std::string> live; // node -> key
        // Two pieces are joined per key, which makes duplicates, case variants and empty keys
        // frequent: "ab" arises from "a" + "b", "ab" + "" and "" + "ab".
        const char* alphabet[] = {"a", "B", "b", "ab", "aB", "c", "", "ba"};
        for (int step = 0; step < 3000; ++step) {
            // Values 0 to 4 add, 5 to 7 delete, 8 and 9 replace. An empty model forces an add,
            // which also keeps the modulo by live.size() below from dividing by zero.
            const int op = static_cast<int>(rng() % 10);
            const std::string key = std::string(alphabet[rng() % 8]) + alphabet[rng() % 8];
            if (op < 5 || live.empty()) {
                t.Add(S(key.c_str()));
                // Add leaves the cursor on the new node, so Current() yields the number under
                // which the model files the key.
                live[t.Current()] = key;
            } else {
                auto it = live.begin();
                std::advance(it, rng() % live.size());
                t.GoToRecord(it->first);
                if (op < 8) {
                    t.Delete();
                    live.erase(it);
                } else {
                    t.ReplData(S(key.c_str()));
                    it->second = key;
                }
            }
            // Asserts stop the run at the first unsound tree, since later steps on it would tell
            // nothing more.
            ASSERT_EQ(t.CheckStructure(), 0) << "step " << step;
            ASSERT_EQ(t.count(), static_cast<int>(live.size()));
            for (const auto& [n, k] : live)
                ASSERT_EQ(t.isDeleted(n), 0);
        }
        std::vector<std::string> expected;
        for (const auto& [n, k] : live)
            expected.push_back(k);
        // Sorting the model with the tree's own comparison makes the expected order follow the
        // index type under test.
        auto less = [&](const std::string& a, const std::string& b) {
            return t.CompareData(S(a.c_str()), S(b.c_str()));
        };
        std::stable_sort(expected.begin(), expected.end(), less);
        auto got = t.keysInOrder();
        // Keys equal under the order may sit in any order among themselves.
        ASSERT_EQ(got.size(), expected.size());
        // Two keys agree when neither is less than the other, so "ab" and "aB" may trade places
        // when case is ignored.
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_FALSE(less(got[i], expected[i]) || less(expected[i], got[i])) << i;
    }
}

TEST(TblIndexObjPrint, NodesInKeyOrder) {
    Probe t;
    t.addAll({"b", "a"});
    testing::internal::CaptureStdout();
    t.PrintBTreeInorder();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "data  = a\n   index  = 1\n   parent = 0\n   left   = -1\n   right  = -1\n"
              "   height = 1\n"
              "data  = b\n   index  = 0\n   parent = -1\n   left   = 1\n   right  = -1\n"
              "   height = 2\n");
}

TEST(TblIndexObjBalance, HeightStaysLogarithmicUnderSortedInsertsAndDeletes) {
    Probe t;
    char buf[16];
    for (int i = 0; i < 4096; ++i) {
        // Zero padding makes text order equal numeric order, so the inserts really are ascending
        // and key i is node i.
        std::snprintf(buf, sizeof buf, "%06d", i);
        t.Add(S(buf));
    }
    // 12 levels hold at most 4095 nodes, so 13 is the least height possible for 4096 keys.
    EXPECT_LE(t.node(t.root()).height, 13);
    // Deleting the even nodes leaves 2048 keys. 11 levels hold 2047, so the limit of 12 below is
    // again the minimum, and it is met only if deletes rebalance as well.
    for (int i = 0; i < 4096; i += 2) {
        t.GoToRecord(i);
        t.Delete();
    }
    EXPECT_EQ(t.CheckStructure(), 0);
    EXPECT_LE(t.node(t.root()).height, 12);
}

} // namespace
