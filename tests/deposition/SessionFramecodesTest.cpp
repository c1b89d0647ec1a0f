// Which frames of a session hold a framecode: the frame a framecode is asked for is never its
// own rival, frames of every category with a framecode count, rows of one frame count once,
// and null markers and deleted rows name no frame; and which frame a label links to.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../dictionary/ViewTestUtil.h"
#include "DepositionFixtures.h"
#include "SessionFramecodes.h"

using namespace deposition_test;

namespace {

const char* kBlock = "entry";

// The site's view, which says which columns name frames.
CifViewObj* SiteView() {
    static velk_test::TempDir dir;
    static const std::unique_ptr<view_test::ViewProbe> view = view_test::BuildAndOpen(
        velk_test::source_path("site/config/View-qarn.cif"), dir.file("View-qarn.odb"), view_test::kSampleBlock);
    return view.get();
}

// An entity and two samples; the second sample's frame has two rows; a citation, a deleted
// row and a component list without a framecode column complete the entry.
const std::vector<TableSpec> kEntry = {
    {"Entity", {"Sf_ID", "Sf_framecode", "Name"}, {{"0", "ubiquitin", "ubiquitin"}, {"1", "?", "water"}}},
    {"Sample", {"Sf_ID", "Sf_framecode"}, {{"0", "sample_1"}, {"1", "sample_2"}, {"1", "sample_2"}}},
    {"Sample_component", {"Sf_ID", "Mol_common_name"}, {{"0", "ubiquitin"}}},
    {"Citation", {"Sf_ID", "SF_FRAMECODE"}, {{"0", "."}, {"1", "gone"}}},
};

struct HolderCase {
    const char* what;
    const char* category;
    long sfId;
    const char* framecode;
    std::optional<std::string> holder;
};

const HolderCase kHolders[] = {
    {"the entity's name for a sample", "Sample", 0, "ubiquitin", "Entity"},
    {"the entity's own name", "Entity", 0, "ubiquitin", std::nullopt},
    {"the entity's name for the other entity", "Entity", 1, "ubiquitin", "Entity"},
    {"the frame's own name, its category named in other case", "sample", 1, "sample_2", std::nullopt},
    {"another sample's name", "Sample", 0, "sample_2", "Sample"},
    {"a name of a new frame", "Sample", 2, "sample_1", "Sample"},
    {"a name no frame has", "Sample", 0, "sample_3", std::nullopt},
    {"a name that differs in case only", "Sample", 0, "Ubiquitin", "Entity"},
    {"the frame's own name in other case", "Sample", 0, "SAMPLE_1", std::nullopt},
    {"a null marker", "Sample", 0, "?", std::nullopt},
    {"another null marker", "Sample", 0, ".", std::nullopt},
    {"nothing", "Sample", 0, "", std::nullopt},
    {"the name of a deleted row", "Sample", 0, "gone", std::nullopt},
};

void set_framecode(ISTable* t, int row, const char* framecode) {
    CifString value(framecode);
    ASSERT_EQ(t->UpdateCell(value, t->GetColumnIndex("Sf_framecode"), row), 0);
}

class SessionFramecodes : public ::testing::Test {
protected:
    void SetUp() override {
        WriteTables(dir_.file("Table-db.odb"), kBlock, kEntry);
        file_ = OpenFile(dir_.file("Table-db.odb"));
        ISTable* citations = file_->GetTablePtr(kBlock, "Citation");
        ASSERT_NE(citations, nullptr);
        citations->DeleteRow(1);
    }
    velk_test::TempDir dir_;
    std::unique_ptr<CifFileObj> file_;
};

// The category of the frame other than the frame `sfId` of `category` that holds the framecode.
std::optional<std::string> holder_category(CifFileObj* file, const char* block, const char* category, long sfId,
                                           const char* framecode) {
    const SessionFrames frames(SiteView(), file, block);
    const SessionFrame* f = frames.holder(category, sfId, framecode);
    return f != nullptr ? std::optional<std::string>(f->category) : std::nullopt;
}

TEST_F(SessionFramecodes, TheHolderOfAFramecodeIsAnotherFrameOfAnyCategory) {
    for (const HolderCase& c : kHolders) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(holder_category(file_.get(), kBlock, c.category, c.sfId, c.framecode), c.holder);
    }
    EXPECT_EQ(holder_category(file_.get(), "no_such_block", "Sample", 0, "ubiquitin"), std::nullopt);
    EXPECT_EQ(holder_category(nullptr, kBlock, "Sample", 0, "ubiquitin"), std::nullopt);
}

