// Table repairs on in-memory output tables: joins of partial rows, removal of rows without
// real data, compression, and tables created from the destination dictionary.
#include "TableRepair.h"
#include "ConverterFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs the table repairs on small tables and compares the rows, the columns and in places the
// exact stderr text with literal expectations. Most tests put a table into the fixture's out, call
// the repair and read the result back by name or through the pointer they kept. The CreateTable
// tests also hold a dictionary table of their own, from which create_table() builds a table in
// out. Loops over cases call fresh() before adding tables, because the cases share out and often a
// table name.
class TableRepair : public ConverterFixture {};

// The first value of a row is its join key; the others are the cells to be merged.
struct JoinCase {
    const char* what;
    Cells rows;
    Cells joined;
};

// Rows with the same key merge when no column holds two different real values; "?" and "." give
// way to a real value. A merged row stands where its key first appeared: key 2 of rows one and
// three comes out first, as 2, a, c. In the last case the row with "?" is absorbed by the row with
// "a", while "b" clashes with "a" and stays a row of its own. Keys are compared exactly, so "a",
// "A" and "a " are three groups.
const JoinCase JOIN_CASES[] = {
    {"partial rows merge", {{"1", "x", "?"}, {"1", "?", "y"}}, {{"1", "x", "y"}}},
    {"real values that differ stay apart",
     {{"1", "x", "a"}, {"1", "y", "a"}},
     {{"1", "x", "a"}, {"1", "y", "a"}}},
    {"the later null text wins", {{"1", "?", "a"}, {"1", ".", "a"}}, {{"1", ".", "a"}}},
    {"three partial rows",
     {{"1", "x", "?", "?"}, {"1", "?", "y", "?"}, {"1", "?", "?", "z"}},
     {{"1", "x", "y", "z"}}},
    {"groups in order of first appearance",
     {{"2", "a", "?"}, {"1", "b", "?"}, {"2", "?", "c"}, {"3", "d", "e"}},
     {{"2", "a", "c"}, {"1", "b", "?"}, {"3", "d", "e"}}},
    {"identical rows collapse", {{"1", "x"}, {"1", "x"}, {"1", "x"}}, {{"1", "x"}}},
    {"case and blanks make other groups",
     {{"a", "x", "?"}, {"A", "?", "y"}, {"a ", "?", "z"}},
     {{"a", "x", "?"}, {"A", "?", "y"}, {"a ", "?", "z"}}},
    {"distinct values keep rows and order",
     {{"3", "x"}, {"1", "y"}, {"2", "z"}},
     {{"3", "x"}, {"1", "y"}, {"2", "z"}}},
    {"null join values form one group", {{"?", "x", "?"}, {"?", "?", "y"}}, {{"?", "x", "y"}}},
    {"one row meshing with two clashing rows",
     {{"1", "?"}, {"1", "a"}, {"1", "b"}},
     {{"1", "a"}, {"1", "b"}}},
};

TEST_F(TableRepair, JoinCases) {
    for (const JoinCase& c : JOIN_CASES) {
        fresh();
        std::vector<std::string> columns = {"key"};
        // The cases differ in width, so the column names follow from the first row: three values
        // give key, c1 and c2.
        for (size_t i = 1; i < c.rows.front().size(); ++i) {
            columns.push_back("c" + std::to_string(i));
        }
        ISTable* t = out.add(make_table("T", columns, c.rows));
        testing::internal::CaptureStderr();
        // False is the result of a successful join too, so the rows have to be compared to see
        // that anything was done.
        EXPECT_FALSE(join_on_column(&out, t, CifString("key"))) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
        EXPECT_EQ(rows_of(output("T")), c.joined) << c.what;
        EXPECT_EQ(columns_of(output("T")), columns) << c.what;
    }
}

TEST_F(TableRepair, JoinReadsMissingCellsAsNull) {
    ISTable* t = out.add(make_table("T", {"key", "a"}, {{"1", "x"}, {"1", "?"}}));
    t->AddColumn("late"); // holds no cells for the two rows
    // The arguments are column 2, then row 1. Row 0 stays without a cell in "late", which must
    // count as null for the two rows to merge into 1, x, y.
    write_cell(t, 2, 1, CifString("y"));
    join_on_column(&out, t, CifString("key"));
    EXPECT_EQ(rows_of(output("T")), (Cells{{"1", "x", "y"}}));
}

