// Tests of the category state string and the view sync on the demonstration site's view.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "../dictionary/ViewTestUtil.h"
#include "CategoryState.h"
#include "DepositionFixtures.h"

using namespace deposition_test;

namespace {

const char* kBlock = "entry";

class SiteViewState : public ::testing::Test {
protected:
    void SetUp() override {
        view_ = view_test::BuildAndOpen(velk_test::source_path("site/config/View-qarn.cif"),
                                        dir_.file("View-db.odb"), "viewqarn");
        ASSERT_GT(view_->GetNumViewCategories(), 0);
    }
    // The state string of the given tables; positions other than `expected` must be '0'.
    void ExpectState(const std::vector<TableSpec>& tables,
                     const std::vector<std::pair<const char*, char>>& expected) {
        WriteTables(path_, kBlock, tables);
        std::unique_ptr<CifFileObj> file = OpenFile(path_, READ_MODE);
        std::unique_ptr<char[]> state(set_category_state_string(view_.get(), file.get(), kBlock));
        std::string want(static_cast<std::size_t>(view_->GetNumViewCategories()), '0');
        for (const auto& [category, c] : expected)
            want[static_cast<std::size_t>(view_->GetCategoryIndex(category))] = c;
        EXPECT_EQ(std::string(state.get()), want);
    }
    velk_test::TempDir dir_;
    std::string path_ = dir_.file("Table-db.odb");
    std::unique_ptr<view_test::ViewProbe> view_;
};

TEST_F(SiteViewState, FirstRowDecides) {
    const std::vector<std::string> entryColumns = {
        "Sf_framecode", "Title", "Type", "Experimental_method", "Experimental_method_subtype",
        "Coupling_constants_measured", "Dep_release_code_nmr_exptl", "Details"};
    ExpectState(
        {
            // optional Details missing
            {"Entry", entryColumns, {{"entry", "T", "x", "NMR", "x", "no", "x", "?"}}},
            // first row complete, second lacks a mandatory value
            {"Entry_author", {"Ordinal", "Given_name", "Family_name", "Middle_initials"},
             {{"1", "Ann", "Lee", "B"}, {"2", "?", "", ""}}},
            // "." counts as given
            {"Contact_person",
             {"ID", "Given_name", "Family_name", "Email_address", "Organization_type", "Role",
              "Phone_number"},
             {{"1", "Ann", "Lee", ".", "academic", "author", "1"}}},
            // mandatory saveframe name missing
            {"Sample_condition_list", {"Sf_framecode", "Details"}, {{"?", "d"}}},
            // the mandatory program name the table lacks counts as missing: the other
            // columns do not move up into its place
            {"Software", {"Version", "Details", "Other"}, {{"1.0", "d", "x"}}},
            // hidden category, a table without rows, too few columns: never judged
            {"Entry_experimental_methods", {"ID", "Method", "Subtype"}, {{"?", "?", "?"}}},
            {"Citation", {"Sf_framecode", "Class", "Status", "Title"}, {}},
            {"Sample", {"Sf_framecode"}, {{"?"}}},
        },
        {{"Entry", '1'}, {"Sample_condition_list", '2'}, {"Software", '2'}});
}

TEST_F(SiteViewState, SyncGivesEveryViewCategoryItsColumns) {
    WriteTables(path_, kBlock,
                {{"Entry_author", {"Family_name", "Extra", "Ordinal"}, {{"Lee", "x", "1"}}}});
    {
        std::unique_ptr<CifFileObj> file = OpenFile(path_);
        sync_categories_to_view(view_.get(), file.get(), kBlock);
        sync_categories_to_view(view_.get(), nullptr, kBlock); // nothing to do
        file->CloseFile(TblFileObj::MAKE_BIN, 0);
    }
    std::unique_ptr<CifFileObj> file = OpenFile(path_, READ_MODE);
    ISTable* authors = file->GetTablePtr(kBlock, "Entry_author");
    ASSERT_NE(authors, nullptr);
    EXPECT_EQ(view_test::Strings(authors->GetItemNames()),
              view_test::Strings(view_->GetCategoryItems("Entry_author")));
    EXPECT_EQ(view_test::CellOf(authors, "Family_name", 0), "Lee");
    EXPECT_EQ(view_test::CellOf(authors, "Ordinal", 0), "1");
    EXPECT_EQ(authors->GetColumnIndex("Extra"), -207);

    // A category the file lacked: one row of "?"; '2' with a mandatory item, else '1'.
    ISTable* links = file->GetTablePtr(kBlock, "Entity_db_link");
    ASSERT_NE(links, nullptr);
    EXPECT_EQ(RowsOf(links), Rows{std::vector<std::string>(links->GetNumColumns(), "?")});
    std::unique_ptr<char[]> state(set_category_state_string(view_.get(), file.get(), kBlock));
    EXPECT_EQ(state[view_->GetCategoryIndex("Entity_db_link")], '1');
    EXPECT_EQ(state[view_->GetCategoryIndex("Entity")], '2');
    EXPECT_EQ(state[view_->GetCategoryIndex("Entry_experimental_methods")], '0');
}

TEST(CategoryStatusFile, WrittenOnlyWithNameAndText) {
    velk_test::TempDir dir;
    write_category_status(dir.file("empty").c_str(), "");
    EXPECT_FALSE(velk_test::file_exists(dir.file("empty")));
    write_category_status(dir.file("state").c_str(), "0120");
    EXPECT_EQ(velk_test::read_file(dir.file("state")), "0120\n");
}

} // namespace
