// brastwole run as a process on the 2.1 test entry and on bad input: the 3.1 file it writes is
// taken by bodrenel and the shift checker, shifts arrive value by value, left-out tags are listed.
#include "OutsideFiles.h"
#include "StarRows.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>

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

    // Shift values, value by value, under their 3.1 names, each with the isotope of its atom
    // type beside it as 3.1 entries have it.
    StarLoopRows shifts = star_loop_rows(input + ".3.str", "Atom_chem_shift");
    ASSERT_EQ(shifts.tags, (std::vector<std::string>{"ID", "Auth_seq_ID", "Comp_index_ID",
                                                     "Comp_ID", "Atom_ID", "Atom_type",
                                                     "Atom_isotope_number", "Val", "Val_err",
                                                     "Ambiguity_code"}));
    StarLoopRows original = star_loop_rows(input, "_Atom_shift_assign_ID");
    ASSERT_EQ(original.tags.size() + 1, shifts.tags.size());
    ASSERT_EQ(shifts.rows.size(), 310u);
    const std::map<std::string, std::string> isotopes = {{"H", "1"}, {"C", "13"}, {"N", "15"}};
    for (std::size_t r = 0; r < shifts.rows.size(); ++r) {
        std::vector<std::string> row = shifts.rows[r];
        EXPECT_EQ(row[6], isotopes.at(row[5])) << "row " << r;
        row.erase(row.begin() + 6);
        EXPECT_EQ(row, original.rows[r]);
    }
    EXPECT_EQ(star_free_value(input + ".3.str", "_Entry.Sf_category"), "entry_information");
    EXPECT_EQ(star_free_value(input + ".3.str", "_Sample_condition_list.Sf_category"),
              "sample_conditions");
    // Each save frame has the ID the 3.1 form of the same entry gives it: its number among
    // the frames of its category, a chemical component its code.
    const star_rows::Categories upgraded = star_rows::read(velk_test::read_file(input + ".3.str"));
    const star_rows::Categories v3 =
        star_rows::read(velk_test::read_file(velk_test::testdata_path("entry-15000-v3.str")));
    for (const char* category : {"Citation", "Assembly", "Entity", "Chem_comp", "Entity_natural_src_list",
                                 "Entity_experimental_src_list", "Sample", "Sample_condition_list",
                                 "Experiment_list", "Chem_shift_reference", "Assigned_chem_shift_list",
                                 "NMR_spectrometer", "NMR_spectrometer_list"}) {
        std::vector<std::string> ids, expected;
        for (const star_rows::Row& row : upgraded.at(category)) ids.push_back(row.count("ID") ? row.at("ID") : "");
        for (const star_rows::Row& row : v3.at(category)) expected.push_back(row.at("ID"));
        EXPECT_EQ(ids, expected) << category;
    }
    // The spectrometers are summed up in their list frame, as in the 3.1 form.
    std::vector<std::vector<std::string>> spectrometers, expectedSpectrometers;
    for (const star_rows::Row& row : upgraded.at("NMR_spectrometer_view"))
        spectrometers.push_back({row.at("ID"), row.at("Manufacturer"), row.at("Model")});
    for (const star_rows::Row& row : v3.at("NMR_spectrometer_view"))
        expectedSpectrometers.push_back({row.at("ID"), row.at("Manufacturer"), row.at("Model")});
    EXPECT_EQ(spectrometers, expectedSpectrometers);
    EXPECT_EQ(upgraded.at("NMR_spectrometer_view").at(0).at("Name"), "nmr_spectrometer_1");
    // The entry is named by its accession number, never numbered.
    EXPECT_EQ(upgraded.at("Entry").at(0).at("ID"), v3.at("Entry").at(0).at("ID"));
    // The sources of the entity and the components of the assembly are numbered as 3.1
    // entries number them.
    for (const char* source : {"Entity_natural_src", "Entity_experimental_src", "Entity_assembly"}) {
        const StarLoopRows rows = star_loop_rows(input + ".3.str", source);
        ASSERT_FALSE(rows.tags.empty()) << source;
        EXPECT_EQ(rows.tags[0], "ID") << source;
        ASSERT_EQ(rows.rows.size(), 1u) << source;
        EXPECT_EQ(rows.rows[0][0], "1") << source;
    }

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

