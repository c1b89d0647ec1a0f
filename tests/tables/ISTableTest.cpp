// Tests of the indexed table's data model: option bytes, the row and cell rules that differ
// from the plain table's, soft deletion and compression, column edits and how each keeps
// the indices in step with the rows.
#include "ISTableTestUtil.h"

#include <gtest/gtest.h>

using namespace istable_test;

namespace {

TEST(ISTableOptions, ValidationAndSetFlags) {
    struct Case {
        const char* name;
        char add;           // option byte given to AddColumn
        int setFlags;       // -1: no SetFlags
        unsigned char want; // stored byte
    };
    const Case cases[] = {
        {"case-insensitive alone becomes a plain string", ISTable::CASE_INSENSE, -1, 0x10},
        {"string and case-insensitive stays", ISTable::DT_STRING | ISTable::CASE_INSENSE, -1, 0x11},
        {"integer with white-space bit", ISTable::DT_INTEGER | ISTable::W_SPACE_INSENSE, -1, 0x22},
        {"bits 2 and 3 cleared", 0x1F, -1, 0x13},
        {"type above double becomes string", 0x41, -1, 0x10},
        {"SetFlags adds case bit", ISTable::DT_STRING, ISTable::CASE_INSENSE, 0x11},
        {"SetFlags with bad type validates to string", ISTable::DT_STRING, 0x50, 0x10},
        {"SetFlags changes type keeps nothing of old low bits", 0x13, ISTable::DT_DOUBLE, 0x30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Table t;
        ASSERT_EQ(t.AddColumn("a", c.add), 0);
        if (c.setFlags >= 0) {
            EXPECT_EQ(t.SetFlags(static_cast<char>(c.setFlags), 0), 0);
        }
        EXPECT_EQ(t.Option(0), c.want);
        EXPECT_EQ(t.GetDataType(0), c.want >> 4);
        EXPECT_EQ(t._precision[0], 15u);
    }
    Table t;
    EXPECT_EQ(t.SetFlags(1, 0), COLUMN_OUT_OF_BOUNDS);
    EXPECT_EQ(t.GetDataType(3), 0);
    EXPECT_EQ(t.AddColumn(nullptr), -1);
    EXPECT_EQ(t._compare_opts.Length(), 0u);
}

TEST(ISTableCodes, MessagesComeFromTheSharedTexts) {
    EXPECT_STREQ(ISTable::GetErrorMessage(INDEX_CORRUPTED),
                 "WARNING: The index is currupted - try to rebuild it");
    EXPECT_STREQ(ISTable::GetErrorMessage(INDEX_NAME_NOT_FOUND), "Unknown error code");
    EXPECT_STREQ(ISTable::GetErrorMessage(TblIndexObj::NO_FILE_NAVIGATOR),
                 ISTable::GetErrorMessage(INTERNAL_INCONSISTENCY_ERROR));
}

TEST(ISTableRows, RulesThatDifferFromThePlainTable) {
    Table t({"a", "b"}, {{"1", "x"}, {"2", "y"}, {"3", "z"}});
    STable& plain = t;
    EXPECT_EQ(t.AddRow(), 4); // the count after the addition
    CifString v("q");
    EXPECT_EQ(t.UpdateCell(v, 0, 4), ROW_OUT_OF_BOUNDS); // no append
    EXPECT_EQ(t.UpdateCell(v, 2, 0), COLUMN_OUT_OF_BOUNDS);
    EXPECT_EQ(t.DeleteRow(1), 0);
    EXPECT_EQ(t.DeleteRow(1), DELETED_ROW);
    EXPECT_EQ(t.DeleteRow(9), ROW_OUT_OF_BOUNDS);
    EXPECT_EQ(t.GetNumRows(), 3);
    EXPECT_EQ(t.GetCell(v, 0, 1), DELETED_ROW);
    const char* text = nullptr;
    EXPECT_EQ(t.GetCell(&text, 0, 1), DELETED_ROW);
    EXPECT_EQ(t.GetCell(&text, 1, 2), 0);
    EXPECT_STREQ(text, "z");
    EXPECT_EQ(t.GetRow(1), nullptr);
    EXPECT_EQ(TakeStrs(t.GetColumn(0)), (std::vector<std::string>{"1", "2", "3", ""}));
    // Calls through the plain table reach the plain table's rules.
    EXPECT_EQ(plain.GetCell(v, 0, 1), 0);
    EXPECT_STREQ(v.Text(), "2");
    EXPECT_EQ(t.IsDelete(1), 1);
    EXPECT_EQ(t.IsDelete(0), 0);
}

TEST(ISTableRows, CompressRemovesDeletedRowsAndRebuildsIndices) {
    Table t({"a"}, {{"r0"}, {"r1"}, {"r2"}, {"r3"}, {"r4"}});
    auto cols = Ints({0});
    ASSERT_EQ(t.CreateIndex("i", cols, 0), 0);
    t.DeleteRow(1);
    t.DeleteRow(3);
    t.CompressTable();
    EXPECT_EQ(t.Rows(), 3u);
    EXPECT_EQ(t._numDels, 0);
    EXPECT_EQ(TakeStrs(t.GetColumn(0)), (std::vector<std::string>{"r0", "r2", "r4"}));
    EXPECT_EQ(t.CheckIndices(), 0);
    CifString v("r4");
    int err = 0;
    EXPECT_EQ(Take(t.SearchColumn(v, 0, err)), (std::vector<int>{2}));

    EXPECT_EQ(t.DeleteRowRenumber(0), 0);
    EXPECT_EQ(TakeStrs(t.GetColumn(0)), (std::vector<std::string>{"r2", "r4"}));
    EXPECT_EQ(t.CheckIndices(), 0);
}

TEST(ISTableRows, BuildingARowCellByCell) {
    Table t({"a", "b", "c"}, {});
    EXPECT_EQ(t.AddRow(), 1);
    CifString v("v");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(t.AddElementToRow(v, 0), 0);
    EXPECT_EQ(t.AddElementToRow(v, 0), ROW_OUT_OF_BOUNDS);
    EXPECT_EQ(t.AddElementToRow(v, 5), ROW_OUT_OF_BOUNDS);

    Table u({"a", "b", "c", "d"}, {{"", "x", "", ""}});
    auto two = Strs({"p", "q"});
    EXPECT_EQ(u.AppendToRow(two, 0), 0);
    EXPECT_EQ(u.Cell(2, 0), "p");
    EXPECT_EQ(u.Cell(3, 0), "q");
    auto none = Strs({});
    EXPECT_EQ(u.AppendToRow(none, 0), ADD_UPDATE_NULL);
    EXPECT_EQ(u.AppendToRow(two, 1), ROW_OUT_OF_BOUNDS); // unlike the plain table
}

TEST(ISTableRows, RefusedInsertionsReportTheirCode) {
    Table t({"a"}, {{"x"}});
    auto values = Strs({"y"});
    EXPECT_EQ(t.InsertRow(values, 5), ROW_OUT_OF_BOUNDS);
    EXPECT_EQ(t.Rows(), 1u);
    EXPECT_EQ(t.InsertRow(values, 0), 0);
    EXPECT_EQ(TakeStrs(t.GetColumn(0)), (std::vector<std::string>{"y", "x"}));
    EXPECT_EQ(t.InsertRow(1), 3);
    EXPECT_EQ(t.InsertRow(-1), ROW_OUT_OF_BOUNDS);
}

TEST(ISTableRows, AppendsToColumnsKeepOneFlagPerRow) {
    Table t({"a", "b"}, {{"1", "2"}});
    CifString v("3");
    auto two = Strs({"p", "q"});
    EXPECT_EQ(t.AddElementToColumn(v, 1), 0); // b becomes the longest column
    EXPECT_EQ(t.Rows(), 2u);
    EXPECT_EQ(t.AppendToColumn(two, 0), 0); // a: 3 cells
    EXPECT_EQ(t.Rows(), 3u);
    EXPECT_EQ(t.AddElementToColumn(v, 1), 0); // b: 3 cells, no new row
    EXPECT_EQ(t.Rows(), 3u);
    EXPECT_EQ(t._deleted.Length(), 3u);
    CifString missing("zz");
    EXPECT_EQ(t.AppendToColumn(two, missing), COLUMN_NAME_NOT_FOUND);
    EXPECT_EQ(t.CheckIndices(), 0);
}

// The reader's ways of filling a column, a cell at a time or a run taken over whole: each new
// row gets its flag, a shorter column adds none, and the strings taken over are the table's.
TEST(ISTableRows, CellsAppendedOrTakenOverKeepOneFlagPerRow) {
    Table t({"a", "b"}, {});
    CifString one("1");
    t.AppendCell(one, 0);
    EXPECT_EQ(t.Rows(), 1u);
    t.AppendCell(one, 1); // b as long as a: no new row
    EXPECT_EQ(t.Rows(), 1u);
    alignas(CifString) unsigned char raw[3 * sizeof(CifString)];
    auto* cells = reinterpret_cast<CifString*>(raw);
    for (const char* text : {"x", "y", "z"})
        ::new (static_cast<void*>(cells++)) CifString(text);
    EXPECT_TRUE(t.TakeCells(reinterpret_cast<CifString*>(raw), 3, 0)); // a: 4 cells
    EXPECT_EQ(t.Rows(), 4u);
    EXPECT_EQ(t._deleted.Length(), 4u);
    EXPECT_EQ(TakeStrs(t.GetColumn(0)), (std::vector<std::string>{"1", "x", "y", "z"}));
    // The table fits a column's storage to its cells, which stay as they were.
    t.FitColumn(0);
    unsigned n = 0;
    const CifString* kept = t.ColumnCells(0, n);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(std::string(kept[3].Text()), "z");
    EXPECT_EQ(t.CheckIndices(), 0);
}

// A column added with a string of the caller's shares it, under the same uniqueness rule as a
// column added by text.
TEST(ISTableColumns, ColumnNamedByAStringSharesIt) {
    ISTable t("t", 1);
    CifString name("Id");
    EXPECT_EQ(t.AddColumn(name), 0);
    EXPECT_EQ(t.ColumnNameAt(0).Text(), name.Text()); // the same characters, not a copy
    EXPECT_EQ(t.AddColumn(CifString("ID")), -1);      // the table ignores case
    EXPECT_EQ(t.AddColumn("id"), -1);
    EXPECT_EQ(t.AddColumn(CifString("v")), 1);
    EXPECT_EQ(t.GetDataType(1), 1);
    EXPECT_EQ(t.GetColumnIndex("V"), 1);
}

// A middle insertion renumbers every later row; the indices keep their columns and follow.
TEST(ISTableRows, MiddleInsertionKeepsIndicesAndKeys) {
    Table t({"id", "v"}, {{"a", "1"}, {"b", "2"}, {"c", "3"}});
    auto key = Strs({"id"});
    ASSERT_EQ(t.CreateKey(key), 0);
    auto byV = Ints({1});
    ASSERT_EQ(t.CreateIndex("byV", byV, 0), 0);
    auto values = Strs({"n", "9"});
    EXPECT_EQ(t.InsertRow(values, 1), 1);
    EXPECT_EQ(t.ListOf(0), (std::vector<int>{0}));
    EXPECT_EQ(t.ListOf(1), (std::vector<int>{1}));
    EXPECT_EQ(t.CheckIndices(), 0);
    EXPECT_EQ(t.GetNumRows(), 4);
    // Rows added afterwards stay live under the unique key and are found at their numbers.
    EXPECT_EQ(t.AddRow(), 5);
    auto more = Strs({"d", "4"});
    t.FillRow(more, 4);
    EXPECT_EQ(t.GetNumRows(), 5);
    int err = 0;
    CifString c("c");
    CifString nine("9");
    EXPECT_EQ(Take(t.SearchColumn(c, 0, err)), (std::vector<int>{3}));
    EXPECT_EQ(Take(t.Search("byV", values, byV, err)), std::vector<int>{});
    auto nineList = Strs({"9"});
    EXPECT_EQ(Take(t.Search("byV", nineList, byV, err)), (std::vector<int>{1}));
    EXPECT_EQ(t.CheckIndices(), 0);
}

TEST(ISTableColumns, InsertAndRemoveRenumberIndexLists) {
    Table t({"a", "b", "c", "d"}, {{"1", "2", "3", "4"}},
            {ISTable::DT_STRING, ISTable::DT_INTEGER, ISTable::DT_DOUBLE, ISTable::DT_STRING});
    auto ac = Ints({0, 2});
    auto b = Ints({1});
    auto bd = Ints({1, 3});
    auto d = Ints({3});
    t.CreateIndex("ac", ac);
    t.CreateIndex("b", b);
    t.CreateIndex("bd", bd);
    t.CreateIndex("d", d);

    EXPECT_EQ(t.InsertColumn("n", 1), 1);
    EXPECT_EQ(t.ListOf(0), (std::vector<int>{0, 3}));
    EXPECT_EQ(t.ListOf(2), (std::vector<int>{2, 4}));
    EXPECT_EQ(t.Option(1), 0x10);
    EXPECT_EQ(t.Option(2), 0x20); // the old column's byte moved with it
    EXPECT_EQ(t.Option(3), 0x30);

    // Removing b drops both indices over it; d's index moves down one column.
    EXPECT_EQ(t.RemoveColumn(2), 0);
    EXPECT_EQ(t.GetNumIndices(), 2);
    EXPECT_EQ(t.IndexName(0), "ac");
    EXPECT_EQ(t.ListOf(0), (std::vector<int>{0, 2}));
    EXPECT_EQ(t.IndexName(1), "d");
    EXPECT_EQ(t.ListOf(1), (std::vector<int>{3}));
    EXPECT_EQ(t._unique.Length(), 2u);
    EXPECT_EQ(t.Option(2), 0x30);
    EXPECT_EQ(t.CheckIndices(), 0);
    EXPECT_EQ(t.RemoveColumn(9), COLUMN_OUT_OF_BOUNDS);
}

TEST(ISTableColumns, RefusedColumnInsertionFillsNothing) {
    Table t({"a", "b"}, {{"1", "2"}});
    auto values = Strs({"X"});
    EXPECT_EQ(t.InsertColumn(values, "b", 0), -1);
    EXPECT_EQ(t.Cell(0, 0), "1");
    EXPECT_EQ(t.InsertColumn(values, "c", 7), -1);
    EXPECT_EQ(t.InsertColumn(values, "c", 0), 0);
    EXPECT_EQ(t.Cell(0, 0), "X");
    EXPECT_EQ(t.Cell(1, 0), "1");
}

TEST(ISTableColumns, FillAndClearEmptyTheTreesUntilRebuilt) {
    Table t({"a", "b"}, {{"1", "x"}, {"2", "y"}});
    auto a = Ints({0});
    auto b = Ints({1});
    t.CreateIndex("a", a);
    t.CreateIndex("b", b);
    auto values = Strs({"7", "8", "9"});
    EXPECT_EQ(t.FillColumn(values, 0), 0);
    EXPECT_EQ(t.Rows(), 3u);
    EXPECT_EQ(t._deleted.Length(), 3u);
    auto seven = Strs({"7"});
    int err = 0;
    EXPECT_EQ(Take(t.Search("a", seven, a, err)), std::vector<int>{});
    EXPECT_EQ(err, INDEX_CORRUPTED);
    EXPECT_EQ(t.RebuildIndex("a"), 0);
    EXPECT_EQ(Take(t.Search("a", seven, a, err)), (std::vector<int>{0}));
    EXPECT_EQ(err, 0);
    EXPECT_EQ(t.ClearColumn(1), 0);
    EXPECT_EQ(t._indices[1].NumElements(), 0);
    EXPECT_EQ(t.RebuildIndex("nope"), INDEX_NAME_NOT_FOUND);
    t.RebuildIndices();
    EXPECT_EQ(t.CheckIndices(), 0);
}

TEST(ISTableColumns, DeletingTheLongestColumnDropsTheLostRowsFlags) {
    Table t({"a", "b"}, {{"1", "x"}, {"2", "y"}});
    CifString v("z");
    t.AddElementToColumn(v, 1);
    t.DeleteRow(2);
    EXPECT_EQ(t.DeleteColumn(1), 0);
    EXPECT_EQ(t.Rows(), 2u);
    EXPECT_EQ(t._deleted.Length(), 2u);
    EXPECT_EQ(t._numDels, 0);
    EXPECT_EQ(t.AddRow(), 3);
    EXPECT_EQ(t.GetNumRows(), 3); // the new row did not inherit the old row's flag
}

TEST(ISTableColumns, GetColumnInIndexOrderSkipsDeletedRows) {
    Table t({"k", "v"}, {{"c", "3"}, {"a", "1"}, {"b", "2"}});
    auto k = Ints({0});
    t.CreateIndex("k", k);
    t.DeleteRow(2);
    EXPECT_EQ(TakeStrs(t.GetColumn(1, "k")), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(t.GetColumn(1, "none"), nullptr);
    EXPECT_EQ(t.GetColumn(5, "k"), nullptr);
}

} // namespace
