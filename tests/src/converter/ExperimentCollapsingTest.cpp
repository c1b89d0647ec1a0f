// The converter operations without a caller, on small in-memory outputs: the experiment tables
// rebuilt from the spectrometer experiments, local ids with their failures, the removal of
// save-frame id columns, and the debugging dumps.
#include "ExperimentCollapsing.h"
#include "ConverterFixture.h"
#include "ISTable.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Runs the uncalled converter operations on tables held in memory and compares the resulting
// tables, return codes and printed text. The file objects src, dest, in and out come from the
// fixture, and the converter reads and changes them through shared state, so a test fills them
// first, calls one operation, then reads the tables back. Loops over several cases call fresh()
// first and then add their tables again, which keeps one case's leftovers out of the next. Text
// written to stderr or stdout is captured around the call, either to be compared or to be dropped.
class ExperimentCollapsing : public ConverterFixture {
protected:
    // The order of the Experiment rows matters: the rebuilt table is expected to have the columns
    // ID, Name, Sample_ID in just this order. The flag Y marks the ID fields, which the rebuilt
    // tables fill with 1.
    void experiment_dictionary() {
        dest.add(make_table("mapping", {"tagCategory", "tagField", "lclIDFlg"},
                            {{"Experiment", "ID", "Y"},
                             {"Experiment", "Name", "N"},
                             {"Experiment", "Sample_ID", "N"},
                             {"NMR_spec_expt_list", "ID", "Y"},
                             {"NMR_spec_expt_list", "Details", "N"}}));
        // Must equal the name the table was added under.
        g_dest_dict_tbl_name = "mapping";
    }
    ISTable* dictionary() { return dest.GetTablePtr("dest_dict", "mapping"); }
};

struct CollapseCase {
    const char* what;
    // No value means the table is not added at all, while an empty Cells adds it with columns but
    // no rows. Both end with one new row, yet they start from different states.
    std::optional<Cells> existingList; // ID, Details
    Cells listAfter;
};

TEST_F(ExperimentCollapsing, CollapseNmrExperimentsRebuildsTheTables) {
    const CollapseCase cases[] = {
        {"list created with one row", std::nullopt, {{"1", "?"}}},
        {"existing list keeps its rows", Cells{{"4", "a"}, {"5", "b"}}, {{"1", "a"}, {"1", "b"}}},
        {"existing empty list gets one row", Cells{}, {{"1", "?"}}},
    };
    for (const CollapseCase& c : cases) {
        fresh();
        experiment_dictionary();
        // Name is preferred and Type is the fallback: row 1 gives A, row 2 has a null Name and
        // gives B, row 3 has neither and gives no experiment, row 4 has an empty Name and gives C.
        // Four rows thus become three experiments.
        out.add(make_table("NMR_spec_expt", {"Name", "Type"},
                           {{"A", "x"}, {"?", "B"}, {".", "?"}, {"", "C"}}));
        // Neither the row nor the column Old may survive, which shows that the table is built anew
        // and not extended.
        out.add(make_table("Experiment", {"ID", "Name", "Old"}, {{"9", "old", "o"}}));
        if (c.existingList) {
            out.add(make_table("NMR_spec_expt_list", {"ID", "Details"}, *c.existingList));
        }
        // Captured only to keep the test log quiet; the text is not compared.
        testing::internal::CaptureStderr();
        EXPECT_EQ(collapse_nmr_experiments(), 0) << c.what;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(columns_of(output("Experiment")),
                  (std::vector<std::string>{"ID", "Name", "Sample_ID"}))
            << c.what;
        // Every row takes the list's ID 1, and Sample_ID is ? because the source table has no
        // value for it.
        EXPECT_EQ(rows_of(output("Experiment")),
                  (Cells{{"1", "A", "?"}, {"1", "B", "?"}, {"1", "C", "?"}}))
            << c.what;
        EXPECT_EQ(rows_of(output("NMR_spec_expt_list")), c.listAfter) << c.what;
        // The source table is gone once its rows have been moved.
        EXPECT_EQ(output("NMR_spec_expt"), nullptr) << c.what;
    }
}

