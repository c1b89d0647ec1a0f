// Tests of CifString: growth and detach arithmetic, sharing, editing at the
// edges, the byte orderings, the wildcard match, the text form and allocation
// failure through the allocator hook.
#include "CifString.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

// Built from the length and not up to a NUL byte, so a view into the middle of another string,
// which has no terminator of its own, reads correctly.
std::string str(const CifString& s) {
    return std::string(s.Text(), s.Length());
}

// ---- growth and detach ---------------------------------------------------

struct GrowthStep {
    // The text appended to what the earlier steps left; the other three members are what the
    // string must show afterwards.
    const char* append;
    const char* text;
    unsigned capacity;
    unsigned step;
};

struct GrowthCase {
    const char* name;
    // Makes the string on the spot. A CifString kept in the table would share its bytes with the
    // copy under test, and the detach would change the numbers.
    CifString (*make)();
    std::vector<GrowthStep> steps;
};

// When a text does not fit, the step doubles and the capacity grows by at least the new step. In
// the first case "f" meets a full capacity of 5: step 2 becomes 4 and the capacity 9. "ghi" then
// fits exactly and changes neither, and "j" takes the step to 8 and the capacity to 17. With step
// 0 the string has a fixed size: 4 bytes hold three characters and the terminator, and the rest is
// dropped.
TEST(CifStringGrowth, CapacityAndStepFollowTheDoublingRule) {
    const GrowthCase cases[] = {
        {"abc with step 1",
         [] { return CifString("abc", 1); },
         {{"de", "abcde", 5, 2},
          {"f", "abcdef", 9, 4},
          {"ghi", "abcdefghi", 9, 4},
          {"j", "abcdefghij", 17, 8}}},
        {"empty (1, 1)", [] { return CifString(); }, {{"x", "x", 2, 2}, {"yz", "xyz", 6, 4}}},
        // need is raised to a multiple of the step before the step doubles
        {"a with step 3", [] { return CifString("a", 3); }, {{"bcdefghij", "abcdefghij", 11, 6}}},
        {"fixed size drops what does not fit",
         [] { return CifString(4u, 0); },
         {{"abcdef", "abc", 3, 0}}},
    };
    for (const auto& c : cases) {
        CifString s = c.make();
        for (const auto& step : c.steps) {
            s += step.append;
            EXPECT_EQ(str(s), step.text) << c.name;
            EXPECT_EQ(s.DimLength(), step.capacity) << c.name << " after " << step.append;
            EXPECT_EQ(s.GrowStep(), step.step) << c.name << " after " << step.append;
        }
    }
}

TEST(CifStringGrowth, InsertionReportsWhatWasWritten) {
    // Three bytes leave room for two characters beside the terminator, so two of the four are
    // written and reported.
    CifString fixed(3u, 0);
    EXPECT_EQ(fixed.InsReplAt(0, "abcd", 4, 1), 2u);
    EXPECT_EQ(str(fixed), "ab");
    // Position 1 is the last character, so of XYZ only the X has a place to overwrite.
    EXPECT_EQ(fixed.InsReplAt(1, "XYZ", 3, 0), 1u); // overwriting never grows
    EXPECT_EQ(str(fixed), "aX");
}

TEST(CifStringDetach, CopyOnWriteLeavesTheOriginalAlone) {
    CifString s1("abc", 1);
    CifString s2 = s1;
    EXPECT_FALSE(s1.IsUnique());
    EXPECT_EQ(s1.Text(), s2.Text());

    s2 += 'x';
    EXPECT_EQ(str(s1), "abc");
    EXPECT_EQ(str(s2), "abcx");
    // The original becomes sole owner again as soon as the copy has left, with its capacity and
    // step untouched.
    EXPECT_TRUE(s1.IsUnique());
    EXPECT_TRUE(s2.IsUnique());
    EXPECT_EQ(s1.DimLength(), 3u);
    EXPECT_EQ(s1.GrowStep(), 1u);
    EXPECT_EQ(s2.DimLength(), 7u); // detached to capacity 3 step 2, then grew by 4
    EXPECT_EQ(s2.GrowStep(), 4u);
}

