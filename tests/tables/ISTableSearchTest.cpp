// Tests of keys, indices and searches: key texts per option byte, equality searches over
// several index layouts (values with spaces, deleted rows, case-insensitive columns), the
// automatic indices, unique indices, range searches, and a randomized run that checks
// every index node against its row and every search against a plain scan.
#include "ISTableTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace istable_test;

namespace {

TEST(ISTableKeys, KeyTextPerOptionByte) {
    struct Case {
        char options;
        const char* value;
        const char* key;
    };
    const Case cases[] = {
        {ISTable::DT_INTEGER, "42", "00000000042"},
        {ISTable::DT_INTEGER, "7", "00000000007"},
        {ISTable::DT_INTEGER, "10", "00000000010"},
        {ISTable::DT_INTEGER, "-42", "-9999999957"},
        {ISTable::DT_INTEGER, "-1", "-9999999998"},
        {ISTable::DT_INTEGER, "-3", "-9999999996"},
        {ISTable::DT_INTEGER, "-2", "-9999999997"},
        {ISTable::DT_INTEGER, "", "00000000000"},
        {ISTable::DT_DOUBLE, "1.5", "000001.500000000000000"},
        {ISTable::DT_DOUBLE, "250", "000202.500000000000000"},
        {ISTable::DT_DOUBLE, "0.01", "0-9791.000000000000000"},
        {ISTable::DT_DOUBLE, "-2.5", "-00007.499999999999999"},
        {ISTable::DT_DOUBLE, "junk", "000000.000000000000000"},
        {ISTable::DT_STRING | ISTable::CASE_INSENSE | ISTable::W_SPACE_INSENSE, "A b", "ab"},
        {ISTable::DT_STRING | ISTable::CASE_INSENSE, "AbC d", "abc d"},
        {ISTable::DT_STRING | ISTable::W_SPACE_INSENSE, "a \tb\rc\nD", "ab\rcD"},
        {ISTable::DT_STRING, "A b", "A b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Table t;
        t.AddColumn("v", c.options);
        EXPECT_EQ(t.Key(c.value, 0), c.key);
    }
}

TEST(ISTableKeys, NumericKeysSortInNumericOrder) {
    Table t({"n"}, {{"10"}, {"-2"}, {"7"}, {"-3"}, {"0"}}, {ISTable::DT_INTEGER});
    auto cols = Ints({0});
    t.CreateIndex("n", cols);
    EXPECT_EQ(TakeStrs(t.GetColumn(0, "n")),
              (std::vector<std::string>{"-3", "-2", "0", "7", "10"}));
    Table d({"d"}, {{"250"}, {"1.5"}, {"0.01"}, {"1e-5"}}, {ISTable::DT_DOUBLE});
    d.CreateIndex("d", cols);
    EXPECT_EQ(TakeStrs(d.GetColumn(0, "d")),
              (std::vector<std::string>{"1e-5", "0.01", "1.5", "250"}));
}

// Rows chosen so that keys joined with spaces collide or interleave:
//   0: ("x y", "z")   key over (0,1) "x y z "
//   1: ("x", "y z")   key over (0,1) "x y z " as well
//   2: ("x", "a")
//   3: ("x !", "q")   key "x ! q " orders before "x a " and begins with "x "
//   4: ("x", "a")     soft-deleted
struct Fixture {
    Table t{{"name", "alt", "ci", "num"},
            {{"x y", "z", "Foo", "7"},
             {"x", "y z", "foo", "10"},
             {"x", "a", "FOO", "7"},
             {"x !", "q", "bar", "-3"},
             {"x", "a", "baz", "7"}},
            {ISTable::DT_STRING, ISTable::DT_STRING, ISTable::DT_STRING | ISTable::CASE_INSENSE,
             ISTable::DT_INTEGER}};
    Fixture() { t.DeleteRow(4); }
};

TEST(ISTableSearch, EqualitySearchesCheckEveryCell) {
    struct Case {
        const char* name;
        std::vector<std::vector<int>> indices; // created first, in order
        std::vector<int> cols;
        std::vector<std::string> values;
        std::vector<int> rows;
        int err;
    };
    const Case cases[] = {
        {"collision: value with a space", {}, {0, 1}, {"x", "y z"}, {1}, 0},
        {"collision: the other row", {}, {0, 1}, {"x y", "z"}, {0}, 0},
        {"both columns, deleted twin skipped", {}, {0, 1}, {"x", "a"}, {2}, 0},
        {"one column", {}, {0}, {"x"}, {1, 2}, 0},
        {"one column through a two-column index", {{0, 1}}, {0}, {"x"}, {1, 2}, 0},
        {"one value over two columns searches the first", {}, {0, 1}, {"x"}, {1, 2}, 0},
        {"value with a space alone", {{0, 1}}, {0}, {"x y"}, {0}, 0},
        {"case-insensitive column", {}, {2}, {"fOO"}, {0, 1, 2}, 0},
        {"case-insensitive first of two", {}, {2, 0}, {"FOO", "x"}, {1, 2}, 0},
        {"integer column", {}, {3}, {"7"}, {0, 2}, 0},
        {"integer key text equality", {}, {3}, {"07"}, {0, 2}, 0},
        {"nothing found", {}, {1}, {"none"}, {}, NOT_FOUND},
        {"prefix of a value is no match", {}, {0}, {"x !"}, {3}, 0},
        {"too many values", {}, {0, 1}, {"x", "a", "b"}, {}, COLUMN_OUT_OF_BOUNDS},
        {"column out of range", {}, {7}, {"x"}, {}, COLUMN_OUT_OF_BOUNDS},
        {"no columns", {}, {}, {"x"}, {}, COLUMN_OUT_OF_BOUNDS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        for (const auto& list : c.indices) {
            ReVarPCifArray<int> cols;
            for (int col : list)
                cols.Add(col);
            f.t.CreateIndex(CifString("pre"), cols);
        }
        ReVarPCifArray<int> cols;
        for (int col : c.cols)
            cols.Add(col);
        auto values = Strs(c.values);
        int err = 99;
        EXPECT_EQ(Take(f.t.Search(values, cols, err)), c.rows);
        EXPECT_EQ(err, c.err);
        // FindFirst and CheckValue agree with Search (they may pick another index).
        err = 99;
        const int first = f.t.FindFirst(values, cols, err);
        if (c.err == 0) {
            EXPECT_NE(std::find(c.rows.begin(), c.rows.end(), first), c.rows.end());
            EXPECT_EQ(err, 0);
        } else {
            EXPECT_EQ(err, c.err);
        }
        err = 99;
        EXPECT_EQ(f.t.CheckValue(values, cols, err), c.err == 0 ? 1 : 0);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(f.t.CheckIndices(), 0);
    }
}

// A search over the leading column of a wider index finds the first matching row in key
// order even when another row's key ("x ! q ") sorts between the search key and it.
TEST(ISTableSearch, FindFirstAndCheckValueThroughAWiderIndex) {
    Fixture f;
    auto ab = Ints({0, 1});
    f.t.CreateIndex("ab", ab);
    auto a = Ints({0});
    auto x = Strs({"x"});
    int err = 0;
    EXPECT_EQ(f.t.FindFirst(x, a, err), 2);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(f.t.GetNumIndices(), 1); // the wider index served
    EXPECT_EQ(f.t.CheckValue(x, a, err), 1);
    auto xa = Strs({"x", "a"});
    EXPECT_EQ(f.t.CheckValue(xa, ab, err), 1);
    auto xq = Strs({"x", "q"});
    EXPECT_EQ(f.t.CheckValue(xq, ab, err), 0);
    EXPECT_EQ(err, NOT_FOUND);
    auto xyz = Strs({"x", "y z"});
    EXPECT_EQ(f.t.CheckValue(xyz, ab, err), 1);
    auto xy_z = Strs({"x y", "q"});
    EXPECT_EQ(f.t.CheckValue(xy_z, ab, err), 0);
}

TEST(ISTableSearch, AutomaticIndicesAreNamedAndReused) {
    Table t({"a", "b", "c", "d"}, {{"1", "2", "3", "4"}},
            {0x10, 0x10, ISTable::DT_STRING | ISTable::CASE_INSENSE, 0x10});
    int err = 0;
    CifString v("3");
    EXPECT_EQ(Take(t.SearchColumn(v, 2, err)), (std::vector<int>{0}));
    EXPECT_EQ(t.IndexName(0), "index_0");
    EXPECT_EQ(t._indices[0].GetTblIndexType(), eTBL_INDEX_TYPE_CIS_STRING);
    CifString w("9");
    EXPECT_EQ(Take(t.SearchColumn(w, 2, err)), std::vector<int>{});
    EXPECT_EQ(t.GetNumIndices(), 1);
    auto values = Strs({"4", "3"});
    auto dc = Ints({3, 2});
    EXPECT_EQ(Take(t.Search(values, dc, err)), (std::vector<int>{0}));
    EXPECT_EQ(t.IndexName(1), "index_1");
    auto cd = Ints({2, 3});
    auto v34 = Strs({"3", "4"});
    EXPECT_EQ(Take(t.Search(v34, cd, err)), (std::vector<int>{0}));
    EXPECT_EQ(t.IndexName(2), "index_2");
    EXPECT_FALSE(t._unique[2]);
    // A free number is taken when the counted name is already in use.
    EXPECT_EQ(t.DeleteIndex(CifString("index_0")), 0);
    auto a = Ints({0});
    auto one = Strs({"1"});
    EXPECT_EQ(Take(t.Search(one, a, err)), (std::vector<int>{0}));
    EXPECT_EQ(t.IndexName(2), "index_3");
    EXPECT_EQ(t.ListOf(1), (std::vector<int>{2, 3}));
}

TEST(ISTableSearch, ErrorsOfTheNamedForms) {
    Fixture f;
    auto cols = Ints({0});
    auto x = Strs({"x"});
    int err = 0;
    EXPECT_EQ(f.t.Search("missing", x, cols, err), nullptr);
    EXPECT_EQ(err, INDEX_NAME_NOT_FOUND);
    err = 5;
    EXPECT_EQ(f.t.FindFirst("missing", x, cols, err), INDEX_NAME_NOT_FOUND);
    EXPECT_EQ(err, 5);
    EXPECT_EQ(f.t.CheckValue("missing", x, cols, err), 0);
    EXPECT_EQ(err, INDEX_NAME_NOT_FOUND);

    // One missing name among two: the other column is searched with its own value.
    auto names = Strs({"nope", "alt"});
    auto values = Strs({"zz", "a"});
    EXPECT_EQ(Take(f.t.Search(values, names, err)), (std::vector<int>{2}));
    EXPECT_EQ(err, SOME_COLUMN_NAMES_NOT_FOUND);
    auto onlyMissing = Strs({"nope"});
    EXPECT_EQ(f.t.Search(x, onlyMissing, err), nullptr);
    EXPECT_EQ(err, SOME_COLUMN_NAMES_NOT_FOUND);
    err = 3;
    auto noNames = Strs({});
    EXPECT_EQ(f.t.Search(x, noNames, err), nullptr);
    EXPECT_EQ(err, 3);
    auto byName = Strs({"name"});
    EXPECT_EQ(f.t.FindFirst(x, byName, err), 1);
    EXPECT_EQ(err, 0);

    CifString value("x");
    CifString badName("nope");
    EXPECT_EQ(f.t.SearchColumn(value, -1, err), nullptr);
    EXPECT_EQ(err, SOME_COLUMN_NAMES_NOT_FOUND);
    EXPECT_EQ(f.t.SearchColumn(value, badName, err), nullptr);
    EXPECT_EQ(err, SOME_COLUMN_NAMES_NOT_FOUND);
    auto empty = Ints({});
    EXPECT_EQ(f.t.FindFirst(x, empty, err), COLUMN_OUT_OF_BOUNDS);

    Table none({"a"}, {});
    EXPECT_EQ(none.FindFirst(x, cols, err), -1);
    EXPECT_EQ(err, NOT_FOUND);
}

// Deleting the first row before an index exists, or emptying a tree and adding again,
// must never shift node numbers away from row numbers.
TEST(ISTableSearch, NodeNumbersStayRowNumbersAfterEmptyingATree) {
    Table t({"a"}, {{"a"}, {"b"}});
    t.DeleteRow(0);
    CifString b("b");
    int err = 0;
    EXPECT_EQ(Take(t.SearchColumn(b, 0, err)), (std::vector<int>{1}));
    t.DeleteRow(1); // the tree is empty now
    t.AddRow();
    CifString c("c");
    t.UpdateCell(c, 0, 2);
    EXPECT_EQ(Take(t.SearchColumn(c, 0, err)), (std::vector<int>{2}));
    EXPECT_EQ(t.CheckIndices(), 0);
}

TEST(ISTableSearch, UniqueIndicesSoftDeleteLaterDuplicates) {
    Table t({"id", "v"}, {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"b", "4"}});
    auto id = Ints({0});
    EXPECT_EQ(t.CreateIndex("u", id, 1), 0);
    EXPECT_EQ(t.GetNumRows(), 3);
    EXPECT_EQ(t.IsDelete(3), 1);
    EXPECT_EQ(t.IsDelete(1), 0);
    // A row filled with an existing key goes at once; two empty rows share the empty key.
    t.AddRow();
    auto dup = Strs({"a", "5"});
    t.FillRow(dup, 4);
    EXPECT_EQ(t.IsDelete(4), 1);
    t.AddRow();
    t.AddRow();
    EXPECT_EQ(t.IsDelete(5), 0);
    EXPECT_EQ(t.IsDelete(6), 1);
    // Changing a cell to another row's key deletes the changed row.
    CifString c("c");
    EXPECT_EQ(t.UpdateCell(c, 0, 5), 0);
    EXPECT_EQ(t.IsDelete(5), 1);
    EXPECT_EQ(t.CheckIndices(), 0);

    // Keys that only collide because a value holds a space are not duplicates.
    Table k({"a", "b"}, {{"x y", "z"}, {"x", "y z"}});
    auto ab = Strs({"a", "b"});
    EXPECT_EQ(k.CreateKey(ab), 0);
    EXPECT_EQ(k.GetNumRows(), 2);
    EXPECT_EQ(k._key.Length(), 2u);
    auto bad = Ints({5});
    EXPECT_EQ(k.CreateKey(bad), COLUMN_OUT_OF_BOUNDS);
    EXPECT_EQ(k._key.Length(), 2u);
}

TEST(ISTableSearch, RangeSearchesFollowKeyOrder) {
    // Rows 3 and 4 hold equal values; equal keys stay in row order.
    Table t({"n"}, {{"5"}, {"-3"}, {"10"}, {"7"}, {"7"}, {"0"}}, {ISTable::DT_INTEGER});
    auto cols = Ints({0});
    struct Case {
        const char* name;
        ISTable::Rows* (ISTable::*fn)(ISTable::Values&, ISTable::Cols&, int&);
        const char* value;
        std::vector<int> rows;
    };
    const Case cases[] = {
        {">= 7", &ISTable::SearchGreaterThanEqual, "7", {3, 4, 2}},
        {"> 7", &ISTable::SearchGreaterThan, "7", {2}},
        {"< 7", &ISTable::SearchLessThan, "7", {0, 5, 1}},
        {"<= 7", &ISTable::SearchLessThanEqual, "7", {4, 3, 0, 5, 1}},
        {">= 6 (absent)", &ISTable::SearchGreaterThanEqual, "6", {3, 4, 2}},
        {"<= 6 (absent)", &ISTable::SearchLessThanEqual, "6", {0, 5, 1}},
        {"> 100", &ISTable::SearchGreaterThan, "100", {}},
        {"< -10", &ISTable::SearchLessThan, "-10", {}},
        {"<= 100 from the last node", &ISTable::SearchLessThanEqual, "100", {2, 4, 3, 0, 5, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto values = Strs({c.value});
        int err = 99;
        EXPECT_EQ(Take((t.*c.fn)(values, cols, err)), c.rows);
        EXPECT_EQ(err, c.rows.empty() ? NOT_FOUND : 0);
    }
    auto lo = Strs({"0"});
    auto hi = Strs({"7"});
    int err = 0;
    EXPECT_EQ(Take(t.SearchBetween(lo, hi, cols, err)), (std::vector<int>{5, 0, 3, 4}));
    auto shortHi = Strs({});
    EXPECT_EQ(t.SearchBetween(lo, shortHi, cols, err), nullptr);
    EXPECT_EQ(err, COLUMN_OUT_OF_BOUNDS);
    EXPECT_EQ(t.GetNumIndices(), 1);
}

TEST(ISTableSearch, ResultsComeSortedByRow) {
    Table t({"k", "v"}, {{"b", "1"}, {"c", "1"}, {"a", "1"}});
    auto v = Ints({1, 0});
    auto one = Strs({"1"});
    int err = 0;
    // Key order is rows 2, 0, 1; the list is ascending.
    EXPECT_EQ(Take(t.Search(one, v, err)), (std::vector<int>{0, 1, 2}));
}

// Random row, column and cell operations on a table with three indices (one unique); after
// every step each index must agree with its rows node by node, and searches must give what
// a plain scan of the live rows gives.
TEST(ISTableRandom, IndicesAgreeWithRowsAfterEveryStep) {
    std::mt19937 rng(20240611);
    const std::vector<std::string> pool = {"x", "x y", "y", "y z", "z", "", "X", "x !"};
    const auto pick = [&] { return pool[rng() % pool.size()]; };
    Table t({"a", "b", "c"}, {},
            {ISTable::DT_STRING, ISTable::DT_STRING, ISTable::DT_STRING | ISTable::CASE_INSENSE});
    auto ab = Ints({0, 1});
    auto c = Ints({2});
    auto all = Ints({0, 1, 2});
    t.CreateIndex("ab", ab);
    t.CreateIndex("c", c);
    t.CreateIndex("u", all, 1);
    int offset = 0; // 1 while an extra column sits in front

    for (int step = 0; step < 1500; ++step) {
        const int rows = static_cast<int>(t.Rows());
        const int row = rows > 0 ? static_cast<int>(rng() % rows) : 0;
        const int col = offset + static_cast<int>(rng() % 3);
        CifString value(pick().c_str());
        switch (rng() % 12) {
        case 0:
        case 1: {
            t.AddRow();
            auto values =
                offset ? Strs({"e", pick(), pick(), pick()}) : Strs({pick(), pick(), pick()});
            t.FillRow(values, rows);
            break;
        }
        case 2:
            t.AddRow();
            for (int k = 0; k < 3 + offset; ++k)
                t.AddElementToRow(value, rows);
            break;
        case 3:
        case 4:
            if (rows > 0)
                t.UpdateCell(value, col, row);
            break;
        case 5:
            if (rows > 0)
                t.DeleteRow(row);
            break;
        case 6:
            if (rows > 0)
                t.ClearRow(row);
            break;
        case 7: {
            auto values =
                offset ? Strs({"e", pick(), pick(), pick()}) : Strs({pick(), pick(), pick()});
            t.InsertRow(values, row);
            break;
        }
        case 8:
            if (rows > 0) {
                auto values = Strs({pick(), pick()});
                t.AppendToRow(values, row);
            }
            break;
        case 9:
            if (offset == 0) {
                t.InsertColumn("extra", 0);
                offset = 1;
            } else {
                t.RemoveColumn(0);
                offset = 0;
            }
            break;
        case 10:
            if (rng() % 4 == 0)
                t.CompressTable();
            break;
        case 11:
            if (rows > 0) {
                ReVarCifArray<CifString> values;
                for (int r = 0; r < rows; ++r)
                    values.Add(CifString(pick().c_str()));
                t.FillColumn(values, col);
                t.RebuildIndices();
            }
            break;
        }
        ASSERT_EQ(t.CheckIndices(), 0) << "step " << step;

        // A search over (a, b) and over c, compared with a scan by key texts.
        const std::string va = pick();
        const std::string vb = pick();
        const std::string vc = pick();
        std::vector<int> wantAb;
        std::vector<int> wantC;
        for (int r = 0; r < static_cast<int>(t.Rows()); ++r) {
            if (t.IsDelete(r))
                continue;
            if (t.Cell(offset, r) == va && t.Cell(offset + 1, r) == vb)
                wantAb.push_back(r);
            if (t.Key(t.Cell(offset + 2, r).c_str(), offset + 2) == t.Key(vc.c_str(), offset + 2))
                wantC.push_back(r);
        }
        auto valsAb = Strs({va.c_str(), vb.c_str()});
        auto colsAb = Ints({offset, offset + 1});
        auto valsC = Strs({vc.c_str()});
        auto colsC = Ints({offset + 2});
        int err = 0;
        ASSERT_EQ(Take(t.Search("ab", valsAb, colsAb, err)), wantAb) << "step " << step;
        ASSERT_EQ(Take(t.Search("c", valsC, colsC, err)), wantC) << "step " << step;
    }
}

} // namespace
