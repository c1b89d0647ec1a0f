// Tests of the edition switches and interview utilities: view mode, upload status, the
// upload-tags items of the site, data types of uploads, saveframe labels, timestamp files
// and the frameset tag.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "../dictionary/ViewTestUtil.h"
#include "CifStateObj.h"
#include "DepositionFixtures.h"
#include "EditionSwitches.h"
#include "VelkGlobals.h"

using namespace deposition_test;

namespace {

// The tests feed small table files, a state object or process-wide settings to the switches and
// utilities, then compare the returned lists, written files or printed text. The interview tests
// share one fixture that builds a view from the site's own configuration and a data file with
// chosen rows, and opens both anew for each test. Paths and the context type are globals: they are
// set before the call that reads them and reset afterwards, so that no test depends on what
// another left.
const char* kBlock = "entry";

std::vector<std::string> ItemNames(const std::vector<CIFVIEWOBJITEM>& items) {
    std::vector<std::string> out;
    for (const CIFVIEWOBJITEM& item : items) out.emplace_back(item.item);
    return out;
}

// The stored view mode is "?", yet the mode read is already "QARN only", so the answer does not
// come from that cell. Setting the mode then writes it into the cell.
TEST(EditionSwitches, DataBankOnly) {
    velk_test::TempDir dir;
    const std::string path = dir.file("Table-db.odb");
    WriteTables(path, kBlock, {{"Entry_interview", {"Sf_ID", "View_mode"}, {{"1", "?"}}}});
    {
        std::unique_ptr<CifFileObj> file = OpenFile(path);
        EXPECT_FALSE(is_qox_deposition(file.get(), kBlock));
        EXPECT_TRUE(is_qarn_deposition(file.get(), kBlock));
        EXPECT_STREQ(get_target_site_view_mode(file.get(), kBlock).Text(), "QARN only");
        set_target_site_view_mode(file.get(), kBlock, "QARN only");
        // The file is closed before RowsIn opens the path with a second object, so the comparison
        // sees what reached the disk.
        file->CloseFile(TblFileObj::MAKE_BIN, 0);
    }
    EXPECT_EQ(RowsIn(path, kBlock, "Entry_interview"), (Rows{{"1", "QARN only"}}));
}

// The comparison is exact: a capital letter or a trailing blank makes a status count as not
// loaded, and so does a status that was never set.
TEST(EditionSwitches, UploadStatusIsExactlyLoaded) {
    velk_test::TempDir dir;
    VELK_APPL_CONTEXT_TYPE = 2;
    CifStateObj state(dir.file("StateObj.odb").c_str(), "state", CifStateObj::MODE_NEW, 0);
    state.SetSessionStatusCoords("Loaded");
    state.SetSessionStatusCS("loaded");
    state.SetSessionStatusNC("loaded ");
    // The caller owns the returned handle, so the unique_ptr frees it.
    std::unique_ptr<UPD_HANDLE> upd(get_file_upload_status(&state));
    EXPECT_EQ(upd->iDATA, 0);
    EXPECT_EQ(upd->iCS, 1);
    EXPECT_EQ(upd->iNC, 0);
    EXPECT_EQ(upd->iSF + upd->iDF + upd->iCC + upd->iDC, 0);
    EXPECT_EQ(upd->context, 2);
    VELK_APPL_CONTEXT_TYPE = 0;
}

// SetUp runs before each test, so each gets its own folder, view and table file. The members are
// declared in the order they depend on each other: data_ is built from dir_, and the view and file
// are released before dir_.
class SiteInterview : public ::testing::Test {
protected:
    void SetUp() override {
        view_ = view_test::BuildAndOpen(velk_test::source_path("site/config/View-qarn.cif"),
                                        dir_.file("View-db.odb"), "viewqarn");
        // The rows hold the edge cases: framecodes of "?", "." and an empty text, a data type
        // named twice, a blank and a doubled colon inside a type list, and an upload that is not
        // NMR-STAR.
        WriteTables(data_, kBlock,
                    {{"Entry", {"Sf_framecode", "Title"}, {{"entry_1", "T"}}},
                     {"Citation", {"Sf_ID", "Sf_framecode"}, {{"1", "cit_1"}, {"2", "?"}, {"3", "."}, {"4", ""}}},
                     {"Entry_interview", {"Sf_ID", "Assigned_chem_shifts"}, {{"1", "yes"}}},
                     {"Upload_data",
                      {"Data_file_name", "Data_file_Sf_category"},
                      {{"a.str", "NMR-STAR/assigned_chemical_shifts:coupling_constants"},
                       {"b.str", "NMR-STAR: spectral_peak_list::coupling_constants"},
                       {"c.pdb", "PDB/assigned_chemical_shifts:x"}}}});
        file_ = OpenFile(data_, READ_MODE);
    }
    // Runs after a failed test too, so a configuration path set by one test does not reach the
    // next.
    void TearDown() override { velk_set_text(VELK_CONFIG_PATH, ""); }
    velk_test::TempDir dir_;
    std::string data_ = dir_.file("Table-db.odb");
    std::unique_ptr<view_test::ViewProbe> view_;
    std::unique_ptr<CifFileObj> file_;
};

// Of these eight items the interview table written in SetUp has only Assigned_chem_shifts, so an
// item is listed even when the entry lacks its column.
TEST_F(SiteInterview, UploadTagItemsOfTheSite) {
    velk_set_text(VELK_CONFIG_PATH, velk_test::source_path("site/config/").c_str());
    EXPECT_EQ(ItemNames(buildNMREntryInterviewDataTags(file_.get(), view_.get())),
              (std::vector<std::string>{
                  "_Entry_interview.Assigned_chem_shifts", "_Entry_interview.Coupling_constants",
                  "_Entry_interview.Spectral_peak_lists", "_Entry_interview.RDCs",
                  "_Entry_interview.Heteronucl_NOEs", "_Entry_interview.T1_relaxation",
                  "_Entry_interview.T2_relaxation", "_Entry_interview.Order_parameters"}));
}

TEST_F(SiteInterview, UploadTagLines) {
    velk_test::TempDir config;
    velk_set_text(VELK_CONFIG_PATH, (config.path() + "/").c_str());
    // The configuration folder is still empty here. The failure comes back as one item carrying
    // the error text, not as an empty list, so a caller has to look at the item name.
    std::vector<CIFVIEWOBJITEM> items = buildNMREntryInterviewDataTags(file_.get(), view_.get());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_STREQ(items[0].item, "Error_opening_config");
    EXPECT_STREQ(items[0].viewName, "Error opening config file. No such file or directory");

    // The item ends at the first blank, so the trailing words are dropped, and a line without a
    // comma is skipped. The last line has no newline and its item is not in the expected list. The
    // result does not follow the order of the lines: T2_relaxation comes first here but second
    // there.
    velk_test::write_file(config.file("velk_nmr_upload_tags.csv"),
                          "relaxation,_Entry_interview.T2_relaxation  trailing words\n"
                          "no comma here\n"
                          "shifts,_Entry_interview.Assigned_chem_shifts\n"
                          "rdcs,_Entry_interview.RDCs");
    EXPECT_EQ(ItemNames(buildNMREntryInterviewDataTags(file_.get(), view_.get())),
              (std::vector<std::string>{"_Entry_interview.Assigned_chem_shifts",
                                        "_Entry_interview.T2_relaxation"}));
}

// Types are split at colons after the NMR-STAR prefix, with blanks trimmed and empty parts
// dropped. coupling_constants occurs in two files but is listed once, and the PDB file adds
// nothing.
TEST_F(SiteInterview, DataTypesOfUploadedNmrStarFiles) {
    EXPECT_EQ(view_test::Strings(getUnionOfNMRDataTypesUploaded(file_.get(), view_.get())),
              (std::vector<std::string>{"assigned_chemical_shifts", "coupling_constants",
                                        "spectral_peak_list"}));
}

// "?" and empty labels are left out but "." is kept, and tables without an Sf_framecode column add
// nothing.
TEST_F(SiteInterview, SaveframeLabelsInTableOrder) {
    EXPECT_EQ(view_test::Strings(velk_get_sf_labels_list(file_.get(), view_.get(), kBlock)),
              (std::vector<std::string>{"entry_1", "cit_1", "."}));
}

TEST(Timestamps, SecondsAndTheSameMomentInLocalTime) {
    velk_test::TempDir dir;
    // With UTC as the local zone, the local time in the file can be compared with gmtime_r.
    setenv("TZ", "UTC", 1);
    tzset();
    velk_set_text(VELK_SESSION_PATH, (dir.path() + "/").c_str());
    make_timestamp_now_file("timestamp_begin.txt");
    velk_set_text(VELK_SESSION_PATH, "");
    std::istringstream in(velk_test::read_file(dir.file("timestamp_begin.txt")));
    std::string seconds, explanation, when, rest;
    std::getline(in, seconds);
    std::getline(in, explanation);
    std::getline(in, when);
    EXPECT_FALSE(std::getline(in, rest));
    // The expected time is computed from the seconds in the file, not from a second clock reading,
    // so the test cannot fail when the second changes in between.
    const std::time_t t = std::stol(seconds);
    char expected[64];
    std::tm utc{};
    gmtime_r(&t, &utc);
    asctime_r(&utc, expected); // "Thu Mar  5 14:03:09 2026\n"
    EXPECT_EQ(explanation, "This is a timestamp measured in seconds since Unix epoch");
    EXPECT_EQ(when + "\n", std::string("It represents the time: ") + expected);
}

// A null and an empty size both count as not given. NAME follows each size that is given, so it
// appears twice with both and not at all with neither.
TEST(Frameset, SizesAndNames) {
    struct Case {
        const char* rows;
        const char* cols;
        const char* expected;
    } cases[] = {
        {"60,*", "", "<FRAMESET  ROWS=\"60,*\" NAME=\"top\">\n"},
        {nullptr, "30%,*", "<FRAMESET  COLS=\"30%,*\" NAME=\"top\">\n"},
        {"60,*", "30%,*", "<FRAMESET  ROWS=\"60,*\" NAME=\"top\" COLS=\"30%,*\" NAME=\"top\">\n"},
        {"", "", "<FRAMESET >\n"},
    };
    for (const Case& c : cases) {
        char* text = nullptr;
        std::size_t size = 0;
        FILE* out = open_memstream(&text, &size);
        ht_put_open_frameset_with_name(out, c.rows, c.cols, "top");
        // open_memstream guarantees the text and size only after a flush or close, so the stream
        // is closed first. The buffer is then the caller's to free.
        std::fclose(out);
        EXPECT_EQ(std::string(text, size), c.expected);
        std::free(text);
    }
}

} // namespace
