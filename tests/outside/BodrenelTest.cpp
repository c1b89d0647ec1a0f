// bodrenel run as a process: the test entry's tables arrive value by value with their save
// frame numbers, unknown categories are reported and left out, bad input leaves no output.
#include "OutsideFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace outside_test;
using velk_test::RunResult;
using velk_test::TempDir;

namespace {

// The input path is the last argument, and the output lands beside that input, so callers put the
// input in a TempDir. With a cwd given, the input can be named relative to it, as the naming test
// does.
RunResult run_bodrenel(const std::vector<std::string>& args, const std::string& cwd = "") {
    velk_test::RunOptions options;
    options.cwd = cwd;
    return velk_test::run_program(velk_test::program_path("bodrenel"), args, options);
}

// One run of the program serves every test of this fixture. The tests only read the shared result,
// so their order doesn't matter; a test that changed the folder or the tables would affect the
// ones after it.
class BodrenelEntry : public ::testing::Test {
protected:
    // The entry is copied into a temporary folder first, because the program writes
    // entry-15000.nmrif next to its input and would otherwise write into the test data.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        input_ = dir_->file("entry-15000.str");
        velk_test::write_file(input_, velk_test::read_file(
                                          velk_test::testdata_path("entry-15000-v3.str")));
        result_ = new RunResult(run_bodrenel({"-p", "-f", sample_dictionary(), input_}));
        // When the run leaves no output, file_ stays null and the setup still finishes. Each test
        // therefore asserts that file_ is set before using it, and the first one shows the
        // program's error text.
        if (velk_test::file_exists(dir_->file("entry-15000.nmrif")))
            file_ = new CifFile(read_cif(dir_->file("entry-15000.nmrif")));
    }
    static void TearDownTestSuite() {
        // Deleting a null file_ does nothing, so a run without output needs no extra check here.
        delete file_;
        delete result_;
        delete dir_;
    }
    // These are static because the framework builds a new fixture object for each test, while the
    // run has to outlive them all.
    static TempDir* dir_;
    static std::string input_;
    static RunResult* result_;
    static CifFile* file_;
};
TempDir* BodrenelEntry::dir_ = nullptr;
std::string BodrenelEntry::input_;
RunResult* BodrenelEntry::result_ = nullptr;
CifFile* BodrenelEntry::file_ = nullptr;

TEST_F(BodrenelEntry, LoopsArriveValueByValue) {
    ASSERT_EQ(result_->status, 0) << result_->err;
    ASSERT_NE(file_, nullptr);
    EXPECT_EQ(file_->block, "15000");
    for (const char* category : {"Atom_chem_shift", "Sample_component", "Experiment",
                                 "Entry_author", "Sample_condition_variable"}) {
        SCOPED_TRACE(category);
        // The expected rows are read from the input itself, so the test holds no copy of the
        // values.
        StarLoopRows expected = star_loop_rows(input_, category);
        // Without this check a category with no rows in the input would pass with nothing
        // compared.
        ASSERT_FALSE(expected.rows.empty());
        ASSERT_TRUE(file_->tables.count(category));
        const Table& got = file_->tables.at(category);
        // The row counts must agree before the loops index into both. Cells are then looked up by
        // tag name, so the order of the output's columns is free and added ones such as Sf_ID do
        // no harm.
        ASSERT_EQ(got.rows.size(), expected.rows.size());
        for (std::size_t r = 0; r < expected.rows.size(); ++r)
            for (std::size_t c = 0; c < expected.tags.size(); ++c)
                ASSERT_EQ(got.at(r, expected.tags[c]), expected.rows[r][c])
                    << "row " << r << " column " << expected.tags[c];
    }
}

