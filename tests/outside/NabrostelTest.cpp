// nabrostel run as a process: the round trip NMR-STAR -> interface -> NMR-STAR -> interface
// keeps every value, rows of session-numbered save frames land in their parent's frame, and bad
// input leaves no output.
#include "ArchiveWritable.h"
#include "CifTextLayout.h"
#include "CifTextWriter.h"
#include "DataValueNode.h"
#include "GemmiFrames.h"
#include "LetterCase.h"
#include "OutsideFiles.h"
#include "StarRows.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

using namespace outside_test;
using velk_test::RunResult;
using velk_test::TempDir;

namespace {

// One value the archive is to hold: the item of a row of a category.
struct ArchivedCell {
    const char* category;
    std::size_t row;
    const char* item;
    const char* value; // "(none)": not written
};

template <std::size_t N>
void expect_cells(const std::string& star, const ArchivedCell (&cells)[N]) {
    star_rows::Categories rows = star_rows::read(star);
    for (const ArchivedCell& c : cells) {
        SCOPED_TRACE(std::string(c.category) + " row " + std::to_string(c.row) + " " + c.item);
        ASSERT_GT(rows[c.category].size(), c.row) << star;
        const star_rows::Row& row = rows[c.category][c.row];
        EXPECT_EQ(row.count(c.item) ? row.at(c.item) : "(none)", c.value) << star;
    }
}

RunResult run(const char* program, const std::vector<std::string>& args) {
    return velk_test::run_program(velk_test::program_path(program), args);
}

TEST(Nabrostel, RoundTripKeepsEveryValueOfTheKnownCategories) {
    TempDir dir;
    velk_test::write_file(dir.file("first.str"),
                          velk_test::read_file(velk_test::testdata_path("entry-15000-v3.str")));
    ASSERT_EQ(run("bodrenel", {"-f", sample_dictionary(), dir.file("first.str")}).status, 0);
    // nabrostel writes beside its input, so the interface file goes back in a folder of its own.
    TempDir back;
    velk_test::write_file(back.file("first.nmrif"), velk_test::read_file(dir.file("first.nmrif")));
    RunResult written = run("nabrostel", {"-f", sample_dictionary(), back.file("first.nmrif")});
    ASSERT_EQ(written.status, 0) << written.err;
    // The NMR-STAR written back goes through the converter once more under a new name.
    velk_test::write_file(dir.file("second.str"), velk_test::read_file(back.file("first.str")));
    ASSERT_EQ(run("bodrenel", {"-f", sample_dictionary(), dir.file("second.str")}).status, 0);

    CifFile first = read_cif(dir.file("first.nmrif"));
    CifFile second = read_cif(dir.file("second.nmrif"));
    EXPECT_EQ(second.block, first.block);
    // Save frame numbers and the order of the tables may change; no value may.
    for (const auto& [name, table] : first.tables) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(second.tables.count(name));
        const Table& again = second.tables.at(name);
        ASSERT_EQ(again.rows.size(), table.rows.size());
        for (const std::string& column : table.columns) {
            if (column == "Sf_ID")
                continue;
            for (std::size_t r = 0; r < table.rows.size(); ++r)
                ASSERT_EQ(again.at(r, column), table.at(r, column)) << column << " row " << r;
        }
    }
}

// Session tables number their save frames per data group from 0, so Sf_ID values repeat across
// categories; loop rows follow the parent whose name + "_ID" they carry.
const char* const kSessionTables =
    "data_session\n"
    "_Entry.Sf_ID 0\n_Entry.Sf_category entry_information\n_Entry.Sf_framecode entry\n"
    "_Entry.ID 77\n_Entry.Title 'A title with \"both\" quotes'\n"
    "loop_\n_Entry_author.Sf_ID\n_Entry_author.Ordinal\n_Entry_author.Family_name\n"
    "_Entry_author.Entry_ID\n0 1 Smith 77\n0 2 \"O'Brien\" 77\n"
    "loop_\n_Sample.Sf_ID\n_Sample.Sf_category\n_Sample.Sf_framecode\n_Sample.ID\n"
    "0 sample first 1\n1 sample second 2\n"
    "loop_\n_Sample_component.Sf_ID\n_Sample_component.Sample_ID\n"
    "_Sample_component.Mol_common_name\n_Sample_component.Entry_ID\n"
    "1 2 water 77\n0 1 protein 77\n1 2 salt 77\n"
    "loop_\n_Made_up.Sf_ID\n_Made_up.X\n0 1\n";

TEST(Nabrostel, LoopRowsLandInTheirParentsSaveFrame) {
    TempDir dir;
    velk_test::write_file(dir.file("qrnPREVIEW.nmrif"), kSessionTables);
    RunResult r = run("nabrostel", {"-f", sample_dictionary(), dir.file("qrnPREVIEW.nmrif")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("category 'Made_up' is not in the dictionary"), std::string::npos);
    const std::string star = velk_test::read_file(dir.file("qrnPREVIEW.str"));
    const std::size_t first = star.find("save_first");
    const std::size_t second = star.find("save_second");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, star.find("protein"));
    EXPECT_LT(star.find("protein"), second);
    EXPECT_LT(second, star.find("water"));
    EXPECT_LT(star.find("water"), star.find("salt"));
    EXPECT_LT(star.find("save_entry"), star.find("O'Brien"));
    EXPECT_LT(star.find("O'Brien"), first);
    EXPECT_EQ(star.find("Sf_ID"), std::string::npos);
    EXPECT_EQ(star.find("Made_up"), std::string::npos);
    EXPECT_EQ(star_free_value(dir.file("qrnPREVIEW.str"), "_Entry.Title"),
              "A title with \"both\" quotes");
    StarLoopRows authors = star_loop_rows(dir.file("qrnPREVIEW.str"), "Entry_author");
    ASSERT_EQ(authors.rows.size(), 2u);
    EXPECT_EQ(authors.rows[1][1], "O'Brien");
}

