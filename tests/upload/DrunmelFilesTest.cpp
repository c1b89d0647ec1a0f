// drunmel's stored files as a real CGI process: replacement and deletion rules, downloads,
// the upload page and its list, the checker's preserved copy, "CONTINUE DEPOSITION", damaged
// sessions and the debug dump, and the page naming the earlier file an upload replaced.
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../site/SiteChanges.h"
#include "HangingProgram.h"
#include "UploadSite.h"
#include "UploadedFileList.h"
#include "WorkingDirectory.h"

namespace {

using namespace upload_test;
using velk_test::file_exists;
using velk_test::read_file;

// Sets one cell of the Upload_data row of a file, as staff or an earlier step leave it.
void set_upload_cell(const std::string& id, const std::string& name, const char* column, const char* value)
{
    auto file = deposition_test::OpenFile(session_dir(id) + "Table-db.odb");
    ISTable* t = file->GetTablePtr("new_entry", "Upload_data");
    ASSERT_NE(t, nullptr);
    const int nameCol = t->GetColumnIndex("Data_file_name");
    int row = 0;
    const char* text = "";
    while (t->GetCell(&text, nameCol, row) == 0 && name != text) ++row;
    ASSERT_EQ(name, text);
    CifString v(value);
    t->UpdateCell(v, t->GetColumnIndex(column), row);
    file->WriteTable(t, "new_entry", "Upload_data");
    file->CloseFile(TblFileObj::MAKE_BIN, 0);
}

// One cell of row 0 of a session table; "(none)" without the table or the column.
std::string first_row_cell(const std::string& id, const char* table, const char* column)
{
    auto file = deposition_test::OpenFile(session_dir(id) + "Table-db.odb", READ_MODE);
    ISTable* t = file->GetTablePtr("new_entry", table);
    const int col = t != nullptr ? t->GetColumnIndex(column) : -1;
    const char* text = "(none)";
    if (col >= 0) t->GetCell(&text, col, 0);
    return text;
}

std::string delete_query(const std::string& id, const std::string& name)
{
    return "ufid=" + id + "&upload_submit=get_file&file_del_num=0&upload_fname=" + name;
}

TEST(DrunmelFiles, ReplacementAndDeletionRules)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    const std::string png("\x89PNG\r\n\x1a\n\0\0", 10);
    for (const char* name : {"frozen.png", "coords.png", "plain.png", "empty.png"})
        upload(id, name, std::string(name) == "empty.png" ? "" : png, "Image", {});
    set_upload_cell(id, "frozen.png", "Data_file_immutable_flag", "yes");
    set_upload_cell(id, "coords.png", "Data_file_Sf_category", "Coordinate File");
    set_upload_cell(id, "empty.png", "Data_file_Sf_category", "Coordinate File");
    velk_test::write_file(upload_dir(id) + ".proc.plain.png", "checked");

    // A frozen name is not replaced: the stored file stays byte for byte.
    upload(id, "frozen.png", "other", "Image", {});
    EXPECT_EQ(read_file(upload_dir(id) + "frozen.png"), png);
    EXPECT_NE(message_text(id).find("part of the initial uploads that are now frozen."), std::string::npos);
    // Uploading a name again updates its row.
    upload(id, "plain.png", "new", "Image", {});
    EXPECT_EQ(read_file(upload_dir(id) + "plain.png"), "new");
    EXPECT_EQ(uploaded(id).size(), 4u);