TEST_F(BodrenelEntry, FreeTagsBecomeOneRowPerSaveFrame) {
    ASSERT_NE(file_, nullptr);
    const Table& entry = file_->tables.at("Entry");
    ASSERT_EQ(entry.rows.size(), 1u);
    EXPECT_EQ(entry.at(0, "Title"), star_free_value(input_, "_Entry.Title"));
    // Checked apart from the equality above, which would also hold if both sides kept a line
    // break.
    EXPECT_EQ(entry.at(0, "Title").find('\n'), std::string::npos);
    EXPECT_EQ(entry.at(0, "Sf_ID"), "1");
    const Table& samples = file_->tables.at("Sample");
    ASSERT_EQ(samples.rows.size(), 2u);
    EXPECT_EQ(samples.at(0, "Sf_framecode"), "unlabeled_sample");
    EXPECT_EQ(samples.at(1, "Sf_framecode"), "selectively_labeled_sample");
}

// Joins two tables: a component's Sample_ID leads to the sample's row, and both rows must carry
// the same Sf_ID. A Sample_ID that matches no sample yields an empty string from the map and fails
// the comparison.
TEST_F(BodrenelEntry, LoopRowsCarryTheirSaveFrameNumber) {
    ASSERT_NE(file_, nullptr);
    const Table& samples = file_->tables.at("Sample");
    std::map<std::string, std::string> frameOfSample;
    for (std::size_t r = 0; r < samples.rows.size(); ++r)
        frameOfSample[samples.at(r, "ID")] = samples.at(r, "Sf_ID");
    // Compared as numbers, since as text "10" would sort before "9".
    EXPECT_LT(std::stoi(samples.at(0, "Sf_ID")), std::stoi(samples.at(1, "Sf_ID")));
    const Table& components = file_->tables.at("Sample_component");
    for (std::size_t r = 0; r < components.rows.size(); ++r)
        EXPECT_EQ(components.at(r, "Sf_ID"), frameOfSample[components.at(r, "Sample_ID")]);
    // Every table has the column, every row a number.
    for (const auto& [name, table] : file_->tables) {
        ASSERT_TRUE(table.has("Sf_ID")) << name;
        // std::stoi throws on text that doesn't start with a number, so a placeholder such as "?"
        // fails the test just as zero does.
        for (std::size_t r = 0; r < table.rows.size(); ++r)
            EXPECT_GT(std::stoi(table.at(r, "Sf_ID")), 0) << name;
    }
}

TEST_F(BodrenelEntry, OnlyDictionaryCategoriesAreKeptAndTheOthersReported) {
    ASSERT_NE(file_, nullptr);
    EXPECT_FALSE(file_->tables.count("Chem_comp_atom"));
    EXPECT_FALSE(file_->tables.count("Assigned_chem_shift_list"));
    EXPECT_NE(result_->err.find("category 'Chem_comp_atom' is not in the dictionary"),
              std::string::npos);
    // Said once, although the category has loops in several places.
    const std::string said = "category 'Task' is";
    // Searching from the front and from the back gives the same position when there is no second
    // occurrence.
    EXPECT_EQ(result_->err.find(said), result_->err.rfind(said));
}