// nabrostel with the site's tag map on interface tables written as CIF text in `dir`; the
// NMR-STAR text it wrote beside them (qrnX.str).
std::string converted_with_site_map(const TempDir& dir, const std::string& tables) {
    velk_test::write_file(dir.file("qrnX.nmrif"), tables);
    RunResult r = run("nabrostel", {"-f", velk_test::source_path("site/config/dict.cif"), dir.file("qrnX.nmrif")});
    EXPECT_EQ(r.status, 0) << r.err;
    return velk_test::read_file(dir.file("qrnX.str"));
}

// A loop that refers to several saveframes (an experiment names its sample, its conditions and
// its list) lands in the one the site's tag map puts it in.
TEST(Nabrostel, LoopRowsFollowTheTagMapsSaveframeCategory) {
    TempDir dir;
    const std::string star = converted_with_site_map(
        dir, "data_session\n"
             "_Sample_condition_list.Sf_ID 0\n_Sample_condition_list.Sf_framecode conditions\n"
             "_Sample_condition_list.ID 1\n"
             "_Sample.Sf_ID 0\n_Sample.Sf_framecode sample_one\n_Sample.ID 1\n"
             "_Experiment_list.Sf_ID 0\n_Experiment_list.Sf_framecode experiments\n"
             "_Experiment_list.ID 1\n"
             "loop_\n_Experiment.Sf_ID\n_Experiment.ID\n_Experiment.Name\n_Experiment.Sample_ID\n"
             "_Experiment.Sample_condition_list_ID\n_Experiment.Experiment_list_ID\n"
             "0 1 HSQC 1 1 1\n0 2 NOESY 1 1 1\n");
    const std::size_t list = star.find("save_experiments\n");
    ASSERT_NE(list, std::string::npos) << star;
    const std::size_t end = star.find("save_\n", list);
    for (const char* name : {"HSQC", "NOESY"}) {
        EXPECT_GT(star.find(name), list) << star;
        EXPECT_LT(star.find(name), end) << star;
    }
}

// A framecode made from a name with blanks (the session's chemical components are named
// "chem_comp_" + their name) still gives a save frame the STAR reader takes, its framecode is
// written as that frame's name, and the item keeps the name as it was.
TEST(Nabrostel, FramecodesWithBlanksBecomeOneWordFrameNames) {
    TempDir dir;
    const std::string star = converted_with_site_map(
        dir, "data_session\n"
             "_Entry.Sf_ID 0\n_Entry.Sf_category entry_information\n_Entry.Sf_framecode entry\n"
             "_Entry.ID 77\n"
             "loop_\n_Chem_comp.Sf_ID\n_Chem_comp.Sf_category\n_Chem_comp.Sf_framecode\n"
             "_Chem_comp.Name\n"
             "0 chem_comp 'chem_comp_HF-OXO CLUSTER PHF' 'HF-OXO CLUSTER PHF'\n"
             "1 chem_comp 'chem_comp_HF-OXO\tCLUSTER PHF' 'other'\n");
    EXPECT_NE(star.find("save_chem_comp_HF-OXO_CLUSTER_PHF\n"), std::string::npos) << star;
    EXPECT_NE(star.find("save_chem_comp_HF-OXO_CLUSTER_PHF_2\n"), std::string::npos) << star;
    EXPECT_EQ(star_free_value(dir.file("qrnX.str"), "_Chem_comp.Name"), "HF-OXO CLUSTER PHF");
    // The framecode is written as the frame's name: one form of it in both places.
    EXPECT_EQ(star_free_value(dir.file("qrnX.str"), "_Chem_comp.Sf_framecode"), "chem_comp_HF-OXO_CLUSTER_PHF");
    RunResult copy = run("starcopy", {dir.file("qrnX.str"), dir.file("copy.str")});
    EXPECT_EQ(copy.status, 0) << copy.err;
}

// A session's tables as the forms and the upload rules leave them: loops without a column
// naming their frame (contact persons, shift references), bookkeeping frames, a blank
// spectrometer row the spectrometer rule leaves, the spectrometers kept only as rows of the
// list, blank loop rows, framecode references without their "$" and an experiment reference in
// the forms' "name; sample; conditions" text.
const char* const kFormTables =
    "data_new_entry\n"
    "_Entry.Sf_ID 0\n_Entry.Sf_framecode entry_information\n_Entry.ID 30001\n_Entry.Title T\n"
    "loop_\n_Contact_person.Sf_ID\n_Contact_person.Family_name\n0 Lovelace\n0 Turing\n"
    "_Entry_interview.Sf_ID 0\n_Entry_interview.View_mode 'QARN only'\n"
    "_Entry_interview.Entry_ID NEW-ENTRY\n"
    "_Deposited_data_files.Sf_ID 0\n_Deposited_data_files.ID 1\n"
    "loop_\n_Upload_data.Sf_ID\n_Upload_data.Data_file_name\n? shifts.str\n"
    "_Chem_shift_reference.Sf_ID 0\n_Chem_shift_reference.Sf_framecode ref_1\n"
    "loop_\n_Chem_shift_ref.Sf_ID\n_Chem_shift_ref.Atom_type\n_Chem_shift_ref.Entry_ID\n0 H ?\n0 C ?\n"
    "loop_\n_Software.Sf_ID\n_Software.Sf_framecode\n_Software.Name\n0 NMRPipe NMRPipe\n1 SPARKY SPARKY\n"
    "loop_\n_Task.Sf_ID\n_Task.Task\n_Task.Entry_ID\n0 processing ?\n1 assignment ?\n1 ? ?\n"
    "1 'peak picking' ?\n"
    "_NMR_spectrometer.Sf_ID ''\n_NMR_spectrometer.Sf_framecode ''\n_NMR_spectrometer.ID ''\n"
    "_NMR_spectrometer_list.Sf_ID 0\n_NMR_spectrometer_list.Sf_framecode NMR_spectrometer_list\n"
    "loop_\n_NMR_spectrometer_view.Sf_ID\n_NMR_spectrometer_view.ID\n_NMR_spectrometer_view.Name\n"
    "_NMR_spectrometer_view.Manufacturer\n_NMR_spectrometer_view.Field_strength\n"
    "0 1 spec_a Bruker 600\n0 2 ? Varian 800\n'' '' '' '' ''\n"
    "_Sample.Sf_ID 0\n_Sample.Sf_framecode sample_1\n"
    "_Experiment_list.Sf_ID 0\n_Experiment_list.Sf_framecode experiment_list\n"
    "loop_\n_Experiment.Sf_ID\n_Experiment.ID\n_Experiment.Name\n_Experiment.Sample_label\n"
    "_Experiment.Sample_condition_list_label\n_Experiment.NMR_spectrometer_label\n"
    "0 1 HSQC sample_1 ? spec_a\n"
    "_Assigned_chem_shift_list.Sf_ID 0\n_Assigned_chem_shift_list.Sf_framecode shifts_1\n"
    "loop_\n_Chem_shift_experiment.Sf_ID\n_Chem_shift_experiment.Experiment_ID\n"
    "_Chem_shift_experiment.Experiment_name\n0 1 'HSQC; sample_1; ?'\n0 9 'my own words'\n";

