// Tests of the correspondence table: which messages it holds for which session files, who
// sends them, the encapsulated text and the CIF file written beside the package.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CorrespondenceTable.h"
#include "DepositionFixtures.h"
#include "TestSupport.h"
#include "VelkGlobals.h"

namespace {

using deposition_test::OpenFile;
using deposition_test::Rows;
using deposition_test::RowsOf;
using deposition_test::TableSpec;
using deposition_test::WriteTables;
using velk_test::TempDir;
using velk_test::file_exists;
using velk_test::read_file;
using velk_test::write_file;

// Ames comes first but has no known address, so Smith becomes the sender. Olga Other also has an
// address and shows that the search stops at the first match.
const TableSpec kContacts{"Contact_person",
                          {"Family_name", "Given_name", "Email_address"},
                          {{"Ames", "Ann", "?"}, {"Smith", "?", "s@example.org"},
                           {"Other", "Olga", "o@example.org"}}};

// A folder that cannot be opened also counts as empty, because the loop is then never entered. The
// result means something only for a folder known to exist, such as the one SetUp creates.
bool listing_is_empty(const std::string& dir) {
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
    while (dirent* e = d ? readdir(d.get()) : nullptr)
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") return false;
    return true;
}

// The pointer goes in aimed at the buffer of the local copy and must come back aimed at a new
// array, which is freed here with delete[]. That has to hold for empty text too, or the buffer of
// the string would be freed twice.
std::string encapsulated(const std::string& text) {
    std::string copy = text;
    char* p = copy.data();
    jeq_cif_encapsulate(&p);
    std::unique_ptr<char[]> held(p);
    return held.get();
}

TEST(CifEncapsulate, DollarAfterEveryLineFeed) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "$$$$$"},
        {"one line", "$$$$$one line"},
        {"a\nb\n", "$$$$$a\n$b\n$"},
        {"\n\n", "$$$$$\n$\n$"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(encapsulated(in), out) << in;
}

struct CorrespondenceTest : ::testing::Test {
    // Declared before entry, whose initializer already asks it for a path.
    TempDir tmp;
    std::string entry = tmp.file("Table-db.odb");
    void SetUp() override {
        // The session path is set with a trailing slash. It is global, so TearDown empties it
        // again.
        velk_set_text(VELK_SESSION_PATH, (tmp.path() + "/").c_str());
        mkdir(tmp.file("d_1000").c_str(), 0770);
        WriteTables(entry, "qarn",
                    {kContacts,
                     {"audit_contact_author", {"name", "email"}, {{"Smith", "s@example.org"}}}});
    }
    void TearDown() override { velk_set_text(VELK_SESSION_PATH, ""); }
};

// Message ids, kinds and sender for each combination of coordinate and letter files; the
// sender is the first contact with an address, written without the unknown given name.
TEST_F(CorrespondenceTest, MessagesForTheSessionFiles) {
    struct Case {
        const char* what;
        const char* coordinates; // file name in d_1000/, or null
        bool letter;
        // Numbers are given to the messages that are present: a letter is message 2 behind
        // coordinates but message 1 on its own.
        std::vector<std::string> ids;
        std::vector<std::string> contents;
    } cases[] = {
        {"both", "d_1000-deposited.cif", true, {"1", "2"}, {"COORDINATES", "ACKNOWLEDGEMENT"}},
        {"letter only", nullptr, true, {"1"}, {"ACKNOWLEDGEMENT"}},
        {"pdb fallback", "d_1000-coords-deposited.pdb", false, {"1"}, {"COORDINATES"}},
        {"neither", nullptr, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one folder, so files left by the previous case are removed first.
        // Failure to unlink a file that is not there does not matter.
        for (const char* f : {"d_1000/d_1000-deposited.cif", "d_1000/d_1000-coords-deposited.pdb",
                              "letter_out"})
            unlink(tmp.file(f).c_str());
        if (c.coordinates) write_file(tmp.file(std::string("d_1000/") + c.coordinates), "ATOM 1\n");
        if (c.letter) write_file(tmp.file("letter_out"), "Dear Smith,\nthanks\n");

        std::unique_ptr<CifFileObj> fobj = OpenFile(entry, READ_MODE);
        std::unique_ptr<ISTable> table(create_package_correspondence_table(fobj.get(), "d_1000"));
        // Stops the test on failure, since the checks below read columns up to index 16.
        ASSERT_EQ(table->GetNumColumns(), 17);
        const Rows rows = RowsOf(table.get());
        ASSERT_EQ(rows.size(), c.ids.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The archive id is passed in lower case and stored in upper case.
            EXPECT_EQ(rows[i][0], "D_1000");
            EXPECT_EQ(rows[i][1], c.ids[i]);
            EXPECT_EQ(rows[i][5], "Smith");
            EXPECT_EQ(rows[i][8], "s@example.org");
            EXPECT_EQ(rows[i][6], "?");
            EXPECT_EQ(rows[i][15], c.contents[i]);
            // The five leading dollars come once per text, then one after each line feed,
            // including the last: "ATOM 1" with its line feed ends in a lone dollar.
            EXPECT_EQ(rows[i][16], c.contents[i] == "COORDINATES" ? "$$$$$ATOM 1\n$"
                                                                   : "$$$$$Dear Smith,\n$thanks\n$");
        }
    }
}

TEST_F(CorrespondenceTest, WritesCifBesideThePackage) {
    write_file(tmp.file("letter_out"), "Dear Smith,\n");
    std::unique_ptr<CifFileObj> fobj = OpenFile(entry, READ_MODE);
    fobj->SetDataBlock("qarn");
    ISTable* table = create_package_correspondence_table(fobj.get(), "d_1000");
    write_package_correspondence_db(fobj.get(), table, "d_1000");

    // No Cordb.odb may be left in the session folder once the CIF file is written.
    EXPECT_FALSE(file_exists(tmp.file("Cordb.odb")));
    std::unique_ptr<CifFileObj> out(new CifFileObj(tmp.file("cor.odb").c_str(), WRITE_MODE, 140, "?", 0, 0));
    char* diags = nullptr;
    ASSERT_EQ(out->Read(tmp.file("d_1000/d_1000.cor.cif").c_str(), diags), 0);
    delete[] diags;
    // The contact table comes from block qarn of the entry and reappears in a block named after
    // the archive id.
    EXPECT_EQ(RowsOf(out->GetTablePtr("D_1000", "audit_contact_author")),
              (Rows{{"Smith", "s@example.org"}}));
    const Rows messages = RowsOf(out->GetTablePtr("D_1000", "jeq_database_message"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0][16], "$$$$$Dear Smith,\n$");
}

// An archive id names a folder of the session: anything but a plain name writes nothing.
TEST_F(CorrespondenceTest, HostileArchiveIdRefused) {
    // With the letter present, a plain id would give one message, so the empty table below is due
    // to the id alone.
    write_file(tmp.file("letter_out"), "Dear Smith,\n");
    std::unique_ptr<CifFileObj> fobj = OpenFile(entry, READ_MODE);
    for (const char* id : {"../d_1000", "..", "d_1000/x", ""}) {
        SCOPED_TRACE(id);
        // A refused id still gives a table, only one without rows, and the test can ask for its
        // row count.
        std::unique_ptr<ISTable> table(create_package_correspondence_table(fobj.get(), id));
        EXPECT_EQ(table->GetNumRows(), 0);
        write_package_correspondence_db(fobj.get(), nullptr, id);
    }
    EXPECT_TRUE(listing_is_empty(tmp.file("d_1000")));
}

} // namespace
