// The CIF file object: reading CIF files into a table file with the diagnostics text
// and counts, a file that cannot be opened, reading twice, the filter, one read at a
// time, and writing a table file out and reading it back.
#include "CifFileObj.h"
#include "CifParser.h"
#include "ISTable.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

constexpr int CREATE_MODE = 2;

// Table files, CIF files and logs are all opened by relative name, so each test runs inside its
// own temporary folder.
class CifFileObjTest : public ::testing::Test {
protected:
    void SetUp() override {
        _home = std::filesystem::current_path();
        std::filesystem::current_path(_dir.path());
    }
    void TearDown() override { std::filesystem::current_path(_home); }

    // The value starts as an empty string, so a cell that GetCell leaves unset compares as empty
    // instead of reading through a wild pointer. The result is a copy and stays valid after the
    // table changes.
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
    // Failure is told twice, by the -1 and by a message in diags. The message is an array that the
    // caller releases with delete[].
    EXPECT_EQ(obj.Read("absent.cif", diags), -1);
    ASSERT_NE(diags, nullptr);
    EXPECT_STREQ(diags, "Unable to open file.");
    // A missing input file is noticed before any parse log is created, and the object still has no
    // blocks, so GetBlockNames gives null.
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
    // Starting at -1 shows that Read sets both counts even when there is nothing to report.
    int errors = -1, warnings = -1;
    EXPECT_EQ(obj.Read("clean.cif", diags, errors, warnings), 0);
    // A read without messages leaves the pointer null, so callers can test it before use.
    EXPECT_EQ(diags, nullptr);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(warnings, 0);
    EXPECT_EQ(Cell(obj.GetTablePtr("b", "a"), "x", 0), "1");

    // Neither fault makes Read fail: it still returns 0, and only the text and the counts tell the
    // two files apart.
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
    // The object keeps its blocks between reads. It already holds b and c, so the second b becomes
    // the third block and is named "b # 3".
    EXPECT_STREQ(diags, "Warning - Duplicate datablock name b at line 1 replaced with b # 3\n");
    delete[] diags;
}

