// Tests of the cross-table rules: each rule's pass and fail cases with the exact messages,
// site switches, saveframe selection and escaping of depositor values inside messages.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../dictionary/ViewTestUtil.h"
#include "CrossTableChecks.h"
#include "DepositionFixtures.h"
#include "VelkGlobals.h"

using namespace deposition_test;

namespace {

// Block name used both for writing the tables and for checking them; the two have to match.
const char* kBlock = "entry";

// One call of the rule check with its verdict and exact message. Verdict and message are
// independent: a missing citation table fails without a text, and one experiment case passes with
// one.
struct RuleCase {
    const char* name;
    std::vector<TableSpec> tables;
    const char* item;
    const char* value;
    // Saveframe to check, or -1 for no restriction to a single one.
    int sfId;
    bool pass;
    std::string message;
    // The default lets the cases for the ordinary site leave this last field out.
    bool smallMolecule = false;
};

// The whole text is compared, including the script that shows and hides the details. The ids
// errMsg_MolEnt and errMsg_MolEnt_trigger occur in both links and must stay the same in each
// place.
const std::string kPolymer =
    "A Molecular Entity of type \"polymer\" has not been defined.\n"
    "<div id='errMsg_MolEnt' style='display: none;'>\n  <br/>\n"
    "  If data are reported for a protein,\n  nucleic acid or carbohydrate, please define the "
    "entity\n  and provide the sequence and other information.\n"
    "  <A onclick=\"javascript:document.getElementById('errMsg_MolEnt').style.display = "
    "'none';document.getElementById('errMsg_MolEnt_trigger').style.display = 'inline';\" "
    "href='javascript://hide'>\n  (hide)\n  </A>\n</div>\n"
    "<A id='errMsg_MolEnt_trigger' style='display: inline;' "
    "onclick=\"javascript:document.getElementById('errMsg_MolEnt').style.display = "
    "'inline';document.getElementById('errMsg_MolEnt_trigger').style.display = 'none';\" "
    "href='javascript://show'>\n(more)\n</A>\n";

// Begins with the closing bracket because each expected message puts the escaped experiment value
// directly in front of it.
const std::string kExperimentGone =
    ") is being referenced, <br/>\nbut it no longer exists in the <i>NMR experiments and "
    "samples</i> section.\n";

// An empty list gives a table with columns but no rows, as the case without a rule uses it.
TableSpec Citation(std::vector<std::string> classes) {
    TableSpec t{"Citation", {"Sf_ID", "Class"}, {}};
    for (auto& c : classes) t.rows.push_back({"0", c});
    return t;
}

// Needs four flags, in the order proton, carbon, nitrogen, phosphorus; the list is indexed without
// a check. The set name contains angle brackets so that a message quoting it shows whether it was
// escaped.
TableSpec Shifts(const std::vector<std::string>& flags, const char* sf = "3") {
    return {"Chem_shift_reference",
            {"Sf_ID", "Sf_framecode", "Proton_shifts_flag", "Carbon_shifts_flag",
             "Nitrogen_shifts_flag", "Phosphorus_shifts_flag"},
            {{sf, "ref <1>", flags[0], flags[1], flags[2], flags[3]}}};
}

// An experiment is referred to by its name, sample and condition joined with semicolons, here
// HSQC; sample_1; cond_1. The form without blanks after the semicolons matches as well, but a
// blank after sample_1 does not.
const TableSpec kExperiments{"Experiment",
                             {"Sf_ID", "Name", "Sample_label", "Sample_condition_list_label"},
                             {{"0", "HSQC", "sample_1", "cond_1"}}};

std::vector<RuleCase> Cases() {
    const std::string csMsg = "At least one chemical shift reference must be given.";
    const std::string piMsg =
        "<br/>\nAt least one contact person<br/>\nmust have a role of<br/>\nprincipal "
        "investigator.<br/>\n";
    const std::string continueMsg =
        "The \"CONTINUE DEPOSITION\" Button on the Data File Upload Form must be pressed to make "
        "further required data sections appear in the menu.<br>\n";
    // Has the right role but an unknown family name, so it does not count as a principal
    // investigator.
    const TableSpec contacts{"Contact_person", {"Sf_ID", "Family_name", "Role"},
                             {{"0", "?", "principal investigator"}}};
    // Differs from the row above only in the known name, which is enough to pass.
    const TableSpec contactsNamed{"Contact_person", {"Sf_ID", "Family_name", "Role"},
                                  {{"0", "Lee", "principal investigator"}}};
    const TableSpec entityLigand{"Entity", {"Sf_ID", "Type"}, {{"0", "non-polymer"}}};
    // The flags no and none both mean that nothing is referenced, and one yes is enough. Shifts
    // puts its row in saveframe 3: asking for 3 fails, asking for 4 finds nothing to refuse, and
    // -1 fails with a message that names the reference set. With a null value the experiment
    // column is walked instead: the unknown value is passed over, A is reported, and B, which is
    // just as absent, gets no second message.
    return {
        {"citation exact class only", {Citation({"reference citation", "Entry citation"})},
         "_Citation.Class", "x", -1, false,
         "<br/>For a submission to be complete, there needs to<br/> be at least one citation in "
         "the entry with a<br/> type of 'entry citation'.<br>"},
        {"citation present", {Citation({"reference citation", "entry citation"})},
         "_Citation.Class", "x", -1, true, ""},
        {"citation table missing", {}, "_Citation.Class", "x", -1, false, ""},
        {"default contact row", {contacts}, "_Contact_person.Role", "x", -1, false, piMsg},
        {"named contact", {contactsNamed}, "_Contact_person.Role", "x", -1, true, ""},
        {"contact table missing", {}, "_Contact_person.Role", "x", -1, false, ""},
        {"ligand on ordinary site", {entityLigand}, "_Entity.Type", "x", -1, false, kPolymer},
        {"ligand on small-molecule site", {entityLigand}, "_Entity.Type", "x", -1, true, "", true},
        {"entity types unknown", {{"Entity", {"Sf_ID", "Type"}, {{"0", "?"}, {"1", "."}}}},
         "_Entity.Type", "x", -1, true, ""},
        {"no entity table", {}, "_Entity.Type", "x", -1, true, ""},
        {"destination none", {{"Entry_interview", {"QARN_deposition", "QOX_deposition"},
                               {{"no", "no"}}}},
         "_Entry_interview.QOX_deposition", "no", -1, false,
         "At least one of these two questions must be answered 'yes'."},
        {"destination data bank", {{"Entry_interview", {"QARN_deposition", "QOX_deposition"},
                                    {{"yes", "no"}}}},
         "_Entry_interview.QARN_deposition", "yes", -1, true, ""},
        {"interview missing", {}, "_Entry_interview.QARN_deposition", "yes", -1, false,
         "_Entry_interview table couldn't be found.  This should not be possible. Please contact "
         "the site administrators to report this as a bug."},
        {"interview empty", {{"Entry_interview", {"QARN_deposition"}, {}}},
         "_Entry_interview.QARN_deposition", "yes", -1, false,
         "_Entry_interview does not have any rows.  This should not be possible. Please contact "
         "the site administrators to report this as a bug."},
        {"shift flags none referenced", {Shifts({"no", "no", "none", "no"})},
         "_Chem_shift_reference.Carbon_shifts_flag", "no", 3, false, csMsg},
        {"shift flags name case", {Shifts({"no", "no", "none", "no"})},
         "_chem_shift_reference.carbon_shifts_flag", "no", 3, false, csMsg},
        {"shift flags one referenced", {Shifts({"no", "yes", "no", "no"})},
         "_Chem_shift_reference.Proton_shifts_flag", "no", 3, true, ""},
        {"shift flags other saveframe", {Shifts({"no", "no", "no", "no"})},
         "_Chem_shift_reference.Proton_shifts_flag", "no", 4, true, ""},
        {"shift flags all saveframes name the set (escaped)", {Shifts({"no", "no", "no", "no"})},
         "_Chem_shift_reference.Proton_shifts_flag", "no", -1, false,
         "At least one chemical shift reference must exist in reference set 'ref &lt;1&gt;'."},
        {"uploads without continue",
         {{"Upload_data", {"Data_file_Sf_category"}, {{"Coordinate File"}, {"my NMR-STAR"}}},
          {"Deposited_data_files", {"ID"}, {{"?"}}}},
         "_Upload_data.Data_file_Sf_category", "x", -1, false, continueMsg},
        {"uploads without NMR data",
         {{"Upload_data", {"Data_file_Sf_category"}, {{"Coordinate File"}}},
          {"Deposited_data_files", {"ID"}, {{"?"}}}},
         "_UPLOAD_DATA.Data_file_Sf_category", "x", -1, false,
         "You cannot submit to QARN without any NMR data files uploaded.<br/>\n" + continueMsg},
        {"uploads complete",
         {{"Upload_data", {"Data_file_Sf_category"}, {{"Assigned nmr chemical shifts"}}},
          {"Deposited_data_files", {"ID"}, {{"1"}}}},
         "_Upload_data.Data_file_Sf_category", "x", -1, true, ""},
        {"experiment found",
         {kExperiments, {"Chem_shift_experiment", {"Experiment_name"}, {}}},
         "_Chem_shift_experiment.Experiment_name", "HSQC; sample_1; cond_1", -1, true, ""},
        {"experiment sample keeps its trailing blank",
         {kExperiments, {"Chem_shift_experiment", {"Experiment_name"}, {}}},
         "_Chem_shift_experiment.Experiment_name", "HSQC; sample_1 ; cond_1", -1, false,
         "<br/>The experiment (HSQC; sample_1 ; cond_1" + kExperimentGone},
        {"experiment value escaped",
         {kExperiments, {"Chem_shift_experiment", {"Experiment_name"}, {}}},
         "_Chem_shift_experiment.Experiment_name", "<b>x</b>", -1, false,
         "<br/>The experiment (&lt;b&gt;x&lt;/b&gt;" + kExperimentGone},
        {"experiment null value walks the column once told",
         {kExperiments,
          {"Chem_shift_experiment", {"Experiment_name"}, {{"?"}, {"A"}, {"B"}, {"HSQC;sample_1;cond_1"}}}},
         "_Chem_shift_experiment.Experiment_name", nullptr, -1, true,
         "<br/>The experiment (A" + kExperimentGone},
        {"experiment question mark", {kExperiments, {"Chem_shift_experiment", {"Experiment_name"}, {}}},
         "_Chem_shift_experiment.Experiment_name", "?", -1, false, ""},
        {"experiment category missing", {kExperiments}, "_Chem_shift_experiment.Experiment_name",
         "HSQC", -1, false, "Cannot find table called Chem_shift_experiment"},
        {"experiment table missing", {{"Chem_shift_experiment", {"Experiment_name"}, {}}},
         "_Chem_shift_experiment.Experiment_name", "HSQC", -1, false,
         "Cannot find table called Experiment"},
        {"framecode duplicated and escaped",
         {{"Sample", {"Sf_ID", "Sf_framecode"}, {{"0", "s&1"}, {"1", "s&1"}}}},
         "_Sample.Sf_framecode", "s&1", -1, false,
         " The name \"s&amp;1\" is duplicated.  Names for Sample must be unique.<br>\n"},
        {"framecode unique", {{"Sample", {"Sf_ID", "Sf_framecode"}, {{"0", "s1"}, {"1", "s2"}}}},
         "_Sample.Sf_framecode", "s1", -1, true, ""},
        {"framecode unknown not checked",
         {{"Sample", {"Sf_ID", "Sf_framecode"}, {{"0", "?"}, {"1", "?"}}}},
         "_Sample.Sf_framecode", "?", -1, true, ""},
        {"no rule", {Citation({})}, "_Entry.Title", "x", -1, true, ""},
    };
}

// Opens the view built from the site's own configuration, so a change to that file can change
// these results.
class CrossTableRules : public ::testing::Test {
protected:
    // The view database is rebuilt in a fresh folder for each test, so the tests do not share it.
    void SetUp() override {
        view_ = view_test::BuildAndOpen(velk_test::source_path("site/config/View-qarn.cif"),
                                        dir_.file("View-db.odb"), "viewqarn");
    }
    // The tests set global site switches without putting them back themselves; the reset belongs
    // here so that it also runs after a failed check.
    void TearDown() override { velk_reset_globals(); }
    // Declared before view_, so it is destroyed after it and the folder outlives the open view.
    velk_test::TempDir dir_;
    std::unique_ptr<view_test::ViewProbe> view_;
};

TEST_F(CrossTableRules, RuleTable) {
    // Gives each case a file of its own, t0.odb, t1.odb and so on, so no tables remain from the
    // case before.
    int n = 0;
    for (const RuleCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_.file("t" + std::to_string(n++) + ".odb");
        WriteTables(path, kBlock, c.tables);
        std::unique_ptr<CifFileObj> file = OpenFile(path, READ_MODE);
        // Assigned in each round, also when false, so the one small-molecule case does not affect
        // those after it.
        SMALL_MOLECULE_SITE = c.smallMolecule;
        // Starts with leftover text to show that the call replaces it, also when a rule passes and
        // the message has to be empty.
        CifString message("stale");
        EXPECT_EQ(additional_ad_hoc_qarn_checks(file.get(), view_.get(), kBlock, c.item, c.value,
                                                c.sfId, &message, true),
                  c.pass);
        EXPECT_EQ(std::string(message.Text()), c.message);
        // without a message buffer the verdict is the same
        EXPECT_EQ(additional_ad_hoc_qarn_checks(file.get(), view_.get(), kBlock, c.item, c.value,
                                                c.sfId, nullptr, false),
                  c.pass);
    }
}

TEST_F(CrossTableRules, MetabolomicsSiteAcceptsAnyEntity) {
    const std::string path = dir_.file("m.odb");
    // The same entity row fails in the rule table on the ordinary site, so the pass here comes
    // from the switch.
    WriteTables(path, kBlock, {{"Entity", {"Sf_ID", "Type"}, {{"0", "non-polymer"}}}});
    std::unique_ptr<CifFileObj> file = OpenFile(path, READ_MODE);
    METABOLOMICS_SITE = true;
    // Combines a null buffer with true as the last argument, a pairing the rule table does not
    // try.
    EXPECT_TRUE(additional_ad_hoc_qarn_checks(file.get(), view_.get(), kBlock, "_Entity.Type",
                                              "x", -1, nullptr, true));
}

} // namespace