struct ExpectedFrame {
    const char* name;
    const char* category; // Sf_category; its Sf_framecode is the name
    std::vector<std::pair<std::string, std::size_t>> loops; // category, rows
};

// Written with the site's tag map, the tables are an entry as the archive's are: named by the
// entry's ID, which every Entry_ID holds; each save frame with its category and framecode
// first; each loop in the frame of its category with the same Sf_ID (or the category's only
// frame); no frame or row without a value; each spectrometer a frame of its own; framecode
// references with their "$"; the experiments a shift list names by their names.
TEST(Nabrostel, SessionTablesBecomeAnEntryAsTheArchiveHasThem) {
    TempDir dir;
    const std::string star = converted_with_site_map(dir, kFormTables);
    const star_rows::Document doc = star_rows::document(star);
    EXPECT_EQ(doc.block, "30001");
    const ExpectedFrame expected[] = {
        {"entry_information", "entry_information", {{"Contact_person", 2}}},
        {"entry_interview", "entry_interview", {}},
        {"deposited_data_files", "deposited_data_files", {{"Upload_data", 1}}},
        {"ref_1", "chem_shift_reference", {{"Chem_shift_ref", 2}}},
        {"NMRPipe", "software", {{"Task", 1}}},
        {"SPARKY", "software", {{"Task", 2}}},
        {"spec_a", "NMR_spectrometer", {}},
        {"NMR_spectrometer_2", "NMR_spectrometer", {}},
        {"NMR_spectrometer_list", "NMR_spectrometer_list", {{"NMR_spectrometer_view", 2}}},
        {"sample_1", "sample", {}},
        {"experiment_list", "experiment_list", {{"Experiment", 1}}},
        {"shifts_1", "assigned_chemical_shifts", {{"Chem_shift_experiment", 2}}},
    };
    ASSERT_EQ(doc.frames.size(), std::size(expected)) << star;
    for (std::size_t i = 0; i < doc.frames.size(); ++i) {
        const star_rows::Frame& f = doc.frames[i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(f.name, expected[i].name);
        EXPECT_EQ(f.own("Sf_category"), expected[i].category);
        EXPECT_EQ(f.own("Sf_framecode"), expected[i].name);
        std::vector<std::pair<std::string, std::size_t>> loops;
        for (const star_rows::Loop& l : f.loops) loops.emplace_back(l.category, l.rows.size());
        EXPECT_EQ(loops, expected[i].loops);
    }
    const star_rows::Categories rows = star_rows::read(star);
    for (const char* category : {"Entry_interview", "Chem_shift_ref", "Task"})
        for (const star_rows::Row& row : rows.at(category)) EXPECT_EQ(row.at("Entry_ID"), "30001") << category;
    EXPECT_EQ(rows.at("NMR_spectrometer")[0],
              (star_rows::Row{{"Sf_category", "NMR_spectrometer"}, {"Sf_framecode", "spec_a"}, {"ID", "1"},
                              {"Manufacturer", "Bruker"}, {"Field_strength", "600"}, {"Entry_ID", "30001"}}));
    EXPECT_EQ(rows.at("NMR_spectrometer")[1].at("Manufacturer"), "Varian");
    // References keep their "$"; a null marker is no reference.
    EXPECT_EQ(doc.frames[10].references, (std::vector<std::string>{"sample_1", "spec_a"}));
    EXPECT_EQ(rows.at("Experiment")[0].at("Sample_condition_list_label"), "?");
    EXPECT_EQ(rows.at("Chem_shift_experiment")[0].at("Experiment_name"), "HSQC");
    EXPECT_EQ(rows.at("Chem_shift_experiment")[1].at("Experiment_name"), "my own words");
}

// Every row carries the links an NMR-STAR 3.1 entry gives it, whether the session keeps them or
// not: the entry's ID, the ID of the frame a loop row belongs to, and the ID of each frame a
// row names by its framecode. A stored link gives way to the derived one; where nothing can be
// derived (a frame without an ID) the stored value stays. A framecode no frame has is no link:
// neither it nor the stored ID beside it is written.
TEST(Nabrostel, EveryRowCarriesItsEntryAndFrameIds) {
    TempDir dir;
    const std::string star = converted_with_site_map(
        dir, "data_session\n"
             "_Entry.Sf_ID 0\n_Entry.Sf_framecode entry_information\n_Entry.ID 30001\n_Entry.Title T\n"
             "loop_\n_Entity.Sf_ID\n_Entity.Sf_framecode\n_Entity.ID\n_Entity.Name\n0 villin 4 villin\n1 water ? water\n"
             "_Assembly.Sf_ID 0\n_Assembly.Sf_framecode assembly\n_Assembly.ID 2\n_Assembly.Name complex\n"
             "loop_\n_Entity_assembly.Sf_ID\n_Entity_assembly.ID\n_Entity_assembly.Entity_label\n"
             "_Entity_assembly.Entity_ID\n"
             "0 1 villin ?\n0 2 water 7\n0 3 nothing 8\n"
             "_Sample.Sf_ID 0\n_Sample.Sf_framecode sample_a\n_Sample.ID 3\n_Sample.Type solution\n"
             "loop_\n_Sample_component.Sf_ID\n_Sample_component.ID\n_Sample_component.Mol_common_name\n"
             "_Sample_component.Sample_ID\n0 1 villin 9\n0 2 water ?\n"
             "_Sample_condition_list.Sf_ID 0\n_Sample_condition_list.Sf_framecode cond_a\n"
             "_Sample_condition_list.ID 5\n_Sample_condition_list.Details D\n"
             "_Assigned_chem_shift_list.Sf_ID 0\n_Assigned_chem_shift_list.Sf_framecode shifts\n"
             "_Assigned_chem_shift_list.ID 1\n_Assigned_chem_shift_list.Sample_condition_list_label cond_a\n"
             "loop_\n_Atom_chem_shift.Sf_ID\n_Atom_chem_shift.ID\n_Atom_chem_shift.Val\n0 1 8.1\n0 2 4.2\n");
    const ArchivedCell cells[] = {
        {"Entry", 0, "Entry_ID", "(none)"},
        {"Entity", 0, "Entry_ID", "30001"},
        {"Assembly", 0, "Entry_ID", "30001"},
        {"Entity_assembly", 0, "Assembly_ID", "2"},
        {"Entity_assembly", 0, "Entity_ID", "4"},
        {"Entity_assembly", 1, "Entity_ID", "7"},  // the frame named has no ID
        {"Entity_assembly", 2, "Entity_ID", "?"},  // no frame has that name
        {"Entity_assembly", 2, "Entity_label", "?"},
        {"Entity_assembly", 2, "Entry_ID", "30001"},
        {"Sample_component", 0, "Sample_ID", "3"}, // a stale link gives way
        {"Sample_component", 1, "Sample_ID", "3"},
        {"Sample_component", 1, "Entry_ID", "30001"},
        {"Assigned_chem_shift_list", 0, "Sample_condition_list_ID", "5"},
        {"Assigned_chem_shift_list", 0, "Entry_ID", "30001"},
        {"Atom_chem_shift", 1, "Assigned_chem_shift_list_ID", "1"},
        {"Atom_chem_shift", 1, "Entry_ID", "30001"},
    };
    expect_cells(star, cells);
    // A derived ID follows the framecode it comes from; a link is written once.
    const std::size_t label = star.find("_Assigned_chem_shift_list.Sample_condition_list_label");
    ASSERT_NE(label, std::string::npos) << star;
    EXPECT_EQ(star.find("_Assigned_chem_shift_list.", label + 1),
              star.find("_Assigned_chem_shift_list.Sample_condition_list_ID")) << star;
    EXPECT_EQ(star.find("_Atom_chem_shift.Entry_ID"), star.rfind("_Atom_chem_shift.Entry_ID")) << star;
}

// A label names a frame of the category its name gives, whatever other frame has that
// framecode: an entity and a sample both called "ubiquitin" keep their own IDs in every link.
// The label is the link the depositor chose: a stored ID gives way to the ID of the frame the
// label names (an experiment whose sample was changed from the one of ID 2 to "other" is
// archived with the ID of "other"); a label that names no sample links to none, and neither it
// nor its stored ID is written.
// The rows of a chemical component's loop name it by its code, as 3.1 entries do, and by no tag
// of the archive's own.
TEST(Nabrostel, ALabelResolvesOnlyAmongTheFramesOfItsCategory) {
    TempDir dir;
    const std::string star = converted_with_site_map(
        dir, "data_session\n"
             "_Entry.Sf_ID 0\n_Entry.Sf_framecode entry_information\n_Entry.ID 30001\n"
             "_Entity.Sf_ID 0\n_Entity.Sf_framecode ubiquitin\n_Entity.ID 1\n_Entity.Name ubiquitin\n"
             "loop_\n_Sample.Sf_ID\n_Sample.Sf_framecode\n_Sample.ID\n_Sample.Type\n"
             "0 ubiquitin 2 solution\n1 other 3 solid\n"
             "loop_\n_Sample_component.Sf_ID\n_Sample_component.ID\n_Sample_component.Entity_label\n"
             "0 1 ubiquitin\n"
             "_Experiment_list.Sf_ID 0\n_Experiment_list.Sf_framecode experiment_list\n_Experiment_list.ID 1\n"
             "loop_\n_Experiment.Sf_ID\n_Experiment.ID\n_Experiment.Name\n_Experiment.Sample_label\n"
             "_Experiment.Sample_ID\n"
             "0 1 HSQC ubiquitin 2\n"  // the stored link names the sample of that name
             "0 2 NOESY ubiquitin ?\n" // none stored: the sample of that name
             "0 3 COSY ubiquitin 1\n"  // 1 names the entity, no sample
             "0 4 TOCSY other 2\n"     // the label changed: the ID of the sample it names
             "0 5 HNCO nothing 7\n"    // no sample of that name
             "_Assembly.Sf_ID 0\n_Assembly.Sf_framecode assembly\n_Assembly.ID 1\n"
             "loop_\n_Entity_assembly.Sf_ID\n_Entity_assembly.ID\n_Entity_assembly.Entity_label\n"
             "_Entity_assembly.Entity_ID\n0 1 ubiquitin ?\n0 2 ubiquitin 2\n"
             "_Chem_comp.Sf_ID 0\n_Chem_comp.Sf_framecode chem_comp_PHF\n_Chem_comp.ID PHF\n"
             "loop_\n_Chem_comp_descriptor.Sf_ID\n_Chem_comp_descriptor.Descriptor\n"
             "_Chem_comp_descriptor.Type\n_Chem_comp_descriptor.Comp_ID\n"
             "0 InChI=1/x InChI PHF\n0 'C C' SMILES ?\n");
    const ArchivedCell cells[] = {
        {"Experiment", 0, "Sample_ID", "2"},
        {"Experiment", 1, "Sample_ID", "2"},
        {"Experiment", 2, "Sample_ID", "2"},
        {"Experiment", 3, "Sample_ID", "3"},
        {"Experiment", 4, "Sample_ID", "?"},
        {"Experiment", 4, "Sample_label", "?"},
        {"Sample_component", 0, "Entity_ID", "1"},
        {"Sample_component", 0, "Sample_ID", "2"},
        {"Entity_assembly", 0, "Entity_ID", "1"},
        {"Entity_assembly", 1, "Entity_ID", "1"}, // 2 names a sample, no entity
        {"Chem_comp_descriptor", 0, "Comp_ID", "PHF"},
        {"Chem_comp_descriptor", 1, "Comp_ID", "PHF"},
        {"Chem_comp_descriptor", 1, "Chem_comp_ID", "(none)"},
        {"Chem_comp_descriptor", 1, "Entry_ID", "30001"},
    };
    expect_cells(star, cells);
}

// A label's twin is the column "X_ID" beside "X_label" in whatever letter case the table spells
// it, as STAR reads tags: the archive writes the stored twin as the link, with the ID of the frame
// the label names, and adds no second tag of the same name beside it; in a loop and among a
// frame's free tags alike.
TEST(Nabrostel, ALabelsTwinIsFoundInAnyLetterCase) {
    TempDir dir;
    const std::string star = converted_with_site_map(
        dir, "data_session\n"
             "_Entry.Sf_ID 0\n_Entry.Sf_framecode entry_information\n_Entry.ID 30001\n"
             "loop_\n_Sample.Sf_ID\n_Sample.Sf_framecode\n_Sample.ID\n_Sample.Type\n"
             "0 sample_a 3 solution\n1 sample_b 4 solid\n"
             "_Sample_condition_list.Sf_ID 0\n_Sample_condition_list.Sf_framecode cond_a\n"
             "_Sample_condition_list.ID 5\n"
             "_Assigned_chem_shift_list.Sf_ID 0\n_Assigned_chem_shift_list.Sf_framecode shifts\n"
             "_Assigned_chem_shift_list.ID 1\n_Assigned_chem_shift_list.Sample_condition_list_label cond_a\n"
             "_Assigned_chem_shift_list.SAMPLE_CONDITION_LIST_ID 9\n"
             "_Experiment_list.Sf_ID 0\n_Experiment_list.Sf_framecode experiment_list\n_Experiment_list.ID 1\n"
             "loop_\n_Experiment.Sf_ID\n_Experiment.ID\n_Experiment.Name\n_Experiment.Sample_label\n"
             "_Experiment.SAMPLE_ID\n"
             "0 1 HSQC sample_b 3\n" // a stale link gives way to the ID of the sample named
             "0 2 NOESY sample_a ?\n");
    const ArchivedCell cells[] = {
        {"Experiment", 0, "SAMPLE_ID", "4"},
        {"Experiment", 1, "SAMPLE_ID", "3"},
        {"Experiment", 0, "Sample_ID", "(none)"},
        {"Assigned_chem_shift_list", 0, "SAMPLE_CONDITION_LIST_ID", "5"},
        {"Assigned_chem_shift_list", 0, "Sample_condition_list_ID", "(none)"},
    };
    expect_cells(star, cells);
    const std::string lower = lower_case(star);
    for (const char* tag : {"_experiment.sample_id", "_assigned_chem_shift_list.sample_condition_list_id"}) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(lower.find(tag), lower.rfind(tag)) << star;
    }
}