TEST_F(CifFileObjTest, FilterKeepsChosenCategories) {
    velk_test::write_file("in.cif", "data_x\n_a.q 0\n_b.y 1\nloop_\n_c.r\n1\n2\n");
    CifFileObj obj("t.odb", CREATE_MODE, 140, "?", 0, 0);
    ReVarCifArray<CifString> deny;
    deny.Add(CifString("b"));
    CifFileReadDef def;
    // D makes the list one of categories to leave out: b is dropped, while a before it and c after
    // it are both stored.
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
    // This object only lends its store to the parser below; nothing is read into it.
    CifFileObj other("o.odb", CREATE_MODE, 140, "?", 0, 0);
    FILE* f = std::fopen("in.cif", "r");
    // The parser is never run. Its existence alone is enough to make the Read below fail with -1.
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
    // Each text needs different treatment when written: a space inside a value, a line break, and
    // an apostrophe together with a tab. Written bare, none of them would come back as one value.
    const char* values[][2] = {{"1", "two words"}, {"2", "line\nbreak"}, {"3", "it's\ttab"}};
    for (auto& row : values) {
        // AddRow gives the number of rows after the addition, so the new row's index is one less:
        // the first call gives 1 and the row is 0.
        int r = t->AddRow() - 1;
        CifString id(row[0]), text(row[1]);
        t->UpdateCell(id, 0, r);
        t->UpdateCell(text, 1, r);
    }
    // Only a negative status counts as failure here, so the test does not depend on which
    // non-negative status a new table gives.
    ASSERT_GE(obj.WriteTable(t, "first", "t"), 0);
    obj.AddDataBlock("second");
    auto* u = new ISTable("u", 0);
    u->AddColumn("v");
    // stop_ is a reserved word in the STAR syntax that CIF is built on, so as a value it has to be
    // written quoted.
    CifString stop("stop_");
    u->AddRow();
    u->UpdateCell(stop, 0, 0);
    ASSERT_GE(obj.WriteTable(u, "second", "u"), 0);
    EXPECT_EQ(obj.Write("out.cif", 0, 0), 1);

    // The file is read into a separate object, so the values checked below can only have come
    // through out.cif.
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

// Every block, table, column and value of `a` is in `b`; an empty value reads back "?".
void ExpectSameFiles(CifFileObj& a, CifFileObj& b) {
    // The order of the arguments matters. Blocks, tables and columns are compared by position, so
    // both files must also hold them in the same order.
    int na = 0, nb = 0;
    char** blocksA = a.GetBlockNames(na);
    char** blocksB = b.GetBlockNames(nb);
    ASSERT_EQ(na, nb);
    for (int i = 0; i < na; ++i) {
        ASSERT_STREQ(blocksA[i], blocksB[i]);
        int ta = 0, tb = 0;
        char** tablesA = a.GetTableNames(blocksA[i], ta);
        char** tablesB = b.GetTableNames(blocksB[i], tb);
        ASSERT_EQ(ta, tb);
        for (int k = 0; k < ta; ++k) {
            ASSERT_STREQ(tablesA[k], tablesB[k]);
            ISTable* x = a.GetTablePtr(blocksA[i], tablesA[k]);
            ISTable* y = b.GetTablePtr(blocksB[i], tablesB[k]);
            ASSERT_EQ(x->GetNumColumns(), y->GetNumColumns()) << tablesA[k];
            ASSERT_EQ(x->GetNumRows(), y->GetNumRows()) << tablesA[k];
            for (int c = 0; c < x->GetNumColumns(); ++c) {
                for (int r = 0; r < x->GetNumRows(); ++r) {
                    // Both start empty, so a cell that GetCell leaves unset is treated as an empty
                    // value.
                    const char *u = "", *v = "";
                    x->GetCell(&u, c, r);
                    y->GetCell(&v, c, r);
                    // Only the first file may hold empty values: an empty cell in a must be "?" in
                    // b, because writing turns it into the unknown mark. The reverse, "?" in a and
                    // empty in b, fails.
                    EXPECT_STREQ(*u == '\0' ? "?" : u, v) << tablesA[k] << " row " << r;
                }
            }
            // Each name is an array of its own inside an array of pointers, so the names are
            // released first and the outer array after them.
            delete[] tablesA[k];
            delete[] tablesB[k];
        }
        delete[] tablesA;
        delete[] tablesB;
        delete[] blocksA[i];
        delete[] blocksB[i];
    }
    delete[] blocksA;
    delete[] blocksB;
}

// The restart path: a CIF file read into a table file that is written and closed,
// opened again for reading, written as CIF and read back, gives the same tables and
// the same CIF text.
TEST_F(CifFileObjTest, RealFilesThroughTheTableFile) {
    constexpr int READ_MODE = 1;
    for (const char* name : {"mmcif-5i55.cif", "chem-comp/HEM.cif"}) {
        char* diags = nullptr;
        {
            // The inner scope ends this object before entry.odb is opened again, so the second
            // object works from what was put on disk and not from tables still in memory.
            CifFileObj created("entry.odb", CREATE_MODE, 140, "?", 0, 0);
            ASSERT_EQ(created.Read(velk_test::testdata_path(name).c_str(), diags), 0);
            EXPECT_EQ(diags, nullptr) << name;
            EXPECT_EQ(created.Write("first.cif", 0, 0), 1) << name;
            // The file is closed explicitly so that its status can be checked; a failed save would
            // otherwise show up only as differences further down.
            EXPECT_EQ(created.CloseFile(TblFileObj::MAKE_BIN, 0), 0) << name;
        }
        CifFileObj stored("entry.odb", READ_MODE, 140, "?", 0, 0);
        EXPECT_EQ(stored.Write("second.cif", 0, 0), 1) << name;
        // Comparing the two texts byte for byte also covers order and quoting, which the
        // comparison of tables cannot see.
        EXPECT_EQ(velk_test::read_file("second.cif"), velk_test::read_file("first.cif")) << name;

        CifFileObj back("back.odb", CREATE_MODE, 140, "?", 0, 0);
        ASSERT_EQ(back.Read("second.cif", diags), 0);
        EXPECT_EQ(diags, nullptr) << name;
        // The stored file goes first because it may hold empty cells, while the one read from CIF
        // has "?" in their place.
        ExpectSameFiles(stored, back);
    }
}

TEST_F(CifFileObjTest, DataCheckingAgainstADictionaryFile) {
    velk_test::write_file("dict.cif",
                          "data_dict\n_category.id entry\n_category.mandatory_code yes\n");
    velk_test::write_file("data.cif", "data_d\n_sample.id 1\n");
    CifFileObj dictionary("dict.odb", CREATE_MODE, 140, "?", 0, 0);
    CifFileObj data("data.odb", CREATE_MODE, 140, "?", 0, 0);
    char* diags = nullptr;
    ASSERT_EQ(dictionary.Read("dict.cif", diags), 0);
    ASSERT_EQ(data.Read("data.cif", diags), 0);
    EXPECT_EQ(data.DataChecking(&dictionary), 0);
    std::string log = velk_test::read_file("Diagnostics.log");
    // Only the first line is compared, since the small dictionary lacks other tables and more
    // lines may follow. If the log had no line break, npos + 1 would wrap to 0 and the comparison
    // would fail on an empty string.
    EXPECT_EQ(log.substr(0, log.find('\n') + 1),
              "ERROR - table entry is mandatory, but is missing\n");
}

TEST(CifFileObjBase, ItemNameSplitting) {
    struct SplitCase {
        const char* item;
        int categoryResult;
        const char* category;
        int keywordResult;
        const char* keyword;
    };
    // The split is at the first dot, so _a.b.c gives "a" and "b.c". A dot with nothing after it
    // still counts as a keyword, an empty one, while a missing dot or an empty category gives 0.
    const SplitCase cases[] = {
        {"_entity.id", 1, "entity", 1, "id"},
        {"_a.b.c", 1, "a", 1, "b.c"},
        {"_entity", 1, "entity", 0, ""},
        {"_", 1, "", 0, ""},
        {"_.id", 1, "", 0, ""},
        {"_entity.", 1, "entity", 1, ""},
        {nullptr, 0, "", 0, ""},
    };
    for (const auto& c : cases) {
        // The buffers start with junk to show that both functions overwrite them with an empty
        // string even when they return 0 or get a null item.
        char category[32] = "junk", keyword[32] = "junk";
        EXPECT_EQ(CifFileObjBase::GetCategoryNameFromItemName(category, c.item), c.categoryResult);
        EXPECT_STREQ(category, c.category);
        EXPECT_EQ(CifFileObjBase::GetKeywordFromItemName(keyword, c.item), c.keywordResult);
        EXPECT_STREQ(keyword, c.keyword);
    }
}

} // namespace
