// Enumeration ties: the choices an item takes from other tables of the entry (plain
// values, experiment identities, uploaded files of the right kind), without unset values
// or repeats, and the small look-ups around them.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../deposition/DepositionFixtures.h"
#include "../dictionary/ViewTestUtil.h"
#include "EnumerationTies.h"

namespace {

using deposition_test::TableSpec;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Names the block that Tables() writes into and Ties() reads from; the two must agree, or the ties
// would be looked up in a block the file does not hold.
constexpr const char* kBlock = "entry";

// Each tie row covers one case. Sample_label draws on two tables, so their values must merge. Note
// points at a table that no test writes. Remark points first at a column that Sample lacks and
// then at a usable one, so a dead tie must not stop the next. The override rows for peaks put the
// wanted answer, Peak_lists, last, behind a QOX_deposition row and a row that depends on Sample
// rather than on the interview. Changing the order or the rows changes what the tests below prove.
constexpr const char* kView = R"(data_v
loop_
_jeq_view_category_group.view_group_id
_jeq_view_category_group.group_view_name
_jeq_view_category_group.group_view_mandatory_code
 spectra    'Spectra'    Y
 restraints 'Restraints' Y
 peaks      'Peak lists' Y
 interview  'Interview'  Y
loop_
_jeq_view_category.view_group_id
_jeq_view_category.category_id
_jeq_view_category.category_view_name
_jeq_view_category.category_view_mandatory_code
_jeq_view_category.category_view_display_code
_jeq_view_category.category_view_initial_rows
 spectra    NMR_spec        'Spectra'          Y R  1
 restraints Constraint_file 'Constraint files' Y T7 1
 peaks      Peak_file       'Peak files'       Y T7 1
 interview  Entry_interview 'Interview'        Y R  1
loop_
_jeq_view_item.category_id
_jeq_view_item.item_name
_jeq_view_item.item_view_name
_jeq_view_item.item_view_mandatory_code
_jeq_view_item.item_view_allow_alternate_value
_jeq_view_item.item_view_form_code
_jeq_view_item.item_sf_name_flag
_jeq_view_item.item_sf_id_flag
 NMR_spec        '_NMR_spec.Experiment_name'            'Experiment'          Y . 1 N N
 NMR_spec        '_NMR_spec.Sample_label'               'Sample'              Y . 1 N N
 NMR_spec        '_NMR_spec.Note'                       'Note'                Y . 1 N N
 NMR_spec        '_NMR_spec.Remark'                     'Remark'              Y . 1 N N
 NMR_spec        '_NMR_spec.Plain'                      'Plain'               Y . 1 N N
 Constraint_file '_Constraint_file.Constraint_filename' 'File'                Y . 1 N N
 Peak_file       '_Peak_file.File_name'                 'File'                Y . 1 N N
 Entry_interview '_Entry_interview.QOX_deposition'      'QOX'                 Y . 1 N N
 Entry_interview '_Entry_interview.Peak_lists'          'Spectral peak lists' Y . 1 N N
loop_
_enumeration_ties.category_id
_enumeration_ties.item_name
_enumeration_ties.enum_category_id
_enumeration_ties.enum_item_name
 NMR_spec        '_NMR_spec.Experiment_name'            Experiment  '_Experiment.Name'
 NMR_spec        '_NMR_spec.Sample_label'               Sample      '_Sample.Sf_framecode'
 NMR_spec        '_NMR_spec.Sample_label'               Sample_copy '_Sample_copy.Label'
 NMR_spec        '_NMR_spec.Note'                       Absent      '_Absent.Note'
 NMR_spec        '_NMR_spec.Remark'                     Sample      '_Sample.No_such_column'
 NMR_spec        '_NMR_spec.Remark'                     Sample_copy '_Sample_copy.Label'
 Constraint_file '_Constraint_file.Constraint_filename' Upload_data '_Upload_data.Data_file_name'
 Peak_file       '_Peak_file.File_name'                 Upload_data '_Upload_data.Data_file_name'
loop_
_mandatory_code_override.group
_mandatory_code_override.category_id
_mandatory_code_override.item_name
_mandatory_code_override.new_view_mandatory_code
_mandatory_code_override.conditional_category_id
_mandatory_code_override.conditional_item_name
_mandatory_code_override.conditional_item_value
 peaks '*' '*' Y Entry_interview '_Entry_interview.QOX_deposition' yes
 peaks '*' '*' Y Sample          '_Sample.Sf_framecode'             x
 peaks '*' '*' Y Entry_interview '_Entry_interview.Peak_lists'      yes
)";

