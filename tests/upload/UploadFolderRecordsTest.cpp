// The upload folder's own records (its journal, the copies set aside, the checker's copies) and
// the depositor's files beside them, through drunmel as the web server runs it: no upload is
// stored under a name of the site's records, so none acts as one; a journal planted in the
// folder acts on nothing outside it, and one no upload wrote on nothing at all; a depositor's
// file named like a record is stored under a name of its own, listed, and kept by every later
// upload it is not replaced by.
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "SessionHold.h"
#include "UploadSite.h"

namespace {

using namespace upload_test;
using velk_test::file_exists;
using velk_test::read_file;

// Marks the session's hold as left by a holder that was stopped: the next request that holds
// the session finishes what the folder's journal records.
void mark_holder_stopped(const std::string& id) { velk_test::write_file(session_dir(id) + kSessionHoldFile, "x"); }

// A journal in the form an upload writes, naming files outside its folder: another session's
// table file, a file of another session's upload folder and, by a path climbing out of the
// site, a file of the test's own. Without the table file's state it reads as a change never
// written, whose files an undo removes.
std::string hostile_journal(const std::string& other, const std::string& outside)
{
    std::string climb;
    for (int i = 0; i < 24; ++i) climb += "../";
    const std::string beside = "../../" + other + "/";
    return "aside " + beside + "upload/first.str\n"
           "new " + beside + "Table-db.odb\n"
           "new " + climb + outside.substr(1) + "\n"
           "new " + beside + "upload/first.str\n";
}

// A file that sniffs as NMR-STAR 3 and that the converter cannot read, holding the journal's
// lines.
std::string unreadable_entry(const std::string& journal)
{
    return "data_x\nsave_a\n   _Entry.ID 1\nsave_\n" + journal;
}

// An upload named as the folder's journal, or a journal planted in the folder (a file, a link to
// another session's table file), holding lines that name files outside the folder: whatever
// request comes next, nothing outside the folder is removed or changed, both sessions still
// open, and the folder's journal is gone. An upload of that name is stored under a name of the
// depositor's own, which the page names.
TEST(UploadFolderRecords, NoUploadOrPlantedJournalActsOutsideItsFolder)
{
    ASSERT_SITE_LAID_OUT();
    velk_test::TempDir outsideSite;
    const std::string outside = outsideSite.file("precious.txt");
    const struct Case {
        const char* what;
        std::function<void(const std::string& id, const std::string& journal, const std::string& other)> plant;
        std::function<velk_test::RunResult(const std::string& id, const std::string& journal)> request;
        const char* stored; // the upload's stored name; "" when the request uploads nothing kept
    } cases[] = {
        {"an NMR-STAR upload named as the journal whose conversion fails",
         [](const std::string&, const std::string&, const std::string&) {},
         [](const std::string& id, const std::string& journal) {
             return upload(id, ".upload-journal", unreadable_entry(journal));
         },
         ""},
        {"an image named as the journal", [](const std::string&, const std::string&, const std::string&) {},
         [](const std::string& id, const std::string& journal) { return upload(id, ".upload-journal", journal, "Image", {}); },
         "_.upload-journal"},
        {"a journal planted in the folder, then the upload page after a stopped holder",
         [](const std::string& id, const std::string& journal, const std::string&) {
             velk_test::write_file(upload_dir(id) + ".upload-journal", journal);
             mark_holder_stopped(id);
         },
         [](const std::string& id, const std::string&) { return get("ufid=" + id); }, ""},
        {"a journal planted in the folder, then an upload",
         [](const std::string& id, const std::string& journal, const std::string&) {
             velk_test::write_file(upload_dir(id) + ".upload-journal", journal);
         },
         [](const std::string& id, const std::string&) { return upload(id, "picture.png", "a picture\n", "Image", {}); },
         "picture.png"},
        {"a link planted as the journal, to another session's table file",
         [](const std::string& id, const std::string&, const std::string& other) {
             ASSERT_EQ(symlink((session_dir(other) + "Table-db.odb").c_str(), (upload_dir(id) + ".upload-journal").c_str()),
                       0);
             mark_holder_stopped(id);
         },
         [](const std::string& id, const std::string&) { return get("ufid=" + id); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        velk_test::write_file(outside, "not the site's\n");
        const std::string id = prepared_session();
        const std::string other = prepared_session();
        for (const std::string& s : {id, other}) {
            ASSERT_EQ(upload(s, "first.str", testdata("entry-15000-v3.str")).status, 0);
            ASSERT_EQ(get("ufid=" + s).status, 0);
        }
        const std::string otherTables = read_file(session_dir(other) + "Table-db.odb");
        const std::string journal = hostile_journal(other, outside);
        c.plant(id, journal, other);
        const velk_test::RunResult r = c.request(id, journal);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string told = message_text(id);

        const auto holds = [](const std::string& path, const std::string& bytes) {
            return file_exists(path) && read_file(path) == bytes;
        };
        EXPECT_TRUE(holds(outside, "not the site's\n")) << "a file outside the site was changed";
        EXPECT_TRUE(holds(session_dir(other) + "Table-db.odb", otherTables)) << "another session's table file";
        EXPECT_TRUE(holds(upload_dir(other) + "first.str", testdata("entry-15000-v3.str"))) << "another session's upload";
        for (const std::string& s : {id, other}) {
            const velk_test::RunResult page = get("ufid=" + s);
            EXPECT_EQ(page.status, 0) << s;
            EXPECT_NE(page.out.find("first.str"), std::string::npos) << s << page.out;
            EXPECT_EQ(page.out.find("data of this deposition session cannot be read"), std::string::npos) << s;
        }
        EXPECT_FALSE(file_exists(upload_dir(id) + ".upload-journal"));
        EXPECT_FALSE(std::filesystem::is_symlink(upload_dir(id) + ".upload-journal"));
        EXPECT_EQ(read_file(upload_dir(id) + "first.str"), testdata("entry-15000-v3.str"));
        std::set<std::string> expected{"first.str"};
        if (*c.stored != '\0') expected.insert(c.stored);
        std::set<std::string> recorded;
        for (const auto& row : uploaded(id)) recorded.insert(row[0]);
        EXPECT_EQ(recorded, expected);
        if (std::string(c.stored) == "_.upload-journal") {
            EXPECT_NE(told.find("The file <tt>.upload-journal</tt> is stored as <tt>_.upload-journal</tt>, as the site "
                                "keeps names that begin with &quot;.&quot; for its own records"),
                      std::string::npos)
                << told;
        }
    }
}

// A journal no upload wrote, whose lines an upload does write and would remove the depositor's
// stored file when acted on: a link of the journal's name to a file holding them (read through
// the link, it would be a journal), and a journal longer than any an upload writes. The next
// holder after a stopped one acts on neither: the file stays, listed, the planted name is gone
// and what the link led to is as it was.
TEST(UploadFolderRecords, AJournalNoUploadWroteActsOnNothing)
{
    ASSERT_SITE_LAID_OUT();
    velk_test::TempDir outsideSite;
    const std::string lines = "new picture.png\n";
    const std::string target = outsideSite.file("journal-lines.txt");
    const struct Case {
        const char* what;
        std::function<void(const std::string& journal)> plant;
        bool link; // the journal's name is a link to `target`
    } cases[] = {
        {"a link to a file holding an upload's lines",
         [&](const std::string& journal) {
             velk_test::write_file(target, lines);
             ASSERT_EQ(symlink(target.c_str(), journal.c_str()), 0);
         },
         true},
        {"a journal of an upload's lines, longer than 64 KiB",
         [&](const std::string& journal) {
             std::string text;
             while (text.size() <= 65536) text += lines;
             velk_test::write_file(journal, text);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = prepared_session();
        ASSERT_EQ(upload(id, "picture.png", "a picture\n", "Image", {}).status, 0);
        const std::string journal = upload_dir(id) + ".upload-journal";
        c.plant(journal);
        mark_holder_stopped(id);

        const velk_test::RunResult page = get("ufid=" + id);
        EXPECT_EQ(page.status, 0) << page.err;
        EXPECT_TRUE(file_exists(upload_dir(id) + "picture.png") &&
                    read_file(upload_dir(id) + "picture.png") == "a picture\n")
            << "the journal no upload wrote removed the depositor's file";
        EXPECT_NE(page.out.find("picture.png"), std::string::npos) << page.out;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(journal)));
        if (c.link) {
            EXPECT_TRUE(file_exists(target) && read_file(target) == lines) << "the link's file was changed";
        }
    }
}

// Files of the depositor's named like the site's records in the folder (a copy set aside, the
// checker's copy, any hidden name): each is stored under a name of its own, listed on the upload
// page with its way to be deleted, and kept by a later upload with "Replace" of the file whose
// records they are named like, which keeps its own records apart.
TEST(UploadFolderRecords, DepositorsFilesNamedLikeTheSitesRecordsAreListedAndKept)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    const std::vector<Field> replace{{"upload_category_0", "assigned chemical shifts"}, {"replace_entered_data", "yes"}};
    const struct {
        const char* sent;
        const char* stored;
        std::string content;
    } files[] = {
        {".kept-earlier.e.str", "_.kept-earlier.e.str", "the depositor's own set-aside copy\n"},
        {".proc.e.str", "_.proc.e.str", "the depositor's own checked copy\n"},
        {".hidden.str", "_.hidden.str", "a hidden file\n"},
    };
    ASSERT_EQ(upload(id, "e.str", testdata("entry-15000-v3.str")).status, 0);
    for (const auto& f : files) ASSERT_EQ(upload(id, f.sent, f.content, "Image", {}).status, 0);
    // The checker's copy of the next upload, which goes beside it as its record.
    velk_test::write_file(scratch_dir(id) + ".proc.e.str", "the checker's copy\n");
    ASSERT_EQ(upload(id, "e.str", testdata("entry-15000-v21.str"), "NMR-STAR file", replace).status, 0);

    const velk_test::RunResult page = get("ufid=" + id);
    for (const auto& f : files) {
        SCOPED_TRACE(f.sent);
        EXPECT_EQ(read_file(upload_dir(id) + f.stored), f.content);
        EXPECT_FALSE(file_exists(upload_dir(id) + f.sent) && read_file(upload_dir(id) + f.sent) == f.content);
        EXPECT_NE(page.out.find("upload_fname=" + std::string(f.stored) + "&ufid="), std::string::npos);
        EXPECT_NE(page.out.find("\n        " + std::string(f.stored) + "\n"), std::string::npos);
    }
    EXPECT_EQ(read_file(upload_dir(id) + "e.str"), testdata("entry-15000-v21.str"));
    EXPECT_EQ(read_file(upload_dir(id) + ".proc.e.str"), "the checker's copy\n");
    EXPECT_EQ(uploaded(id).size(), 4u);
    EXPECT_EQ(page.out.find("(no files uploaded)"), std::string::npos);

    // A listed file is deleted by its link; the others stay.
    const velk_test::RunResult deleted =
        get("ufid=" + id + "&upload_submit=get_file&file_del_num=0&upload_fname=_.hidden.str");
    EXPECT_EQ(deleted.out.find("Error: cannot remove"), std::string::npos) << deleted.out;
    EXPECT_FALSE(file_exists(upload_dir(id) + "_.hidden.str"));
    EXPECT_EQ(read_file(upload_dir(id) + "_.kept-earlier.e.str"), files[0].content);
    EXPECT_EQ(read_file(upload_dir(id) + "_.proc.e.str"), files[1].content);
}

} // namespace
