// Tests of the insertion of converted uploads: the site's entry converted by the built
// bodrenel and merged into a session that already holds saveframes, the numbering of
// saveframes, the columns that never take uploaded values, the refusal to overwrite, the
// name of the work table file and the session left as it was after a failed read.
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../dictionary/DictionaryTestUtil.h"
#include "../dictionary/ViewTestUtil.h"
#include "CategoryState.h"
#include "CifBuilder.h"
#include "DepositionFixtures.h"
#include "UploadInsertion.h"
#include "VelkGlobals.h"

using namespace deposition_test;

namespace {

const char* kBlock = "new_entry";

// The live rows' values of one column, by name.
std::vector<std::string> ColumnOf(ISTable* t, const char* column) {
    std::vector<std::string> out;
    if (t == nullptr) return {"(no table)"};
    const int col = t->GetColumnIndex(column);
    for (int row = 0; t->IsDelete(row) >= 0; ++row) {
        if (t->IsDelete(row) == 1) continue;
        const char* text = "";
        if (col >= 0) t->GetCell(&text, col, row);
        out.emplace_back(text);
    }
    return out;
}

class Insertion : public ::testing::Test {
protected:
    void SetUp() override {
        original_ = getcwd(nullptr, 0);
        const std::string dict = dir_.file("cif_qarn.dic.odb");
        dictionary_test::Compile({velk_test::source_path("site/config/cif_qarn.dic")}, dict);
        dict_ = std::make_unique<CifBuilder>(dict.c_str());
        ASSERT_EQ(dict_->BuildDictionaryList(), 0);
        ASSERT_EQ(dict_->SetContext("cif_qarn.dic"), 0);
        view_ = view_test::BuildAndOpen(velk_test::source_path("site/config/View-qarn.cif"),
                                        dir_.file("View-db.odb"), "viewqarn");
        velk_set_text(VELK_VIEW_OBJECT_FILE_PATH, dir_.file("View-db.odb").c_str());
        velk_set_text(VELK_VIEW_NAME, "viewqarn");
        // The session as the editor prepares it: the default entry with every view table.
        {
            CifFileObj file(session_.c_str(), WRITE_MODE, 140, "?", 0, 0);
            char* diags = nullptr;
            file.Read(velk_test::source_path("site/config/default-entry.cif").c_str(), diags);
            delete[] diags;
            file.CloseFile(TblFileObj::MAKE_BIN, 0);
        }
        {
            std::unique_ptr<CifFileObj> file = OpenFile(session_);
            sync_categories_to_view(view_.get(), file.get(), kBlock);
            file->CloseFile(TblFileObj::MAKE_BIN, 0);
        }
    }
    void TearDown() override {
        if (chdir(original_) != 0) ADD_FAILURE() << "cannot return to " << original_;
        free(original_);
    }

    // Puts rows into a session table, replacing what it held.
    void SetSessionRows(const char* table, const std::vector<std::pair<std::string, std::vector<std::string>>>& cells,
                        int rows) {
        std::unique_ptr<CifFileObj> file = OpenFile(session_);
        ISTable* t = file->GetTablePtr(kBlock, table);
        ASSERT_NE(t, nullptr) << table;
        while (t->GetNumRows() < rows) t->AddRow();
        for (const auto& [column, values] : cells) {
            const int col = t->GetColumnIndex(column.c_str());
            ASSERT_GE(col, 0) << column;
            for (std::size_t r = 0; r < values.size(); ++r) {
                CifString v(values[r].c_str());
                t->UpdateCell(v, col, static_cast<int>(r));
            }
        }
        file->WriteTable(t, kBlock, table);
        file->CloseFile(TblFileObj::MAKE_BIN, 0);
    }

    // Converts the site's NMR-STAR 3 entry with the built converter; the output's path.
    std::string ConvertEntry(const std::string& name = "entry-15000-v3.str") {
        const std::string input = upload_.file(name);
        velk_test::write_file(input, velk_test::read_file(velk_test::testdata_path("entry-15000-v3.str")));
        velk_test::RunResult r = velk_test::run_program(
            velk_test::program_path("bodrenel"),
            {"-p", "-f", velk_test::source_path("site/config/dict.cif"), input});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string output = input.substr(0, input.rfind('.')) + ".nmrif";
        EXPECT_TRUE(velk_test::file_exists(output));
        return output;
    }