    const struct {
        const char* name;
        const char* refusal; // "" when the delete goes through
    } cases[] = {
        {"frozen.png", "The file is frozen at upload and cannot be deleted."},
        {"coords.png", "A coordinate file cannot be deleted; it may be replaced with a new upload."},
        {"..%2FTable-db.odb", "No such file or directory"},
        {"..", "No such file or directory"},
        {"missing.png", "No such file or directory"},
        {"empty.png", ""},
        {"plain.png", ""},
    };
    for (const auto& c : cases) {
        const velk_test::RunResult r = get(delete_query(id, c.name));
        EXPECT_EQ(r.status, 0) << c.name;
        if (*c.refusal != '\0') {
            EXPECT_NE(r.out.find("<H4>Error: cannot remove file called: '"), std::string::npos) << c.name;
            EXPECT_NE(r.out.find(c.refusal), std::string::npos) << c.name << r.out;
        } else {
            EXPECT_EQ(r.out.find("Error: cannot remove"), std::string::npos) << c.name;
            EXPECT_NE(r.out.find("Files uploaded on the server"), std::string::npos) << c.name;
            EXPECT_FALSE(file_exists(upload_dir(id) + c.name)) << c.name;
        }
    }
    EXPECT_FALSE(file_exists(upload_dir(id) + ".proc.plain.png"));
    EXPECT_TRUE(file_exists(session_dir(id) + "Table-db.odb"));
    EXPECT_EQ(uploaded(id), (std::vector<std::vector<std::string>>{{"frozen.png", "Image", ""},
                                                                    {"coords.png", "Coordinate File", ""}}));
    // A second delete of the same name finds no file.
    EXPECT_NE(get(delete_query(id, "plain.png")).out.find("cannot remove file called: 'plain.png'"), std::string::npos);
}

// A file uploaded again is named on the page with the size of the file of that name it
// replaces, an empty one among them; the first upload of a name replaces nothing and says so
// nowhere.
TEST(DrunmelFiles, AReuploadNamesTheSizeOfTheFileItReplaces)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    const struct {
        const char* name;
        const char* earlier; // the bytes uploaded first under the name, or none
        const char* size;    // as the page gives the earlier file's size
    } cases[] = {
        {"first.png", nullptr, nullptr},
        {"empty.png", "", "0 bytes"},
        {"one.png", "x", "1 byte"},
        {"ten.png", "0123456789", "10 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.earlier != nullptr) {
            ASSERT_EQ(upload(id, c.name, c.earlier, "Image", {}).status, 0);
            ASSERT_EQ(read_file(upload_dir(id) + c.name), c.earlier);
        }
        std::remove(messages(id).c_str());
        ASSERT_EQ(upload(id, c.name, "uploaded again\n", "Image", {}).status, 0);
        EXPECT_EQ(read_file(upload_dir(id) + c.name), "uploaded again\n");
        const std::string text = message_text(id);
        if (c.size == nullptr) {
            EXPECT_EQ(text.find("replaces the file of that name"), std::string::npos) << text;
        } else {
            const std::string said = std::string("The file <tt>") + c.name +
                                     "</tt> replaces the file of that name uploaded earlier (" + c.size + ").";
            EXPECT_NE(text.find(said), std::string::npos) << text;
        }
    }
}

TEST(DrunmelFiles, DownloadsSendTheStoredBytesOnly)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    const std::string png("\x89PNG\r\n\x1a\n\0\0", 10);
    upload(id, "a.png", png, "Image", {});
    const struct {
        const char* name;
        std::string answer; // "" for the error page
    } cases[] = {
        {"a.png", "Content-type: Unknown/Unknown\nWindow-target: top\n\n" + png},
        {"..%2FTable-db.odb", ""},
        {"%2Fetc%2Fpasswd", ""},
        {"nothing.png", ""},
    };
    for (const auto& c : cases) {
        const velk_test::RunResult r = get("ufid=" + id + "&upload_submit=get_file&upload_fname=" + c.name);
        if (!c.answer.empty()) EXPECT_EQ(r.out, c.answer) << c.name;
        else EXPECT_NE(r.out.find("<H4>Error: cannot open file: "), std::string::npos) << c.name;
    }
}