TEST(CifStringDetach, DetachedCapacityDependsOnLength) {
    struct Case {
        const char* text;
        unsigned capacity;
        unsigned step;
    };
    // The strings are made with step 16, but a detached copy does not take that over: it gets step
    // 2, or 1 when empty. Five characters get a capacity of exactly 5, a single one gets 2.
    const Case cases[] = {{"hello", 5, 2}, {"ab", 2, 2}, {"a", 2, 2}, {"", 0, 1}};
    for (const auto& c : cases) {
        CifString s1(c.text, 16);
        CifString s2 = s1;
        ASSERT_EQ(s2.EnsureUnique(), 1);
        EXPECT_EQ(str(s2), c.text);
        EXPECT_EQ(s2.DimLength(), c.capacity) << c.text;
        EXPECT_EQ(s2.GrowStep(), c.step) << c.text;
        EXPECT_NE(s1.Text(), s2.Text());
    }
}

TEST(CifStringDetach, CopyNOverASharedStringCopiesNoOldBytes) {
    CifString s1("hello world", 1);
    CifString s2 = s1;
    // The whole text is replaced, so the detach can start from an empty buffer sized for the new
    // text.
    s2.CopyN("ab", 2);
    EXPECT_EQ(str(s2), "ab");
    EXPECT_EQ(s2.DimLength(), 2u); // a copy of the 11 old bytes would have left 11
    EXPECT_EQ(str(s1), "hello world");
}

TEST(CifStringSharing, AssignmentAndSelfAssignment) {
    CifString a("abc");
    CifString b = a;
    CifString c = a;
    b = c; // already sharing: nothing changes
    const CifString& same = b; // assigned through a reference: a self-assignment on purpose
    b = same;
    EXPECT_EQ(a.Text(), b.Text());
    EXPECT_EQ(str(b), "abc");
    // All three share one text at this point; writing the new one into the shared bytes would
    // change a and b as well.
    c = "other";
    EXPECT_EQ(str(a), "abc");
    EXPECT_EQ(str(c), "other");
}

// A null pointer as source is not the null string that a failed allocation leaves: this one has
// storage and accepts text.
TEST(CifStringSharing, NullPointerGivesAnEmptyStringThatIsNotNull) {
    CifString s(static_cast<const char*>(nullptr));
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_FALSE(s.IsNull());
    s += "ok";
    EXPECT_EQ(str(s), "ok");
}

// ---- editing ---------------------------------------------------------------

TEST(CifStringEdit, AppendingAStringToItselfSurvivesGrowth) {
    CifString s("abc", 1);
    // The source is the string's own buffer, which is full at this point, so the growth must not
    // lose those bytes before they are copied.
    s += s;
    EXPECT_EQ(str(s), "abcabc");
    // The source is the second "abc". Inserted after the first a, it gives a, abc, bcabc, although
    // opening the gap moves the very bytes being inserted.
    s.InsertAt(1, s.Text() + 3, 3); // source moves when the tail shifts right
    EXPECT_EQ(str(s), "aabcbcabc");
    // The view covers "abc" at position 1 and shares the bytes of s, so this append has to detach
    // s and still read its source from the old text.
    CifString view(s, 1, 3, 1);
    s += view;
    EXPECT_EQ(str(s), "aabcbcabcabc");
}

