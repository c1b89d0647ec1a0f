// Tests of the column access functions: the null and no-change rules of the getters and
// setters, what reaches the file after the close, and the entry-id rewrite.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DepositionFixtures.h"
#include "TableAccess.h"

using namespace deposition_test;

namespace {

// Exercises the getters and setters on a real table file that is rebuilt from the same small
// tables. SetUp writes and opens the file, a test calls the functions through file_, and the
// outcome is judged from the returned text, from the open table with RowsOf, or from disk with
// Stored. Stored closes and releases file_, so anything that needs the open table must come before
// it, and a loop over several cases has to call SetUp again for each. The entry-id test stands
// apart with its own folder and tables.
const char* kBlock = "blk";

// Tables every case starts from.
std::vector<TableSpec> BaseTables() {
    // The key "a" appears twice in kv so that conditional calls have two matches, in the first and
    // third rows. The other tables put "?", ".", an empty cell or no row at all where the null
    // rules look.
    return {
        {"kv", {"k", "v"}, {{"a", "1"}, {"b", "2"}, {"a", "3"}}},
        {"question", {"x"}, {{"?"}}},
        {"dot", {"x", "y"}, {{".", "given"}, {"", ""}}},
        {"blankfirst", {"x"}, {{""}, {"later"}}},
        {"norows", {"x", "y"}, {}},
        {"emptycell", {"k", "v"}, {{"a", ""}}},
    };
}

class TableAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Drops a handle still open on the file before the file is rewritten, since the loops also
        // call SetUp by hand.
        file_.reset();
        path_ = dir_.file("Table-db.odb");
        WriteTables(path_, kBlock, BaseTables());
        file_ = OpenFile(path_);
    }
    // Closes the file (writing what was handed back) and reads a table from disk.
    Rows Stored(const std::string& table) {
        // The close must come before RowsIn, which opens the same path again and sees only what
        // reached the disk.
        file_->CloseFile(TblFileObj::MAKE_BIN, 0);
        file_.reset();
        return RowsIn(path_, kBlock, table);
    }
    // Members are destroyed in reverse order, so file_ is released before the folder that contains
    // its file.
    velk_test::TempDir dir_;
    std::string path_;
    std::unique_ptr<CifFileObj> file_;
};

struct ValueCase {
    const char* table;
    const char* column;
    const char* value;   // get_attribute_value
    int defined;         // is_attribute_value_defined
    int count;           // nValues of get_attribute_values (0 with a null answer)
};

TEST_F(TableAccessTest, FirstValueRules) {
    // The first row decides for the whole column: dot.x holds "." and then an empty cell and
    // counts 2, while blankfirst.x holds an empty cell and then "later" and counts 0.
    const ValueCase cases[] = {
        {"kv", "v", "1", 1, 3},
        {"question", "x", "?", 0, 1},       // "?" is returned as it is, but not defined
        {"dot", "x", ".", 0, 2},
        {"blankfirst", "x", "(null)", 0, 0}, // later values do not count
        {"norows", "x", "(null)", 0, 0},
        {"kv", "missing", "(null)", 0, 0},
        {"absent", "x", "(null)", 0, 0},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.column);
        EXPECT_EQ(Take(get_attribute_value(file_.get(), kBlock, c.table, c.column)), c.value);
        EXPECT_EQ(is_attribute_value_defined(file_.get(), kBlock, c.table, c.column), c.defined);
        // No case expects 99, so a count that the getter fails to set shows up, even when the
        // answer is null.
        int n = 99;
        char** values = get_attribute_values(file_.get(), kBlock, c.table, c.column, &n);
        EXPECT_EQ(n, c.count);
        EXPECT_EQ(values != nullptr, c.count > 0);
        free_attribute_values(values, n);
    }
    // An unknown block and a null file give the same null answer as a missing table or column.
    EXPECT_EQ(Take(get_attribute_value(file_.get(), "other", "kv", "v")), "(null)");
    EXPECT_EQ(Take(get_attribute_value(nullptr, kBlock, "kv", "v")), "(null)");
}

