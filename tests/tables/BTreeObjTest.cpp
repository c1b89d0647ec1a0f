// The directory tree of the table file: positions that survive deletion and re-keying, the
// cursor rules the CIF writer walks by, case-blind keys, and a randomized run against a
// sorted model that also checks the tree stays balanced.
#include "BTreeObj.h"
#include "BlockInfo.h"
#include "TableInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Opens the nodes for shape checks.
struct Tree : BTreeObj<BlockInfo> {
    using BTreeObj<BlockInfo>::_nodes;
    int HeightOf(int n) { return _nodes[static_cast<unsigned>(n)].height; }
    void AddName(const char* name, int caseSense = 0) { Add(BlockInfo(name, caseSense)); }
    int SeekName(const char* name, int caseSense = 0) { return Seek(BlockInfo(name, caseSense)); }
    std::string NameAt(int position) {
        return (*Data())[static_cast<unsigned>(position)].GetName();
    }
    std::string CurrentName() { return Current() < 0 ? "<none>" : NameAt(Current()); }

    // Names in key order, walked with the cursor.
    std::vector<std::string> InOrder() {
        std::vector<std::string> out;
        if (Root() < 0)
            return out;
        GoFirst();
        do
            out.push_back(CurrentName());
        while (GoToNext() == 1);
        return out;
    }

    // Height of the subtree at n, checking on the way that every stored height is exact,
    // every parent link points back and no node leans by more than one; -1 on a fault.
    int Check(int n, int parent) {
        if (n < 0)
            return 0;
        const auto& node = _nodes[static_cast<unsigned>(n)];
        if (node.parent != parent || (*Deleted())[static_cast<unsigned>(n)] != 0)
            return -1;
        const int l = Check(node.left, n);
        const int r = Check(node.right, n);
        if (l < 0 || r < 0 || std::abs(l - r) > 1 || node.height != std::max(l, r) + 1)
            return -1;
        return node.height;
    }
};

TEST(BTreeObj, PositionsFollowAdditionAndAscendingAddsRotateOnce) {
    Tree t;
    t.AddName("1");
    EXPECT_EQ(t.Root(), 0);
    EXPECT_EQ(t.Current(), 0);
    EXPECT_EQ(t.HeightOf(0), 1);
    t.AddName("2");
    t.AddName("3");
    EXPECT_EQ(t.Current(), 2);
    EXPECT_EQ(t.Root(), 1);
    EXPECT_EQ(t.HeightOf(1), 2);
    EXPECT_EQ(t.InOrder(), (std::vector<std::string>{"1", "2", "3"}));
}

TEST(BTreeObj, SeekFollowsTheCursorRules) {
    struct Case {
        const char* key;
        int caseSense;
        int found;              // expected position, or -1
        const char* cursorName; // where the cursor is afterwards
    };
    // Stored in this order: b(0) d(1) f(2) d(3) D(4).
    const Case cases[] = {
        {"d", 0, 1, "d"},  // the first of equal keys in key order: the first added
        {"c", 0, -1, "d"}, // absent: the smallest greater element
        {"a", 0, -1, "b"}, {"e", 0, -1, "f"}, {"D", 0, 4, "D"}, // byte order: capitals sort first
        {"F", 1, 2, "f"},  // a case-blind key finds the lower-case name
        {"B", 0, -1, "D"}, // a byte-for-byte one does not: "B" < "D" < "b"
    };
    for (const auto& c : cases) {
        Tree t;
        for (const char* name : {"b", "d", "f", "d", "D"})
            t.AddName(name);
        t.SeekName("f");
        EXPECT_EQ(t.SeekName(c.key, c.caseSense), c.found) << c.key;
        EXPECT_EQ(t.CurrentName(), c.cursorName) << c.key;
    }
    Tree t;
    for (const char* name : {"b", "d", "f"})
        t.AddName(name);
    t.SeekName("d");
    EXPECT_EQ(t.SeekName("z"), -1);
    EXPECT_EQ(t.CurrentName(), "d") << "a key above every element leaves the cursor";
}

TEST(BTreeObj, StepsStopAtTheEnds) {
    Tree t;
    for (const char* name : {"m", "c", "x", "a"})
        t.AddName(name);
    t.GoLast();
    EXPECT_EQ(t.GoToNext(), -1);
    EXPECT_EQ(t.CurrentName(), "x");
    t.GoFirst();
    EXPECT_EQ(t.GoToPrev(), -1);
    EXPECT_EQ(t.CurrentName(), "a");
    EXPECT_EQ(t.GoToNext(), 1);
    EXPECT_EQ(t.CurrentName(), "c");
}