// Fill repeats its pattern over the range and ends the text there: "xy" from position 1 for 3
// characters gives axyx, and the old tail is gone. A count of 0 fills up to the present end, hence
// six dashes. A position past the end counts as the end.
TEST(CifStringEdit, PositionsAndCountsAreClamped) {
    struct Case {
        const char* name;
        void (*edit)(CifString&);
        const char* text;
    };
    const Case cases[] = {
        {"insert beyond the end appends", [](CifString& s) { s.InsertAt(100, "XY", 2); },
         "abcdefXY"},
        {"insert in the middle", [](CifString& s) { s.InsertAt(2, "XY", 2); }, "abXYcdef"},
        {"delete past the end is cut", [](CifString& s) { s.DeleteAt(4, 1000); }, "abcd"},
        {"clear empties", [](CifString& s) { s.Clear(); }, ""},
        {"fill a range", [](CifString& s) { s.Fill("xy", 2, 1, 3); }, "axyx"},
        {"fill everything", [](CifString& s) { s.Fill("-", 1, 0, 0); }, "------"},
        {"remove blanks",
         [](CifString& s) {
             s = " a\tb\nc d ";
             // Tab and line feed count as blanks here, and blanks go from the middle of the text
             // as well as from its ends.
             s.RemoveBlanks();
         },
         "abcd"},
    };
    for (const auto& c : cases) {
        CifString s("abcdef", 1);
        c.edit(s);
        EXPECT_EQ(str(s), c.text) << c.name;
        // Each edit has to put the terminator behind the new length, or Text() would show
        // leftovers of the old text to code that reads up to the NUL.
        EXPECT_EQ(s.Text()[s.Length()], '\0') << c.name;
    }
}

TEST(CifStringEdit, DeletingNothingMakesNoCopy) {
    CifString s1("abc");
    CifString s2 = s1;
    // Position 3 is the end of the text, so there is nothing to delete, and the shared bytes need
    // no copy. The deletion that does remove something, two of the five characters asked for, is
    // the one that detaches.
    EXPECT_EQ(s2.DeleteAt(3, 1), 0u);
    EXPECT_EQ(s2.DeleteAt(0, 0), 0u);
    EXPECT_EQ(s1.Text(), s2.Text());
    EXPECT_EQ(s2.DeleteAt(1, 5), 2u);
    EXPECT_EQ(str(s2), "a");
    EXPECT_EQ(str(s1), "abc");
}

TEST(CifStringEdit, CaseConversionLeavesHighBytesAlone) {
    // The two high bytes are letters in some single-byte character sets; only the ASCII letters
    // may change.
    CifString s("aZ_\xe9\xff");
    CifString shared = s;
    s.ToUpper();
    EXPECT_EQ(str(s), "AZ_\xe9\xff");
    s.ToLower();
    EXPECT_EQ(str(s), "az_\xe9\xff");
    EXPECT_EQ(str(shared), "aZ_\xe9\xff");
}

TEST(CifStringEdit, NumbersAppendTheirFullText) {
    struct Case {
        void (*append)(CifString&);
        std::string text;
    };
    // LLONG_MIN has no positive counterpart in its type, so its digits cannot come from simply
    // negating it. 1e22 is exact as a double and needs 30 characters with its six decimals, which
    // must not be cut.
    const Case cases[] = {
        {[](CifString& s) { s += 3; }, "n=3"},
        {[](CifString& s) { s += -42L; }, "n=-42"},
        {[](CifString& s) { s += LLONG_MIN; }, "n=-9223372036854775808"},
        {[](CifString& s) { s += 2.5; }, "n=2.500000"},
        {[](CifString& s) { s += 1e22; }, "n=1" + std::string(22, '0') + ".000000"},
    };
    for (const auto& c : cases) {
        CifString s("n=");
        c.append(s);
        EXPECT_EQ(str(s), c.text);
    }
}

TEST(CifStringEdit, SumOfTwoEmptyStringsCanBeAppendedTo) {
    // A sum of no characters must still be a string that can grow; with a step of 0 the append
    // below would be dropped.
    CifString sum = CifString("") + CifString("");
    EXPECT_EQ(sum.Length(), 0u);
    sum += "x";
    EXPECT_EQ(str(sum), "x");
    EXPECT_EQ(str(CifString("ab") + CifString("cd")), "abcd");
}

TEST(CifStringEdit, SubstringViewIsClampedAndShares) {
    CifString s("abcdef");
    // Ten characters are asked for from position 4, but two are left, and the view's capacity is
    // cut to 2 as well. A start past the end gives an empty view.
    CifString view(s, 4, 10, 1);
    EXPECT_EQ(str(view), "ef");
    EXPECT_EQ(view.DimLength(), 2u);
    CifString past(s, 9, 2, 1);
    EXPECT_EQ(past.Length(), 0u);
    CifString middle(s, 1, 2, 1);
    EXPECT_EQ(middle.Text(), s.Text() + 1);
    middle += 'X'; // detaches; the source keeps its bytes
    EXPECT_EQ(str(middle), "bcX");
    EXPECT_EQ(str(s), "abcdef");
}

