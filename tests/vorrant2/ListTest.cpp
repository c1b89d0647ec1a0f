// The cursor list and the child-node list: cursor rules of every edit, walks with removals,
// assertions, and the parent setting of child-node lists.
#include "TreeBuilders.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using SList = List<std::string>;

// Callers should not rely on where the cursor of the result stands. The appends leave it on the
// first element, but a copied list starts at its end, so it depends on whether the return makes a
// copy. The cases set the cursor themselves wherever it matters.
SList listOf(std::vector<std::string> items) {
    SList l;
    for (auto& s : items)
        l.AddToEnd(s);
    return l;
}

// Reads through iterators, which leave the cursor alone, so a test can call this first and still
// check the cursor afterwards.
std::vector<std::string> items(SList& l) {
    return std::vector<std::string>(l.begin(), l.end());
}

// Where the cursor stands: "end", "beyond" (past the end) or the current element.
std::string cursor(SList& l) {
    // AtEnd() holds only for a cursor exactly at the end. One beyond the end gets past this test
    // and is recognised by the second one, after Current() has moved it. That makes this helper
    // change what it measures: a second call on the same list would say "end" instead of "beyond".
    if (l.AtEnd())
        return "end";
    std::string v = l.Current();
    if (l.AtEnd())
        return "beyond"; // Current() pulled a cursor beyond the end back to it
    return v;
}

// One edit and its outcome: act runs on a list built from start, then the elements and the cursor
// are compared with the two expected values.
struct CursorCase {
    const char* name;
    std::vector<std::string> start;
    std::function<void(SList&)> act;
    std::string cursorAfter;
    std::vector<std::string> itemsAfter;
};

