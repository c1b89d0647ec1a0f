// brastwole run as a process on the 2.1 test entry and on bad input: the 3.1 file it writes is
// taken by bodrenel and the shift checker, shifts arrive value by value, left-out tags are listed.
#include "OutsideFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace outside_test;
using velk_test::RunResult;
using velk_test::TempDir;

namespace {

std::string translation_table() {
    return velk_test::source_path("site/config/nmrstr2.1-nmrstr3.1_prod.str");
}

RunResult run_brastwole(const std::string& input, const std::string& output,
                        const std::string& table = translation_table()) {
    return velk_test::run_program(velk_test::program_path("brastwole"),
                                  {table, input, "-o", output});
}

TEST(Brastwole, TestEntryBecomesAFileTheConverterAndTheCheckerTake) {
    TempDir dir;
    const std::string input = dir.file("shifts.str");
    velk_test::write_file(input, velk_test::read_file(velk_test::testdata_path(
                                     "entry-15000-v21.str")));
    RunResult r = run_brastwole(input, input + ".3.str");
    ASSERT_EQ(r.status, 0) << r.err;

    // Shift values, value by value, under their 3.1 names.
    StarLoopRows shifts = star_loop_rows(input + ".3.str", "Atom_chem_shift");
    ASSERT_EQ(shifts.tags, (std::vector<std::string>{"ID", "Auth_seq_ID", "Comp_index_ID",
                                                     "Comp_ID", "Atom_ID", "Atom_type", "Val",
                                                     "Val_err", "Ambiguity_code"}));
    StarLoopRows original = star_loop_rows(input, "_Atom_shift_assign_ID");
    ASSERT_EQ(original.tags.size(), shifts.tags.size());
    ASSERT_EQ(shifts.rows.size(), 310u);
    EXPECT_EQ(shifts.rows, original.rows);
    EXPECT_EQ(star_free_value(input + ".3.str", "_Entry.Sf_category"), "entry_information");
    EXPECT_EQ(star_free_value(input + ".3.str", "_Sample_condition_list.Sf_category"),
              "sample_conditions");

    // Left-out tags are listed; the notes list says what was translated.
    const std::string err = velk_test::read_file(input + ".err");
    EXPECT_NE(err.find("_QARN_flat_file_name"), std::string::npos);
    EXPECT_NE(velk_test::read_file(input + ".nmrstr").find("_Chem_shift_value -> _Atom_chem_shift.Val"),
              std::string::npos);

    RunResult converted = velk_test::run_program(
        velk_test::program_path("bodrenel"), {"-p", "-f", sample_dictionary(), input + ".3.str"});
    ASSERT_EQ(converted.status, 0) << converted.err;
    CifFile tables = read_cif(input + ".3.nmrif");
    EXPECT_EQ(tables.tables.at("Atom_chem_shift").rows.size(), 310u);
    EXPECT_EQ(tables.tables.at("Sample_component").at(0, "Isotopic_labeling"), "natural abundance");
    EXPECT_EQ(tables.tables.at("Experiment").rows.size(), 11u);

    RunResult checked = velk_test::run_program(velk_test::program_path("pelorin"),
                                               {input + ".3.str"});
    EXPECT_EQ(checked.status & 4, 0) << checked.out;
}

struct BadCase {
    const char* name;
    const char* input;
    const char* table; // "" for the site's table
    int status;
    const char* message;
};

const BadCase kBad[] = {
    {"syntax error", "data_x\nsave_a\n _Saveframe_category sample\n loop_ _A 1\n", "", 1, "line"},
    {"no translation table", "data_x\nsave_a\n _Saveframe_category sample\nsave_\n",
     "data_t\n_a.b 1\n", 1, "no translation table"},
};

TEST(Brastwole, BadInputFailsWithAMessageAndNoOutput) {
    for (const BadCase& c : kBad) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string input = dir.file("in.str");
        velk_test::write_file(input, c.input);
        std::string table = translation_table();
        if (*c.table) {
            table = dir.file("table.str");
            velk_test::write_file(table, c.table);
        }
        RunResult r = run_brastwole(input, input + ".3.str", table);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(velk_test::file_exists(input + ".3.str"));
        for (const std::string& f : folder_files(dir.path()))
            EXPECT_EQ(f.find(".part"), std::string::npos) << f;
    }
}

TEST(Brastwole, UnknownFrameCategoriesAndTagsAreListedAndLeftOut) {
    TempDir dir;
    const std::string input = dir.file("in.str");
    velk_test::write_file(input,
                          "data_9\n"
                          "save_s1\n _Saveframe_category sample\n _Sample_type solution\n"
                          " _Made_up_tag 3\n save_\n"
                          "save_odd\n _Saveframe_category no_such_category\n _Details x\nsave_\n");
    RunResult r = run_brastwole(input, dir.file("out.str"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string out = velk_test::read_file(dir.file("out.str"));
    EXPECT_NE(out.find("_Sample.Type"), std::string::npos);
    EXPECT_EQ(out.find("save_odd"), std::string::npos);
    EXPECT_EQ(out.find("Made_up"), std::string::npos);
    const std::string err = velk_test::read_file(input + ".err");
    EXPECT_NE(err.find("save_s1: tag _Made_up_tag (sample)"), std::string::npos);
    EXPECT_NE(err.find("save_odd: save frame category 'no_such_category'"), std::string::npos);
}

} // namespace