TEST(CifStringEdit, CloneIsIndependentAndComplete) {
    CifString fixed(4u, 0);
    fixed += "abc"; // fills the fixed capacity
    CifString grown("abcdefgh", 1);
    // Pointers, because a list of CifStrings would hold copies, and the clones would be taken from
    // strings that share.
    for (CifString* s : {&fixed, &grown}) {
        CifString clone = s->Clone();
        EXPECT_EQ(str(clone), str(*s));
        EXPECT_NE(clone.Text(), s->Text());
        // Only whether the step is 0 has to carry over: a fixed-size string stays fixed in its
        // clone, while a growing one may get another step.
        EXPECT_EQ(clone.GrowStep() == 0, s->GrowStep() == 0);
    }
}

TEST(CifStringEdit, LineCountCountsNewlines) {
    // Line feeds are counted, not lines: this text has four lines and gives 3.
    EXPECT_EQ(CifString("a\nb\n\nc").LineCount(), 3);
    EXPECT_EQ(CifString("").LineCount(), 0);
}

// ---- ordering and matching -------------------------------------------------

TEST(CifStringOrder, CompareIsUnsignedBytewise) {
    struct Case {
        std::string a, b;
        int result;
        unsigned count; // 0: the two-argument form
    };
    const Case cases[] = {
        {"abc", "abd", -1, 0},
        {"ab", "abc", -1, 0},
        {"abc", "ab", 1, 0},
        {"", "", 0, 0},
        {"abc", "abd", 0, 2},
        {"\x80", "z", 1, 0},
        {"\xff", "a", 1, 0},
        {"ab", "abc", 0, 2},
        {"ab", "ab", 0, 0},
        {"B", "a", -1, 0},
        {std::string("a\0b", 3), "a", 0, 0}, // the order of zero-terminated strings
    };
    for (const auto& c : cases) {
        // The length is passed so that the case with a NUL byte reaches the string whole; Compare
        // still stops at that byte and finds it equal to "a".
        CifString a(c.a.data(), static_cast<unsigned>(c.a.size()));
        CifString b(c.b.data(), static_cast<unsigned>(c.b.size()));
        int got = c.count == 0 ? Compare(a, b) : Compare(a, b, c.count);
        EXPECT_EQ(got, c.result) << c.a << " vs " << c.b;
        // The operators compare whole texts, so they are checked only without a count: abc and abd
        // are equal over 2 characters but not ==.
        if (c.count == 0) {
            EXPECT_EQ(a == b, c.result == 0);
            EXPECT_EQ(a != b, c.result != 0);
        }
    }
}

TEST(CifStringOrder, CompareReadsViewsByTheirLength) {
    CifString s("abcdef");
    CifString view(s, 0, 3, 1); // not terminated: its next byte is 'd'
    // A comparison that ran on to the terminator would see abcdef here and call the view greater.
    EXPECT_EQ(Compare(view, CifString("abc")), 0);
    EXPECT_EQ(Compare(view, CifString("abcd")), -1);
}