// A download or a delete that names one of the site's records in the upload folder (the
// checker's copy of an upload, a file set aside, the journal) is refused with its reason, and
// the record stays as it was.
TEST(DrunmelFiles, ADeleteOrDownloadNamingTheSitesRecordIsRefused)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    upload(id, "shifts.str", "a picture\n", "Image", {});
    const std::vector<std::string> records{".proc.shifts.str", ".kept-earlier.shifts.str", ".upload-journal"};
    for (const std::string& r : records) velk_test::write_file(upload_dir(id) + r, "the site's " + r + "\n");
    const std::string why = "the site keeps names that begin with &quot;.&quot; for its own records in the folder "
                            "of uploaded files";
    for (const std::string& r : records) {
        SCOPED_TRACE(r);
        const std::string download = get("ufid=" + id + "&upload_submit=get_file&upload_fname=" + r).out;
        EXPECT_NE(download.find("<H4>Error: cannot open file: " + r + "</H4>\n" + why), std::string::npos)
            << download;
        EXPECT_EQ(download.find("the site's"), std::string::npos);
        const std::string removal = get(delete_query(id, r)).out;
        EXPECT_NE(removal.find("<H4>Error: cannot remove file called: '" + r + "'</H4>\n" + why), std::string::npos)
            << removal;
        EXPECT_EQ(read_file(upload_dir(id) + r), "the site's " + r + "\n");
    }
    EXPECT_EQ(read_file(upload_dir(id) + "shifts.str"), "a picture\n");
}

TEST(DrunmelFiles, ThePageListsTheFilesAndShowsTheMessagesOnce)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    upload(id, "shifts.str", testdata("entry-15000-v3.str"));
    // A data type ticked by its interview item.
    upload(id, "couplings.str", testdata("entry-15000-v3.str"), "NMR-STAR file", {{"upload_category_Coupling_constants", "Yes"}, {"replace_entered_data", "yes"}});
    post({{"ufid", id}, {"upload_submit", "Upload File"}, {"upload_category", "NMR-STAR file"}}, {});
    // A file the session does not know is removed; a stray Upload_data row goes.
    velk_test::write_file(upload_dir(id) + "stray.txt", "x");

    velk_test::RunResult page = get("ufid=" + id);
    EXPECT_EQ(page.status, 0);
    EXPECT_EQ(page.out.rfind("Content-type: text/html\nWindow-target: top\n\n<!DOCTYPE HTML PUBLIC", 0), 0u);
    EXPECT_NE(page.out.find("<p class='status_bar'>Your restart ID is: " + id + "</p>"), std::string::npos);
    EXPECT_NE(page.out.find("<INPUT TYPE=hidden NAME= 'ufid' VALUE='" + id + "'>"), std::string::npos);
    EXPECT_NE(page.out.find("<TD BGCOLOR='#CCFFCC'>NMR-STAR file/assigned chemical shifts</TD>"), std::string::npos);
    EXPECT_NE(page.out.find("No file was selected in Step 1."), std::string::npos); // the maker shows the messages
    EXPECT_NE(page.out.find("name=\"upload_fname\""), std::string::npos);
    EXPECT_EQ(page.out.find("stray.txt"), std::string::npos);
    EXPECT_FALSE(file_exists(upload_dir(id) + "stray.txt"));
    EXPECT_FALSE(file_exists(messages(id)));
    page = get("ufid=" + id);
    EXPECT_EQ(page.out.find("No file was selected in Step 1."), std::string::npos);
    // The interview records the data types of the stored files.
    EXPECT_NE(page.out.find("NMR-STAR file/coupling constants"), std::string::npos);
    EXPECT_EQ(first_row_cell(id, "Entry_interview", "Assigned_chem_shifts"), "yes");
    EXPECT_EQ(first_row_cell(id, "Entry_interview", "Coupling_constants"), "yes");
    EXPECT_EQ(first_row_cell(id, "Entry_interview", "RDCs"), "no");

    std::remove((upload_dir(id) + "shifts.str").c_str());
    std::remove((upload_dir(id) + "couplings.str").c_str());
    page = get("ufid=" + id);
    EXPECT_EQ(first_row_cell(id, "Entry_interview", "Assigned_chem_shifts"), "no");
    EXPECT_NE(page.out.find("(no files uploaded)"), std::string::npos);
    EXPECT_TRUE(uploaded(id).empty());

    const velk_test::RunResult redirect = get("ufid=" + id + "&show_only_instructions=true");
    EXPECT_EQ(redirect.out, "Location: /upload-instructions.shtml\nWindow-target: _blank\n\n");
    EXPECT_NE(get("ufid=" + id + "&show_only_instructions=TRUE").out.find("Files uploaded on the server"),
              std::string::npos);
}