struct WhereCase {
    const char* table;
    const char* a;
    const char* b;
    const char* valB;
    const char* first;                // get_attribute_value_where
    std::vector<std::string> all;     // get_attribute_values_where
    int countAfterNoTable;            // nValues when the answer is null
};

TEST_F(TableAccessTest, WhereRules) {
    const WhereCase cases[] = {
        {"kv", "v", "k", "a", "1", {"1", "3"}, 0},
        {"kv", "v", "k", "z", "(null)", {}, 0},
        {"kv", "v", "missing", "a", "(null)", {}, 0},
        {"kv", "missing", "k", "a", "(null)", {}, 0},
        {"emptycell", "v", "k", "a", "", {""}, 0},  // an empty matching cell is returned
        {"norows", "y", "x", "a", "(null)", {}, 7}, // no live row: the count is left alone
        {"absent", "y", "x", "a", "(null)", {}, 7},
    };
    for (const WhereCase& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + c.a + " where " + c.b + "=" + c.valB);
        EXPECT_EQ(Take(get_attribute_value_where(file_.get(), kBlock, c.table, c.a, c.b, c.valB)),
                  c.first);
        // The starting 7 separates two kinds of null answer: a table with rows but no match, or
        // without the column, sets the count to 0, while an absent or empty table leaves 7 in
        // place.
        int n = 7;
        char** values = get_attribute_values_where(file_.get(), kBlock, c.table, c.a, c.b, c.valB, &n);
        std::vector<std::string> got;
        for (int i = 0; values != nullptr && i < n; ++i) got.emplace_back(values[i]);
        // After a null answer n may still be 7, so a length of 0 is passed instead.
        free_attribute_values(values, values != nullptr ? n : 0);
        EXPECT_EQ(got, c.all);
        if (values == nullptr) {
            EXPECT_EQ(n, c.countAfterNoTable);
        }
    }
}

struct SetWhereCase {
    const char* name;
    const char* table;
    const char* a;
    const char* b;
    const char* valB;
    Rows after;
};

TEST_F(TableAccessTest, SetWhereChangesMatchesOrAppendsOneRow) {
    const SetWhereCase cases[] = {
        {"both matches set, nothing appended", "kv", "v", "k", "a",
         {{"a", "new"}, {"b", "2"}, {"a", "new"}}},
        {"no match appends one row", "kv", "v", "k", "z",
         {{"a", "1"}, {"b", "2"}, {"a", "3"}, {"z", "new"}}},
        {"empty table gets one row", "norows", "y", "x", "z", {{"z", "new"}}},
        {"missing column B changes nothing", "kv", "v", "nokey", "z",
         {{"a", "1"}, {"b", "2"}, {"a", "3"}}},
        {"missing column A changes nothing", "kv", "nocol", "k", "z",
         {{"a", "1"}, {"b", "2"}, {"a", "3"}}},
        {"missing table is not created", "absent", "v", "k", "a", {{"(no table)"}}},
    };
    for (const SetWhereCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The call is made twice to show that it can be repeated: for k = "z" the first call
        // appends {"z", "new"}, and the second must find that row and set it rather than append
        // another.
        set_attribute_value_where(file_.get(), kBlock, c.table, c.a, "new", c.b, c.valB);
        set_attribute_value_where(file_.get(), kBlock, c.table, c.a, "new", c.b, c.valB);
        EXPECT_EQ(Stored(c.table), c.after);
    }
}

struct UpdateCase {
    const char* name;
    const char* table;
    const char* column;
    bool ifNull;
    Rows after;
};

TEST_F(TableAccessTest, UpdateFillsEveryRowOrNothing) {
    // With the if-null variant only the first row is tested, but all rows are written. In dot.x
    // the first "." lets both rows become "N"; in dot.y the first "given" protects the empty
    // second cell as well.
    const UpdateCase cases[] = {
        {"every row", "kv", "v", false, {{"a", "N"}, {"b", "N"}, {"a", "N"}}},
        {"no row is added", "norows", "x", false, {}},
        {"missing column", "kv", "nocol", false, {{"a", "1"}, {"b", "2"}, {"a", "3"}}},
        {"if null: first '.' fills all rows", "dot", "x", true, {{"N", "given"}, {"N", ""}}},
        {"if null: first given, second empty", "dot", "y", true, {{".", "given"}, {"", ""}}},
        {"if null: first '?'", "question", "x", true, {{"N"}}},
    };
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.ifNull)
            update_attribute_value_if_null(file_.get(), kBlock, c.table, c.column, "N");
        else
            update_attribute_value(file_.get(), kBlock, c.table, c.column, "N");
        EXPECT_EQ(Stored(c.table), c.after);
    }
}