TEST_F(TableRepair, JoinWithoutRowsTableOrColumn) {
    ISTable* empty = out.add(make_table("E", {"key"}));
    ISTable* t = out.add(make_table("T", {"a"}, {{"1"}, {"1"}}));
    testing::internal::CaptureStderr();
    // A null table and a table without rows are both accepted silently; nothing needs joining.
    EXPECT_FALSE(join_on_column(&out, nullptr, CifString("key")));
    EXPECT_FALSE(join_on_column(&out, empty, CifString("key")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    // The result is the same as for a successful join, and the message is what tells them apart.
    EXPECT_FALSE(join_on_column(&out, t, CifString("key")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Join column name key does not exist on the table T\n");
    // The very same table object must still be in place, with its two identical rows, which a join
    // would have collapsed.
    EXPECT_EQ(output("T"), t);
    EXPECT_EQ(rows_of(t), (Cells{{"1"}, {"1"}}));
}

// The format decides which columns don't count as data. Towards NMRIF these are Entry_ID and ID in
// that spelling, so a lower-case entry_id does count; towards PDBx they are entry_id and
// QARN_TEMP_SFID, so in "Upper" the ID value 1 saves the row. "?", "." and the empty text are
// null, but a single blank is a value. Entry, Assembly and Conformer_family_coord_set keep rows
// that would be dropped from other tables.
TEST_F(TableRepair, RemoveNullRowsByFormat) {
    struct Case {
        DestEnum format;
        const char* table;
        std::vector<std::string> columns;
        Cells rows;
        Cells kept;
    } cases[] = {
        {PDBX_TO_NMRIF,
         "Sample",
         {"ID", "Name"},
         {{"1", "?"}, {"2", "."}, {"3", ""}, {"4", " "}, {"5", "x"}},
         {{"4", " "}, {"5", "x"}}},
        {PDBX_TO_NMRIF, "Ids", {"Entry_ID", "ID"}, {{"1", "2"}, {"3", "4"}}, {}},
        {PDBX_TO_NMRIF, "Entry", {"ID", "Name"}, {{"1", "?"}}, {{"1", "?"}}},
        {PDBX_TO_NMRIF, "Assembly", {"ID", "Name"}, {{"1", "?"}}, {{"1", "?"}}},
        {PDBX_TO_NMRIF, "Conformer_family_coord_set", {"ID"}, {{"1"}}, {{"1"}}},
        {PDBX_TO_NMRIF, "Lower", {"entry_id", "ID"}, {{"x", "1"}, {"?", "2"}}, {{"x", "1"}}},
        {NMRIF_TO_PDBX,
         "struct",
         {"entry_id", "QARN_TEMP_SFID", "val"},
         {{"1", "2", "?"}, {"1", "2", "v"}, {"1", "?", "ID"}},
         {{"1", "2", "v"}, {"1", "?", "ID"}}},
        {NMRIF_TO_PDBX, "Upper", {"Entry_ID", "ID"}, {{"?", "1"}}, {{"?", "1"}}},
    };
    for (const Case& c : cases) {
        fresh();
        out.add(make_table(c.table, c.columns, c.rows));
        remove_null_rows(c.format);
        EXPECT_EQ(rows_of(output(c.table)), c.kept) << c.table;
        // A table that loses its last row, as "Ids" does, stays in the file with its columns.
        EXPECT_EQ(columns_of(output(c.table)), c.columns) << c.table;
    }
}

TEST_F(TableRepair, RemoveNullRowsReadsMissingCellsAsNull) {
    ISTable* t = out.add(make_table("T", {"ID", "a"}, {{"1", "x"}, {"2", "?"}}));
    t->AddColumn("late");
    // Gives row 0 a value in "late". Row 1 has no cell there and "?" in "a", so its ID alone is
    // left and the row goes.
    write_cell(t, 2, 0, CifString("kept"));
    remove_null_rows(PDBX_TO_NMRIF);
    EXPECT_EQ(rows_of(output("T")), (Cells{{"1", "x", "kept"}}));
}

TEST_F(TableRepair, CompressAllTables) {
    ISTable* t = out.add(make_table("T", {"a"}, {{"1"}, {"2"}, {"3"}}));
    t->DeleteRow(0);
    // Index 2 still means the row with "3" although row 0 is already deleted: a deletion doesn't
    // renumber the rows before compression.
    t->DeleteRow(2);
    compress_all_tables();
    EXPECT_EQ(rows_of(t), (Cells{{"2"}}));
}

class CreateTable : public ConverterFixture {
protected:
    void SetUp() override {
        ConverterFixture::SetUp();
        // Table X has four rows here, among them a repeated "a" and a "?" for a column name, with
        // a row of Y in between that must not leak into X.
        dict.reset(make_table("mapping", {"tagCategory", "tagField", "originaltag"},
                              {{"X", "a", "_x.a"},
                               {"Y", "b", "_y.b"},
                               {"X", "c", "_x.c"},
                               {"X", "a", "_x.a2"},
                               {"X", "?", "_x.q"}}));
    }
    ISTable* create(const char* name, bool makerow, std::string& err) {
        testing::internal::CaptureStderr();
        ISTable* t = create_table(dict.get(), &out, "OUT", name, makerow);
        err = testing::internal::GetCapturedStderr();
        return t;
    }
    // Owned by the test and passed to create_table() directly; a test may replace it by another
    // dictionary with reset().
    std::unique_ptr<ISTable> dict;
};

TEST_F(CreateTable, ColumnsFromTheDictionaryRowsOfTheTable) {
    for (bool makerow : {false, true}) {
        fresh();
        std::string err;
        ISTable* t = create("X", makerow, err);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t, output("X"));
        // The repeated "a" and the "?" add no column, though the messages below announce an add
        // for each of the four dictionary rows.
        EXPECT_EQ(columns_of(t), (std::vector<std::string>{"a", "c"}));
        // With makerow the new table gets one row with "?" in both columns; without it the table
        // has columns but no rows.
        EXPECT_EQ(rows_of(t), (makerow ? Cells{{"?", "?"}} : Cells{}));
        EXPECT_EQ(err, "create_table( X ): tagCategory index = 0\n"
                       "create_table(): creating X\n"
                       "create_table(): add column a (original tag=_x.a)\n"
                       "create_table(): add column c (original tag=_x.c)\n"
                       "create_table(): add column a (original tag=_x.a2)\n"
                       "create_table(): add column ? (original tag=_x.q)\n"
                       "create_table(): wrote X\n");
        // The dictionary must come back without a search index left on it.
        EXPECT_EQ(dict->GetNumIndices(), 0);
    }
}

TEST_F(CreateTable, RefusedWithoutChanges) {
    std::string err;
    ISTable* present = out.add(make_table("X", {"z"}, {{"1"}}));
    EXPECT_EQ(create("X", true, err), nullptr);
    // A name already in use is refused before "creating" is logged, and the present table keeps
    // its column and row.
    EXPECT_EQ(err, "create_table( X ): tagCategory index = 0\n");
    EXPECT_EQ(output("X"), present);
    EXPECT_EQ(rows_of(present), (Cells{{"1"}}));

    // No dictionary row names this table. That is found out after the "creating" message, so the
    // message alone doesn't prove that a table exists.
    EXPECT_EQ(create("Nothing", true, err), nullptr);
    EXPECT_EQ(err, "create_table( Nothing ): tagCategory index = 0\n"
                   "create_table(): creating Nothing\n");
    EXPECT_FALSE(out.IsTablePresent("OUT", "Nothing"));

    // Without a tagCategory column the lookup yields -207 in place of a column index, and nothing
    // is created.
    dict.reset(make_table("mapping", {"category"}, {{"Y"}}));
    EXPECT_EQ(create("Y", true, err), nullptr);
    EXPECT_EQ(err, "create_table( Y ): tagCategory index = -207\n");
}

} // namespace
