// Which frames of a session hold a framecode: the frame a framecode is asked for is never its
// own rival, frames of every category with a framecode count, rows of one frame count once,
// and null markers and deleted rows name no frame.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DepositionFixtures.h"
#include "SessionFramecodes.h"

using namespace deposition_test;

namespace {

const char* kBlock = "entry";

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

TEST_F(SessionFramecodes, TheHolderOfAFramecodeIsAnotherFrameOfAnyCategory) {
    for (const HolderCase& c : kHolders) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(framecode_holder(file_.get(), kBlock, c.category, c.sfId, c.framecode), c.holder);
    }
    EXPECT_EQ(framecode_holder(file_.get(), "no_such_block", "Sample", 0, "ubiquitin"), std::nullopt);
    EXPECT_EQ(framecode_holder(nullptr, kBlock, "Sample", 0, "ubiquitin"), std::nullopt);
}

TEST_F(SessionFramecodes, SharedFramecodesAreNamedWithTheCategoryOfEachFrame) {
    EXPECT_TRUE(shared_framecodes(file_.get(), kBlock).empty());
    ISTable* samples = file_->GetTablePtr(kBlock, "Sample");
    ASSERT_NE(samples, nullptr);
    for (int row : {1, 2}) set_framecode(samples, row, "ubiquitin");
    set_framecode(file_->GetTablePtr(kBlock, "Entity"), 1, "sample_1");
    const std::vector<SharedFramecode> shared = shared_framecodes(file_.get(), kBlock);
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(shared[0].framecode, "ubiquitin");
    EXPECT_EQ(shared[0].categories, (std::vector<std::string>{"Entity", "Sample"}));
    EXPECT_EQ(shared[1].framecode, "sample_1");
    EXPECT_EQ(shared[1].categories, (std::vector<std::string>{"Entity", "Sample"}));
}

} // namespace