TEST(DrunmelFiles, RowsOfFilesPastTheListedThousandAreKept)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    mkdir(upload_dir(id).c_str(), 0770);
    const int files = 1005;
    {
        auto file = deposition_test::OpenFile(session_dir(id) + "Table-db.odb");
        ISTable* t = file->GetTablePtr("new_entry", "Upload_data");
        for (int i = 0; i < files; ++i) {
            const std::string name = "f" + std::to_string(i) + ".png";
            velk_test::write_file(upload_dir(id) + name, "x");
            ReVarCifArray<CifString> row;
            for (const char* v : {"1", name.c_str(), "Image", "", "?", "no"}) row.Add(CifString(v));
            t->InsertRow(row, t->GetNumRows());
        }
        file->WriteTable(t, "new_entry", "Upload_data");
        file->CloseFile(TblFileObj::MAKE_BIN, 0);
    }
    const velk_test::RunResult page = get("ufid=" + id);
    std::size_t listed = 0;
    for (std::size_t at = page.out.find("delete&gt;&gt;"); at != std::string::npos;
         at = page.out.find("delete&gt;&gt;", at + 1))
        ++listed;
    EXPECT_EQ(listed, 1000u);
    EXPECT_EQ(uploaded(id).size(), static_cast<std::size_t>(files));
    EXPECT_EQ(velk_test::files_in(upload_dir(id)).size(), static_cast<std::size_t>(files));
}

TEST(DrunmelFiles, TheCheckersPreservedCopyIsPickedUp)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    velk_test::write_file(scratch_dir(id) + ".proc.shifts.str", "checked copy\n");
    upload(id, "shifts.str", testdata("entry-15000-v3.str"));
    EXPECT_EQ(read_file(upload_dir(id) + ".proc.shifts.str"), "checked copy\n");
    EXPECT_EQ(get("ufid=" + id).out.find(".proc.shifts.str"), std::string::npos);
}

// The instructions fragment of the upload page comes from the site's maker, with the
// continue button only where the page still offers it; the maker's work file goes again.
TEST(DrunmelFiles, TheInstructionsComeFromTheSitesMaker)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    session_test::start_request("ufid=" + id);
    velk_test::TempDir work;
    for (const bool button : {true, false}) {
        SCOPED_TRACE(button);
        const std::string out = work.file(button ? "with" : "without");
        FILE* f = std::fopen(out.c_str(), "w");
        ASSERT_NE(f, nullptr);
        {
            DirectoryReturn back;
            ASSERT_EQ(chdir(work.path().c_str()), 0);
            show_upload_instructions_page(f, "QARN", button);
        }
        std::fclose(f);
        const std::string page = read_file(out);
        EXPECT_EQ(page.rfind("<h2>Uploading your data files</h2>\n", 0), 0u) << page;
        EXPECT_EQ(page.find("value=\"CONTINUE DEPOSITION\"") != std::string::npos, button) << page;
        EXPECT_EQ(page.find("ERROR"), std::string::npos) << page;
    }
    for (const std::string& name : velk_test::files_in(work.path()))
        EXPECT_EQ(name.rfind("uploadInstructions", 0), std::string::npos) << name;
}