TEST(BTreeObj, DeletionKeepsPositionsAndTheLastOneClears) {
    Tree t;
    for (const char* name : {"a", "b", "c", "d", "e"})
        t.AddName(name);
    t.SeekName("c");
    t.Delete();
    EXPECT_EQ(t.CurrentName(), "d") << "the cursor moves to the successor";
    EXPECT_EQ(t.InOrder(), (std::vector<std::string>{"a", "b", "d", "e"}));
    EXPECT_EQ(t.SeekName("e"), 4);
    EXPECT_EQ((*t.Deleted())[2], 1);
    t.AddName("f");
    EXPECT_EQ(t.SeekName("f"), 5) << "a deleted position is not reused";
    t.SeekName("f");
    t.Delete();
    EXPECT_EQ(t.CurrentName(), "e") << "the last in order leaves the cursor on its predecessor";

    Tree single;
    single.AddName("x");
    single.Delete();
    EXPECT_EQ(single.Root(), -1);
    EXPECT_EQ(single.Data()->Length(), 0u);
    single.AddName("y");
    EXPECT_EQ(single.SeekName("y"), 0);
}

TEST(BTreeObj, ReplDataKeepsThePositionAndTheCursor) {
    Tree single;
    single.AddName("x");
    single.ReplData(BlockInfo("q", 0));
    EXPECT_EQ(single.Root(), 0);
    EXPECT_EQ(single.CurrentName(), "q");

    Tree t;
    for (const char* name : {"d", "b", "f", "a", "c", "e", "g"})
        t.AddName(name);
    t.SeekName("a");
    t.ReplData(BlockInfo("z", 0));
    EXPECT_EQ(t.Current(), 3);
    EXPECT_EQ(t.CurrentName(), "z");
    EXPECT_EQ(t.SeekName("z"), 3);
    EXPECT_EQ(t.SeekName("a"), -1);
    EXPECT_EQ(t.InOrder(), (std::vector<std::string>{"b", "c", "d", "e", "f", "g", "z"}));
    EXPECT_GT(t.Check(t.Root(), -1), 0);
}

TEST(BTreeObj, TableRecordsCompareByIdAndCopyTheirTexts) {
    TableInfo a("_0_x", 0);
    a.SetName("x");
    a.SetBlock("0");
    TableInfo b(a);
    a.SetName("changed");
    EXPECT_STREQ(b.GetName(), "x");
    EXPECT_STREQ(b.GetId(), "_0_x");
    EXPECT_TRUE(TableInfo("_0_X", 1) == b);
    EXPECT_FALSE(TableInfo("_0_X", 0) == b);
    EXPECT_TRUE(TableInfo("_0_X", 0) < b);
    TableInfo empty(0);
    EXPECT_EQ(empty.GetName(), nullptr);
    b = empty;
    EXPECT_EQ(b.GetId(), nullptr);
}

// Random adds, deletes and re-keys against a model sorted by key and then by the time an
// element took its key (equal keys keep that order).
TEST(BTreeObj, RandomOperationsAgreeWithASortedModel) {
    struct Element {
        std::string key;
        long stamp;
        bool live;
    };
    std::mt19937 rng(20240611);
    for (int round = 0; round < 20; ++round) {
        Tree t;
        std::vector<Element> model;
        long clock = 0;
        const auto key = [&] {
            return std::string(1, static_cast<char>('a' + rng() % 12)) + std::to_string(rng() % 3);
        };
        for (int step = 0; step < 400; ++step) {
            const unsigned op = rng() % 10;
            std::vector<int> live;
            for (std::size_t i = 0; i < model.size(); ++i)
                if (model[i].live)
                    live.push_back(static_cast<int>(i));
            if (op < 5 || live.empty()) {
                const std::string k = key();
                t.AddName(k.c_str());
                model.push_back({k, clock++, true});
                ASSERT_EQ(t.Current(), static_cast<int>(model.size()) - 1);
            } else {
                const int pick = live[rng() % live.size()];
                // Reach the element through Seek and steps, as the table file does.
                t.SeekName(model[static_cast<unsigned>(pick)].key.c_str());
                while (t.Current() != pick)
                    ASSERT_EQ(t.GoToNext(), 1);
                if (op < 8) {
                    t.Delete();
                    model[static_cast<unsigned>(pick)].live = false;
                } else {
                    const std::string k = key();
                    t.ReplData(BlockInfo(k.c_str(), 0));
                    ASSERT_EQ(t.Current(), pick);
                    model[static_cast<unsigned>(pick)] = {k, clock++, true};
                }
                if (std::none_of(model.begin(), model.end(),
                                 [](const Element& e) { return e.live; }))
                    model.clear(); // the tree cleared itself: positions restart
            }
            std::vector<const Element*> sorted;
            for (const auto& e : model)
                if (e.live)
                    sorted.push_back(&e);
            std::sort(sorted.begin(), sorted.end(), [](const Element* a, const Element* b) {
                return a->key != b->key ? a->key < b->key : a->stamp < b->stamp;
            });
            std::vector<std::string> expected;
            for (const Element* e : sorted)
                expected.push_back(e->key);
            ASSERT_EQ(t.InOrder(), expected) << "round " << round << " step " << step;
            ASSERT_GE(t.Check(t.Root(), -1), 0) << "round " << round << " step " << step;
            for (std::size_t i = 0; i < model.size(); ++i) {
                if (model[i].live) {
                    ASSERT_EQ(t.NameAt(static_cast<int>(i)), model[i].key);
                }
            }
        }
    }
}

} // namespace
