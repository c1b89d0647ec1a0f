// Tests of both array families: capacities and steps, growth reached through
// base-level operations, sources inside the array itself, clamped positions,
// copies and assignment, and the step-0 rules.
#include "PCifArray.h"
#include "ReVarCifArray.h"

#include "CifString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Exposes the growth step, which the arrays keep to themselves.
template <class Array>
struct Probe : Array {
    using Array::operator=;
    // The base class is a template parameter, so the member is found only through this->; the bare
    // name would not be looked up there.
    int Step() const { return this->grow_by; }
};

using Strings = Probe<ReVarCifArray<CifString>>;
using Ints = Probe<ReVarPCifArray<int>>;

// Takes the base type, so arrays of either growing or fixed capacity can be passed. Each text is
// copied by its length, not up to a null character.
std::vector<std::string> texts(const CifArray<CifString>& a) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < a.Length(); ++i) {
        out.emplace_back(a[i].Text(), a[i].Length());
    }
    return out;
}

std::vector<int> values(const PCifArray<int>& a) {
    return std::vector<int>(a.Data(), a.Data() + a.Length());
}

// Elements are added one at a time, so capacity and step follow the growth of single adds, and
// tests below count on it: one item gives capacity 1 and step 1, three give 3 and 2, four or five
// give 7 and 4.
Strings strings(std::initializer_list<const char*> items) {
    Strings a;
    for (const char* s : items) {
        a.Add(CifString(s));
    }
    return a;
}

