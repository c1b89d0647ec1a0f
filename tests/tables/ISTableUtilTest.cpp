// Tests of the whole-table utilities: set operations on row lists, deep copies, merging and
// comparing by key, the duplicate-row report, the consistency check and the printed layout.
#include "ISTableTestUtil.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

#include <fstream>

using namespace istable_test;

namespace {

// Builds small tables from literals, runs one whole-table operation on each and compares return
// codes, cells, row lists and exact report text with fixed expectations. Row lists that the table
// hands out go through Take, which copies and then deletes them, so each such pointer can be used
// once. Printed reports are caught between CaptureStdout and GetCapturedStdout, while the
// duplicate report is written to a temporary file and read back. Row numbers in the expectations
// are slot numbers: a deleted row keeps its slot, so the rows after it are not renumbered.
std::unique_ptr<ISTable::Rows> List(std::initializer_list<int> items, bool null = false) {
    if (null)
        return nullptr;
    return std::make_unique<ISTable::Rows>(Ints(items));
}

TEST(ISTableSets, UnionAndIntersection) {
    struct Case {
        const char* name;
        std::vector<int> a, b;
        bool aNull, bNull;
        std::vector<int> uni;
        std::vector<int> inter;
        // Take turns a null list into an empty vector, so the contents alone cannot tell null from
        // an empty list. This flag records that an intersection without common rows must be a null
        // pointer.
        bool interNull;
    };
    // The repeats case shows how duplicates count: {2, 2, 7} with {2} keeps both 2s of the first
    // list in the union and adds none for the second, while the intersection pairs a single 2. The
    // last case holds the largest int, which a merge using that value as an end marker would lose.
    const Case cases[] = {
        {"overlap", {1, 3, 5}, {2, 3, 6}, false, false, {1, 2, 3, 5, 6}, {3}, false},
        {"disjoint", {1}, {2}, false, false, {1, 2}, {}, true},
        {"null and list", {}, {4}, true, false, {4}, {}, true},
        {"null and null", {}, {}, true, true, {}, {}, true},
        {"repeats inside one list stay", {2, 2, 7}, {2}, false, false, {2, 2, 7}, {2}, false},
        {"largest int",
         {1, 2147483647},
         {2147483647},
         false,
         false,
         {1, 2147483647},
         {2147483647},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ISTable::Rows a;
        ISTable::Rows b;
        for (int v : c.a)
            a.Add(v);
        for (int v : c.b)
            b.Add(v);
        // A flagged side is passed as a null pointer, which is a different input from a pointer to
        // an empty list.
        ISTable::Rows* pa = c.aNull ? nullptr : &a;
        ISTable::Rows* pb = c.bNull ? nullptr : &b;
        ISTable::Rows* u = ISTable::SetUnion(pa, pb);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(Take(u), c.uni);
        ISTable::Rows* i = ISTable::SetIntersect(pa, pb);
        // The null check has to come before Take, which deletes the list.
        EXPECT_EQ(i == nullptr, c.interNull);
        EXPECT_EQ(Take(i), c.inter);
    }
}

TEST(ISTableSets, ListForms) {
    auto a = List({1, 3, 5, 7});
    auto b = List({3, 4, 5});
    auto c = List({5, 9});
    auto none = List({8});
    ISTable::Rows* three[] = {a.get(), b.get(), c.get()};
    EXPECT_EQ(Take(ISTable::SetUnion(three, 3)), (std::vector<int>{1, 3, 4, 5, 7, 9}));
    // Folding from the left, {1, 3, 5, 7} and {3, 4, 5} share {3, 5}, and of these only 5 is also
    // in {5, 9}.
    EXPECT_EQ(Take(ISTable::SetIntersect(three, 3)), (std::vector<int>{5}));
    // The second list shares nothing with the first: null, the third never looked at.
    ISTable::Rows* stops[] = {a.get(), none.get(), nullptr};
    EXPECT_EQ(ISTable::SetIntersect(stops, 3), nullptr);
    // A count of 0 gives null for both operations, even though the array itself holds lists.
    EXPECT_EQ(ISTable::SetUnion(three, 0), nullptr);
    EXPECT_EQ(ISTable::SetIntersect(three, 0), nullptr);
    // With a single list the result must still be a new list: Take deletes what it gets, while a
    // stays owned by its unique_ptr, so handing back the same pointer would free it twice.
    EXPECT_EQ(Take(ISTable::SetIntersect(three, 1)), (std::vector<int>{1, 3, 5, 7}));
}

TEST(ISTableCopy, CopyIsIndependentAndKeepsUniqueIndices) {
    Table src({"id", "v"}, {{"a", "1"}, {"b", "2"}, {"c", "3"}});
    auto key = Strs({"id"});
    src.CreateKey(key);
    // Deleting before the copy makes the soft-delete state part of what is copied: the copy has to
    // report 2 rows, yet still find "c" at row 2.
    src.DeleteRow(1);
    Table copy;
    copy.Copy(&src);
    EXPECT_EQ(copy.CheckIndices(), 0);
    EXPECT_EQ(copy.GetNumRows(), 2);
    EXPECT_STREQ(copy.GetName(), "t");
    int err = 0;
    CifString c("c");
    EXPECT_EQ(Take(copy.SearchColumn(c, 0, err)), (std::vector<int>{2}));
    // A row with an existing key is soft-deleted in the copy too.
    copy.AddRow();
    auto dup = Strs({"a", "9"});
    // The new row is number 3, because slots 0 to 2 are taken, the deleted one included. Filling
    // it brings in the key "a" that row 0 already has.
    copy.FillRow(dup, 3);
    EXPECT_EQ(copy.IsDelete(3), 1);
    // Changes to one leave the other alone.
    CifString z("z");
    copy.UpdateCell(z, 0, 0);
    EXPECT_EQ(src.Cell(0, 0), "a");
    // Rows counts slots, so 3 shows that the row added to the copy did not reach the source.
    EXPECT_EQ(src.Rows(), 3u);
    CifString a("a");
    EXPECT_EQ(Take(src.SearchColumn(a, 0, err)), (std::vector<int>{0}));
    EXPECT_EQ(src.CheckIndices(), 0);
}

TEST(ISTableMerge, ByKeyInBothModes) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        Table self({"id", "b", "c"}, {{"k1", "", "x"}, {"k2", "p", "q"}});
        auto key = Strs({"id"});
        self.CreateKey(key);
        Table other({"id", "b", "c", "d"}, {{"k1", "y", "z", "n"}, {"k3", "s", "t", "u"}});
        other.CreateKey(key);
        ASSERT_EQ(self.Merge(&other, mode), 0);
        EXPECT_EQ(self.GetColumnIndex("d"), 3);
        EXPECT_EQ(self.Option(3), 0x10);
        EXPECT_EQ(self.Cell(1, 0), "y");
        // Both tables have a value here, so the mode decides: 1 keeps the "x" of self, 0 takes the
        // "z" of other. Cell b of the same row was empty in self and is therefore filled with "y"
        // in both modes.
        EXPECT_EQ(self.Cell(2, 0), mode == 1 ? "x" : "z");
        EXPECT_EQ(self.Cell(3, 0), mode == 1 ? "n" : "n");
        EXPECT_EQ(self.Cell(3, 1), ""); // the new column is filled for old rows
        EXPECT_EQ(self.Rows(), 3u);     // k3 appended
        EXPECT_EQ(self.Cell(0, 2), "k3");
        EXPECT_EQ(self.Cell(3, 2), "u");
        EXPECT_EQ(self.CheckIndices(true), 0);
    }
}