// Rows 1 and 3 differ only in ID, which is not part of an experiment's identity text, so they
// count as one choice. Row 2 has an unset sample.
TableSpec Experiments() {
    return {"Experiment",
            {"ID", "Name", "Sample_label", "Sample_condition_list_label"},
            {{"1", "HSQC", "$sample_1", "$conditions_1"},
             {"2", "NOESY", "?", "$conditions_1"},
             {"3", "HSQC", "$sample_1", "$conditions_1"}}};
}

// Holds two usable names among the forms of an unset value ("?", "." and blanks only) and a repeat
// of sample_1, so just sample_1 and sample_2 should be offered.
TableSpec Samples() {
    return {"Sample", {"Sf_framecode"}, {{"sample_1"}, {"?"}, {"."}, {" \t"}, {"sample_2"}, {"sample_1"}}};
}

// The recorded kinds vary in letter case and spacing, as "Distance Constraints File" beside
// "dihedral constraints file", to exercise the loose match of kinds. peaks.txt occurs twice, and
// the last row has a fitting kind but no file name.
TableSpec Uploads() {
    return {"Upload_data",
            {"Data_file_name", "Data_file_Sf_category"},
            {{"restraints.mr", "Distance Constraints File"},
             {"peaks.txt", "Spectral peak lists"},
             {"dihedral.mr", "dihedral constraints file"},
             {"shifts.str", "Assigned chemical shifts"},
             {"peaks2.txt", "SpectralPeakLists file"},
             {"peaks.txt", "Spectral peak lists"},
             {"?", "Spectral peak lists"}}};
}

// A test calls Tables() first, as file_ is null until then, and afterwards Ties() as often as it
// likes on the same tables. dir_ is declared before view_ and file_ so that it is destroyed after
// them, when the objects opened on its files are gone.
class EnumerationTies : public ::testing::Test {
protected:
    void SetUp() override { view_ = view_test::ViewFromText(dir_, kView); }

    void Tables(const std::vector<TableSpec>& tables) {
        // The number gives each call a path of its own: file_ still holds the file of an earlier
        // call while the new one is written, and is replaced only by the assignment below.
        const std::string path = dir_.file("Table-db" + std::to_string(++files_) + ".odb");
        deposition_test::WriteTables(path, kBlock, tables);
        file_ = deposition_test::OpenFile(path, READ_MODE);
    }

    // Returns the ties as (item, value) pairs in the order they were filled in, so that a test can
    // compare choices, order and absence of repeats in one step.
    Pairs Ties(const char* group, const char* category) {
        int n = 0;
        std::unique_ptr<CIFVIEWOBJITEM[]> items(view_->BuildItemObjList(category, &n));
        ReVarCifArray<CifString> tieItems;
        ReVarCifArray<CifString> tieVals;
        // A stale entry in only one of the two lists: unless fill_enum_tie_info empties them
        // first, the lengths differ or "left over" turns up among the pairs.
        tieItems.Add(CifString("left over"));
        fill_enum_tie_info(view_.get(), file_.get(), kBlock, tieItems, tieVals, group, category,
                           items.get(), n);
        EXPECT_EQ(tieItems.Length(), tieVals.Length());
        Pairs out;
        // Bounded by both lengths, as the expectation above does not stop the function when the
        // lists differ.
        for (unsigned k = 0; k < tieItems.Length() && k < tieVals.Length(); ++k)
            out.emplace_back(tieItems[k].Text(), tieVals[k].Text());
        return out;
    }

    velk_test::TempDir dir_;
    std::unique_ptr<view_test::ViewProbe> view_;
    std::unique_ptr<CifFileObj> file_;
    int files_ = 0;
};

// Repeats are dropped per item, not across the category: sample_2 stands in both Sample and
// Sample_copy and is offered once for Sample_label, yet again for Remark. The pairs follow the
// order of the view's items and, within an item, of its tie rows.
TEST_F(EnumerationTies, ValuesOfTiedTablesOncePerItemWithoutUnsetValues) {
    Tables({Experiments(), Samples(), {"Sample_copy", {"Label"}, {{"sample_2"}, {"sample_3"}}}});
    const Pairs expected = {
        {"_NMR_spec.Experiment_name", "HSQC; $sample_1; $conditions_1"},
        {"_NMR_spec.Experiment_name", "NOESY; ?; $conditions_1"},
        {"_NMR_spec.Sample_label", "sample_1"},
        {"_NMR_spec.Sample_label", "sample_2"},
        {"_NMR_spec.Sample_label", "sample_3"},
        {"_NMR_spec.Remark", "sample_2"},
        {"_NMR_spec.Remark", "sample_3"},
    };
    EXPECT_EQ(Ties("spectra", "NMR_spec"), expected);
}