// Its output name is the name of the file the interface file was made from: run where that
// file stands, it leaves the file as it is and says so.
TEST(Nabrostel, NeverReplacesAFileStandingUnderTheOutputName) {
    const std::string entry = velk_test::read_file(velk_test::testdata_path("entry-15000-v3.str"));
    const struct {
        const char* name;
        bool link; // a dangling symbolic link stands there instead of a file
    } cases[] = {{"the uploaded entry", false}, {"a link to nowhere", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        velk_test::write_file(dir.file("entry.nmrif"), kSessionTables);
        if (c.link)
            ASSERT_EQ(symlink(dir.file("nowhere.str").c_str(), dir.file("entry.str").c_str()), 0);
        else
            velk_test::write_file(dir.file("entry.str"), entry);
        RunResult r = run("nabrostel", {"-f", sample_dictionary(), dir.file("entry.nmrif")});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(dir.file("entry.str") + ": exists already; not replaced"), std::string::npos) << r.err;
        if (c.link) {
            EXPECT_FALSE(velk_test::file_exists(dir.file("nowhere.str")));
        } else {
            EXPECT_EQ(velk_test::read_file(dir.file("entry.str")), entry);
        }
        EXPECT_EQ(folder_files(dir.path()), (std::vector<std::string>{"entry.nmrif", "entry.str"}));
    }
}