// Row positions and the count of live rows differ once row 0 is deleted. Writing to positions 0
// and 1 would miss the last live row and leave its "3".
TEST_F(TableAccessTest, UpdateKeepsLiveRowsAlignedPastADeletedRow) {
    ISTable* t = file_->GetTablePtr(kBlock, "kv");
    ASSERT_EQ(t->DeleteRow(0), 0);
    update_attribute_value(file_.get(), kBlock, "kv", "v", "N");
    EXPECT_EQ(RowsOf(t), (Rows{{"b", "N"}, {"a", "N"}}));
}

TEST_F(TableAccessTest, UpdateValuesReplacesTheColumn) {
    const char* values[] = {"x", "y", "z", "w"};
    // Only the first 2 of the four values are used, so the rows receive "x" and "y", and the third
    // row, beyond the count, is emptied rather than left at "3".
    update_attribute_values(file_.get(), kBlock, "kv", "v", values, 2);
    update_attribute_values(file_.get(), kBlock, "kv", "k", values, 0); // nothing
    EXPECT_EQ(Stored("kv"), (Rows{{"a", "x"}, {"b", "y"}, {"a", ""}}));
}

TEST_F(TableAccessTest, XupdateStaysInMemory) {
    Xupdate_attribute_value(file_.get(), kBlock, "kv", "v", "M");
    // The open table has to be looked at first, because Stored releases it; the disk copy then
    // still shows the old values despite the close.
    EXPECT_EQ(RowsOf(file_->GetTablePtr(kBlock, "kv")),
              (Rows{{"a", "M"}, {"b", "M"}, {"a", "M"}}));
    EXPECT_EQ(Stored("kv"), (Rows{{"a", "1"}, {"b", "2"}, {"a", "3"}}));
}

TEST(TableAccessEntryIds, IdGoesUpperCaseIntoEveryIdColumn) {
    velk_test::TempDir dir;
    const std::string path = dir.file("Table-db.odb");
    WriteTables(path, kBlock,
                {{"entry", {"id"}, {{"?"}}},
                 {"struct", {"entry_id", "title"}, {{"?", "T"}}},
                 {"dovy_data_processing_cell", {"entry_id"}, {{"?"}, {"?"}}},
                 {"database_2", {"database_id", "database_code"}, {{"JEQ", "1abc"}}},
                 {"database", {"entry_id", "jeq_code_JEQ", "jeq_code_QOX"}, {{"?", "?", "?"}}}});
    {
        std::unique_ptr<CifFileObj> file = OpenFile(path);
        // The id is passed in lower case, so the upper-case results below come from the function
        // itself.
        update_entry_ids(file.get(), kBlock, "d_1234");
        file->CloseFile(TblFileObj::MAKE_BIN, 0);
    }
    EXPECT_EQ(RowsIn(path, kBlock, "entry"), (Rows{{"D_1234"}}));
    EXPECT_EQ(RowsIn(path, kBlock, "struct"), (Rows{{"D_1234", "T"}}));
    EXPECT_EQ(RowsIn(path, kBlock, "dovy_data_processing_cell"), (Rows{{"D_1234"}, {"D_1234"}}));
    // No DOVY row existed, so one is appended, and the JEQ code keeps its lower case.
    EXPECT_EQ(RowsIn(path, kBlock, "database_2"), (Rows{{"JEQ", "1abc"}, {"DOVY", "D_1234"}}));
    // The JEQ column takes "1abc" from the matching database_2 row; without a QOX row there, the
    // QOX column stays "?".
    EXPECT_EQ(RowsIn(path, kBlock, "database"), (Rows{{"D_1234", "1abc", "?"}}));
}

} // namespace