// Translated NMR-STAR 2.1 entries put loops of categories not met before between a save
// frame's free tags: the frame's free tags still make one row, wherever they stand.
TEST(BodrenelLayout, FreeTagsAroundLoopsOfNewCategoriesMakeOneRow) {
    TempDir dir;
    const std::string dictionary = dir.file("dict.cif");
    std::string categories = "data_d\n";
    // Each pass adds one save frame naming one category, for example save_Entry with _category.id
    // Entry; the program needs no more than this to keep a category.
    for (const char* c : {"Entry", "Entry_author", "Citation", "Citation_author", "Citation_keyword"})
        categories += std::string("save_") + c + "\n _category.id " + c + "\nsave_\n";
    velk_test::write_file(dictionary, categories);
    const std::string input = dir.file("translated.str");
    velk_test::write_file(input,
                          "data_t\n"
                          "save_entry\n _Entry.ID 15000\n"
                          " loop_ _Entry_author.Ordinal _Entry_author.Family_name 1 Smith 2 Jones stop_\n"
                          " _Entry.Title 'A title'\nsave_\n"
                          "save_citation\n _Citation.ID 1\n"
                          " loop_ _Citation_author.Ordinal 1 stop_\n _Citation.Title first\n"
                          " loop_ _Citation_keyword.Keyword NMR stop_\n _Citation.Year 2007\nsave_\n"
                          "save_citation_2\n _Citation.ID 2\n"
                          " loop_ _Citation_author.Ordinal 1 stop_\n _Citation.Title second\nsave_\n");
    RunResult r = run_bodrenel({"-p", "-f", dictionary, input});
    ASSERT_EQ(r.status, 0) << r.err;
    CifFile out = read_cif(dir.file("translated.nmrif"));
    const Table& entry = out.tables.at("Entry");
    ASSERT_EQ(entry.rows.size(), 1u);
    EXPECT_EQ(entry.at(0, "ID"), "15000");
    EXPECT_EQ(entry.at(0, "Title"), "A title");
    const Table& citations = out.tables.at("Citation");
    ASSERT_EQ(citations.rows.size(), 2u);
    // Year stands after the second loop of the first citation and must still join ID 1 and Title
    // first in one row. The second citation has no Year, so its cell holds "?". Save frames are
    // numbered across categories: the entry is 1, the citations are 2 and 3.
    const struct {
        const char* id;
        const char* title;
        const char* year;
        const char* frame;
    } expected[] = {{"1", "first", "2007", "2"}, {"2", "second", "?", "3"}};
    for (std::size_t row = 0; row < 2; ++row) {
        EXPECT_EQ(citations.at(row, "ID"), expected[row].id);
        EXPECT_EQ(citations.at(row, "Title"), expected[row].title);
        EXPECT_EQ(citations.at(row, "Year"), expected[row].year);
        EXPECT_EQ(citations.at(row, "Sf_ID"), expected[row].frame);
    }
    EXPECT_EQ(out.tables.at("Entry_author").rows.size(), 2u);
    // One row from each of the two citation frames, gathered in a single table.
    EXPECT_EQ(out.tables.at("Citation_author").rows.size(), 2u);
    EXPECT_EQ(out.tables.at("Citation_keyword").at(0, "Sf_ID"), "2");
}

// The message is a piece of the expected error text, not the whole of it. The dictionary must be
// "" and not null when unused, because the test looks at its first character.
struct BadInputCase {
    const char* name;
    const char* dictionary; // "" for the sample dictionary
    const char* input;
    const char* message;
};

const BadInputCase kBadInput[] = {
    {"unterminated save frame", "", "data_x\nsave_a\n _Entry.ID 1\n loop_ _Entry_author.Ordinal\n",
     "line"},
    {"loop without values in a bad place", "", "data_x\nsave_a\n _Entry.ID\nsave_\n", "line"},
    {"no data block", "", "save_a\n _Entry.ID 1\nsave_\n", "line"},
    {"dictionary without categories", "data_d\n_item.name '_a.b'\n",
     "data_x\nsave_a\n _Entry.ID 1\nsave_\n", "names no category"},
    {"dictionary not STAR", "data_d\n'unclosed\n", "data_x\nsave_a\n _Entry.ID 1\nsave_\n",
     "line"},
};

TEST(BodrenelBadInput, RefusedWithAMessageAndNoOutput) {
    for (const BadInputCase& c : kBadInput) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string input = dir.file("upload.str");
        velk_test::write_file(input, c.input);
        std::string dictionary = sample_dictionary();
        if (*c.dictionary) {
            dictionary = dir.file("dict.cif");
            velk_test::write_file(dictionary, c.dictionary);
        }
        RunResult r = run_bodrenel({"-p", "-f", dictionary, input});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The whole folder listing is compared, so a partial or temporary file left behind fails
        // the test as surely as a finished output would.
        EXPECT_EQ(folder_files(dir.path()),
                  (*c.dictionary ? std::vector<std::string>{"dict.cif", "upload.str"}
                                 : std::vector<std::string>{"upload.str"}));
    }
}