struct BadCase {
    const char* name;
    const char* input;
    const char* message;
};

const BadCase kBad[] = {
    {"tag without a value", "data_x\n_Entry.ID\n", "syntax error at line 3"},
    {"two values for one tag", "data_x\n_Entry.ID 1 2\n", "syntax error at line 2"},
    {"unterminated text field", "data_x\n_Entry.Title\n;\nnever closed\n", "not readable"},
    {"not CIF at all", "<html>\n", "not readable"},
};

TEST(Nabrostel, BadInputFailsWithAMessageAndNoOutput) {
    for (const BadCase& c : kBad) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        velk_test::write_file(dir.file("in.nmrif"), c.input);
        RunResult r = run("nabrostel", {"-f", sample_dictionary(), dir.file("in.nmrif")});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(velk_test::file_exists(dir.file("in.str")));
    }
}


// The values gemmi reads for a tag in a file, in file order ("block[ frame]:value" lines).
std::vector<std::string> gemmi_values(const std::string& gemmi, const std::string& path, const std::string& tag) {
    const RunResult r = velk_test::run_program(gemmi, {"grep", tag, path});
    EXPECT_EQ(r.status, 0) << path << ": " << r.out << r.err;
    std::vector<std::string> values;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        values.push_back(line.substr(line.find(':') + 1));
    return values;
}

// A value for the STAR text of a test entry, in quotes of the kind it does not hold.
std::string star_quoted(const std::string& value) {
    const char q = value.find('\'') == std::string::npos ? '\'' : '"';
    return q + value + q;
}