// A page maker that fails (switched off by the site's fault setting, or unable to write its
// output on a full disk) is named where its fragment would stand, never an empty fragment
// taken for success; the depositor's messages, which the upload form would have shown, wait
// for the next page.
TEST(DrunmelFiles, AFailingPageMakerIsNamedAndTheMessagesWait)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    post({{"ufid", id}, {"upload_submit", "CONTINUE DEPOSITION"}}, {});
    const std::string waiting = message_text(id);
    ASSERT_NE(waiting.find("The 'CONTINUE' operation cannot be performed"), std::string::npos);
    const auto page = [&](bool failing) {
        velk_test::RunOptions o;
        o.env = cgi_env("GET");
        o.env["QUERY_STRING"] = "ufid=" + id;
        if (failing) o.env["VELK_FAIL_OMBERLITH"] = "1";
        o.unset_env = {"CONTENT_TYPE", "CONTENT_LENGTH"};
        return run_drunmel(o).out;
    };
    const std::string failed = page(true);
    EXPECT_NE(failed.find("The upload form could not be made."), std::string::npos) << failed;
    EXPECT_EQ(message_text(id), waiting);
    const std::string shown = page(false);
    EXPECT_NE(shown.find("The 'CONTINUE' operation cannot be performed"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("could not be made"), std::string::npos) << shown;
    EXPECT_FALSE(file_exists(messages(id)));

    // The instructions maker, which no request reaches, is held to the same.
    session_test::start_request("ufid=" + id);
    velk_test::TempDir work;
    const std::string out = work.file("instructions");
    FILE* f = std::fopen(out.c_str(), "w");
    ASSERT_NE(f, nullptr);
    {
        DirectoryReturn back;
        ASSERT_EQ(chdir(work.path().c_str()), 0);
        setenv("VELK_FAIL_BRISQUENT", "1", 1);
        show_upload_instructions_page(f, "QARN", true);
        unsetenv("VELK_FAIL_BRISQUENT");
    }
    std::fclose(f);
    EXPECT_NE(read_file(out).find("The upload instructions could not be made."), std::string::npos) << read_file(out);
    EXPECT_EQ(velk_test::files_in(work.path()), std::set<std::string>{"instructions"});
}

// A page maker that hangs past the site's bound is ended with what it started, and where its
// fragment would stand the page names the stop and the bound; its output file goes.
TEST(DrunmelFiles, APageMakerThatHangsIsNamedAsStopped)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    session_test::start_request("ufid=" + id);
    const std::string maker = site_test::Site().root + "/localbin/brisquent";
    const site_test::ReplacedProgram aside(maker, "");
    velk_test::TempDir work;
    const std::string out = work.file("instructions");
    FILE* f = std::fopen(out.c_str(), "w");
    ASSERT_NE(f, nullptr);
    {
        DirectoryReturn back;
        ASSERT_EQ(chdir(work.path().c_str()), 0);
        bounded_test::ended_at_the_bound(maker, [&] {
            show_upload_instructions_page(f, "QARN", true);
            return 0;
        });
    }
    std::fclose(f);
    EXPECT_NE(read_file(out).find("The upload instructions could not be made: the program that makes it did not "
                                  "finish within 1 seconds and was stopped. Please try again later;"),
              std::string::npos)
        << read_file(out);
    EXPECT_EQ(velk_test::files_in(work.path()), std::set<std::string>{"instructions"});
}