TEST(ListCursor, EditsKeepTheCursorOnItsElement) {
    const std::vector<CursorCase> cases = {
        {"empty list is at end", {}, [](SList&) {}, "end", {}},
        {"append to a list at its end designates the new element",
         {},
         [](SList& l) { l.AddToEnd("a"); },
         "a",
         {"a"}},
        {"Next and Prev",
         {"a", "b", "c"},
         [](SList& l) {
             l.Reset();
             l.Next();
             l.Next();
             l.Prev();
         },
         "b",
         {"a", "b", "c"}},
        {"Prev at the start stays",
         {"a", "b"},
         [](SList& l) {
             l.Reset();
             l.Prev();
         },
         "a",
         {"a", "b"}},
        {"Next at the end stays",
         {"a"},
         [](SList& l) {
             l.Reset();
             l.Next();
             l.Next();
         },
         "end",
         {"a"}},
        {"insert before the current element",
         {"a", "b", "c"},
         [](SList& l) {
             l.Reset();
             l.Next();
             // The cursor is a position that has to follow its element: "b" moves from index 1 to
             // 2, so the cursor moves up with it.
             l.insert(l.begin(), "x");
         },
         "b",
         {"x", "a", "b", "c"}},
        {"insert after the current element",
         {"a", "b", "c"},
         [](SList& l) {
             l.Reset();
             l.Next();
             l.insert(l.end(), "x");
         },
         "b",
         {"a", "b", "c", "x"}},
        {"single insert at the end leaves an at-end cursor on the new element",
         {"a"},
         [](SList& l) {
             l.Reset();
             l.Next();
             // The cursor stands at index 1, the end of a one-element list. The new element takes
             // index 1 and the cursor is not shifted, so it now designates "x".
             l.insert(l.end(), "x");
         },
         "x",
         {"a", "x"}},
        {"count insert before the current element",
         {"a", "b"},
         [](SList& l) {
             l.Reset();
             l.Next();
             l.insert(l.begin(), 3, "x");
         },
         "b",
         {"x", "x", "x", "a", "b"}},
        {"count insert with the cursor at the end stays at the end",
         {"a"},
         [](SList& l) {
             l.Reset();
             l.Next();
             // Here the insertion lies in front of the cursor, which moves from 1 to 4, the new
             // length, and so is still at the end.
             l.insert(l.begin(), 3, "x");
         },
         "end",
         {"x", "x", "x", "a"}},
        {"erase before the current element",
         {"a", "b", "c"},
         [](SList& l) {
             l.Reset();
             l.Next();
             l.erase(l.begin());
         },
         "b",
         {"b", "c"}},
        {"erase the current element makes the next current",
         {"a", "b", "c"},
         [](SList& l) {
             l.Reset();
             l.Next();
             // The cursor keeps index 1, and "c" slides into that place.
             l.erase(l.begin() + 1);
         },
         "c",
         {"a", "c"}},
        {"erase with the cursor at the end leaves it beyond the end",
         {"a", "b", "c"},
         [](SList& l) {
             l.Reset();
             l.Next();
             l.Next();
             l.Next();
             // An at-end cursor is not moved down by an erase: it stays at 3 while the length
             // drops to 2. The Next() that follows does not bring it back either.
             l.erase(l.begin());
             l.Next();
         },
         "beyond",
         {"b", "c"}},
        {"Reset recovers a cursor beyond the end",
         {"a", "b", "c"},
         [](SList& l) {
             l.erase(l.begin());
             l.Reset();
         },
         "b",
         {"b", "c"}},
        {"range erase of the whole list from a later element",
         {"a", "b", "c"},
         [](SList& l) {
             l.Reset();
             l.Next();
             l.Next();
             // The cursor was at index 2. It has to come back to 0, the end of the emptied list,
             // and not be left beyond it.
             l.erase(l.begin(), l.end());
         },
         "end",
         {}},
        {"range erase before the cursor keeps its element",
         {"a", "b", "c", "d"},
         [](SList& l) {
             l.Reset();
             l.Next();
             l.Next();
             l.Next();
             // Two elements go from in front of the cursor, so it drops from 3 to 1, where "d" now
             // is.
             l.erase(l.begin(), l.begin() + 2);
         },
         "d",
         {"c", "d"}},
        {"RemoveCurrent of the last element ends at the end",
         {"a", "b"},
         [](SList& l) {
             l.Reset();
             l.Next();
             l.RemoveCurrent();
         },
         "end",
         {"a"}},
        {"FreeList keeps the remembered position",
         {"a", "b", "c"},
         [](SList& l) {
             l.Reset();
             l.Next();
             l.Next();
             l.MemorizeCurrent();
             l.FreeList();
             // The remembered index 2 is restored as it was, although the list is now empty, which
             // puts the cursor beyond the end.
             l.RestoreCurrent();
         },
         "beyond",
         {}},
        {"SeekTo picks the lower index of two equal elements",
         {"a", "x", "b", "x"},
         [](SList& l) {
             l.SeekTo("x");
             // The step tells the two matches apart: from index 1 it reaches "b", from index 3 it
             // would reach the end.
             l.Next();
         },
         "b",
         {"a", "x", "b", "x"}},
        {"SeekTo without a match leaves the cursor",
         {"a", "b"},
         [](SList& l) {
             l.Reset();
             l.Next();
             EXPECT_FALSE(l.SeekTo("zz"));
         },
         "b",
         {"a", "b"}},
        {"InsertAfter designates the new element",
         {"a", "b"},
         [](SList& l) {
             l.Reset();
             l.InsertAfter("x");
         },
         "x",
         {"a", "x", "b"}},
        {"appending a list to a list at its end designates the first appended",
         {"a"},
         [](SList& l) {
             l.Reset();
             l.Next();
             SList more = listOf({"x", "y"});
             // Same rule as for a single insert at the end: the cursor keeps index 1, where the
             // first appended element lands, however many follow it.
             l.AddToEnd(more);
         },
         "x",
         {"a", "x", "y"}},
        {"AlterCurrent replaces in place",
         {"a", "b"},
         [](SList& l) {
             l.Reset();
             l.AlterCurrent("z");
         },
         "z",
         {"z", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SList l = listOf(c.start);
        c.act(l);
        // The elements are compared first because cursor() may move the cursor.
        EXPECT_EQ(items(l), c.itemsAfter);
        EXPECT_EQ(cursor(l), c.cursorAfter);
    }
}

TEST(ListCursor, EmptyListAndCopies) {
    SList empty;
    EXPECT_TRUE(empty.AtEnd());
    // With no elements the start and the end are the same position, so both tests hold.
    EXPECT_TRUE(empty.AtStart());
    EXPECT_EQ(empty.Length(), 0);
    // Last() of an empty list gives a default value of the element type, "" here and 0 for int
    // below.
    EXPECT_EQ(empty.Last(), "");
    EXPECT_FALSE(empty.Lookup("a"));
    List<int> ints;
    EXPECT_EQ(ints.Last(), 0);

    SList source = listOf({"a", "b", "c"});
    source.Reset();
    source.Next();
    SList copy(source);
    EXPECT_EQ(cursor(copy), "end"); // copies start at the end, not at the source's cursor
    EXPECT_EQ(items(copy), items(source));
    EXPECT_EQ(cursor(source), "b");
}

// The walk that code removing elements uses: every element is visited once, order is kept.
TEST(ListCursor, WalkWithRemovalsVisitsEachElementOnce) {
    // The inputs cover removals in the middle, next to each other, at the end, and of the only
    // element, as well as a list with nothing to visit.
    const std::vector<std::vector<std::string>> inputs = {
        {"a", "x", "b", "x"}, {"x", "x"}, {"a", "b", "x"}, {"x"}, {}};
    for (const auto& input : inputs) {
        SList l = listOf(input);
        std::vector<std::string> visited, kept;
        l.Reset();
        while (!l.AtEnd()) {
            // Remembered before the edit so that the walk can return to the same index after a
            // removal.
            l.MemorizeCurrent();
            std::string v = l.Current();
            visited.push_back(v);
            if (v == "x") {
                l.RemoveCurrent();
                // The next element has slid into the remembered index, so there is no Next() in
                // this branch; it would skip one. For a, x, b, x the first removal at index 1 is
                // followed by "b" at index 1, and the last one at index 2 leaves the cursor at the
                // end, which stops the loop.
                l.RestoreCurrent();
            } else {
                // The mark shows that kept elements were altered exactly once and in place.
                l.AlterCurrent(v + "'");
                l.Next();
            }
        }
        for (auto& s : input)
            if (s != "x")
                kept.push_back(s + "'");
        EXPECT_EQ(visited, input);
        EXPECT_EQ(items(l), kept);
        EXPECT_TRUE(l.AtEnd());
    }
}

TEST(ListCursorDeathTest, BrokenPreconditionsAbort) {
#ifdef NDEBUG
    GTEST_SKIP() << "the list's preconditions are assertions, which a release build leaves out";
#endif
    // This style runs the statement in a freshly started copy of the test program instead of a
    // bare fork. The empty patterns below match any output, so only the abort itself is checked.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SList l;
            l.RemoveCurrent();
        },
        "");
    // Next() has moved past the only element, so there is no current one to replace.
    EXPECT_DEATH(
        {
            SList l = listOf({"a"});
            l.Reset();
            l.Next();
            l.AlterCurrent("b");
        },
        "");
    // Child-node lists refuse null, since they set the parent of each node they take.
    EXPECT_DEATH(
        {
            ASTlist<DataNameNode*> l;
            l.AddToEnd(nullptr);
        },
        "");
}