// Every reserved word of STAR, in any letter case and with text after it where the grammar
// takes a name, and every character that starts something other than a bare value (a name, a
// comment, a frame code, a list, a quote), goes through the CIF writer (bodrenel writes the
// interface file) and the archive's NMR-STAR writers (nabrostel, then starcopy as the site's
// post-processing runs it), as the value of a free tag and of a loop, and every reader gives the
// value back: the project's CIF and STAR readers, the tests' own STAR reader, and gemmi.
TEST(Nabrostel, ReservedWordsAreQuotedAndReadBackAsValuesByEveryReader) {
    const char* const words[] = {"data_",   "DATA_",  "Data_x", "save_",   "Save_frame", "loop_",
                                 "LOOP_1", "stop_",  "Stop_", "stop_x",  "global_",    "GLOBAL_",
                                 "global_x", "datum", "$abc",  "$",       "[x",         "]x",
                                 "_x",      "#x",     "'x",    "\"x",     "x'y",        "x]$[",
                                 ";x"};
    const std::string gemmi = gemmi_frames::program();
    for (const char* word : words) {
        SCOPED_TRACE(word);
        TempDir dir;
        velk_test::write_file(dir.file("entry.str"),
                              std::string("data_77\nsave_entry\n   _Entry.Sf_category entry_information\n"
                                          "   _Entry.Sf_framecode entry\n   _Entry.ID 77\n   _Entry.Title ") +
                                  star_quoted(word) + "\n   loop_\n      _Entry_author.Ordinal\n"
                                  "      _Entry_author.Family_name\n      _Entry_author.Entry_ID\n      1 " +
                                  star_quoted(word) + " 77\n      2 Smith 77\n   stop_\nsave_\n");
        RunResult r = run("bodrenel", {"-f", sample_dictionary(), dir.file("entry.str")});
        ASSERT_EQ(r.status, 0) << r.err;
        const CifFile tables = read_cif(dir.file("entry.nmrif"));
        ASSERT_TRUE(tables.tables.count("Entry") && tables.tables.count("Entry_author"));
        EXPECT_EQ(tables.tables.at("Entry").at(0, "Title"), word);
        EXPECT_EQ(tables.tables.at("Entry_author").at(0, "Family_name"), word);

        TempDir archive;
        velk_test::write_file(archive.file("qrnX.nmrif"), velk_test::read_file(dir.file("entry.nmrif")));
        r = run("nabrostel", {"-f", sample_dictionary(), archive.file("qrnX.nmrif")});
        ASSERT_EQ(r.status, 0) << r.err;
        r = run("starcopy", {archive.file("qrnX.str"), archive.file("qrnX.post.str")});
        ASSERT_EQ(r.status, 0) << r.err;
        for (const std::string& star : {archive.file("qrnX.str"), archive.file("qrnX.post.str")}) {
            SCOPED_TRACE(star);
            EXPECT_EQ(star_free_value(star, "_Entry.Title"), word) << velk_test::read_file(star);
            const StarLoopRows authors = star_loop_rows(star, "Entry_author");
            ASSERT_EQ(authors.rows.size(), 2u);
            const std::size_t family =
                std::find(authors.tags.begin(), authors.tags.end(), "Family_name") - authors.tags.begin();
            ASSERT_LT(family, authors.tags.size());
            EXPECT_EQ(authors.rows[0][family], word);
            star_rows::Categories rows = star_rows::read(velk_test::read_file(star));
            ASSERT_EQ(rows["Entry"].size(), 1u);
            EXPECT_EQ(rows["Entry"][0]["Title"], word);
        }
        if (gemmi.empty())
            continue;
        for (const std::string& file : {dir.file("entry.nmrif"), archive.file("qrnX.str"), archive.file("qrnX.post.str")}) {
            SCOPED_TRACE("gemmi on " + file);
            EXPECT_EQ(gemmi_values(gemmi, file, "_Entry.Title"), std::vector<std::string>{word});
            EXPECT_EQ(gemmi_values(gemmi, file, "_Entry_author.Family_name"), (std::vector<std::string>{word, "Smith"}));
        }
    }
    if (gemmi.empty())
        GTEST_SKIP() << "gemmi is not installed: the files were read back by the project's readers only";
}