// A null value is none, empty, "?" or "."; a view is read by its length, not up to the NUL
// byte that ends its base's text, and every form of the test agrees on the same text.
TEST(CifStringNull, ViewsAreReadByTheirLength) {
    const struct {
        const char* base;
        unsigned pos, n;
        bool null;
    } cases[] = {
        {"?abc", 0, 1, true},  {"?abc", 0, 2, false}, {"abc", 1, 0, true},  {"x.y", 1, 1, true},
        {"a?", 1, 1, true},    {".5", 0, 2, false},   {"??", 0, 2, false},  {"?", 0, 1, true},
        {".", 0, 1, true},     {"", 0, 0, true},      {"x", 0, 1, false},   {"abc?", 3, 1, true},
    };
    for (const auto& c : cases) {
        const CifString base(c.base);
        const CifString view(base, c.pos, c.n, 1);
        // The same characters as a text of their own, terminated, so the forms that read up to a
        // NUL byte judge exactly what the view shows by its length.
        const std::string text = std::string(c.base).substr(c.pos, c.n);
        SCOPED_TRACE(std::string(c.base) + " from " + std::to_string(c.pos) + ", " + std::to_string(c.n));
        ASSERT_EQ(str(view), text);
        EXPECT_EQ(is_null_value(view), c.null);
        EXPECT_EQ(is_null_value(CifString(text.c_str())), c.null);
        EXPECT_EQ(is_null_value(text.c_str()), c.null);
        EXPECT_EQ(is_null_value(std::string_view(text)), c.null);
    }
    EXPECT_TRUE(is_null_value(CifString()));
    EXPECT_TRUE(is_null_value(static_cast<const char*>(nullptr)));
    // Text after a NUL byte is no part of a cell's text.
    EXPECT_TRUE(is_null_value(CifString("?\0x", 3)));
    EXPECT_FALSE(is_null_value(CifString("x\0?", 3)));
}

// The underscore lies between the upper-case and lower-case letters in ASCII, so it tells which
// way the folding goes: it sorts after A, as here, when letters become upper case, and would sort
// before a if they became lower case. The byte 0x80 is negative as a signed char and so comes
// before the letters, the reverse of Compare.
TEST(CifStringOrder, CompareNoCaseFoldsToUpperAndComparesSigned) {
    struct Case {
        const char* a;
        const char* b;
        int result;
    };
    const Case cases[] = {
        {"Abc", "aBC", 0},  {"_", "A", 1},      {"_", "a", 1},
        {"abc", "ABD", -1}, {"ab", "AB c", -1}, {"\x80", "a", -1}, // signed: high bytes first here
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareNoCase(CifString(c.a), CifString(c.b)), c.result) << c.a << " " << c.b;
        EXPECT_EQ(CompareNoCase(c.a, c.b), c.result) << c.a << " " << c.b;
    }
    EXPECT_EQ(CompareNoCase("abcX", "ABCy", 3), 0);
    EXPECT_EQ(CompareNoCase(CifString("abcX"), CifString("ABCy"), 4), -1);
}

// Without a leading wildcard the pattern must match at the start, and the text may go on after it,
// so "abc" and "abc*" give the same. A leading one lets the rest match anywhere: "*cde" finds it
// inside abcdef. A wildcard alone matches nothing, though an empty pattern matches.
TEST(CifStringMatch, OneWildcardAtEitherEnd) {
    struct Case {
        const char* s;
        const char* pattern;
        int result;
    };
    const Case cases[] = {
        {"abcdef", "abc", 1}, {"abcdef", "abc*", 1}, {"abcdef", "*cde", 1}, {"abcdef", "*cd*", 1},
        {"xabc", "abc", 0},   {"ab", "abc", 0},      {"abcdef", "*", 0},    {"abcdef", "", 1},
        {"abcdef", "*ef", 1}, {"abcdef", "*efg", 0}, {"abcdef", "*fg*", 0}, {"", "*a*", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Match(CifString(c.s), CifString(c.pattern), '*'), c.result)
            << c.s << " ~ " << c.pattern;
    }
    EXPECT_EQ(MatchNoCase(CifString("ABCdef"), CifString("*cD*"), '*'), 1);
    EXPECT_EQ(Match(CifString("ABCdef"), CifString("*cD*"), '*'), 0);
}

// ---- text form -------------------------------------------------------------

TEST(CifStringTextForm, WriteThenReadRoundTrips) {
    velk_test::TempDir dir;
    std::string path = dir.file("strings.txt");
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    CifString("hello").PermanentWrite(f);
    CifString("").PermanentWrite(f);
    // This text holds a blank and a line feed, so reading it back works only by the length written
    // before it.
    CifString(std::string("a b\nc", 5).c_str()).PermanentWrite(f);
    std::fclose(f);
    EXPECT_EQ(velk_test::read_file(path), " 5 hello\n 0 \n 5 a b\nc\n");

    f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    CifString a, b("kept"), c;
    a.PermanentRead(f);
    b.PermanentRead(f); // a record of length 0 leaves the string as it was
    c.PermanentRead(f);
    std::fclose(f);
    EXPECT_EQ(str(a), "hello");
    EXPECT_EQ(str(b), "kept");
    EXPECT_EQ(str(c), "a b\nc");
}

