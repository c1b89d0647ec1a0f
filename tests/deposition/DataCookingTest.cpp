// Tests of the rules run after input: concentration ranges, sequence lengths, framecodes
// from names, the experiment references tied to experiment names and the spectrometers
// moved into the form's table and the nucleus flags of uploaded shift references, each on a
// session table file reopened after the rules ran.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "../dictionary/ViewTestUtil.h"
#include "DataCooking.h"
#include "DepositionFixtures.h"

using namespace deposition_test;

namespace {

const char* kBlock = "entry";

class Cooking : public ::testing::Test {
protected:
    void SetUp() override {
        view_ = view_test::BuildAndOpen(velk_test::source_path("site/config/View-qarn.cif"),
                                        dir_.file("View-db.odb"), "viewqarn");
    }
    void Cook(const std::vector<TableSpec>& tables) {
        WriteTables(path_, kBlock, tables);
        std::unique_ptr<CifFileObj> file = OpenFile(path_);
        post_insert_data_cooking(file.get(), kBlock, view_.get());
        file->CloseFile(TblFileObj::MAKE_BIN, 0);
    }
    Rows After(const char* table) { return RowsIn(path_, kBlock, table); }

    velk_test::TempDir dir_;
    std::string path_ = dir_.file("Table-db.odb");
    std::unique_ptr<view_test::ViewProbe> view_;
};

TEST_F(Cooking, RowRules) {
    Cook({
        {"Sample_component",
         {"Concentration_val", "Concentration_val_min", "Concentration_val_max"},
         {{"?", "1.5", "2"}, {"?", "1.5", "?"}, {"3", "1", "2"}, {".", "?", "2"}, {"", "0.1", ""}}},
        {"Entity",
         {"Name", "Sf_framecode", "Polymer_seq_one_letter_code", "Number_of_monomers"},
         {{"lysozyme", "?", "ACD(MSE)G", "?"},
          {"?", "entity_2", "A C D", "?"},
          {"", "entity_3", "(AB)(CD)", "?"},
          {"x", "entity_4", "?", "9"},      // no sequence: the rule stops here
          {"y", "entity_5", "GGGG", "7"}}}, // and later rows keep their counts
        {"Chem_comp", {"Name", "Sf_framecode"},
         {{"ATP", "?"}, {"chem_comp_ZN", "?"}, {"", "?"}, {"<b>&", "."},
          {"HF-OXO CLUSTER PHF", "chem_comp_PHF"}, {"", "x"}, {"ZN CLUSTER\tB", "?"}}},
        {"Software", {"Name", "Sf_framecode"},
         {{"X-PLOR", "?"}, {"?", "software_2"}, {".", "s3"}, {"X-PLOR NIH", "X-PLOR_NIH"}, {"TALOS N", "?"}}},
    });
    EXPECT_EQ(After("Sample_component"),
              (Rows{{"1.5-2", "", ""}, {"1.5-?", "", ""}, {"3", "1", "2"}, {".", "?", "2"}, {"0.1-", "", ""}}));
    // A name fills a missing framecode only; names and given framecodes are kept.
    EXPECT_EQ(After("Entity"),
              (Rows{{"lysozyme", "lysozyme", "ACD(MSE)G", "5"},
                    {"?", "entity_2", "A C D", "3"},
                    {"", "entity_3", "(AB)(CD)", "2"},
                    {"x", "entity_4", "?", "9"},
                    {"y", "entity_5", "GGGG", "7"}}));
    // A framecode already given stays: an uploaded entity refers to its component by it. One
    // made from a name with blanks is one word, as the name of its save frame is.
    EXPECT_EQ(After("Chem_comp"),
              (Rows{{"ATP", "chem_comp_ATP"}, {"chem_comp_ZN", "chem_comp_ZN"}, {"", "chem_comp_"},
                    {"<b>&", "chem_comp_<b>&"}, {"HF-OXO CLUSTER PHF", "chem_comp_PHF"}, {"", "x"},
                    {"ZN CLUSTER\tB", "chem_comp_ZN_CLUSTER_B"}}));
    EXPECT_EQ(After("Software"),
              (Rows{{"X-PLOR", "X-PLOR"}, {"?", "software_2"}, {".", "s3"}, {"X-PLOR NIH", "X-PLOR_NIH"},
                    {"TALOS N", "TALOS_N"}}));
}

TEST_F(Cooking, MonomerCounts) {
    const struct {
        const char* sequence;
        const char* count;
    } cases[] = {
        {"ACD(MSE)G", "5"}, {"A C D", "3"}, {"(AB)(CD)", "2"}, {"A\nC\tD", "3"},
        {"A)BC(D)E", "2"}, // after a stray ")" only what follows the next "(" counts
        {"((AB))C", "2"}, {"A(B", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sequence);
        WriteTables(path_, kBlock,
                    {{"Entity", {"Polymer_seq_one_letter_code", "Number_of_monomers"}, {{c.sequence, "?"}}}});
        std::unique_ptr<CifFileObj> file = OpenFile(path_);
        calcAllSequenceLengths(file.get(), kBlock);
        file->CloseFile(TblFileObj::MAKE_BIN, 0);
        EXPECT_EQ(After("Entity"), (Rows{{c.sequence, c.count}}));
    }
}

TEST_F(Cooking, ExperimentReferencesTakeTheTupleOfTheLastMatchingExperiment) {
    Cook({
        {"Experiment", {"ID", "Name", "Sample_label", "Sample_condition_list_label"},
         {{"1", "HSQC", "sample_1", "conditions_1"}, {"2", "NOESY", "sample_2", "?"},
          {"2", "TOCSY", "sample_2", "conditions_2"}}},
        {"Chem_shift_experiment", {"Sf_ID", "Experiment_ID", "Experiment_name"},
         {{"0", "1", "?"}, {"0", "2", "old"}, {"1", "?", "kept"}, {"1", "9", "unmatched"}}},
    });
    EXPECT_EQ(After("Chem_shift_experiment"),
              (Rows{{"0", "1", "HSQC; sample_1; conditions_1"},
                    {"0", "2", "TOCSY; sample_2; conditions_2"},
                    {"1", "?", "kept"},
                    {"1", "9", "unmatched"}}));
}

const std::vector<std::string> kViewColumns = {"Sf_ID", "ID", "Name", "Manufacturer", "Model",
                                               "Field_strength", "Serial_number", "Details"};
const std::vector<std::string> kSpecColumns = {"Sf_ID", "ID", "Sf_framecode", "Manufacturer",
                                               "Model", "Field_strength", "Details"};

TEST_F(Cooking, UploadedSpectrometersMoveIntoTheFormsTable) {
    Cook({
        {"NMR_spectrometer_list", {"Sf_ID"}, {{"3"}}},
        {"NMR_spectrometer_view", kViewColumns, {{"0", "?", "?", "?", "?", "?", "?", "?"}}},
        {"NMR_spectrometer", kSpecColumns,
         {{"2", "1", "spec_1", "Bruker", "Avance", "600", "?"},
          {"2", "?", "?", "?", "?", "?", "."}, // gives nothing: no row
          {"2", "2", "spec_2", "Varian", "?", "800", "cold probe"}}},
    });
    EXPECT_EQ(After("NMR_spectrometer_view"),
              (Rows{{"0", "1", "spec_1", "Bruker", "Avance", "600", "?", "?"},
                    {"0", "2", "spec_2", "Varian", "?", "800", "?", "cold probe"},
                    // one empty row more than built: the rows already there are overwritten
                    {"", "", "", "", "", "", "", ""}}));
    EXPECT_EQ(After("NMR_spectrometer"), (Rows{{"", "", "", "", "", "", ""}}));
}

TEST_F(Cooking, SpectrometersAlreadyNamedInTheFormKeepTheFormsTable) {
    const Rows named = {{"0", "1", "mine", "JEOL", "?", "500", "?", "?"}};
    Cook({
        {"NMR_spectrometer_list", {"Sf_ID"}, {{"0"}}},
        {"NMR_spectrometer_view", kViewColumns, named},
        {"NMR_spectrometer", kSpecColumns, {{"0", "1", "spec_1", "Bruker", "Avance", "600", "?"}}},
    });
    EXPECT_EQ(After("NMR_spectrometer_view"), named);
    EXPECT_EQ(After("NMR_spectrometer"), (Rows{{"", "", "", "", "", "", ""}}));
}

// An uploaded entry brings its reference rows without the nucleus flags, which the session
// holds as "no": each flag of a nucleus the list holds a row of says "yes", so that the form
// rules keep the rows. Other lists' rows, a blank row, answers already given and the flag
// of the other nuclei stay as they are.
TEST_F(Cooking, ReferenceFlagsFollowTheUploadedReferenceRows) {
    const std::vector<std::string> flags = {"Sf_ID", "Proton_shifts_flag", "Carbon_shifts_flag",
                                            "Nitrogen_shifts_flag", "Phosphorus_shifts_flag", "Other_shifts_flag"};
    Cook({
        {"Chem_shift_reference", flags,
         {{"0", "no", "no", "no", "no", "no"}, {"1", "no", "IUPAC", "?", "no", "no"}, {"2", "no", "no", "no", "no", "no"}}},
        {"Chem_shift_ref", {"Sf_ID", "Atom_type", "Atom_isotope_number"},
         {{"0", "C", "13"}, {"0", "H", "1"}, {"0", "N", "15"}, {"1", "C", "13"}, {"1", "N", "15"}, {"1", "H", "2"},
          {"2", "?", "?"}, {"3", "P", "31"}}},
    });
    EXPECT_EQ(After("Chem_shift_reference"), (Rows{{"0", "yes", "yes", "yes", "no", "no"},
                                                    {"1", "no", "IUPAC", "yes", "no", "no"},
                                                    {"2", "no", "no", "no", "no", "no"}}));
}

} // namespace