// A frame has one name in the archive: its save frame's, which its framecode and every label
// that links to it write (a framecode with a blank is one word in all three places; a label typed
// in other letter case is written as the frame's name), and which a label finds without regard to
// letter case, as STAR readers do. Frames whose names differ in case only get names a STAR reader
// tells apart, and that name is their framecode and the word of every link to them, the frame
// chosen by the ID beside the label. A label that names no frame of its category (a typed name, a
// frame of another category) links to nothing: it is written as not given, the ID beside it kept
// only where it is the ID of a frame of that category (the link the row held), and the report
// names it.
TEST(Nabrostel, AFrameHasOneNameAndALabelNamesAFrameOrNothing) {
    TempDir dir;
    velk_test::write_file(
        dir.file("qrnX.nmrif"),
        "data_session\n"
             "_Entry.Sf_ID 0\n_Entry.Sf_framecode entry_information\n_Entry.ID 30001\n"
             "loop_\n_Sample.Sf_ID\n_Sample.Sf_framecode\n_Sample.ID\n_Sample.Type\n"
             "0 'my sample' 1 solution\n1 abc 2 solid\n2 ABC 3 solid\n"
             "_Sample_condition_list.Sf_ID 0\n_Sample_condition_list.Sf_framecode cond_a\n"
             "_Sample_condition_list.ID 5\n"
             "_Experiment_list.Sf_ID 0\n_Experiment_list.Sf_framecode experiment_list\n_Experiment_list.ID 1\n"
             "loop_\n_Experiment.Sf_ID\n_Experiment.ID\n_Experiment.Name\n_Experiment.Sample_label\n"
             "_Experiment.Sample_ID\n_Experiment.Sample_condition_list_label\n"
             "0 1 HSQC 'my sample' ? cond_a\n"
             "0 2 NOESY MY_SAMPLE 9 COND_A\n"
             "0 3 COSY cond_a 5 ?\n"
             "0 4 TOCSY sample_that_does_not_exist 1 cond_b\n"
             "0 5 HNCO cond_a 2 ?\n"
             "0 6 HNCA ABC 3 ?\n"
             "0 7 HNCACB abc 3 ?\n"
             "0 8 CBCA ABC 2 ?\n"
             "0 9 HNHA ABC ? ?\n");
    const RunResult written =
        run("nabrostel", {"-f", velk_test::source_path("site/config/dict.cif"), dir.file("qrnX.nmrif")});
    ASSERT_EQ(written.status, 0) << written.err;
    const std::string star = velk_test::read_file(dir.file("qrnX.str"));
    const struct Case {
        std::size_t row;
        const char* sample;   // the Sample_label written
        const char* sampleId; // the Sample_ID written
        const char* conditions;
        const char* conditionsId;
    } cases[] = {
        {0, "my_sample", "1", "cond_a", "5"},
        {1, "my_sample", "1", "cond_a", "5"}, // in other case: the frame's own name
        {2, "?", "?", "?", "?"},              // conditions as the sample; 5 is no sample's ID
        {3, "?", "1", "?", "?"},              // no sample of that name; 1 is a sample's ID
        {4, "?", "2", "?", "?"},              // conditions as the sample; 2 is a sample's ID
        {5, "ABC_2", "3", "?", "?"},          // twins told apart by the ID
        {6, "ABC_2", "3", "?", "?"},
        {7, "abc", "2", "?", "?"},
        {8, "abc", "2", "?", "?"},            // no ID: the first of the twins
    };
    const star_rows::Categories rows = star_rows::read(star);
    ASSERT_EQ(rows.at("Experiment").size(), std::size(cases)) << star;
    for (const Case& c : cases) {
        SCOPED_TRACE("experiment " + std::to_string(c.row + 1));
        const star_rows::Row& row = rows.at("Experiment")[c.row];
        EXPECT_EQ(row.at("Sample_label"), c.sample);
        EXPECT_EQ(row.at("Sample_ID"), c.sampleId);
        EXPECT_EQ(row.at("Sample_condition_list_label"), c.conditions);
        EXPECT_EQ(row.at("Sample_condition_list_ID"), c.conditionsId);
    }
    // Each label written names its frame with a "$", as one word; each frame's framecode is its name.
    const star_rows::Document doc = star_rows::document(star);
    std::vector<std::string> names;
    for (const star_rows::Frame& f : doc.frames) {
        if (f.name.empty()) continue;
        names.push_back(f.name);
        EXPECT_EQ(f.own("Sf_framecode"), f.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"entry_information", "my_sample", "abc", "ABC_2", "cond_a",
                                               "experiment_list"}));
    for (const star_rows::Frame& f : doc.frames) {
        if (f.name == "experiment_list") {
            EXPECT_EQ(f.references, (std::vector<std::string>{"my_sample", "cond_a", "my_sample", "cond_a", "ABC_2",
                                                              "ABC_2", "abc", "abc"}));
        }
    }
    // The report names the labels written as not given, and no other.
    const std::string& report = written.err;
    for (const char* named : {"'cond_a' in save frame experiment_list names no save frame of category Sample",
                              "'sample_that_does_not_exist'", "'cond_b'"})
        EXPECT_NE(report.find(named), std::string::npos) << named << "\n" << report;
    for (const char* linked : {"my sample", "MY_SAMPLE", "'ABC'", "'abc'"})
        EXPECT_EQ(report.find(linked), std::string::npos) << linked << "\n" << report;

    const RunResult copy = run("starcopy", {dir.file("qrnX.str"), dir.file("copy.str")});
    EXPECT_EQ(copy.status, 0) << copy.err;
    const std::string gemmi = gemmi_frames::program();
    if (gemmi.empty())
        GTEST_SKIP() << "gemmi is not installed: the file was read back by the project's readers only";
    // gemmi, which reads CIF, takes no framecode references: they go to it as plain words, and
    // it checks that no two save frames share a name; by it, every frame is named by its
    // framecode and every label names the frame whose ID is beside it.
    const gemmi_frames::Reading read = gemmi_frames::read(gemmi, star, dir);
    ASSERT_TRUE(read.read) << read.error;
    EXPECT_EQ(read.frames.size(), names.size());
    EXPECT_EQ(gemmi_frames::faults(read), std::vector<std::string>{});
    const RunResult checked = velk_test::run_program(gemmi, {"validate", dir.file("gemmi-input.str")});
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    velk_test::write_file(dir.file("twice.str"), "data_x\nsave_abc\n_S.a 1\nsave_\nsave_ABC\n_S.a 2\nsave_\n");
    EXPECT_NE(velk_test::run_program(gemmi, {"validate", dir.file("twice.str")}).status, 0)
        << "gemmi takes save frames whose names differ in case only";
    // What the check finds in a file whose renamed twin kept its framecode and its links the old word.
    const gemmi_frames::Reading twisted = gemmi_frames::read(
        gemmi,
        "data_x\nsave_abc\n_Sample.Sf_framecode abc\n_Sample.ID 2\nsave_\n"
        "save_ABC_2\n_Sample.Sf_framecode ABC\n_Sample.ID 3\nsave_\n"
        "save_e\nloop_\n_Experiment.ID\n_Experiment.Sample_label\n_Experiment.Sample_ID\n1 $ABC 3\n2 $abc 3\nstop_\nsave_\n",
        dir);
    ASSERT_TRUE(twisted.read) << twisted.error;
    EXPECT_EQ(gemmi_frames::faults(twisted),
              (std::vector<std::string>{"save_ABC_2: framecode ABC",
                                        "save_e Experiment.Sample_label row 1 'ABC': no frame of that name",
                                        "save_e Experiment.Sample_label row 2 'abc': beside ID 3, the frame's is 2"}));
}

// What gemmi reads for a tag found once in a file: the value, followed by the line feed of
// gemmi's listing; "" when gemmi cannot read the file.
std::string gemmi_single_value(const std::string& gemmi, const std::string& path, const std::string& tag) {
    const RunResult r = velk_test::run_program(gemmi, {"grep", tag, path});
    if (r.status != 0)
        return "";
    return r.out.substr(r.out.find(':') + 1);
}