TEST(DrunmelFiles, ContinueDepositionNeedsAnNmrFileAndEndsTheExtraction)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    const std::vector<Field> press{{"ufid", id}, {"upload_submit", "CONTINUE DEPOSITION"}};
    auto id_cell = [&] { return first_row_cell(id, "Deposited_data_files", "ID"); };

    // The page that offers the press asks before it: its form posts only when the page's
    // confirmContinue() lets it, which asks the question once the continue button has set
    // the flag (the site's upload-form.js sets it; the browser walk presses the button).
    const std::string offered = get("ufid=" + id).out;
    EXPECT_NE(offered.find("value=\"CONTINUE DEPOSITION\""), std::string::npos);
    EXPECT_NE(offered.find("/drunmel' onSubmit='return confirmContinue();'>"), std::string::npos) << offered;
    for (const char* asked : {"function confirmContinue() {\n      if (!window.confirmClicked) return true;",
                              "Are you sure you want to continue?", "window.confirmClicked = false;\n      return false;"})
        EXPECT_NE(offered.find(asked), std::string::npos) << asked;
    velk_test::RunResult r = post(press, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(message_text(id).find("You have not completed the requirement to upload an NMR data file of some "
                                    "sort.<br/>\n<br/>\nThe 'CONTINUE' operation cannot be performed until the above "
                                    "conditions are met."),
              std::string::npos);
    EXPECT_EQ(id_cell(), "?");

    upload(id, "shifts.str", testdata("entry-15000-v3.str"));
    const std::size_t shifts = row_count(id, "Atom_chem_shift");
    EXPECT_GE(shifts, 300u);
    r = post(press, {});
    EXPECT_EQ(id_cell(), "1");
    EXPECT_NE(r.out.find("Data Submitted."), std::string::npos);

    // After the press an upload is stored, converted and recorded, but not inserted.
    std::remove((session_dir(id) + "progressBar.txt").c_str());
    upload(id, "more.str", testdata("entry-15000-v21.str"));
    EXPECT_EQ(uploaded(id).size(), 2u);
    EXPECT_TRUE(file_exists(session_dir(id) + "more.str.3.nmrif"));
    EXPECT_EQ(read_file(session_dir(id) + "progressBar.txt"), "Converting from NMR-STAR to NMRIF...\n100\n");
    EXPECT_EQ(row_count(id, "Atom_chem_shift"), shifts);
    // The page's controls no longer offer the press.
    EXPECT_EQ(get("ufid=" + id).out.find("value=\"CONTINUE DEPOSITION\""), std::string::npos);

    // The press froze the file the entry was begun from, and only that one: it is neither
    // replaced (even with the replacement allowed) nor deleted; the later file stays free.
    const auto frozen = [&](const std::string& name) {
        auto file = deposition_test::OpenFile(session_dir(id) + "Table-db.odb", READ_MODE);
        ISTable* t = file->GetTablePtr("new_entry", "Upload_data");
        const int nameCol = t->GetColumnIndex("Data_file_name");
        const int flagCol = t->GetColumnIndex("Data_file_immutable_flag");
        for (const auto& row : deposition_test::RowsOf(t))
            if (row.at(static_cast<std::size_t>(nameCol)) == name) return row.at(static_cast<std::size_t>(flagCol));
        return std::string("(no row)");
    };
    EXPECT_EQ(frozen("shifts.str"), "yes");
    EXPECT_NE(frozen("more.str"), "yes");
    const std::string original = read_file(upload_dir(id) + "shifts.str");
    std::remove(messages(id).c_str());
    upload(id, "shifts.str", testdata("entry-15000-v21.str"), "NMR-STAR file",
           {{"upload_category_0", "assigned chemical shifts"}, {"replace_entered_data", "yes"}});
    EXPECT_EQ(read_file(upload_dir(id) + "shifts.str"), original);
    EXPECT_NE(message_text(id).find("Error:<br/>A file with that filename already exists and is part of the initial "
                                    "uploads that are now frozen. "),
              std::string::npos)
        << message_text(id);
    const velk_test::RunResult removal = get(delete_query(id, "shifts.str"));
    EXPECT_NE(removal.out.find("The file is frozen at upload and cannot be deleted."), std::string::npos)
        << removal.out;
    EXPECT_EQ(read_file(upload_dir(id) + "shifts.str"), original);
    EXPECT_EQ(row_count(id, "Atom_chem_shift"), shifts);
    // A second press freezes nothing more.
    post(press, {});
    EXPECT_NE(frozen("more.str"), "yes");
}