// ---- allocation failure ------------------------------------------------------

int g_allocations_left = 0;

// Grants as many requests as the budget allows and then refuses. The hook takes a plain function,
// which cannot carry state, so the count is a global.
void* failing_after_budget(size_t bytes) {
    if (g_allocations_left <= 0) {
        return nullptr;
    }
    --g_allocations_left;
    return std::calloc(1, bytes);
}

class AllocationFailure : public ::testing::Test {
protected:
    // Called after a test has made the strings that need real storage. It keeps the allocator it
    // replaces, which TearDown puts back so that the failures do not reach other tests.
    void Fail(int budget) {
        g_allocations_left = budget;
        previous_ = SetCifStringAllocator(failing_after_budget);
    }
    void TearDown() override { SetCifStringAllocator(previous_); }

private:
    CifStringAllocator previous_ = nullptr;
};

TEST_F(AllocationFailure, ConstructorLeavesTheNullString) {
    Fail(0);
    CifString s("abc");
    CifString e;
    EXPECT_TRUE(s.IsNull());
    EXPECT_TRUE(e.IsNull());
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_EQ(s.DimLength(), 0u);
    EXPECT_EQ(s.GrowStep(), 0u);
    EXPECT_STREQ(s.Text(), "");
    // Capacity and step are both 0, so there is no room and no way to get any; appending is then a
    // quiet no-op.
    EXPECT_EQ(s.InsReplAt(0, "xyz", 3, 1), 0u); // accepts no characters
    s += "more";
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_TRUE(s.IsUnique());
    CifString copy = s; // copies of the null string stay null and harmless
    EXPECT_TRUE(copy.IsNull());
}

TEST_F(AllocationFailure, RefusedGrowthTruncatesTheAppend) {
    CifString s("abc", 1);
    Fail(0);
    // The three characters fill the capacity, so even the first of the four needs new storage;
    // with that refused, none is written.
    EXPECT_EQ(s.InsReplAt(s.Length(), "defg", 4, 1), 0u);
    EXPECT_EQ(str(s), "abc");
    // Growing and reallocating report the refusal by returning 0 and leave the old buffer, its
    // size and its text in place.
    EXPECT_EQ(s.GrowBy(10), 0);
    EXPECT_EQ(s.Realloc(20, 1), 0);
    EXPECT_EQ(s.DimLength(), 3u);
    EXPECT_FALSE(s.IsNull());
}

TEST_F(AllocationFailure, RefusedDetachChangesNothing) {
    CifString s1("abc", 1);
    CifString s2 = s1;
    for (int budget : {0, 1}) { // the copy fails at once, or when it must grow
        Fail(budget);
        EXPECT_EQ(s2.EnsureUnique(), 0);
        // A failed detach means the allocator has refused, so the budget is used up and these
        // edits have to cope without storage in both rounds.
        s2 += 'x';
        EXPECT_EQ(s2.DeleteAt(0, 1), 0u);
        EXPECT_EQ(str(s2), "abc");
        EXPECT_EQ(s1.Text(), s2.Text());
        char& c = s2[0]; // a scratch byte: neither s1's bytes nor the null text
        EXPECT_NE(&c, s1.Text());
        c = 'x';
        // Made after the write to c: if the scratch byte were part of the null string's text, that
        // text would now read "x".
        CifString null("abc");
        EXPECT_TRUE(null.IsNull());
        EXPECT_STREQ(null.Text(), "");
        // Needed before the next round: Fail would otherwise record the failing allocator as the
        // previous one, and TearDown would put that back.
        SetCifStringAllocator(nullptr);
    }
    // With storage available again the same string detaches and grows normally, so the refusals
    // have left it intact.
    s2 += 'x';
    EXPECT_EQ(str(s2), "abcx");
    EXPECT_EQ(str(s1), "abc");
}

} // namespace