// The two failures have different exit codes: 1 for an input that can't be found, 2 for wrong
// arguments. In the second run x.str doesn't exist either, yet the usage error is what gets
// reported.
TEST(BodrenelBadInput, MissingFilesAndArguments) {
    TempDir dir;
    RunResult noInput = run_bodrenel({"-f", sample_dictionary(), dir.file("absent.str")});
    EXPECT_EQ(noInput.status, 1);
    EXPECT_NE(noInput.err.find("absent.str"), std::string::npos);
    RunResult usage = run_bodrenel({dir.file("x.str")});
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err.find("usage"), std::string::npos);
    EXPECT_TRUE(folder_files(dir.path()).empty());
}

struct NameCase {
    const char* input;
    const char* output;
};

// Only the last extension goes: shifts.str.3.str loses its final .str and keeps the inner one. A
// name without an extension simply gains .nmrif.
const NameCase kNames[] = {
    {"shifts.str", "shifts.nmrif"},
    {"shifts", "shifts.nmrif"},
    {"shifts.str.3.str", "shifts.str.3.nmrif"},
    {"my data.str", "my data.nmrif"},
};

TEST(BodrenelNames, OutputIsTheInputWithItsLastExtensionReplaced) {
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.input);
        TempDir dir;
        // The folder's name has a dot of its own, so looking for the last dot in a full path would
        // cut "shifts" at the folder instead of the file name.
        const std::string sub = dir.file("up.load");
        ASSERT_TRUE(std::filesystem::create_directory(sub));
        // The Bogus tag shows that an unknown category is only reported: the run still succeeds
        // with status 0.
        velk_test::write_file(sub + "/" + c.input,
                              "data_x\nsave_e\n _Entry.ID 1\n _Bogus.Item 2\nsave_\n");
        RunResult r = run_bodrenel({"-p", "-f", sample_dictionary(), c.input}, sub);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("category 'Bogus' is not in the dictionary"), std::string::npos);
        CifFile out = read_cif(sub + "/" + c.output);
        EXPECT_EQ(out.tables.at("Entry").at(0, "ID"), "1");
        // The list of tables holds Entry alone, so the left-out category doesn't leave even an
        // empty table.
        EXPECT_EQ(out.order, std::vector<std::string>{"Entry"});
    }
}

} // namespace

namespace {

// The site's converter dictionary is a tag map: NMR-STAR tag categories and their tables.
TEST(BodrenelSiteDictionary, FollowsTheSitesTagMap) {
    // Same entry as the fixture's, but with the site's dictionary, which keeps
    // Assigned_chem_shift_list where the sample dictionary leaves it out.
    TempDir dir;
    const std::string input = dir.file("entry.str");
    velk_test::write_file(input,
                          velk_test::read_file(velk_test::testdata_path("entry-15000-v3.str")));
    RunResult r = run_bodrenel(
        {"-p", "-f", velk_test::source_path("site/config/dict.cif"), input});
    ASSERT_EQ(r.status, 0) << r.err;
    CifFile out = read_cif(dir.file("entry.nmrif"));
    for (const char* table : {"Entry", "Entry_author", "Citation", "Assembly", "Entity",
                              "Sample", "Sample_component", "Sample_condition_variable",
                              "Experiment", "Chem_shift_ref", "Assigned_chem_shift_list",
                              "Atom_chem_shift"})
        EXPECT_TRUE(out.tables.count(table)) << table;
    EXPECT_FALSE(out.tables.count("SG_project"));
    EXPECT_NE(r.err.find("category 'SG_project' is not in the dictionary"), std::string::npos);
    // Counting the rows is enough to show that no shift is lost with this dictionary; the values
    // are compared in the fixture's loop test.
    EXPECT_EQ(out.tables.at("Atom_chem_shift").rows.size(),
              star_loop_rows(input, "Atom_chem_shift").rows.size());
}

} // namespace