// A file sent as the NMR-STAR file that is none is refused, names itself and the reason, and
// leaves "CONTINUE DEPOSITION" refused; a readable entry sent afterwards opens it.
TEST(DrunmelFiles, AnNmrStarUploadThatIsNoNmrStarIsRefused)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    const std::vector<Field> press{{"ufid", id}, {"upload_submit", "CONTINUE DEPOSITION"}};
    const struct {
        const char* name;
        std::string content;
        const char* reason;
    } refused[] = {
        {"empty.str", "", "the file is empty."},
        {"5i55.cif", testdata("mmcif-5i55.cif"), "none of its save frames holds NMR-STAR 2.1 or NMR-STAR 3 tags."},
        {"tags-only.str", "data_x\n_Entry.ID 1\n_Entry.Title t\n",
         "none of its save frames holds NMR-STAR 2.1 or NMR-STAR 3 tags."},
    };
    for (const auto& c : refused) {
        std::remove(messages(id).c_str());
        EXPECT_EQ(upload(id, c.name, c.content).status, 0) << c.name;
        EXPECT_NE(message_text(id).find(std::string("The file <tt>") + c.name +
                                        "</tt> was not accepted as an NMR-STAR file: " + c.reason),
                  std::string::npos)
            << c.name << ": " << message_text(id);
        EXPECT_FALSE(file_exists(upload_dir(id) + c.name)) << c.name;
        EXPECT_TRUE(uploaded(id).empty()) << c.name;
        post(press, {});
        EXPECT_EQ(first_row_cell(id, "Deposited_data_files", "ID"), "?") << c.name;
    }

    // A refused file never replaces the accepted file of its name.
    const std::string v3 = testdata("entry-15000-v3.str");
    upload(id, "shifts.str", v3);
    upload(id, "shifts.str", "");
    EXPECT_EQ(read_file(upload_dir(id) + "shifts.str"), v3);
    EXPECT_EQ(uploaded(id), (std::vector<std::vector<std::string>>{
                                {"shifts.str", "NMR-STAR file/assigned chemical shifts", "NMR-STAR V3"}}));
    EXPECT_GE(row_count(id, "Atom_chem_shift"), 300u);
    post(press, {});
    EXPECT_EQ(first_row_cell(id, "Deposited_data_files", "ID"), "1");
}

TEST(DrunmelFiles, ASessionWithoutTheUploadTablesGetsAFailurePage)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = edited_session();
    drop_tables(id, {"Upload_data", "Deposited_data_files"});
    const std::string before = read_file(session_dir(id) + "Table-db.odb");
    for (const std::string& query : {"ufid=" + id, "ufid=" + id + "&upload_submit=get_file&upload_fname=x"}) {
        const velk_test::RunResult r = get(query);
        EXPECT_NE(r.status, 0) << query;
        EXPECT_NE(r.out.find("Cannot continue"), std::string::npos) << query;
    }
    EXPECT_EQ(read_file(session_dir(id) + "Table-db.odb"), before);
    // A session id without a session folder.
    const velk_test::RunResult r = get("ufid=2026-12-17.velk.test.8080.00000000000000000.1");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("Cannot continue"), std::string::npos);
}

TEST(DrunmelFiles, TheDebugDumpIsWrittenOnlyWhenDebuggingIntoTheSession)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    const std::string dump = session_dir(id) + "debugDumpFileTables.txt";
    upload(id, "a.png", "png", "Image", {});
    EXPECT_FALSE(file_exists(dump));
    upload(id, "b.png", "png", "Image", {{"debug", "1"}});
    ASSERT_TRUE(file_exists(dump));
    const std::string text = read_file(dump);
    EXPECT_EQ(text.rfind("#=======Dump from line: 744=======>\n## table name: Deposited_data_files\n   loop_\n", 0), 0u);
    EXPECT_NE(text.find("#=======Dump from line: 746=======>"), std::string::npos);
    EXPECT_NE(text.find("\"b.png\"\t\"Image\"\t"), std::string::npos);
    EXPECT_NE(text.find(" b.png\n"), std::string::npos);
}

} // namespace
