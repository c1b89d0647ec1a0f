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
    // type and the author's residue and atom names beside it, and tied to its entity, its place
    // in the sequence and its list as the 3.1 form of the same entry ties the shifts of that
    // residue (the 3.1 form names some atoms otherwise and holds more of them).
    const star_rows::Categories upgraded = star_rows::read(velk_test::read_file(input + ".3.str"));
    const star_rows::Categories v3 =
        star_rows::read(velk_test::read_file(velk_test::testdata_path("entry-15000-v3.str")));
    const std::vector<star_rows::Row>& shifts = upgraded.at("Atom_chem_shift");
    const StarLoopRows original = star_loop_rows(input, "_Atom_shift_assign_ID");
    ASSERT_EQ(shifts.size(), 310u);
    ASSERT_EQ(original.rows.size(), shifts.size());
    std::map<std::string, const star_rows::Row*> v3Residues; // Comp_index_ID -> a shift of it
    for (const star_rows::Row& row : v3.at("Atom_chem_shift")) v3Residues[row.at("Comp_index_ID")] = &row;
    const std::map<std::string, std::string> isotopes = {{"H", "1"}, {"C", "13"}, {"N", "15"}};
    const char* const asInV21[] = {"ID", "Auth_seq_ID", "Comp_index_ID", "Comp_ID", "Atom_ID", "Atom_type", "Val",
                                   "Val_err", "Ambiguity_code"};
    for (std::size_t r = 0; r < shifts.size(); ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        const star_rows::Row& row = shifts[r];
        for (std::size_t c = 0; c < std::size(asInV21); ++c) EXPECT_EQ(row.at(asInV21[c]), original.rows[r].at(c)) << asInV21[c];
        EXPECT_EQ(row.at("Atom_isotope_number"), isotopes.at(row.at("Atom_type")));
        EXPECT_EQ(row.at("Auth_comp_ID"), row.at("Comp_ID"));
        EXPECT_EQ(row.at("Auth_atom_ID"), row.at("Atom_ID"));
        const auto residue = v3Residues.find(row.at("Comp_index_ID"));
        ASSERT_NE(residue, v3Residues.end());
        for (const char* item : {"Entity_assembly_ID", "Entity_ID", "Seq_ID", "Auth_seq_ID", "Assigned_chem_shift_list_ID"})
            EXPECT_EQ(row.at(item), residue->second->at(item)) << item;
    }
    EXPECT_EQ(star_free_value(input + ".3.str", "_Entry.Sf_category"), "entry_information");
    EXPECT_EQ(star_free_value(input + ".3.str", "_Sample_condition_list.Sf_category"),
              "sample_conditions");
    // Each save frame has the ID the 3.1 form of the same entry gives it: its number among
    // the frames of its category, a chemical component its code.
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
    // The entry is named by its accession number, never numbered; it says the version it is
    // written in, and keeps the version the 2.1 file gave as its original one.
    EXPECT_EQ(upgraded.at("Entry").at(0).at("ID"), v3.at("Entry").at(0).at("ID"));
    EXPECT_EQ(upgraded.at("Entry").at(0).at("NMR_STAR_version"), "3.1");
    EXPECT_EQ(upgraded.at("Entry").at(0).at("Original_NMR_STAR_version"), "2.1.1");
    // The 2.1 file's counts of its data (the shifts of each isotope) are data of their own in
    // 3.1, beside the counts of its save frames.
    EXPECT_EQ(upgraded.at("Data_set").size(), v3.at("Data_set").size());
    EXPECT_EQ(upgraded.at("Datum").size(), v3.at("Datum").size());
    // Every component of a sample, every source and the component of the assembly refer to
    // the entity by its label and its ID, and a component is named, as in the 3.1 form.
    for (const auto& [category, items] : std::map<std::string, std::vector<std::string>>{
             {"Sample_component", {"ID", "Mol_common_name", "Entity_ID", "Entity_label", "Isotopic_labeling"}},
             {"Entity_natural_src", {"ID", "Entity_ID", "Entity_label"}},
             {"Entity_experimental_src", {"ID", "Entity_ID", "Entity_label"}},
             {"Entity_assembly", {"ID", "Entity_ID", "Entity_label", "Entity_assembly_name"}}}) {
        ASSERT_EQ(upgraded.at(category).size(), v3.at(category).size()) << category;
        for (std::size_t r = 0; r < v3.at(category).size(); ++r)
            for (const std::string& item : items)
                EXPECT_EQ(upgraded.at(category)[r].at(item), v3.at(category)[r].at(item)) << category << "." << item;
    }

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

    // The entry's 2.1 type is its version type in 3.1 ("new" being "original"), not its type;
    // the entry says the version it is written in.
    EXPECT_EQ(rows.at("Entry"), (Rows{{{"Sf_category", "entry_information"},
                                       {"Sf_framecode", "entry_information"},
                                       {"NMR_STAR_version", "3.1"},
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
    EXPECT_NE(velk_test::read_file(input + ".err").find("tag\tassigned_chemical_shifts\tshifts\t_Sample_label\t"),
              std::string::npos);
    // Each shift with the isotope of its atom type; an atom type without one gets none.
    std::vector<std::string> isotopes;
    for (const star_rows::Row& shift : rows.at("Atom_chem_shift")) isotopes.push_back(shift.at("Atom_isotope_number"));
    EXPECT_EQ(isotopes, (std::vector<std::string>{"1", "13", "15", "31", "?"}));
    // Sample components numbered within their sample; an entity's component is named after
    // it, one whose label names no entity of the entry keeps the label as its name.
    EXPECT_EQ(rows.at("Sample_component"),
              (Rows{{{"ID", "1"}, {"Entity_label", "protein"}, {"Entity_ID", "1"}, {"Mol_common_name", "the protein"},
                     {"Concentration_val", "1"}},
                    {{"ID", "2"}, {"Entity_label", "."}, {"Entity_ID", "."}, {"Mol_common_name", "nothing"},
                     {"Concentration_val", "2"}}}));
}

// Small 2.1 entries, each with the rows of its 3.1 form that 2.1 says in other words or leaves
// to the reader: the version, the entry's method subtype, the shifts' entity, sequence position
// and list, the names of a sample's components, and loops of their own.
struct UpgradeCase {
    const char* name;
    const char* input;
    star_rows::Categories expected; // every row of these categories, in file order
};

const UpgradeCase kUpgradeCases[] = {
    {"the version written and the version given; counts of data and of frames",
     "data_1\nsave_entry_information\n _Saveframe_category entry_information\n _NMR_STAR_version 2.1.1\n"
     " _Experimental_method NMR\n"
     " loop_\n  _Saveframe_category_type\n  _Saveframe_category_type_count\n  assigned_chemical_shifts 1\n stop_\n"
     " loop_\n  _Data_type\n  _Data_type_count\n  '1H chemical shifts' 193\n '13C chemical shifts' 77\n stop_\nsave_\n",
     {{"Entry", {{{"Sf_category", "entry_information"}, {"Sf_framecode", "entry_information"},
                  {"NMR_STAR_version", "3.1"}, {"Original_NMR_STAR_version", "2.1.1"}, {"Experimental_method", "NMR"}}}},
      {"Data_set", {{{"Type", "assigned_chemical_shifts"}, {"Count", "1"}}}},
      {"Datum", {{{"Type", "1H chemical shifts"}, {"Count", "193"}}, {{"Type", "13C chemical shifts"}, {"Count", "77"}}}}}},
    {"shifts of the component a list names, of the only component, and of none known",
     "data_1\nsave_system\n _Saveframe_category molecular_system\n"
     " loop_\n  _Mol_system_component_name\n  _Mol_label\n  'chain A' $alpha\n  'chain B' $beta\n stop_\nsave_\n"
     "save_alpha\n _Saveframe_category monomeric_polymer\n _Name_common Alpha\nsave_\n"
     "save_beta\n _Saveframe_category monomeric_polymer\n _Name_common Beta\nsave_\n"
     "save_shifts_b\n _Saveframe_category assigned_chemical_shifts\n _Mol_system_component_name 'chain B'\n"
     " loop_\n  _Atom_shift_assign_ID\n  _Residue_author_seq_code\n  _Residue_seq_code\n  _Residue_label\n"
     "  _Atom_name\n  _Atom_type\n  _Chem_shift_value\n  1 12 2 SER HA H 4.5\n stop_\nsave_\n"
     "save_shifts_unnamed\n _Saveframe_category assigned_chemical_shifts\n"
     " loop_\n  _Atom_shift_assign_ID\n  _Residue_seq_code\n  _Atom_name\n  1 3 N\n stop_\nsave_\n",
     {{"Entity_assembly", {{{"ID", "1"}, {"Entity_assembly_name", "chain A"}, {"Entity_label", "alpha"}, {"Entity_ID", "1"}},
                           {{"ID", "2"}, {"Entity_assembly_name", "chain B"}, {"Entity_label", "beta"}, {"Entity_ID", "2"}}}},
      {"Atom_chem_shift",
       {{{"ID", "1"}, {"Entity_assembly_ID", "2"}, {"Entity_ID", "2"}, {"Auth_seq_ID", "12"}, {"Comp_index_ID", "2"},
         {"Seq_ID", "2"}, {"Comp_ID", "SER"}, {"Atom_ID", "HA"}, {"Atom_type", "H"}, {"Atom_isotope_number", "1"},
         {"Val", "4.5"}, {"Auth_comp_ID", "SER"}, {"Auth_atom_ID", "HA"}, {"Assigned_chem_shift_list_ID", "1"}},
        {{"ID", "1"}, {"Entity_assembly_ID", "?"}, {"Entity_ID", "?"}, {"Comp_index_ID", "3"}, {"Seq_ID", "3"},
         {"Atom_ID", "N"}, {"Auth_atom_ID", "N"}, {"Assigned_chem_shift_list_ID", "2"}}}}}},
    {"shifts of an assembly of one component",
     "data_1\nsave_system\n _Saveframe_category molecular_system\n"
     " loop_\n  _Mol_system_component_name\n  _Mol_label\n  VHP $vhp\n stop_\nsave_\n"
     "save_vhp\n _Saveframe_category monomeric_polymer\n _Name_common VHP\nsave_\n"
     "save_shifts\n _Saveframe_category assigned_chemical_shifts\n _Mol_system_component_name .\n"
     " loop_\n  _Atom_shift_assign_ID\n  _Residue_seq_code\n  _Chem_shift_value\n  7 4 8.25\n stop_\nsave_\n",
     {{"Atom_chem_shift", {{{"ID", "7"}, {"Entity_assembly_ID", "1"}, {"Entity_ID", "1"}, {"Comp_index_ID", "4"},
                            {"Seq_ID", "4"}, {"Val", "8.25"}, {"Assigned_chem_shift_list_ID", "1"}}}}}},
    {"a sample's components: the entity by its label, the others by their names as given",
     "data_1\nsave_protein\n _Saveframe_category monomeric_polymer\n _Name_common 'Villin HP'\nsave_\n"
     "save_sample_1\n _Saveframe_category sample\n _Sample_type solution\n"
     " loop_\n  _Mol_label\n  _Concentration_value\n  _Concentration_value_units\n  _Isotopic_labeling\n"
     "  $protein 1.0 mM '[U-15N]'\n  D2O 10 % 'natural abundance'\n  'potassium phosphate' 20 mM .\n stop_\nsave_\n",
     {{"Sample", {{{"Sf_category", "sample"}, {"Sf_framecode", "sample_1"}, {"ID", "1"}, {"Type", "solution"}}}},
      {"Sample_component",
       {{{"ID", "1"}, {"Mol_common_name", "Villin HP"}, {"Entity_label", "protein"}, {"Entity_ID", "1"},
         {"Concentration_val", "1.0"}, {"Concentration_val_units", "mM"}, {"Isotopic_labeling", "[U-15N]"}},
        {{"ID", "2"}, {"Mol_common_name", "D2O"}, {"Entity_label", "."}, {"Entity_ID", "."},
         {"Concentration_val", "10"}, {"Concentration_val_units", "%"}, {"Isotopic_labeling", "natural abundance"}},
        {{"ID", "3"}, {"Mol_common_name", "potassium phosphate"}, {"Entity_label", "."}, {"Entity_ID", "."},
         {"Concentration_val", "20"}, {"Concentration_val_units", "mM"}, {"Isotopic_labeling", "."}}}}}},
    {"the entry's method subtype: the type its samples agree on, as they give it",
     "data_1\nsave_entry_information\n _Saveframe_category entry_information\n _Experimental_method NMR\nsave_\n"
     "save_sample_1\n _Saveframe_category sample\n _Sample_type solution\nsave_\n"
     "save_sample_2\n _Saveframe_category sample\n _Sample_type .\nsave_\n"
     "save_sample_3\n _Saveframe_category sample\n _Sample_type solution\nsave_\n",
     {{"Entry", {{{"Sf_category", "entry_information"}, {"Sf_framecode", "entry_information"},
                  {"NMR_STAR_version", "3.1"}, {"Experimental_method", "NMR"},
                  {"Experimental_method_subtype", "solution"}}}}}},
    {"no method subtype when the samples' types differ",
     "data_1\nsave_entry_information\n _Saveframe_category entry_information\n _Experimental_method NMR\nsave_\n"
     "save_sample_1\n _Saveframe_category sample\n _Sample_type solution\nsave_\n"
     "save_sample_2\n _Saveframe_category sample\n _Sample_type solid-state\nsave_\n",
     {{"Entry", {{{"Sf_category", "entry_information"}, {"Sf_framecode", "entry_information"},
                  {"NMR_STAR_version", "3.1"}, {"Experimental_method", "NMR"}}}},
      {"Sample", {{{"Sf_category", "sample"}, {"Sf_framecode", "sample_1"}, {"ID", "1"}, {"Type", "solution"}},
                  {{"Sf_category", "sample"}, {"Sf_framecode", "sample_2"}, {"ID", "2"}, {"Type", "solid-state"}}}}}},
    {"the keywords of a citation and the biological function of an entity and of an assembly",
     "data_1\nsave_citation_1\n _Saveframe_category entry_citation\n _Citation_title 'A Title'\n"
     " loop_\n  _Keyword\n  'Villin headpiece'\n  NMR\n stop_\nsave_\n"
     "save_system\n _Saveframe_category molecular_system\n loop_\n  _Biological_function\n  'actin binding'\n stop_\nsave_\n"
     "save_protein\n _Saveframe_category monomeric_polymer\n"
     " loop_\n  _Biological_function\n  'F-actin bundling'\n  'Actin capping'\n stop_\nsave_\n",
     {{"Citation_keyword", {{{"Keyword", "Villin headpiece"}}, {{"Keyword", "NMR"}}}},
      {"Assembly_bio_function", {{{"Biological_function", "actin binding"}}}},
      {"Entity_biological_function",
       {{{"Biological_function", "F-actin bundling"}}, {{"Biological_function", "Actin capping"}}}}}},
};

TEST(Brastwole, WhatTwoOneSaysInOtherWordsOrLeavesToTheReaderIsWrittenAsThreeOneHoldsIt) {
    for (const UpgradeCase& c : kUpgradeCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string input = dir.file("in.str");
        velk_test::write_file(input, c.input);
        const RunResult r = run_brastwole(input, dir.file("out.str"));
        ASSERT_EQ(r.status, 0) << r.err;
        const star_rows::Categories rows = star_rows::read(velk_test::read_file(dir.file("out.str")));
        for (const auto& [category, expected] : c.expected) {
            const auto found = rows.find(category);
            EXPECT_EQ(found == rows.end() ? std::vector<star_rows::Row>{} : found->second, expected) << category;
        }
        EXPECT_EQ(velk_test::read_file(input + ".err"), "");
    }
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
                          "save_odd\n _Saveframe_category no_such_category\n _Details x\nsave_\n"
                          "save_other\n _Saveframe_category 'no\tsuch'\nsave_\n"
                          "save_noesy\n _Saveframe_category NMR_applied_experiment\n _Experiment_name NOESY\n"
                          " loop_\n  _Made_up_loop_tag\n  1\n stop_\nsave_\n");
    RunResult r = run_brastwole(input, dir.file("out.str"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string out = velk_test::read_file(dir.file("out.str"));
    EXPECT_NE(out.find("_Sample.Type"), std::string::npos);
    EXPECT_EQ(out.find("save_odd"), std::string::npos);
    EXPECT_EQ(out.find("Made_up"), std::string::npos);
    // One line each, its fields apart by tabs: what, the 2.1 category, the frame, the tag and
    // why; a tab in a value would not split its field.
    const std::string err = velk_test::read_file(input + ".err");
    EXPECT_EQ(err, "tag\tsample\ts1\t_Made_up_tag\ttag _Made_up_tag (sample) has no 3.1 translation; left out\n"
                   "frame\tno_such_category\todd\t\tsave frame category 'no_such_category' has no 3.1 "
                   "translation; frame left out\n"
                   "frame\tno such\tother\t\tsave frame category 'no such' has no 3.1 translation; frame left out\n"
                   "tag\tNMR_applied_experiment\tnoesy\t_Made_up_loop_tag\ta loop in a frame listed as a row; left out\n");
}

} // namespace