// ---- child-node lists ----

struct ParentCase {
    const char* name;
    std::function<void(ASTlist<DataNameNode*>&, DataNameNode*)> take;
};

// Every member that can put a node into a child list must set its parent, so a new way of
// inserting belongs in this table too. Each one has to leave the child as the last element.
TEST(ChildNodeList, EveryWayInGivesTheListsParent) {
    const std::vector<ParentCase> cases = {
        {"insert", [](auto& l, auto* n) { l.insert(l.end(), n); }},
        {"count insert", [](auto& l, auto* n) { l.insert(l.begin(), 1, n); }},
        {"AddToEnd", [](auto& l, auto* n) { l.AddToEnd(n); }},
        {"Insert", [](auto& l, auto* n) { l.Insert(n); }},
        {"InsertAfter",
         [](auto& l, auto* n) {
             DataNameNode first("_first");
             l.AddToEnd(&first);
             l.Reset();
             l.InsertAfter(n);
             // The helper node lives only inside this lambda, so its pointer must be out of the
             // list before the lambda returns.
             l.erase(l.begin());
         }},
        {"AlterCurrent",
         [](auto& l, auto* n) {
             DataNameNode first("_first");
             l.AddToEnd(&first);
             l.Reset();
             l.AlterCurrent(n);
         }},
        {"AddToEnd of another child list",
         [](auto& l, auto* n) {
             // This list has no parent, so the owner found afterwards can only come from the
             // append to l.
             ASTlist<DataNameNode*> other;
             other.AddToEnd(n);
             l.AddToEnd(other);
         }},
        {"AddToEnd of a plain list",
         [](auto& l, auto* n) {
             List<DataNameNode*> other;
             other.AddToEnd(n);
             l.AddToEnd(other);
         }},
        {"range insert",
         [](auto& l, auto* n) {
             List<DataNameNode*> other;
             other.AddToEnd(n);
             l.insert(l.end(), other.begin(), other.end());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The nodes are locals, and the lists only hold pointers to them. Declared in this order,
        // the list is destroyed first and the child goes while its parent still exists.
        DataNameNode owner("_owner");
        DataNameNode child("_child");
        ASTlist<DataNameNode*> list(&owner);
        c.take(list, &child);
        EXPECT_EQ(child.myParent(), &owner);
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.back(), &child);
    }
}

// A node takes its parent from the list at the moment it is added; later changes to that list do
// not reach it. A node may sit in several lists and keeps the parent given last: "_a" goes from
// none to owner to other.
TEST(ChildNodeList, ParentRulesAndTheOtherListsCursor) {
    DataNameNode owner("_owner"), other("_other");
    DataNameNode a("_a"), b("_b"), c("_c");

    ASTlist<DataNameNode*> orphanList;
    orphanList.AddToEnd(&a);
    EXPECT_EQ(a.myParent(), nullptr);

    ASTlist<DataNameNode*> list(&owner);
    list.AddToEnd(&b);
    list.setParent(&other); // elements already in the list keep their parent
    EXPECT_EQ(b.myParent(), &owner);
    list.AddToEnd(&c);
    EXPECT_EQ(c.myParent(), &other);
    list.erase(list.begin());
    EXPECT_EQ(b.myParent(), &owner); // leaving the list does not clear the parent

    // Appending keeps the other list's elements and its cursor where it was.
    ASTlist<DataNameNode*> source(&owner);
    source.AddToEnd(&a);
    source.AddToEnd(&b);
    source.Reset();
    // Puts the cursor on the second element, so that a walk over the source during the append
    // would show up as a moved cursor.
    source.Next();
    ASTlist<DataNameNode*> target(&other);
    target.AddToEnd(source);
    EXPECT_EQ(source.Length(), 2);
    EXPECT_EQ(source.Current(), &b);
    EXPECT_EQ(target.Length(), 2);
    EXPECT_EQ(a.myParent(), &other);

    // Appending an empty list must add nothing and leave both lists usable.
    ASTlist<DataNameNode*> emptyList;
    emptyList.Reset();
    target.AddToEnd(emptyList);
    EXPECT_EQ(target.Length(), 2);
    EXPECT_TRUE(emptyList.AtEnd());
}

} // namespace