// A full array grows by twice its step, or by what is missing if that is more, and the amount
// becomes the new step: 1 + 2 = 3, then 3 + 4 = 7, then 7 + 8 = 15. Capacity counts elements, not
// bytes, so the char array shows the same numbers.
TEST(ArrayGrowth, SingleAddsDoubleTheStepInBothFamilies) {
    struct Expect {
        unsigned capacity;
        int step;
    };
    // After the 1st, 2nd, ... 8th Add of a new array (capacity 1, step 1).
    const Expect after[] = {{1, 1}, {3, 2}, {3, 2}, {7, 4}, {7, 4}, {7, 4}, {7, 4}, {15, 8}};
    Strings s;
    Ints n;
    ReVarPCifArray<char> c;
    for (unsigned i = 0; i < 8; ++i) {
        EXPECT_EQ(s.Add(CifString("x")), 1u);
        EXPECT_EQ(n.Add(int(i)), 1u);
        EXPECT_EQ(c.Add('a'), 1u);
        EXPECT_EQ(s.DimLength(), after[i].capacity) << "add " << i + 1;
        EXPECT_EQ(s.Step(), after[i].step) << "add " << i + 1;
        EXPECT_EQ(n.DimLength(), after[i].capacity) << "add " << i + 1;
        EXPECT_EQ(n.Step(), after[i].step) << "add " << i + 1;
        EXPECT_EQ(c.DimLength(), after[i].capacity);
    }
    EXPECT_EQ(values(n), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(ArrayGrowth, ALargeInsertionGrowsByWhatIsMissing) {
    Strings a;
    std::vector<CifString> src(10, CifString("v"));
    EXPECT_EQ(a.InsertNAt(0, src.data(), 10), 10u);
    EXPECT_EQ(a.DimLength(), 10u); // amount 9 beats twice the step
    EXPECT_EQ(a.Step(), 9);
}

TEST(ArrayGrowth, BaseLevelOperationsReachTheGrowingSlots) {
    Strings a;
    Strings src = strings({"a", "b", "c", "d"});
    // The calls go through references to base types that cannot grow by themselves. All four
    // elements fit only if the call reaches the growing array's version; the capacity of 1 would
    // otherwise take just one. The same holds for Copy through the plain array type below.
    VarCifArray<CifString>& var = a;
    EXPECT_EQ(var.Concatenate(src), 4u);
    CifArray<CifString>& view = a;
    Strings more = strings({"1", "2", "3", "4", "5", "6"});
    view.Copy(more);
    EXPECT_EQ(texts(a), (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
}

// Raw room at the end grows as an insertion of as many elements would, and comes back null,
// leaving the array as it was, when the array may not grow.
TEST(ArrayGrowth, RawRoomAtTheEndGrowsAsAnInsertionWould) {
    Strings a = strings({"a"});
    Strings b = strings({"a"});
    // The length already includes the five new places, but no objects exist there yet. They must
    // be constructed in place before anything reads, assigns or destroys them. One element is
    // present, so five are missing, which beats twice the step: the capacity becomes 6 and the
    // step 5.
    CifString* at = a.AppendRaw(5);
    ASSERT_NE(at, nullptr);
    for (int i = 0; i < 5; ++i)
        ::new (static_cast<void*>(at + i)) CifString("r");
    CifString r("r");
    b.InsertNAt(b.Length(), std::vector<CifString>(5, r).data(), 5);
    EXPECT_EQ(a.Length(), b.Length());
    EXPECT_EQ(a.DimLength(), b.DimLength());
    EXPECT_EQ(a.Step(), b.Step());
    EXPECT_EQ(texts(a), texts(b));
    a.Append(CifString("s"));
    EXPECT_EQ(texts(a).back(), "s");

    Strings fixed = strings({"a"});
    // Step 0 forbids growth, and the single place is taken, so there is no room to hand out.
    fixed.ChgGrowByInc(0);
    EXPECT_EQ(fixed.AppendRaw(3), nullptr);
    EXPECT_EQ(fixed.Length(), 1u);
}

TEST(ArraySelfSource, AddingAnOwnElementSurvivesGrowth) {
    Strings a = strings({"first"});
    // The array must be full here, or the next Add would not replace the block and the case would
    // go untested.
    ASSERT_EQ(a.DimLength(), 1u);
    a.Add(a[0]); // the block is replaced before the copy is made
    a.Add(a[1]);
    EXPECT_EQ(texts(a), (std::vector<std::string>{"first", "first", "first"}));

    Ints n;
    n.Add(7);
    n.Add(n[0]);
    EXPECT_EQ(values(n), (std::vector<int>{7, 7}));
}

TEST(ArraySelfSource, InsertingOwnElementsBeforeThemselves) {
    Strings a = strings({"a", "b", "c"});
    a.InsertNAt(0, a.Data() + 1, 2); // the sources move right as the tail shifts
    EXPECT_EQ(texts(a), (std::vector<std::string>{"b", "c", "a", "b", "c"}));
    // The source is the whole array and the insertion point lies inside it. All five old elements
    // go in after the first "b", followed by the old tail "c", "a", "b", "c", so the copies must
    // show the contents from before the shift.
    a.InsertAt(1, a);
    EXPECT_EQ(texts(a),
              (std::vector<std::string>{"b", "b", "c", "a", "b", "c", "c", "a", "b", "c"}));
}

// Each edit answers how many elements it really added or removed: deleting 1000 from position 1 of
// five removes 4. The starting capacity is 7, so the two inserted elements just fit without
// growth.
TEST(ArrayEdges, PositionsAndCountsAreClamped) {
    struct Case {
        const char* name;
        unsigned (*edit)(Strings&);
        unsigned result;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"insert beyond the end appends",
         [](Strings& a) {
             CifString src[] = {CifString("x"), CifString("y")};
             return a.InsertNAt(100, src, 2);
         },
         2,
         {"a", "b", "c", "d", "e", "x", "y"}},
        {"delete runs to the end", [](Strings& a) { return a.DeleteAt(1, 1000); }, 4, {"a"}},
        {"delete at the end removes nothing",
         [](Strings& a) { return a.DeleteAt(5, 1); },
         0,
         {"a", "b", "c", "d", "e"}},
        {"delete nothing",
         [](Strings& a) { return a.DeleteAt(0, 0); },
         0,
         {"a", "b", "c", "d", "e"}},
        {"shrink more than the length", [](Strings& a) { return a.Shrink(9); }, 5, {}},
        {"shrink two", [](Strings& a) { return a.Shrink(2); }, 2, {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        Strings a = strings({"a", "b", "c", "d", "e"});
        unsigned capacity = a.DimLength();
        EXPECT_EQ(c.edit(a), c.result) << c.name;
        EXPECT_EQ(texts(a), c.after) << c.name;
        EXPECT_GE(a.DimLength(), capacity) << c.name; // capacity never shrinks
    }
}

// CifString shares its text between copies, and IsUnique tells whether another string still holds
// it. That makes it a probe for elements that were removed from the array but not destroyed.
TEST(ArrayEdges, RemovedStringsAreReleased) {
    CifString shared("value");
    {
        Strings a;
        a.Add(shared);
        a.Add(shared);
        EXPECT_FALSE(shared.IsUnique());
        a.DeleteAt(0, 1);
        // A count of 0 empties the array, and the null source is not read. The last shared copy
        // must go now, not when the array itself is destroyed.
        a.CopyN(nullptr, 0);
        EXPECT_EQ(a.Length(), 0u);
        EXPECT_TRUE(shared.IsUnique());
        a.Add(shared);
    }
    EXPECT_TRUE(shared.IsUnique()); // the destructor released the last one
}

TEST(ArrayEdges, ReallocKeepsDropsOrEmpties) {
    CifString shared("s");
    Strings a;
    for (int i = 0; i < 5; ++i) {
        a.Add(shared);
    }
    // The second argument chooses whether elements are kept. Unlike the edits above, Realloc sets
    // the capacity to exactly what is asked, so it can also go down.
    EXPECT_EQ(a.Realloc(9, 1), 1); // all kept
    EXPECT_EQ(a.Length(), 5u);
    EXPECT_EQ(a.DimLength(), 9u);
    EXPECT_EQ(a.Realloc(2, 1), 1); // the three that do not fit are destroyed
    EXPECT_EQ(texts(a), (std::vector<std::string>{"s", "s"}));
    EXPECT_EQ(a.DimLength(), 2u);
    EXPECT_EQ(a.Realloc(4, 0), 1); // nothing kept
    EXPECT_EQ(a.Length(), 0u);
    EXPECT_EQ(a.DimLength(), 4u);
    // All five copies are gone, both those cut off by the smaller block and those dropped by the
    // call that keeps nothing.
    EXPECT_TRUE(shared.IsUnique());
}

TEST(ArrayCopy, CopyNShortensOrGrows) {
    Strings a = strings({"a", "b", "c", "d", "e"});
    CifString two[] = {CifString("x"), CifString("y")};
    a.CopyN(two, 2);
    EXPECT_EQ(texts(a), (std::vector<std::string>{"x", "y"}));
    // Comparing the pointers, not the characters, shows that no new text was allocated.
    EXPECT_EQ(a[0].Text(), two[0].Text()); // assigned: shares the representation
}

TEST(ArrayCopy, CopyConstructorTakesCapacityAndStep) {
    Strings a = strings({"a", "b", "c", "d"}); // capacity 7, step 4
    Strings copy(a);
    // The copy has room for 7 although it holds four elements, so it grows at the same point as
    // its source.
    EXPECT_EQ(copy.DimLength(), 7u);
    EXPECT_EQ(copy.Step(), 4);
    EXPECT_EQ(texts(copy), texts(a));

    Ints n;
    n.Add(1);
    n.Add(2);
    Ints ncopy(n);
    EXPECT_EQ(ncopy.DimLength(), 3u);
    EXPECT_EQ(values(ncopy), (std::vector<int>{1, 2}));
}

TEST(ArrayCopy, AssignmentKeepsTheTargetStep) {
    Strings a = strings({"a", "b", "c", "d"}); // step 4
    Strings b = strings({"z"});                // capacity 1, step 1
    const Strings& same = a; // assigned through a reference: a self-assignment on purpose
    a = same;
    EXPECT_EQ(texts(a), (std::vector<std::string>{"a", "b", "c", "d"}));
    b = a; // grows by max(2 * 1, 4 - 1) = 3: capacity 4, step 3
    EXPECT_EQ(texts(b), texts(a));
    EXPECT_EQ(b.DimLength(), 4u);
    EXPECT_EQ(b.Step(), 3);
    Strings c = strings({"p", "q", "r"}); // capacity 3, step 2
    // The cast picks the assignment from the base type, which the probe makes visible with its
    // using declaration. One element fits into the capacity of 3, so nothing grows and the step
    // stays.
    c = static_cast<const CifArray<CifString>&>(strings({"1"}));
    EXPECT_EQ(texts(c), (std::vector<std::string>{"1"}));
    EXPECT_EQ(c.Step(), 2);
}

TEST(ArrayStepZero, RefusesGrowthExceptThroughCopyN) {
    Strings a = strings({"a"});
    a.ChgGrowByInc(0);
    EXPECT_EQ(a.Realloc(10, 1), 0);
    EXPECT_EQ(a.Add(CifString("b")), 0u); // full, and no growth
    EXPECT_EQ(a.Length(), 1u);
    Strings src = strings({"1", "2", "3", "4"});
    // What is missing, 4 - 1 = 3, beats twice the step of 0. As the step is no longer 0
    // afterwards, the ban on growth ends with this call.
    a.CopyN(src.Data(), 4); // grows by 3 and leaves the step at 3
    EXPECT_EQ(texts(a), (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(a.Step(), 3);
    EXPECT_EQ(a.DimLength(), 4u);
}

TEST(ArrayFixed, VarArrayOverACallerBufferTakesOnlyWhatFits) {
    int buffer[4] = {};
    VarPCifArray<int> a(buffer, 4);
    int src[] = {1, 2, 3};
    EXPECT_EQ(a.InsertNAt(0, src, 3), 3u);
    // One place is left, so only the first source element goes in at position 1. The old tail 2, 3
    // moves right and is kept, not pushed out.
    EXPECT_EQ(a.InsertNAt(1, src, 3), 1u);
    EXPECT_EQ(values(a), (std::vector<int>{1, 1, 2, 3}));
    EXPECT_EQ(a.Concatenate(src, 1), 0u);
    EXPECT_EQ(a.DimLength(), 4u);

    // This type treats the whole buffer as its elements from the start, so length and capacity are
    // both 4. It works on the same memory as the array above.
    PCifArray<int> view(buffer, 4);
    EXPECT_EQ(view.DimLength(), 4u);
    int twice[] = {9, 9, 9, 9, 9, 9};
    view.CopyN(twice, 6); // assigns what the view holds; its length stays
    EXPECT_EQ(view.Length(), 4u);
    EXPECT_EQ(buffer[3], 9);
}

TEST(ArrayFixed, OwnedStorageWithoutGrowth) {
    DymVarCifArray<CifString> a(2);
    CifString src[] = {CifString("a"), CifString("b"), CifString("c")};
    // The array owns two places and cannot grow, so "c" is left out and the answer is the number
    // taken.
    EXPECT_EQ(a.Concatenate(src, 3), 2u);
    DymVarCifArray<CifString> copy(a);
    EXPECT_EQ(copy.DimLength(), 2u);
    EXPECT_EQ(texts(copy), (std::vector<std::string>{"a", "b"}));
}

TEST(ArrayNested, ListsOfListsCopyAndReleaseTheirElements) {
    ReVarCifArray<ReVarPCifArray<int>> lists;
    ReVarPCifArray<int> cols;
    cols.Add(0);
    cols.Add(2);
    lists.Add(cols);
    // The source is an element of the list that has to grow for it. The new element must get
    // storage of its own, or the 5 added to it next would also appear in the first.
    lists.Add(lists[0]);
    lists[1].Add(5);
    EXPECT_EQ(values(lists[0]), (std::vector<int>{0, 2}));
    EXPECT_EQ(values(lists[1]), (std::vector<int>{0, 2, 5}));
    ReVarCifArray<ReVarPCifArray<int>> copy(lists);
    // The second list moves down to position 0 and must arrive whole, while the copy made before
    // still has its own first list.
    lists.DeleteAt(0, 1);
    EXPECT_EQ(values(copy[0]), (std::vector<int>{0, 2}));
    EXPECT_EQ(values(lists[0]), (std::vector<int>{0, 2, 5}));
}

TEST(ArrayNested, DeleteElementLeavesAnEmptyUsableArray) {
    Strings a = strings({"a", "b"});
    a.DeleteElement();
    EXPECT_EQ(a.Length(), 0u);
    // The storage is given up along with the elements, so the following Add has to grow from a
    // capacity of 0.
    EXPECT_EQ(a.DimLength(), 0u);
    a.Add(CifString("c"));
    EXPECT_EQ(texts(a), (std::vector<std::string>{"c"}));
}

} // namespace