// The site's check of a value before it is stored or deposited (archive_unwritable) against the
// archive files themselves: a value it lets through is written by the CIF writer, read back by
// the CIF reader, written as NMR-STAR by nabrostel and starcopy, and read back as it is by the
// STAR reader and by gemmi from each of the three files; a value it refuses is one those files
// cannot hold. A carriage return ends a line to every reader, as a line feed does. A value of
// more than the STAR reader's token bound is refused; the bound is that of the longest form a
// value takes, a frame's name after "save_", so the longest value let through is archived as a
// framecode too.
TEST(Nabrostel, TheArchiveCheckLetsThroughExactlyTheValuesTheArchiveFilesHold) {
    const std::size_t longest = YYLMAX - 1 - DataValueNode::kLongestDelimiterBytes;
    const std::string lines =
        std::string(longest / 2, 'a') + "\n" + std::string(longest - longest / 2 - 1, 'b');
    const struct Case {
        const char* what;
        std::string value;
        bool writable;
        const char* item = "Title";
    } cases[] = {
        {"two lines", "Buffer notes\n 50 mM NaCl", true},
        {"semicolons inside lines", "a;b\nc;", true},
        {"a semicolon first on one line", ";alone", true},
        {"a semicolon first after a blank", "x\n ;indented", true},
        {"both quotes on one line", "it's \"q\" here", true},
        {"a semicolon and a quote", ";it's", true},
        {"a later line begins with a semicolon", "Buffer notes\n; 50 mM NaCl", false},
        {"the first of several lines begins with one", ";first\nsecond", false},
        {"a semicolon first with both quotes", ";it's \"q\"", false},
        {"a CR LF line end", "first\r\nsecond", false},
        {"a lone carriage return", "first\rsecond", true},
        {"a carriage return and a line feed apart", "a\rb\nc", true},
        {"a line feed then a carriage return", "a\n\rb", true},
        {"a carriage return after a quote", "it's\rx", true},
        {"a carriage return that ends the value", "first\r", false},
        {"a semicolon first after a carriage return", "first\r;second", false},
        {"a frame code start", "$abc", true},
        {"a lone dollar sign", "$", true},
        {"a list start", "[x", true},
        {"a list end", "]x", true},
        {"a name start", "_x", true},
        {"a comment start", "#x", true},
        {"a quote first", "'x", true},
        {"a double quote first", "\"x", true},
        {"a reserved word", "stop_", true},
        {"a reserved word with more, in capitals", "GLOBAL_x", true},
        {"a tab", "a\tb", true},
        {"a control byte", "a\x01" "b", true},
        // Long values last: the test process that made them forks more slowly.
        {"the longest value let through, of several lines", lines, true},
        {"the longest value let through, as a framecode", std::string(longest, 'f'), true,
         "Sf_framecode"},
        {"a text field of the reader's bound", lines + std::string(YYLMAX - 4 - longest, 'c'),
         false},
        {"a quoted line of the reader's bound", "a b" + std::string(YYLMAX - 5, 'c'), false},
    };
    const std::string gemmi = gemmi_frames::program();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(archive_unwritable(c.value) == nullptr, c.writable);
        const std::string item = c.item;
        const std::string tag = "_Entry." + item;
        std::string cif =
            "data_77\n_Entry.Sf_ID 0\n_Entry.Sf_category entry_information\n_Entry.ID 77\n";
        cif += item == "Title" ? "_Entry.Sf_framecode entry\n" : "_Entry.Title x\n";
        cif += tag + " ";
        CifTextLayout layout(cif, CifTextWriter::SITE_LINE_LENGTH, "?");
        const bool cifHoldsIt = layout.IsWritableValue(c.value);
        int col = 14;
        layout.PrintItemValue(c.value, col);
        cif += "\n";
        TempDir dir;
        velk_test::write_file(dir.file("qrnX.nmrif"), cif);
        bool readBack = cifHoldsIt;
        if (readBack && c.writable) {
            EXPECT_EQ(read_cif(dir.file("qrnX.nmrif")).tables["Entry"].at(0, item), c.value)
                << cif.substr(0, 200);
        }
        if (readBack)
            readBack = run("nabrostel", {"-f", sample_dictionary(), dir.file("qrnX.nmrif")}).status == 0 &&
                       run("starcopy", {dir.file("qrnX.str"), dir.file("qrnX.post.str")}).status == 0;
        if (readBack) {
            star_rows::Categories rows = star_rows::read(velk_test::read_file(dir.file("qrnX.post.str")));
            readBack = rows["Entry"].size() == 1 && rows["Entry"][0][item] == c.value;
        }
        EXPECT_EQ(readBack, c.writable) << cif.substr(0, 200);
        if (!c.writable || !readBack)
            continue;
        for (const std::string& star : {dir.file("qrnX.str"), dir.file("qrnX.post.str")})
            EXPECT_EQ(star_free_value(star, tag), c.value)
                << velk_test::read_file(star).substr(0, 200);
        if (gemmi.empty())
            continue;
        EXPECT_EQ(gemmi_single_value(gemmi, dir.file("qrnX.nmrif"), tag), c.value + "\n")
            << cif.substr(0, 200);
        // NMR-STAR starts the value of a text field on the line after its opening ";", whose line
        // end gemmi, a CIF reader, gives as the value's first byte.
        for (const std::string& star : {dir.file("qrnX.str"), dir.file("qrnX.post.str")}) {
            SCOPED_TRACE("gemmi on " + star);
            std::string got = gemmi_single_value(gemmi, star, tag);
            if (got.size() > c.value.size() + 1 && got[0] == '\n')
                got.erase(0, 1);
            EXPECT_EQ(got, c.value + "\n") << velk_test::read_file(star).substr(0, 200);
        }
    }
    if (gemmi.empty())
        GTEST_SKIP() << "gemmi is not installed: the files were read back by the project's readers only";
}

} // namespace