TEST_F(ExperimentCollapsing, CollapseNmrExperimentsWithNothingToDo) {
    struct Case {
        const char* what;
        std::optional<std::vector<std::string>> columns;
        Cells rows;
        // Only a table that has rows but neither usable column is an error. An absent table and
        // one without rows both return 0 and print nothing.
        int result;
        const char* err;
    } cases[] = {
        {"no table", std::nullopt, {}, 0, ""},
        {"no rows", std::vector<std::string>{"Name"}, {}, 0, ""},
        {"neither Name nor Type",
         std::vector<std::string>{"ID"},
         {{"1"}},
         1,
         "collapse_nmr_experiments(): no _NMR_spec_expt.Name or .Type! Quitting\n"},
    };
    for (const Case& c : cases) {
        fresh();
        experiment_dictionary();
        out.add(make_table("Experiment", {"ID", "Name"}, {{"9", "old"}}));
        if (c.columns) {
            out.add(make_table("NMR_spec_expt", *c.columns, c.rows));
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(collapse_nmr_experiments(), c.result) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.what;
        EXPECT_EQ(rows_of(output("Experiment")), (Cells{{"9", "old"}})) << c.what;
        // On these early exits the source table is left in place, so it is present exactly when
        // the case added it.
        EXPECT_EQ(output("NMR_spec_expt") != nullptr, c.columns.has_value()) << c.what;
    }
}

struct LocalIdCase {
    const char* what;
    std::vector<std::string> dictColumns;
    Cells dictRows;
    int result;
    const char* err;
};

TEST_F(ExperimentCollapsing, InsertLocalIdsCases) {
    const std::vector<std::string> full = {"tagCategory", "tagField", "lclIDFlg"};
    // The first row with the table's category and the flag Y decides. In the first case the N row
    // is passed over, ID is used, and the later flagged Name is ignored. A lowercase y does not
    // count as a flag, and a null field in the first flagged row ends the search with 3 although a
    // good row follows.
    const LocalIdCase cases[] = {
        {"done", full, {{"T", "Name", "N"}, {"T", "ID", "Y"}, {"T", "Name", "Y"}}, 0, ""},
        {"no lclIDFlg column",
         {"tagCategory", "tagField"},
         {{"T", "ID"}},
         1,
         "insert_local_ids(): no tagCategory, tagField or lclIDFlg in the dictionary! "
         "Quitting\n"},
        {"no flagged row",
         full,
         {{"T", "ID", "N"}, {"U", "ID", "Y"}, {"T", "ID", "y"}},
         2,
         "insert_local_ids(): no local ID for table T\n"},
        {"null field",
         full,
         {{"T", "?", "Y"}, {"T", "ID", "Y"}},
         3,
         "insert_local_ids(): tagField is ?\n"},
        {"no such column",
         full,
         {{"T", "Local_ID", "Y"}},
         4,
         "insert_local_ids(): no local ID column in target table T\n"},
    };
    for (const LocalIdCase& c : cases) {
        fresh();
        ISTable* dict = dest.add(make_table("mapping", c.dictColumns, c.dictRows));
        ISTable* t = out.add(make_table("T", {"Name", "ID"}, {{"a", "?"}, {"b", "7"}}));
        testing::internal::CaptureStderr();
        EXPECT_EQ(insert_local_ids(dict, t, "1"), c.result) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.what;
        // On success the id replaces the null and the existing 7 alike; on failure both cells stay
        // as they were.
        const Cells expected =
            c.result == 0 ? Cells{{"a", "1"}, {"b", "1"}} : Cells{{"a", "?"}, {"b", "7"}};
        EXPECT_EQ(rows_of(t), expected) << c.what;
    }
}

// The column name is matched with its letter case, so C loses Sf_ID but keeps sf_id with its value
// 3. Table D in the input file shows that only the file passed in is changed.
TEST_F(ExperimentCollapsing, RemoveAllSfIdColumnsOfOneBlock) {
    out.add(make_table("A", {"Sf_ID", "x"}, {{"1", "a"}}));
    out.add(make_table("B", {"x", "y"}, {{"b", "c"}}));
    out.add(make_table("C", {"x", "Sf_ID", "sf_id"}, {{"d", "2", "3"}}));
    in.add(make_table("D", {"Sf_ID"}, {{"4"}}));
    remove_all_sf_id_columns(&out, "OUT");
    EXPECT_EQ(columns_of(output("A")), (std::vector<std::string>{"x"}));
    EXPECT_EQ(rows_of(output("A")), (Cells{{"a"}}));
    EXPECT_EQ(rows_of(output("B")), (Cells{{"b", "c"}}));
    EXPECT_EQ(columns_of(output("C")), (std::vector<std::string>{"x", "sf_id"}));
    EXPECT_EQ(rows_of(output("C")), (Cells{{"d", "3"}}));
    EXPECT_EQ(columns_of(in.GetTablePtr("entry", "D")), (std::vector<std::string>{"Sf_ID"}));
}

TEST_F(ExperimentCollapsing, DebugDumpListsEveryFileInItsFrame) {
    src.add(make_table("srcmap", {"a"}, {{"1"}}));
    dest.add(make_table("destmap", {"b"}, {{"2"}}));
    in.add(make_table("intable", {"c"}, {{"3"}}));
    out.add(make_table("outtable", {"d"}, {{"4"}}));
    // A table without rows has to be listed too.
    out.add(make_table("outsecond", {"e"}));
    testing::internal::CaptureStdout();
    debug_dump();
    const std::string page = testing::internal::GetCapturedStdout();
    EXPECT_EQ(page.rfind("<html><head></head><body>n\n<hr><h2> Dictionary </h2>\n", 0), 0u) << page;
    const char* const inOrder[] = {
        "Table srcmap",  "<hr><h2> Mapping </h2>\n", "Table destmap",  "<hr><h2> Input </h2>\n",
        "Table intable", "<hr><h2> Output </h2>\n",  "Table outtable", "Table outsecond"};
    // Each search starts where the last part was found, so a part that is printed too early is not
    // found and the order is proven.
    size_t at = 0;
    for (const char* part : inOrder) {
        const size_t found = page.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << "\n" << page;
        at = found;
    }
    const std::string end = "</body>\n</html>\n";
    // Guards the unsigned subtraction below, which would wrap around on a shorter page.
    ASSERT_GE(page.size(), end.size());
    EXPECT_EQ(page.substr(page.size() - end.size()), end);
}

} // namespace