// A 2.1 entry whose frames refer to each other before and after they stand: what 2.1 leaves to
// the reader comes out as 3.1 entries hold it.
const char* const kV21Entry =
    "data_77\n"
    "save_entry_information\n _Saveframe_category entry_information\n _Entry_type new\nsave_\n"
    "save_shifts\n _Saveframe_category assigned_chemical_shifts\n"
    " loop_\n  _Experiment_label\n  NOESY HSQC TOCSY\n stop_\n"
    " loop_\n  _Sample_label\n  $sample_one\n stop_\n"
    " loop_\n  _Atom_shift_assign_ID\n  _Atom_type\n  _Chem_shift_value\n"
    "  1 H 8.1\n  2 C 50.2\n  3 N 120.3\n  4 P 1.0\n  5 F -80.0\n stop_\nsave_\n"
    "save_sample_one\n _Saveframe_category sample\n"
    " loop_\n  _Mol_label\n  _Concentration_value\n  $protein 1\n  $nothing 2\n stop_\nsave_\n"
    "save_protein\n _Saveframe_category monomeric_polymer\n _Name_common 'the protein'\nsave_\n"
    "save_hsqc_a\n _Saveframe_category NMR_applied_experiment\n _Experiment_name HSQC\n"
    " _Sample_label $sample_one\nsave_\n"
    "save_noesy\n _Saveframe_category NMR_applied_experiment\n _Experiment_name NOESY\nsave_\n"
    "save_hsqc_b\n _Saveframe_category NMR_applied_experiment\n _Experiment_name HSQC\n"
    " _Sample_label $sample_two\nsave_\n";

TEST(Brastwole, WhatTwoOneLeavesToTheReaderIsWrittenAsThreeOneHoldsIt) {
    TempDir dir;
    const std::string input = dir.file("in.str");
    velk_test::write_file(input, kV21Entry);
    RunResult r = run_brastwole(input, dir.file("out.str"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = velk_test::read_file(dir.file("out.str"));
    const star_rows::Document out = star_rows::document(text);
    const star_rows::Categories rows = star_rows::read(text);
    using Rows = std::vector<star_rows::Row>;

    // The entry's 2.1 type is its version type in 3.1 ("new" being "original"), not its type.
    EXPECT_EQ(rows.at("Entry"), (Rows{{{"Sf_category", "entry_information"},
                                       {"Sf_framecode", "entry_information"},
                                       {"Version_type", "original"}}}));
    // The experiments, one frame each in 2.1, are the rows of one list, numbered in file order.
    std::vector<std::string> frames;
    for (const star_rows::Frame& f : out.frames) frames.push_back(f.name);
    EXPECT_EQ(frames, (std::vector<std::string>{"entry_information", "shifts", "sample_one", "protein",
                                                "experiment_list"}));
    EXPECT_EQ(out.frames.back().value("Experiment_list.Sf_category"), "experiment_list");
    EXPECT_EQ(rows.at("Experiment"),
              (Rows{{{"ID", "1"}, {"Name", "HSQC"}, {"Sample_label", "sample_one"}},
                    {{"ID", "2"}, {"Name", "NOESY"}, {"Sample_label", "."}},
                    {{"ID", "3"}, {"Name", "HSQC"}, {"Sample_label", "sample_two"}}}));
    EXPECT_EQ(out.frames.back().references, (std::vector<std::string>{"sample_one", "sample_two"}));
    // A shift list names its experiments by name: each row gets the ID and sample of the first
    // experiment of that name; the list of samples 2.1 adds has no 3.1 counterpart.
    EXPECT_EQ(rows.at("Chem_shift_experiment"),
              (Rows{{{"Experiment_name", "NOESY"}, {"Sample_label", "."}, {"Experiment_ID", "2"}},
                    {{"Experiment_name", "HSQC"}, {"Sample_label", "sample_one"}, {"Experiment_ID", "1"}},
                    {{"Experiment_name", "TOCSY"}, {"Sample_label", "?"}, {"Experiment_ID", "?"}}}));
    EXPECT_NE(velk_test::read_file(input + ".err").find("save_shifts: tag _Sample_label"), std::string::npos);
    // Each shift with the isotope of its atom type; an atom type without one gets none.
    std::vector<std::string> isotopes;
    for (const star_rows::Row& shift : rows.at("Atom_chem_shift")) isotopes.push_back(shift.at("Atom_isotope_number"));
    EXPECT_EQ(isotopes, (std::vector<std::string>{"1", "13", "15", "31", "?"}));
    // Sample components numbered within their sample and named after the molecule they label.
    EXPECT_EQ(rows.at("Sample_component"),
              (Rows{{{"ID", "1"}, {"Entity_label", "protein"}, {"Mol_common_name", "the protein"},
                     {"Concentration_val", "1"}},
                    {{"ID", "2"}, {"Entity_label", "nothing"}, {"Mol_common_name", "?"},
                     {"Concentration_val", "2"}}}));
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