TEST(ISTableMerge, KeysMustFit) {
    Table self({"id", "v"}, {{"a", "1"}});
    Table other({"id", "v"}, {{"a", "2"}});
    auto key = Strs({"id"});
    self.CreateKey(key);
    EXPECT_EQ(self.Merge(&other, 0), KEY_ERROR); // other has no key
    auto v = Strs({"v"});
    other.CreateKey(v);
    EXPECT_EQ(self.Merge(&other, 0), KEY_ERROR); // its key is another column
    testing::internal::CaptureStdout();
    // The keys are compared before anything is printed, so a mismatch leaves not even the report's
    // title behind.
    EXPECT_EQ(self.Diff(&other), KEY_ERROR);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // Without keys every row of other is appended.
    Table plain({"id"}, {{"a"}});
    Table more({"id"}, {{"a"}, {"b"}});
    // The value "a" ends up in two rows, since without a key nothing matches or rejects it: 1 + 2
    // = 3.
    EXPECT_EQ(plain.Merge(&more, 0), 0);
    EXPECT_EQ(plain.Rows(), 3u);
}

TEST(ISTableDiff, ReportLayout) {
    Table self({"id", "v", "only"}, {{"a", "1", ""}, {"b", "2", ""}, {"c", "3", ""}});
    auto key = Strs({"id"});
    self.CreateKey(key);
    testing::internal::CaptureStdout();
    // Diff returns 1 when the tables agree and 0 when they differ, unlike Merge, where 0 is
    // success.
    EXPECT_EQ(self.Diff(&self), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "** Compares table t and table t **\n"
              "----------------- Columns report -----------------\n"
              "    0                   0    (id)\n"
              "    1                   1    (v)\n"
              "    2                   2    (only)\n"
              "\n"
              "------------------ Rows report ------------------\n"
              "    0         0\n"
              "    1         1\n"
              "    2         2\n"
              "\n");

    // The columns are in another order on purpose: they pair by name, so id is 0 on the left and 1
    // on the right. Rows pair by key: "a" agrees, "b" has 2 against 9 and gets a * line on each
    // side, and "c" exists only in self and gets <.
    Table other({"v", "id", "extra"}, {{"1", "a", ""}, {"9", "b", ""}});
    other.CreateKey(key);
    testing::internal::CaptureStdout();
    EXPECT_EQ(self.Diff(&other), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "** Compares table t and table t **\n"
              "----------------- Columns report -----------------\n"
              "    0                   1    (id)\n"
              "    1                   0    (v)\n"
              "    2  < (only)\n"
              "                        2  < (extra)\n"
              "\n"
              "------------------ Rows report ------------------\n"
              "    0         0\n"
              "    1  *\n"
              "    2  <\n"
              "              1  *\n"
              "\n");
}

