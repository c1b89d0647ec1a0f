// The CIF-to-table-file tool as a process: a clean text becomes a table file the reader
// opens, a text with a parse message or a wrong command line writes nothing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CifFileObj.h"
#include "TestSupport.h"

namespace {

using velk_test::RunResult;
using velk_test::TempDir;

// Sets the working directory to the caller's folder before starting cif2odb. The tests below still
// pass full paths for input and output, so what they check does not depend on `cwd`.
RunResult RunTool(const std::vector<std::string>& args, const std::string& cwd) {
    velk_test::RunOptions options;
    options.cwd = cwd;
    return velk_test::run_program(velk_test::program_path("cif2odb"), args, options);
}

TEST(Cif2Odb, CleanTextBecomesATableFile) {
    TempDir dir;
    // The reader addresses this text by its parts: `data_b` gives the block "b", `_Entry` the
    // table "Entry", and `Title` the column looked up below. The quotes only delimit the value, so
    // the cell must hold A title without them.
    velk_test::write_file(dir.file("in.cif"), "data_b\n_Entry.ID 15000\n_Entry.Title 'A title'\n");
    RunResult r = RunTool({"-o", dir.file("out.odb"), dir.file("in.cif")}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    CifFileObj file(dir.file("out.odb").c_str(), 1, 140, "?", 0, 0);
    ISTable* entry = file.GetTablePtr("b", "Entry");
    // An assertion that ends the test here, because the next lines dereference the pointer.
    ASSERT_NE(entry, nullptr);
    CifString title;
    entry->GetCell(title, entry->GetColumnIndex("Title"), 0);
    EXPECT_STREQ(title.Text(), "A title");
}

TEST(Cif2Odb, RefusesWhatItCannotTakeAndWritesNothing) {
    struct Case {
        const char* label;
        const char* text;               // null: no input file
        std::vector<std::string> args;  // IN and OUT stand for the two files
        int status;
    };
    // Status 1 goes with an input that cannot be turned into a table file, status 2 with a command
    // line that is refused. The last three rows have a sound text, so only their arguments can
    // cause the 2. `--view` alone with this text gives 1, but together with `--empty-null-rows` it
    // gives 2.
    const Case cases[] = {
        {"item without a value", "data_b\n_Entry.Title\n", {"-o", "OUT", "IN"}, 1},
        {"unclosed text field", "data_b\n_Entry.Title\n;\nopen text\n", {"-o", "OUT", "IN"}, 1},
        {"warning only: an item given twice", "data_b\n_Entry.A 1\n_Entry.A 2\n", {"-o", "OUT", "IN"}, 1},
        {"loop of wrong length", "data_b\nloop_\n_T.a\n_T.b\n 1 2 3\n", {"-o", "OUT", "IN"}, 1},
        {"missing input file", nullptr, {"-o", "OUT", "IN"}, 1},
        {"view the text does not hold", "data_b\n_Entry.ID 1\n", {"-o", "OUT", "--view", "viewqarn", "IN"}, 1},
        {"no output named", "data_b\n_Entry.ID 1\n", {"IN"}, 2},
        {"two inputs", "data_b\n_Entry.ID 1\n", {"-o", "OUT", "IN", "IN"}, 2},
        {"empty tables asked of a view",
         "data_b\n_Entry.ID 1\n",
         {"-o", "OUT", "--view", "viewqarn", "--empty-null-rows", "IN"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new folder for each case, so that an output left by one case cannot affect the file
        // check of the next.
        TempDir dir;
        if (c.text != nullptr) velk_test::write_file(dir.file("in.cif"), c.text);
        // The table is const, so the placeholders are replaced in a copy. Only a whole argument
        // equal to IN or OUT changes: {"-o", "OUT", "IN"} becomes -o, the path of out.odb, the
        // path of in.cif.
        std::vector<std::string> args = c.args;
        for (std::string& a : args) {
            if (a == "IN") a = dir.file("in.cif");
            if (a == "OUT") a = dir.file("out.odb");
        }
        RunResult r = RunTool(args, dir.path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err, "");
        EXPECT_FALSE(velk_test::file_exists(dir.file("out.odb")));
    }
}

// The session's empty tables are written as one row of null values; under the switch that row
// goes and the columns stay, while any row with a value, and several null rows, are kept.
TEST(Cif2Odb, NullRowTablesBecomeEmptyTablesUnderTheSwitch) {
    // Pair and Loop give one row of nulls each, as plain items and as a loop, with both null
    // signs, ? and a dot. Valued mixes a value with a null, and Twice has two null rows.
    const char* text =
        "data_b\n"
        "_Pair.a ?\n_Pair.b .\n"
        "loop_\n_Loop.x\n_Loop.y\n_Loop.z\n ? . ?\n"
        "_Valued.a 1\n_Valued.b ?\n"
        "loop_\n_Twice.a\n ?\n ?\n";
    struct Case {
        const char* table;
        int columns;
        int rowsPlain;
        int rowsSwitched;
    };
    const Case cases[] = {
        {"Pair", 2, 1, 0},
        {"Loop", 3, 1, 0},
        {"Valued", 2, 1, 1},
        {"Twice", 1, 2, 2},
    };
    TempDir dir;
    velk_test::write_file(dir.file("in.cif"), text);
    // Both runs read the same in.cif and write separate files, so a difference between the tables
    // comes from the switch alone.
    RunResult plain = RunTool({"-o", dir.file("plain.odb"), dir.file("in.cif")}, dir.path());
    ASSERT_EQ(plain.status, 0) << plain.err;
    RunResult switched =
        RunTool({"-o", dir.file("switched.odb"), "--empty-null-rows", dir.file("in.cif")}, dir.path());
    ASSERT_EQ(switched.status, 0) << switched.err;
    CifFileObj plainFile(dir.file("plain.odb").c_str(), 1, 140, "?", 0, 0);
    CifFileObj switchedFile(dir.file("switched.odb").c_str(), 1, 140, "?", 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        ISTable* p = plainFile.GetTablePtr("b", c.table);
        ISTable* s = switchedFile.GetTablePtr("b", c.table);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(p->GetNumRows(), c.rowsPlain);
        EXPECT_EQ(s->GetNumRows(), c.rowsSwitched);
        // Checked beside GetNumRows so that a row gone from one count but still present in the
        // other fails the test.
        EXPECT_EQ(s->GetNumStoredRows(), c.rowsSwitched);
        EXPECT_EQ(s->GetNumColumns(), c.columns);
    }
    // No null check is needed here: the loop has already asserted that this table exists in the
    // switched file, and a failed assertion there leaves the test.
    ISTable* valued = switchedFile.GetTablePtr("b", "Valued");
    CifString a;
    valued->GetCell(a, valued->GetColumnIndex("a"), 0);
    EXPECT_STREQ(a.Text(), "1");
}

} // namespace