TEST_F(SessionFramecodes, SharedFramecodesAreNamedWithTheCategoryOfEachFrame) {
    EXPECT_TRUE(shared_framecodes(SiteView(), file_.get(), kBlock).empty());
    ISTable* samples = file_->GetTablePtr(kBlock, "Sample");
    ASSERT_NE(samples, nullptr);
    for (int row : {1, 2}) set_framecode(samples, row, "ubiquitin");
    set_framecode(file_->GetTablePtr(kBlock, "Entity"), 1, "sample_1");
    const std::vector<SharedFramecode> shared = shared_framecodes(SiteView(), file_.get(), kBlock);
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(shared[0].framecode, "ubiquitin");
    EXPECT_EQ(shared[0].categories, (std::vector<std::string>{"Entity", "Sample"}));
    EXPECT_EQ(shared[1].framecode, "sample_1");
    EXPECT_EQ(shared[1].categories, (std::vector<std::string>{"Entity", "Sample"}));
}


// Labels and the frames they link to: a sample, an entity, spectrometers the forms keep as rows
// of their list, and experiments that name them.
const std::vector<TableSpec> kLinkedEntry = {
    {"Entity", {"Sf_ID", "Sf_framecode", "ID"}, {{"0", "ubiquitin", "1"}}},
    {"Sample", {"Sf_ID", "Sf_framecode", "ID"}, {{"0", "sample_1", "1"}, {"1", "my_sample", "2"}, {"2", "SAMPLE_1", "3"}}},
    {"NMR_spectrometer_view", {"Sf_ID", "ID", "Name"}, {{"0", "1", "spec_a"}, {"0", "2", "?"}}},
    {"Experiment", {"Sf_ID", "ID", "Sample_label", "Sample_ID", "NMR_spectrometer_label", "NMR_spec_expt_label"},
     {{"0", "1", "sample_1", "1", "spec_a", "?"},
      {"0", "2", "MY SAMPLE", "?", "SPEC_A", "any words"},
      {"0", "3", "nothing", "1", "spec_b", "?"},
      {"0", "4", "ubiquitin", "?", "?", "?"}}},
};

// A label links to the frame of its category that it names as frame names are compared (as one
// word, without regard to case), the ID beside it choosing among frames it names alike (an upload's
// twins); a label of a category the session keeps no frames of names any frame; a label that links
// to none is an unlinked label, in table and row order.
TEST(SessionFramecodeLinks, ALabelLinksToAFrameOfItsCategoryItNames) {
    velk_test::TempDir dir;
    WriteTables(dir.file("Table-db.odb"), kBlock, kLinkedEntry);
    std::unique_ptr<CifFileObj> file = OpenFile(dir.file("Table-db.odb"));
    const SessionFrames frames(SiteView(), file.get(), kBlock);
    const struct {
        const char* category;
        const char* label;
        const char* table; // of the frame linked to; "" for none
        long key;
        const char* storedId = "";
    } cases[] = {
        {"Sample", "MY_SAMPLE", "Sample", 1},   {"sample", "my sample", "Sample", 1},
        {"Sample", "ubiquitin", "", 0},         {"Entity", "Ubiquitin", "Entity", 0},
        {"Nonpolymer_comp", "ubiquitin", "Entity", 0},
        {"NMR_spectrometer", "spec_a", "NMR_spectrometer_view", 0},
        {"Sample", "?", "", 0},
        {"Sample", "sample_1", "Sample", 2, "3"}, {"Sample", "SAMPLE_1", "Sample", 0, "1"},
        {"Sample", "Sample_1", "Sample", 0, "?"}, {"Sample", "sample_1", "Sample", 0, "2"},
        {"Sample", "ubiquitin", "", 0, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.category) + " " + c.label + " beside " + c.storedId);
        const SessionFrame* f = frames.linked(c.category, c.label, c.storedId);
        EXPECT_EQ(f != nullptr ? f->table : "", c.table);
        if (f != nullptr) {
            EXPECT_EQ(f->key, c.key);
        }
    }
    std::vector<std::string> unlinked;
    for (const StoredLabel& l : unlinked_labels(SiteView(), file.get(), kBlock))
        unlinked.push_back(l.column + " " + std::to_string(l.row) + " " + l.value);
    EXPECT_EQ(unlinked, (std::vector<std::string>{"Sample_label 2 nothing", "NMR_spectrometer_label 2 spec_b",
                                                  "Sample_label 3 ubiquitin"}));
}

} // namespace