std::string RedundantLog(Table& t, std::initializer_list<const char*> keys, int check,
                         int& result) {
    velk_test::TempDir dir;
    const std::string path = dir.path() + "/log";
    {
        // The inner block closes the stream before the file is read; otherwise text still in its
        // buffer could be missing from the returned string.
        std::ofstream log(path);
        auto names = Strs(keys);
        result = t.FindRedundantRows(names, log, check);
    }
    return velk_test::read_file(path);
}

TEST(ISTableRedundant, ReportsRowNumbersOfEarlierDuplicates) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> rows;
        std::initializer_list<const char*> keys;
        // A negative number means that no row is deleted before the check.
        int deleteRow;
        int result;
        std::string log;
    };
    // Each duplicate is reported against an earlier live row: with row 0 deleted, row 1 becomes
    // the reference and only row 2 is named. In the spaces case both rows would read "x y z" if
    // the cells were simply joined with a blank, so the key has to keep the cell borders apart.
    const Case cases[] = {
        {"one duplicate",
         {{"a", "1"}, {"b", "2"}, {"a", "3"}},
         {"id"},
         -1,
         DUPLICATE_ROW,
         "ERROR - duplicate row in table t. Row 2 is duplicate of row 0\n"},
        {"row numbers, not tree positions",
         {{"a", "1"}, {"b", "1"}, {"b", "1"}, {"c", "1"}, {"c", "1"}},
         {"id"},
         -1,
         DUPLICATE_ROW,
         "ERROR - duplicate row in table t. Row 2 is duplicate of row 1\n"
         "ERROR - duplicate row in table t. Row 4 is duplicate of row 3\n"},
        {"deleted rows are skipped",
         {{"a", "1"}, {"a", "2"}, {"a", "3"}},
         {"id"},
         0,
         DUPLICATE_ROW,
         "ERROR - duplicate row in table t. Row 2 is duplicate of row 1\n"},
        {"two key columns", {{"a", "1"}, {"a", "2"}}, {"id", "v"}, -1, 0, ""},
        {"spaces do not make rows alike", {{"x y", "z"}, {"x", "y z"}}, {"id", "v"}, -1, 0, ""},
        {"missing key column",
         {{"a", "1"}},
         {"id", "nope"},
         -1,
         1,
         "ERROR - key column not found in table t - nope\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Table t({"id", "v"}, c.rows);
        if (c.deleteRow >= 0)
            t.DeleteRow(c.deleteRow);
        // 99 is none of the expected results, so a call that left the result unset would show up.
        int result = 99;
        EXPECT_EQ(RedundantLog(t, c.keys, 1, result), c.log);
        EXPECT_EQ(result, c.result);
        // With check 1 the duplicates are only reported, so the count falls just by the row the
        // test deleted itself; the comparison adds 1 or 0.
        EXPECT_EQ(t.GetNumRows(), static_cast<int>(c.rows.size()) - (c.deleteRow >= 0));
    }
    // With check 0 the columns become the table's key, which drops the duplicate.
    Table t({"id", "v"}, {{"a", "1"}, {"a", "2"}});
    int result = 99;
    EXPECT_EQ(RedundantLog(t, {"id"}, 0, result), "");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(t.GetNumRows(), 1);
}

