// The CIF file object: reading CIF files into a table file with the diagnostics text
// and counts, a file that cannot be opened, reading twice, the filter, one read at a
// time, and writing a table file out and reading it back.
#if __has_include("TblFileObj.h")

#include "CifFileObj.h"
#include "CifParser.h"
#include "ISTable.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

constexpr int CREATE_MODE = 2;

class CifFileObjTest : public ::testing::Test {
protected:
    void SetUp() override {
        _home = std::filesystem::current_path();
        std::filesystem::current_path(_dir.path());
    }
    void TearDown() override { std::filesystem::current_path(_home); }

    static std::string Cell(ISTable* t, const char* column, int row) {
        const char* v = "";
        t->GetCell(&v, t->GetColumnIndex(column), row);
        return v;
    }

private:
    velk_test::TempDir _dir;
    std::filesystem::path _home;
};

TEST_F(CifFileObjTest, MissingFileLeavesEverythingAsItWas) {
    CifFileObj obj("t.odb", CREATE_MODE, 140, "?", 0, 0);
    char* diags = nullptr;
    EXPECT_EQ(obj.Read("absent.cif", diags), -1);
    ASSERT_NE(diags, nullptr);
    EXPECT_STREQ(diags, "Unable to open file.");
    EXPECT_FALSE(velk_test::file_exists("CifParser.log"));
    int n = 0;
    EXPECT_EQ(obj.GetBlockNames(n), nullptr);
    delete[] diags;
}

TEST_F(CifFileObjTest, DiagnosticsAndCounts) {
    velk_test::write_file("clean.cif", "data_b\n_a.x 1\n");
    velk_test::write_file("odd.cif", "data_c\n_a.x\n_a.y 2\nloop_\n_t.a\n_t.b\n1 2 3\n");
    CifFileObj obj("t.odb", CREATE_MODE, 140, "?", 0, 0);

    char* diags = nullptr;
    int errors = -1, warnings = -1;
    EXPECT_EQ(obj.Read("clean.cif", diags, errors, warnings), 0);
    EXPECT_EQ(diags, nullptr);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(warnings, 0);
    EXPECT_EQ(Cell(obj.GetTablePtr("b", "a"), "x", 0), "1");

    EXPECT_EQ(obj.Read("odd.cif", diags, errors, warnings), 0);
    ASSERT_NE(diags, nullptr);
    EXPECT_STREQ(diags, "ERROR - syntax error at line 3\n"
                        "Warning - Number of data values is not exact multiples of the number "
                        "of data names   (look above line 8)\n");
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(velk_test::read_file("CifParser.log"), diags);

    // A second read with messages replaces the earlier text.
    EXPECT_EQ(obj.Read("clean.cif", diags), 0);
    EXPECT_STREQ(diags, "Warning - Duplicate datablock name b at line 1 replaced with b # 3\n");
    delete[] diags;
}

TEST_F(CifFileObjTest, FilterKeepsChosenCategories) {
    velk_test::write_file("in.cif", "data_x\n_a.q 0\n_b.y 1\nloop_\n_c.r\n1\n2\n");
    CifFileObj obj("t.odb", CREATE_MODE, 140, "?", 0, 0);
    ReVarCifArray<CifString> deny;
    deny.Add(CifString("b"));
    CifFileReadDef def;
    def.SetCategoryList(deny, CifFileReadDef::D);
    char* diags = nullptr;
    EXPECT_EQ(obj.Read("in.cif", diags, def), 0);
    EXPECT_EQ(diags, nullptr);
    EXPECT_EQ(obj.IsTablePresent("x", "a"), 1);
    EXPECT_EQ(obj.IsTablePresent("x", "b"), 0);
    EXPECT_EQ(obj.IsTablePresent("x", "c"), 1);
}

TEST_F(CifFileObjTest, OneReadAtATime) {
    velk_test::write_file("in.cif", "_a.x 1\n");
    CifFileObj other("o.odb", CREATE_MODE, 140, "?", 0, 0);
    FILE* f = std::fopen("in.cif", "r");
    CifParser live(f, other.Store(), 0, CifFileReadDef());
    CifFileObj obj("t.odb", CREATE_MODE, 140, "?", 0, 0);
    char* diags = nullptr;
    EXPECT_EQ(obj.Read("in.cif", diags), -1);
    ASSERT_NE(diags, nullptr);
    EXPECT_STREQ(diags, "Another CIF read is under way in this process.");
    delete[] diags;
    std::fclose(f);
}

TEST_F(CifFileObjTest, WrittenFileReadsBack) {
    CifFileObj obj("t.odb", CREATE_MODE, 140, "?", 0, 0);
    obj.AddDataBlock("first");
    auto* t = new ISTable("t", 0);
    t->AddColumn("id");
    t->AddColumn("text");
    const char* values[][2] = {{"1", "two words"}, {"2", "line\nbreak"}, {"3", "it's\ttab"}};
    for (auto& row : values) {
        int r = t->AddRow() - 1;
        CifString id(row[0]), text(row[1]);
        t->UpdateCell(id, 0, r);
        t->UpdateCell(text, 1, r);
    }
    ASSERT_GE(obj.WriteTable(t, "first", "t"), 0);
    obj.AddDataBlock("second");
    auto* u = new ISTable("u", 0);
    u->AddColumn("v");
    CifString stop("stop_");
    u->AddRow();
    u->UpdateCell(stop, 0, 0);
    ASSERT_GE(obj.WriteTable(u, "second", "u"), 0);
    EXPECT_EQ(obj.Write("out.cif", 0, 0), 1);

    CifFileObj back("b.odb", CREATE_MODE, 140, "?", 0, 0);
    char* diags = nullptr;
    EXPECT_EQ(back.Read("out.cif", diags), 0);
    EXPECT_EQ(diags, nullptr);
    ISTable* r = back.GetTablePtr("first", "t");
    ASSERT_NE(r, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Cell(r, "id", i), values[i][0]);
        EXPECT_EQ(Cell(r, "text", i), values[i][1]);
    }
    ASSERT_NE(back.GetTablePtr("second", "u"), nullptr);
    EXPECT_EQ(Cell(back.GetTablePtr("second", "u"), "v", 0), "stop_");
}

TEST(CifFileObjBase, ItemNameSplitting) {
    struct SplitCase {
        const char* item;
        int categoryResult;
        const char* category;
        int keywordResult;
        const char* keyword;
    };
    const SplitCase cases[] = {
        {"_entity.id", 1, "entity", 1, "id"}, {"_a.b.c", 1, "a", 1, "b.c"},
        {"_entity", 1, "entity", 0, ""},      {"_", 1, "", 0, ""},
        {"_.id", 1, "", 0, ""},               {"_entity.", 1, "entity", 1, ""},
        {nullptr, 0, "", 0, ""},
    };
    for (const auto& c : cases) {
        char category[32] = "junk", keyword[32] = "junk";
        EXPECT_EQ(CifFileObjBase::GetCategoryNameFromItemName(category, c.item), c.categoryResult);
        EXPECT_STREQ(category, c.category);
        EXPECT_EQ(CifFileObjBase::GetKeywordFromItemName(keyword, c.item), c.keywordResult);
        EXPECT_STREQ(keyword, c.keyword);
    }
}

} // namespace

#endif