    int Insert(const std::string& converted, bool append, bool clobberOK, std::string* msgs = nullptr) {
        std::unique_ptr<CifFileObj> file = OpenFile(session_);
        std::ostringstream out;
        CifString messages("");
        const int result = boilerplate_insert(out, *dict_, view_.get(), file.get(), converted.c_str(),
                                              work_.path().c_str(), false, append, clobberOK, messages);
        file->CloseFile(TblFileObj::MAKE_BIN, 0);
        if (msgs != nullptr) *msgs = messages.Text();
        return result;
    }

    std::string Default(const char* item) {
        DictText value(dict_->GetItemDefaultValue(item));
        return value && value.get()[0] != '\0' ? value.get() : "?";
    }

    std::unique_ptr<CifFileObj> Converted(const std::string& path) {
        auto file = std::make_unique<CifFileObj>(dir_.file("check.odb").c_str(), WRITE_MODE, 140, "?", 0, 0);
        char* diags = nullptr;
        file->Read(path.c_str(), diags);
        delete[] diags;
        return file;
    }

    char* original_ = nullptr;
    velk_test::TempDir dir_, work_, upload_;
    std::string session_ = work_.file("Table-db.odb");
    std::unique_ptr<CifBuilder> dict_;
    std::unique_ptr<view_test::ViewProbe> view_;
};

TEST_F(Insertion, ConvertedEntryArrivesWithEveryShiftAfterTheSessionsSaveframes) {
    // The session already holds two shift lists (saveframes 0 and 3) with a shift each.
    SetSessionRows("Assigned_chem_shift_list",
                   {{"Sf_ID", {"0", "3"}}, {"Sf_framecode", {"mine_a", "mine_b"}}}, 2);
    SetSessionRows("Atom_chem_shift", {{"Sf_ID", {"0", "3"}}, {"Val", {"1.11", "2.22"}}}, 2);
    const std::string converted = ConvertEntry();
    std::unique_ptr<CifFileObj> upload = Converted(converted);
    const std::string upBlock = Take(upload->GetBlockName(0));
    ISTable* upShifts = upload->GetTablePtr(upBlock.c_str(), "Atom_chem_shift");
    ASSERT_NE(upShifts, nullptr);
    const std::vector<std::string> upVals = ColumnOf(upShifts, "Val");
    ASSERT_GT(upVals.size(), 100u);
    const std::vector<std::string> upSf = ColumnOf(upShifts, "Sf_ID");

    ASSERT_EQ(Insert(converted, /*append*/ true, /*clobberOK*/ true), 1);

    std::unique_ptr<CifFileObj> file = OpenFile(session_, READ_MODE);
    ISTable* shifts = file->GetTablePtr(kBlock, "Atom_chem_shift");
    const std::vector<std::string> vals = ColumnOf(shifts, "Val");
    ASSERT_EQ(vals.size(), upVals.size() + 2);
    EXPECT_EQ(vals[0], "1.11");
    EXPECT_EQ(vals[1], "2.22");
    EXPECT_TRUE(std::equal(upVals.begin(), upVals.end(), vals.begin() + 2));
    // Uploaded saveframes follow the session's largest number, one per change of number.
    const std::vector<std::string> sf = ColumnOf(shifts, "Sf_ID");
    int expected = 3;
    for (std::size_t i = 0; i < upSf.size(); ++i) {
        if (i == 0 || upSf[i] != upSf[i - 1]) ++expected;
        ASSERT_EQ(sf[i + 2], std::to_string(expected)) << "row " << i;
    }
    const std::vector<std::string> lists = ColumnOf(file->GetTablePtr(kBlock, "Assigned_chem_shift_list"), "Sf_ID");
    ASSERT_GE(lists.size(), 3u);
    EXPECT_EQ(lists[0], "0");
    EXPECT_EQ(lists[1], "3");
    EXPECT_EQ(lists[2], "4");
    // Never taken from the upload: the entry's ID and every Entry_ID keep the defaults.
    EXPECT_EQ(ColumnOf(file->GetTablePtr(kBlock, "Entry"), "ID"),
              std::vector<std::string>{Default("_Entry.ID")});
    const std::string entryId = Default("_Atom_chem_shift.Entry_ID");
    const std::vector<std::string> entryIds = ColumnOf(shifts, "Entry_ID");
    for (std::size_t i = 2; i < entryIds.size(); ++i) ASSERT_EQ(entryIds[i], entryId) << "row " << i;
    // The bookkeeping categories stay as the session had them.
    EXPECT_EQ(ColumnOf(file->GetTablePtr(kBlock, "Entry_interview"), "View_mode"),
              std::vector<std::string>{"QARN only"});
}

TEST_F(Insertion, WithoutAppendSaveframesAreNumberedFromZeroAndNonReplicableGroupsGetZero) {
    SetSessionRows("Assigned_chem_shift_list", {{"Sf_ID", {"5"}}, {"Sf_framecode", {"mine"}}}, 1);
    const std::string converted = ConvertEntry();
    ASSERT_EQ(Insert(converted, false, true), 1);
    std::unique_ptr<CifFileObj> file = OpenFile(session_, READ_MODE);
    const std::vector<std::string> lists = ColumnOf(file->GetTablePtr(kBlock, "Assigned_chem_shift_list"), "Sf_ID");
    ASSERT_FALSE(lists.empty());
    EXPECT_EQ(lists[0], "0");
    for (const std::string& sf : ColumnOf(file->GetTablePtr(kBlock, "Contact_person"), "Sf_ID"))
        EXPECT_EQ(sf, "0"); // contact persons form one saveframe
    EXPECT_TRUE(velk_test::file_exists(work_.file(kConvertedUploadTableFile)));
}

TEST_F(Insertion, SessionDataAreKeptWhenOverwritingIsNotAllowed) {
    SetSessionRows("Citation", {{"Sf_ID", {"0"}}, {"Title", {"my paper"}}}, 1);
    std::string msgs;
    ASSERT_EQ(Insert(ConvertEntry(), false, /*clobberOK*/ false, &msgs), 1);
    EXPECT_NE(msgs.find("<h4>Your VELK-NMR session already contained some information"), std::string::npos) << msgs;
    EXPECT_NE(msgs.find("<li>Citation</li>\n"), std::string::npos) << msgs;
    EXPECT_EQ(msgs.substr(msgs.size() - 5), "</ul>");
    std::unique_ptr<CifFileObj> file = OpenFile(session_, READ_MODE);
    EXPECT_EQ(ColumnOf(file->GetTablePtr(kBlock, "Citation"), "Title"), std::vector<std::string>{"my paper"});
}

// An upload whose name would give a work file named like the session's table file, and a
// converted file that cannot be read: the session's tables stay as they were.
TEST_F(Insertion, SessionFilesSurviveHostileNamesAndUnreadableFiles) {
    SetSessionRows("Citation", {{"Sf_ID", {"0"}}, {"Title", {"kept"}}}, 1);
    const Rows before = RowsIn(session_, kBlock, "Citation");
    const Rows entryBefore = RowsIn(session_, kBlock, "Entry");

    const std::string broken = upload_.file("broken.nmrif");
    velk_test::write_file(broken, "data_x\n_Citation.Sf_ID 0\n_Citation.Title\n;a text field that never ends\n");
    const std::string odbNamed = upload_.file("Table-db.odb");
    velk_test::write_file(odbNamed, "data_x\n_Entry.Title 'from a file named like a table file'\n");
    struct Case {
        std::string path;
        int result;
    } cases[] = {
        {upload_.file("missing.nmrif"), 0},
        {broken, 0},
        {odbNamed, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Insert(c.path, false, false), c.result);
        EXPECT_EQ(RowsIn(session_, kBlock, "Citation"), before);
    }
    // The table-file-named upload was read and merged, never copied over the session file.
    std::unique_ptr<CifFileObj> file = OpenFile(session_, READ_MODE);
    EXPECT_EQ(ColumnOf(file->GetTablePtr(kBlock, "Entry"), "Title"),
              std::vector<std::string>{"from a file named like a table file"});
    EXPECT_NE(RowsIn(session_, kBlock, "Entry"), entryBefore);

    // The converted name that would once have named the work file "Table-db.odb".
    const std::string converted = ConvertEntry("Table-db.str");
    ASSERT_EQ(converted.substr(converted.rfind('/') + 1), "Table-db.nmrif");
    ASSERT_EQ(Insert(converted, false, true), 1);
    EXPECT_GT(ColumnOf(OpenFile(session_, READ_MODE)->GetTablePtr(kBlock, "Atom_chem_shift"), "Val").size(), 100u);
}

} // namespace