TEST(ISTableAssert, ConsistencyCheck) {
    Table t({"a", "b"}, {{"1", "x"}, {"2", "y"}, {"3", "z"}});
    auto a = Ints({0});
    auto b = Ints({1});
    t.CreateIndex("a", a);
    t.CreateIndex("b", b);
    // A soft-deleted row must not count as an inconsistency between the table and its indices.
    t.DeleteRow(1);
    EXPECT_EQ(t.Assert(0), 0);
    // Two columns and two indices exist, so 2 is the first number past the end.
    EXPECT_EQ(t.Assert(2), COLUMN_OUT_OF_BOUNDS);
    EXPECT_EQ(t.Assert(-1), COLUMN_OUT_OF_BOUNDS);
    auto values = Strs({"7"});
    // Assert(0) passed before this fill, so the corruption reported next comes from the cell
    // values changing while the indices stay as they were.
    t.FillColumn(values, 1);
    EXPECT_EQ(t.Assert(0), INDEX_CORRUPTED);
}

TEST(ISTablePrint, LiveRowsAndIndexOrder) {
    Table t({"a", "b"}, {{"3", "x"}, {"1", "y"}, {"2", ""}});
    CifString extra("w");
    t.AddElementToColumn(extra, 0); // row 3 has no cell in b
    t.DeleteRow(1);
    testing::internal::CaptureStdout();
    t.PrintTable();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nTable t  Columns: 2  Rows: 3\n\n"
                                                      "RowNo         a          b \n"
                                                      "    0         3          x \n"
                                                      "    2         2            \n"
                                                      "    3         w            \n");
    auto a = Ints({0});
    t.CreateIndex("a", a);
    testing::internal::CaptureStdout();
    // Rows now follow the values of column a, "2", "3", "w", which gives row numbers 2, 0, 3; the
    // deleted row 1 stays out.
    t.PrintTable(CifString("a"));
    // An unknown index name prints nothing, which is why the captured text holds a single table.
    t.PrintTable(CifString("none"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nTable t  Columns: 2  Rows: 4\n\n"
                                                      "RowNo         a          b \n"
                                                      "    2         2            \n"
                                                      "    0         3          x \n"
                                                      "    3         w            \n");
}

} // namespace