// The file holds a table, but none that a tie names, so the empty result comes from the look-up
// and not from an empty file.
TEST_F(EnumerationTies, NoTiesWhenTheTiedTablesAreAbsent) {
    Tables({{"Unrelated", {"X"}, {{"1"}}}});
    EXPECT_EQ(Ties("spectra", "NMR_spec"), Pairs{});
}

// Without the Sample_label column no identity text can be built, and the bare experiment names
// must not be offered in its place.
TEST_F(EnumerationTies, ExperimentsWithoutSampleLabelsOfferNothing) {
    Tables({{"Experiment", {"Name", "Sample_condition_list_label"}, {{"HSQC", "$c"}, {"NOESY", "$c"}}}});
    EXPECT_EQ(Ties("spectra", "NMR_spec"), Pairs{});
}

TEST_F(EnumerationTies, UploadedFilesOfTheKindTheGroupAsksFor) {
    Tables({Uploads()});
    const Pairs constraints = {{"_Constraint_file.Constraint_filename", "restraints.mr"},
                               {"_Constraint_file.Constraint_filename", "dihedral.mr"}};
    // The view has no override row for restraints, yet only the two constraint files are expected,
    // so this kind does not come from the override rows.
    EXPECT_EQ(Ties("restraints", "Constraint_file"), constraints);
    // The wanted kind "Spectral peak lists" matches a recorded kind that runs the same
    // words together.
    const Pairs peaks = {{"_Peak_file.File_name", "peaks.txt"},
                         {"_Peak_file.File_name", "peaks2.txt"}};
    // peaks.txt was recorded twice and is offered once; the row without a file name is left out
    // although its kind fits.
    EXPECT_EQ(Ties("peaks", "Peak_file"), peaks);
    // A group whose mandatory code depends on no interview answer wants no kind: every
    // upload fits.
    EXPECT_EQ(Ties("spectra", "Peak_file").size(), 5u);
}

TEST_F(EnumerationTies, GroupsNameTheInterviewAnswerTheirUploadsDependOn) {
    // constraint_statistics is not a group of kView, so its answer cannot come from the view, and
    // letter case must not matter. For peaks the QOX_deposition and Sample rows have to be passed
    // over to reach "Spectral peak lists".
    const std::pair<const char*, const char*> cases[] = {
        {"constraint_statistics", "Constraint file"},
        {"CONSTRAINT_STATISTICS", "Constraint file"},
        {"peaks", "Spectral peak lists"},
        {"spectra", ""},
        {"", ""},
    };
    for (const auto& [group, expected] : cases)
        EXPECT_STREQ(entryInterviewViewNameForGrp(view_.get(), group).Text(), expected) << group;
}

TEST(ExperimentIdentity, NameSampleAndConditionsOrEmptyWhenAColumnOrRowIsMissing) {
    std::unique_ptr<ISTable> full(deposition_test::MakeTable(Experiments()));
    // Rows count from 0, so 1 is the NOESY row; its unset sample stays in the text as "?" instead
    // of emptying it. With three rows, 3 is the first index past the end.
    EXPECT_STREQ(buildWeirdExperimentIDString(full.get(), 1).Text(), "NOESY; ?; $conditions_1");
    EXPECT_STREQ(buildWeirdExperimentIDString(full.get(), 3).Text(), "");
    EXPECT_STREQ(buildWeirdExperimentIDString(full.get(), -1).Text(), "");
    std::unique_ptr<ISTable> partial(deposition_test::MakeTable(
        {"Experiment", {"Name", "Sample_label"}, {{"HSQC", "$s"}}}));
    // The row exists, but the table has no Sample_condition_list_label column, and a partial text
    // such as "HSQC; $s" is not accepted.
    EXPECT_STREQ(buildWeirdExperimentIDString(partial.get(), 0).Text(), "");
}

TEST(NameValueLookup, AnyRowOfTheColumnWithoutRegardToCase) {
    // SAMPLE_2 matches the fifth row, so the search has to go on past the first row and the unset
    // values.
    std::unique_ptr<ISTable> t(deposition_test::MakeTable(Samples()));
    const struct {
        const char* column;
        const char* value;
        bool expected;
    } cases[] = {
        {"Sf_framecode", "SAMPLE_2", true},
        {"Sf_framecode", "sample_1", true},
        {"Sf_framecode", "sample_9", false},
        {"No_such_column", "sample_1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SequentialNameValueLookup(t.get(), c.column, c.value), c.expected)
            << c.column << " " << c.value;
    // A missing table counts as "not found", so a caller may pass the result of a failed table
    // look-up.
    EXPECT_FALSE(SequentialNameValueLookup(nullptr, "Sf_framecode", "sample_1"));
}

}  // namespace
