// The structure archive's records of a deposition: the acknowledgement letter, the
// correspondence table and its CIF file beside the archive folder, and the association run.
#include <sys/stat.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../deposition/DepositionFixtures.h"
#include "ArchiveCorrespondence.h"
#include "DepositionStatus.h"
#include "ISTable.h"
#include "TestSupport.h"
#include "VelkGlobals.h"

namespace {

using deposition_test::OpenFile;
using deposition_test::Rows;
using deposition_test::RowsOf;
using deposition_test::WriteTables;
using velk_test::file_exists;
using velk_test::files_in;
using velk_test::read_file;
using velk_test::TempDir;
using velk_test::write_file;

// Returning a plain bool lets one check state presence or absence, as the archive ID check in the
// letter test does.
bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each row pairs a way for the name to be unset (null, "?", empty) with a way for the archive id
// to be unset (null, "?", "."). An unset name falls back to "Dear Sir/Madam:", and an unset id
// drops the archive ID from the letter while the deposition's own ID stays.
TEST(AcknowledgementLetter, SalutationAndIds)
{
    struct Case {
        const char* name;
        const char* qoxId;
        const char* dear;
        // Compared with whether "archive ID 1ABC" occurs, so false demands that the phrase is
        // absent.
        bool namesArchiveId;
    };
    const Case cases[] = {
        {"Smith, Ann", "1ABC", "Dear Smith, Ann:\n\n", true},
        {nullptr, "?", "Dear Sir/Madam:\n\n", false},
        {"?", nullptr, "Dear Sir/Madam:\n\n", false},
        {"", ".", "Dear Sir/Madam:\n\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dear);
        TempDir dir;
        // The return value is 1 for a written letter and 0 for a failure, as the two calls after
        // the loop show.
        ASSERT_EQ(write_acknowledgment_letter(dir.file("letter.txt").c_str(), "DOVY000042", c.name, c.qoxId), 1);
        const std::string letter = read_file(dir.file("letter.txt"));
        EXPECT_TRUE(letter.starts_with(deposition_date_today() + "\n\n" + c.dear)) << letter;
        EXPECT_TRUE(holds(letter, "the ID DOVY000042")) << letter;
        EXPECT_EQ(holds(letter, "archive ID 1ABC"), c.namesArchiveId) << letter;
        EXPECT_TRUE(holds(letter, "deposit@qox.example.org")) << letter;
        EXPECT_EQ(files_in(dir.path()).size(), 1u) << "no partial file stays behind";
    }
    // This folder has no "missing" subfolder, so the first path cannot be created; a null path
    // must give the same 0 rather than crash.
    TempDir dir;
    EXPECT_EQ(write_acknowledgment_letter(dir.file("missing/letter.txt").c_str(), "D1", "A", "B"), 0);
    EXPECT_EQ(write_acknowledgment_letter(nullptr, "D1", "A", "B"), 0);
}

// A session folder with the files a deposition with the structure archive leaves.
class ArchiveRecords : public ::testing::Test {
protected:
    // The session path ends in a slash because file names are appended to it directly. Both
    // settings are globals that outlive a test, which is why TearDown empties them again.
    void SetUp() override
    {
        session_ = dir_.path() + "/";
        velk_set_text(VELK_SESSION_PATH, session_.c_str());
        velk_set_text(VELK_ARCHIVE_DIRECTORY, "archive");
    }
    void TearDown() override
    {
        velk_set_text(VELK_SESSION_PATH, "");
        velk_set_text(VELK_ARCHIVE_DIRECTORY, "");
        velk_set_text(QARN_QOX_ASSOCIATION_PROGRAM, "");
    }

    // The session folder is this temporary folder itself, so dir_.file("x") and session_ + "x"
    // name the same file.
    TempDir dir_;
    std::string session_;
};

// One message per file that can be read, numbered in order; the letter is this entry's own.
TEST_F(ArchiveRecords, CorrespondenceMessagesForTheSessionFiles)
{
    struct Case {
        const char* what;
        std::vector<const char*> files; // written with "<name> text\n"
        std::vector<std::string> contents;
        // Empty means that no coordinates row is expected, which also moves the letter to row 0.
        std::string coordinates; // the first message's text when it is the coordinates
    };
    // Packed text opens with "$$$$$" and has a "$" after every newline, so "new-entry.pdb text\n"
    // becomes "$$$$$new-entry.pdb text\n$". In the first case both coordinate files exist, yet one
    // COORDINATES row is expected, and it holds the PDB text.
    const Case cases[] = {
        {"all three", {"new-entry.pdb", "new-entry.cif", "new-entry-form.txt"},
         {"COORDINATES", "ACKNOWLEDGEMENT", "DEPOSITION FORM"}, "$$$$$new-entry.pdb text\n$"},
        {"CIF coordinates when there is no PDB file", {"new-entry.cif"}, {"COORDINATES", "ACKNOWLEDGEMENT"},
         "$$$$$new-entry.cif text\n$"},
        {"the letter alone", {}, {"ACKNOWLEDGEMENT"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one session folder, so a file left from the previous case would add a
        // row to this one. Unlinking a name that is not there just fails without effect.
        for (const char* f : {"new-entry.pdb", "new-entry.cif", "new-entry-form.txt"})
            unlink((session_ + f).c_str());
        // An old letter is planted so that the salutation check below proves it was replaced, not
        // picked up as it stood.
        write_file(session_ + "ack-deposit-letter.txt", "an earlier entry's letter\n");
        for (const char* f : c.files) write_file(session_ + f, std::string(f) + " text\n");

        // The returned table is owned here and deleted at the end of each case. The id goes in as
        // lower case, while every row must carry it as "DOVY000042".
        std::unique_ptr<ISTable> table(
            create_correspondence_table("dovy000042", session_.c_str(), "a@example.org", "Smith, Ann", "?"));
        const std::string letter = read_file(session_ + "ack-deposit-letter.txt");
        EXPECT_TRUE(holds(letter, "Dear Smith, Ann:")) << letter;
        ASSERT_EQ(table->GetNumColumns(), 17);
        const Rows rows = RowsOf(table.get());
        ASSERT_EQ(rows.size(), c.contents.size());
        // Message numbers count from 1, so row 0 holds "1". They follow the rows that exist: with
        // no coordinates the letter itself is number 1.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i][0], "DOVY000042");
            EXPECT_EQ(rows[i][1], std::to_string(i + 1));
            EXPECT_EQ(rows[i][2], deposition_date_today());
            EXPECT_EQ(rows[i][5], "Smith, Ann");
            EXPECT_EQ(rows[i][8], "a@example.org");
            EXPECT_EQ(rows[i][10], "?");
            EXPECT_EQ(rows[i][15], c.contents[i]);
        }
        if (!c.coordinates.empty()) {
            EXPECT_EQ(rows[0][16], c.coordinates);
        }
        // The letter comes right after the coordinates when there are any, otherwise first.
        const std::size_t letterRow = c.coordinates.empty() ? 0 : 1;
        // The expected value is rebuilt from the letter on disk with the same packing, so this
        // check does not depend on the letter's wording.
        std::string packed = "$$$$$";
        for (char ch : letter) packed += ch == '\n' ? std::string("\n$") : std::string(1, ch);
        EXPECT_EQ(rows[letterRow][16], packed);
    }
}

// A letter that cannot be written leaves the earlier one out of the table; unknown sender
// values stay unset.
TEST_F(ArchiveRecords, NoLetterWrittenNoLetterMessage)
{
    // A folder under the letter's name cannot be replaced by a file, so writing the letter fails.
    // Only the coordinates row may then remain, and the null name must appear as "?" in column 5.
    mkdir((session_ + "ack-deposit-letter.txt").c_str(), 0700); // nothing can take its name
    write_file(session_ + "new-entry.cif", "data_x\n");
    std::unique_ptr<ISTable> table(create_correspondence_table("d1", session_.c_str(), "?", nullptr, nullptr));
    const Rows rows = RowsOf(table.get());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][15], "COORDINATES");
    EXPECT_EQ(rows[0][5], "?");
    EXPECT_EQ(rows[0][8], "?");
}

// The id is lower case in the folder and file names (archive/d_42/d_42.cor.cif), but the data
// block inside the file is named "D_42".
TEST_F(ArchiveRecords, CorrespondenceFileBesideTheArchiveFolder)
{
    // "Other" is there to be left out: the contact author and database_2 tables are copied to the
    // correspondence file, and an unrelated table is not.
    WriteTables(session_ + "Table-db.odb", "entry",
                {{"audit_contact_author", {"name", "email"}, {{"Smith", "s@example.org"}}},
                 {"database_2", {"database_id", "database_code"}, {{"DOVY", "D_42"}}},
                 {"Other", {"x"}, {{"1"}}}});
    write_file(session_ + "new-entry.cif", "data_x\n");
    mkdir((session_ + "archive").c_str(), 0700);
    mkdir((session_ + "archive/d_42").c_str(), 0700);
    auto tables = OpenFile(session_ + "Table-db.odb", READ_MODE);
    write_correspondence_db(tables.get(), "d_42", session_.c_str(), "entry",
                            create_correspondence_table("d_42", session_.c_str(), "s@example.org", "Smith", ""));

    EXPECT_FALSE(file_exists(session_ + "Cordb.odb"));
    // An empty database is created and reopened for update only to give the CIF file something to
    // be read into; its tables can then be compared like those of any database.
    WriteTables(dir_.file("read.odb"), "x", {});
    auto out = OpenFile(dir_.file("read.odb"), UPDATE_MODE);
    char* diags = nullptr;
    // Read hands back its diagnostics through the pointer and the caller frees them; delete[] also
    // accepts the null it starts with.
    ASSERT_EQ(out->Read((session_ + "archive/d_42/d_42.cor.cif").c_str(), diags), 0);
    delete[] diags;
    EXPECT_EQ(RowsOf(out->GetTablePtr("D_42", "audit_contact_author")), (Rows{{"Smith", "s@example.org"}}));
    EXPECT_EQ(RowsOf(out->GetTablePtr("D_42", "database_2")), (Rows{{"DOVY", "D_42"}}));
    EXPECT_EQ(out->GetTablePtr("D_42", "Other"), nullptr);
    const Rows messages = RowsOf(out->GetTablePtr("D_42", "jeq_database_message"));
    // The two messages are the coordinates from new-entry.cif and the letter written during the
    // call; there is no PDB file or deposition form in this session.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0][16], "$$$$$data_x\n$");
}

// The id and the archive folder (a request value) name folders: nothing but a plain name is
// used, so nothing lands outside the session's archive folder.
TEST_F(ArchiveRecords, HostileIdOrArchiveFolderWritesNothing)
{
    WriteTables(session_ + "Table-db.odb", "entry", {{"database", {"id"}, {{"1"}}}});
    // The archive folder really exists, so a bad id is not turned away merely because its parent
    // folder is missing.
    mkdir((session_ + "archive").c_str(), 0700);
    // Each row spoils one value and keeps the other plain, so a failure points at the check for
    // the id or at the one for the folder. Parent steps, inner slashes and empty names are covered
    // for both.
    const std::pair<const char*, const char*> cases[] = {
        {"../d_1", "archive"}, {"..", "archive"}, {"d/1", "archive"}, {"", "archive"},
        {"d_1", "../.."}, {"d_1", "a/b"}, {"d_1", ""},
    };
    auto tables = OpenFile(session_ + "Table-db.odb", READ_MODE);
    for (const auto& [id, folder] : cases) {
        SCOPED_TRACE(std::string(id) + " in " + folder);
        velk_set_text(VELK_ARCHIVE_DIRECTORY, folder);
        write_correspondence_db(tables.get(), id, session_.c_str(), "entry", nullptr);
    }
    // Checked once after all the cases: the session folder must hold exactly what the test put
    // there, and the archive folder must still be empty.
    EXPECT_EQ(files_in(session_), (std::set<std::string>{"Table-db.odb", "archive"}));
    EXPECT_TRUE(files_in(session_ + "archive").empty());
}

// The association program gets each id as one argument, whatever it holds, and its output
// follows the command in the session's log; ids it would read as options run nothing.
TEST_F(ArchiveRecords, AssociationRunsTheProgramWithTheIds)
{
    const std::string program = dir_.file("assoc");
    // The script prints each argument in its own brackets, so an id split at a blank would show as
    // two pairs. Its exit status comes from EXIT, or is 0 when that is unset.
    write_file(program, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\necho\nexit ${EXIT:-0}\n");
    chmod(program.c_str(), 0700);
    const std::string log = session_ + "qarn_qox_assoc.log";
    struct Case {
        // May carry options of its own: "--record" reaches the program as a separate argument
        // ahead of the two ids.
        const char* program;
        const char* dovy;
        const char* acc;
        int result;
        std::string log; // "" when nothing ran
    };
    const std::string cmd = program + " --record";
    // The log's first line shows the command shell-quoted, so the quote in D'1 is written as '\''
    // there, while the script's output shows the id unchanged and unexpanded. A leading dash, an
    // empty id or an empty program stops the run before a log exists; a program that cannot be
    // started also gives -1, but only after the command line was logged.
    const Case cases[] = {
        {cmd.c_str(), "DOVY000042", "25123", 0,
         "Output of command: '" + program + "' '--record' 'DOVY000042' '25123'\n\n[--record][DOVY000042][25123]\n"},
        {cmd.c_str(), "D'1 $(touch pwned)", "`x`;y", 0,
         "Output of command: '" + program + "' '--record' 'D'\\''1 $(touch pwned)' '`x`;y'\n\n"
         "[--record][D'1 $(touch pwned)][`x`;y]\n"},
        {cmd.c_str(), "-rf", "25123", -1, ""},
        {cmd.c_str(), "DOVY1", "", -1, ""},
        {"", "DOVY1", "25123", -1, ""},
        {"/no/such/program", "DOVY1", "25123", -1, "Output of command: '/no/such/program' 'DOVY1' '25123'\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.dovy);
        // Without this, a log from the previous case would make the "nothing ran" check fail.
        unlink(log.c_str());
        velk_set_text(QARN_QOX_ASSOCIATION_PROGRAM, c.program);
        EXPECT_EQ(make_qarn_qox_association(c.dovy, c.acc), c.result);
        if (c.log.empty()) {
            EXPECT_FALSE(file_exists(log));
        } else {
            // Only the beginning is compared, which leaves open what may follow the command line
            // when the program cannot be started.
            EXPECT_TRUE(read_file(log).starts_with(c.log)) << read_file(log);
        }
    }
    EXPECT_FALSE(file_exists(session_ + "pwned"));

    // The log still holds the failed run of the last case, so the exact comparison below shows
    // that a new run replaces the log instead of adding to it.
    velk_set_text(QARN_QOX_ASSOCIATION_PROGRAM, cmd.c_str());
    // The script inherits this variable and exits with 2, which must come back as -1 and not as
    // the program's own status. It is unset afterwards so that later runs in this process succeed
    // again.
    setenv("EXIT", "2", 1);
    EXPECT_EQ(make_qarn_qox_association("DOVY1", "25123"), -1) << "a failing program is no success";
    unsetenv("EXIT");
    EXPECT_EQ(read_file(log), "Output of command: '" + program + "' '--record' 'DOVY1' '25123'\n\n"
                              "[--record][DOVY1][25123]\n")
        << "the log holds this run alone";
}

} // namespace
