// drunmel run as the web server runs it on the demonstration site: the test entries (NMR-STAR
// 3.1 and 2.1, plain and compressed) stored, converted and inserted; images, binary files,
// hostile names and paths that are not the request's own upload.
#include <functional>
#include <set>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>

#include <gtest/gtest.h>

#include "../faults/FaultProcess.h"
#include "../site/SiteChanges.h"
#include "UploadSite.h"

namespace {

using namespace upload_test;
using velk_test::file_exists;
using velk_test::read_file;

std::string gzipped(const std::string& text)
{
    velk_test::TempDir tmp;
    velk_test::write_file(tmp.file("x"), text);
    return velk_test::run_program("/bin/gzip", {"-c", tmp.file("x")}).out;
}

bool has_row(const std::string& id, const std::vector<std::string>& row)
{
    for (const auto& r : uploaded(id))
        if (r == row) return true;
    return false;
}

TEST(DrunmelUpload, TestEntriesAreStoredConvertedAndInsertedIntoTheSession)
{
    ASSERT_SITE_LAID_OUT();
    const std::string v3 = testdata("entry-15000-v3.str");
    const std::string v21 = testdata("entry-15000-v21.str");
    const struct {
        const char* sent;
        std::string content;
        const char* stored;
        const char* syntax;
        std::vector<std::string> workFiles; // moved into the session folder
    } cases[] = {
        {"shifts-v3.str", v3, "shifts-v3.str", "NMR-STAR V3", {"shifts-v3.nmrif", "bodrenel.out"}},
        {"shifts-v3.str.GZ", gzipped(v3), "shifts-v3.str", "NMR-STAR V3", {"shifts-v3.nmrif"}},
        {"shifts-v21.str", v21, "shifts-v21.str", "NMR-STAR 2.1",
         {"shifts-v21.str.3.str", "shifts-v21.str.3.nmrif", "shifts-v21.str.err", "shifts-v21.str.nmrstr",
          "nmrstar2_to_nmrstar3.out"}},
        {"shifts21.gz", gzipped(v21), "shifts21", "NMR-STAR 2.1", {"shifts21.3.nmrif"}},
    };
    const std::string id = prepared_session();
    const std::string S = session_dir(id);
    for (const auto& c : cases) {
        std::remove((S + "progressBar.txt").c_str());
        // Each later file replaces what the first one brought; the depositor allows it.
        const velk_test::RunResult r = upload(id, c.sent, c.content, "NMR-STAR file",
                                              {{"upload_category_0", "assigned chemical shifts"},
                                               {"replace_entered_data", "yes"}});
        EXPECT_EQ(r.status, 0) << c.sent << r.err;
        EXPECT_NE(r.out.find("uploadProgressStartPolling( '" + id + "', 2000 )"), std::string::npos) << c.sent;
        EXPECT_NE(r.out.find("<BODY>Data Submitted.<P>"), std::string::npos) << c.sent;
        EXPECT_TRUE(has_row(id, {c.stored, "NMR-STAR file/assigned chemical shifts", c.syntax})) << c.sent;
        EXPECT_TRUE(file_exists(upload_dir(id) + c.stored)) << c.sent;
        EXPECT_FALSE(file_exists(upload_dir(id) + c.sent) && std::string(c.sent) != c.stored) << c.sent;
        for (const std::string& w : c.workFiles) EXPECT_TRUE(file_exists(S + w)) << c.sent << ": " << w;
        EXPECT_EQ(read_file(S + "progressBar.txt"), "Populating from NMRIF into VELK-NMR fields...\n100\n") << c.sent;
        EXPECT_EQ(messages_besides_reports(id), "") << c.sent;
        EXPECT_NE(message_text(id).find("The file <tt>" + std::string(c.stored) + "</tt> was taken."), std::string::npos)
            << c.sent;
        std::remove(messages(id).c_str());
    }
    EXPECT_EQ(read_file(upload_dir(id) + "shifts-v3.str"), v3);
    EXPECT_EQ(uploaded(id).size(), 3u); // the compressed 3.1 upload replaced the plain one of its name
    // The entry's 318 assigned shifts are in the session's tables.
    EXPECT_GE(row_count(id, "Atom_chem_shift"), 300u);
}

TEST(DrunmelUpload, ImagesBinaryFilesAndOtherCategories)
{
    ASSERT_SITE_LAID_OUT();
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01", 20);
    const std::string id = prepared_session();

    velk_test::RunResult r = upload(id, "spectrum.png", png, "Image", {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_row(id, {"spectrum.png", "Image", ""}));
    EXPECT_EQ(read_file(upload_dir(id) + "spectrum.png"), png);

    r = upload(id, "shifts.bin", png);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(message_text(id).find("The file <tt>shifts.bin</tt> appears to have some non-ASCII data in it."),
              std::string::npos);
    EXPECT_FALSE(file_exists(upload_dir(id) + "shifts.bin"));

    // Coordinates are not taken by this page: neither stored nor recorded, and the page says so.
    r = upload(id, "5i55.cif", testdata("mmcif-5i55.cif"), "Coordinate File", {});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Data Submitted."), std::string::npos);
    EXPECT_FALSE(file_exists(upload_dir(id) + "5i55.cif"));
    EXPECT_NE(message_text(id).find("The file <tt>5i55.cif</tt> was not taken: this site takes no files of the type "
                                    "\"Coordinate File\"."),
              std::string::npos)
        << message_text(id);

    // A file without a category is reported and not processed.
    r = upload(id, "notype.str", testdata("entry-15000-v3.str"), "", {});
    EXPECT_NE(message_text(id).find("No type of file was selected when uploading</p>."), std::string::npos);
    EXPECT_FALSE(file_exists(upload_dir(id) + "notype.str"));

    EXPECT_EQ(uploaded(id), (std::vector<std::vector<std::string>>{{"spectrum.png", "Image", ""}}));
}

TEST(DrunmelUpload, HostileFileNamesAreStoredAsOneNameOrRefused)
{
    ASSERT_SITE_LAID_OUT();
    const std::string v3 = testdata("entry-15000-v3.str");
    const std::string id = prepared_session();
    const std::string S = session_dir(id);
    const struct {
        const char* sent;
        const char* stored;    // "" when refused
        const char* converted; // the converter's output in the session folder
    } cases[] = {
        {"my shifts.str", "my shifts.str", "my shifts.nmrif"},
        {"-rf.str", "-rf.str", "-rf.nmrif"},
        {"it's; rm -rf x.str", "it's; rm -rf x.str", "it's; rm -rf x.nmrif"},
        {"x&file_del_num=0.str", "x&file_del_num=0.str", "x&file_del_num=0.nmrif"},
        {"../../Table-db.odb", "Table-db.odb", "Table-db.nmrif"},
        {"caf\xc3\xa9.str", "", ""},
        // A control byte the server stores as "_" is refused like any byte outside printable
        // ASCII: the name stored would not be the one sent, and could be another file's.
        {"tab\there.str", "", ""},
    };
    for (const auto& c : cases) {
        // Each file replaces what the one before brought; the depositor allows it.
        const velk_test::RunResult r = upload(id, c.sent, v3, "NMR-STAR file",
                                              {{"upload_category_0", "assigned chemical shifts"},
                                               {"replace_entered_data", "yes"}});
        EXPECT_EQ(r.status, 0) << c.sent;
        if (*c.stored == '\0') {
            EXPECT_NE(message_text(id).find("contains unsupported characters. Please rename the file (use US ASCII) "
                                            "and re-try the upload.</p>"),
                      std::string::npos)
                << c.sent;
            continue;
        }
        EXPECT_TRUE(has_row(id, {c.stored, "NMR-STAR file/assigned chemical shifts", "NMR-STAR V3"})) << c.sent;
        EXPECT_TRUE(file_exists(S + c.converted)) << c.sent;
    }
    // An upload named like the session's table file stays in the upload folder.
    EXPECT_TRUE(file_exists(upload_dir(id) + "Table-db.odb"));
    EXPECT_GE(row_count(id, "Atom_chem_shift"), 300u);
    EXPECT_EQ(uploaded(id).size(), 5u);
    EXPECT_FALSE(file_exists(upload_dir(id) + "tab_here.str"));

    // On the page every name is escaped for HTML, and percent-encoded in its links.
    const velk_test::RunResult page = get("ufid=" + id);
    EXPECT_NE(page.out.find("x&amp;file_del_num=0.str"), std::string::npos);
    EXPECT_NE(page.out.find("upload_fname=x%26file_del_num%3D0.str&ufid="), std::string::npos);
    EXPECT_NE(page.out.find("upload_fname=it%27s%3B%20rm%20-rf%20x.str"), std::string::npos);
    EXPECT_EQ(page.out.find("it's; rm"), std::string::npos);
    EXPECT_NE(page.out.find("it&#39;s; rm -rf x.str"), std::string::npos);
}

// A name refused for its bytes outside printable ASCII is shown as it was sent, each such byte
// as \xNN and a backslash doubled, whatever the page's character set: never as marks for bytes
// that were not sent, nor as a "_" the server put in a control byte's place to store the file.
TEST(DrunmelUpload, ARefusedNameIsShownByTheBytesSent)
{
    ASSERT_SITE_LAID_OUT();
    const struct {
        std::string sent;
        const char* shown;
    } cases[] = {
        {"\xc3\xa9\xe6\x97\xa5.png", "\\xC3\\xA9\\xE6\\x97\\xA5.png"},
        {"a\x7f" "b.png", "a\\x7Fb.png"},
        {"ab\rcd.png", "ab\\x0Dcd.png"},
        {std::string("n\0l\tt.png", 9), "n\\x00l\\x09t.png"},
        {"_\x01.png", "_\\x01.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string id = prepared_session();
        ASSERT_EQ(upload(id, c.sent, "a picture\n", "Image", {}).status, 0);
        const std::string text = message_text(id);
        EXPECT_NE(text.find(std::string("Filename ") + c.shown + " contains unsupported characters."), std::string::npos)
            << text;
        EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x80; })) << text;
        EXPECT_EQ(uploaded(id).size(), 0u);
        EXPECT_EQ(velk_test::files_in(upload_dir(id)), std::set<std::string>{});
    }
}

TEST(DrunmelUpload, OnlyTheRequestsOwnStoredFileIsTaken)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    const std::string S = session_dir(id);
    const std::string tableFile = read_file(S + "Table-db.odb");
    velk_test::TempDir outside;
    velk_test::write_file(outside.file("secret.str"), testdata("entry-15000-v3.str"));
    const struct {
        const char* what;
        std::vector<Field> fields;
        bool multipart;
    } cases[] = {
        {"plain field naming a path", {{"upload_fname", outside.file("secret.str")}}, true},
        {"plain field climbing out", {{"upload_fname", "../../sessions/qarn-velk/" + id + "/Table-db.odb"}}, true},
    };
    for (const auto& c : cases) {
        std::vector<Field> fields{{"ufid", id}, {"upload_submit", "Upload File"}, {"upload_category", "NMR-STAR file"}};
        fields.insert(fields.end(), c.fields.begin(), c.fields.end());
        const velk_test::RunResult r = post(fields, {});
        EXPECT_EQ(r.status, 0) << c.what << r.out << r.err;
        EXPECT_NE(message_text(id).find("No file was selected in Step 1.  The \"Upload File\" button requires a file."),
                  std::string::npos)
            << c.what;
    }
    const velk_test::RunResult r = get("ufid=" + id + "&upload_submit=Upload+File&upload_category=NMR-STAR+file" +
                                       "&upload_fname=" + outside.file("secret.str"));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(uploaded(id).empty());
    EXPECT_TRUE(velk_test::files_in(upload_dir(id)).empty());
    EXPECT_EQ(read_file(outside.file("secret.str")), testdata("entry-15000-v3.str"));
    EXPECT_EQ(row_count(id, "Atom_chem_shift"), 0u);
}

// Every way an upload ends without being taken names its reason to the depositor: on the upload
// page the refresh leads to, or, where the message file itself cannot be written, on the
// upload's own answer. (The reasons of the file's own faults are tested with the steps that find
// them.)
TEST(DrunmelUpload, AnUploadThatIsNotTakenSaysWhy)
{
    ASSERT_SITE_LAID_OUT();
    // A folder outside the session, which no request writes or clears through a link.
    velk_test::TempDir elsewhere;
    const std::string outside = elsewhere.file("folder");
    std::filesystem::create_directory(outside);
    velk_test::write_file(outside + "/kept.str", "not the session's\n");
    const struct Case {
        const char* what;
        std::function<void(const std::string& id)> damage;
        const char* category;
        bool onPage; // else on the answer
        const char* said;
    } cases[] = {
        {"a type of file the site does not take", [](const std::string&) {}, "Constraint File", true,
         "The file <tt>shifts.str</tt> was not taken: this site takes no files of the type \"Constraint File\"."},
        {"a session whose folder of uploaded files is a file",
         [](const std::string& id) {
             std::filesystem::remove_all(upload_dir(id));
             velk_test::write_file(session_dir(id) + "upload", "not a folder");
         },
         "NMR-STAR file", false,
         "The file <tt>shifts.str</tt> was not taken: the session's folder of uploaded files cannot be used."},
        {"a session whose folder of uploaded files is a link to a folder elsewhere",
         [&](const std::string& id) {
             std::filesystem::remove_all(upload_dir(id));
             std::filesystem::create_directory_symlink(outside, session_dir(id) + "upload");
         },
         "NMR-STAR file", false,
         "The file <tt>shifts.str</tt> was not taken: the session's folder of uploaded files cannot be used."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = prepared_session();
        c.damage(id);
        const velk_test::RunResult r = upload(id, "shifts.str", testdata("entry-15000-v3.str"), c.category);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string answer = r.out.substr(r.out.find("</script>"));
        if (c.onPage) {
            EXPECT_NE(answer.find("Data Submitted."), std::string::npos) << answer;
            const velk_test::RunResult page = get("ufid=" + id);
            EXPECT_NE(page.out.find(c.said), std::string::npos) << page.out;
        } else {
            EXPECT_NE(answer.find("These messages about your upload could not be stored for the upload page"),
                      std::string::npos)
                << answer;
            EXPECT_NE(answer.find(c.said), std::string::npos) << answer;
        }
        EXPECT_EQ(row_count(id, "Upload_data"), 0u);
        EXPECT_EQ(row_count(id, "Assigned_chem_shift_list"), 0u);
        EXPECT_EQ(get("ufid=" + id).status, 0);
        EXPECT_EQ(velk_test::files_in(outside), std::set<std::string>{"kept.str"});
        EXPECT_EQ(read_file(outside + "/kept.str"), "not the session's\n");
    }
}

// An upload with "Replace" over data already entered, and CONTINUE DEPOSITION, on a session disk
// that fills while the request waits at the point before its tables are written: nothing of the
// request is taken, the data entered stay, and the depositor is told why, on the upload page
// where the message has room (the upload's own messages, withdrawn, give theirs back), else on
// the request's answer.
TEST(DrunmelUpload, AnUploadOnADiskWithTooLittleRoomSaysWhy)
{
    ASSERT_SITE_LAID_OUT();
    const char* const why = ": the session's data could not be written on the server (No space left on device), so "
                            "nothing of the request was kept.";
    const struct Case {
        const char* what;
        std::vector<Field> fields;
        std::vector<UploadFile> files;
        std::string said;
        bool onPage; // else on the answer
    } cases[] = {
        {"an upload that replaces the data entered",
         {{"upload_submit", "Upload File"}, {"upload_category", "NMR-STAR file"},
          {"upload_category_0", "assigned chemical shifts"}, {"replace_entered_data", "yes"}},
         {{"upload_fname", "again.str", testdata("entry-15000-v21.str")}},
         std::string("The file <tt>again.str</tt> was not taken") + why, true},
        {"CONTINUE DEPOSITION", {{"upload_submit", "CONTINUE DEPOSITION"}}, {},
         std::string("CONTINUE DEPOSITION could not be stored") + why, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fault_test::SmallDisk disk(session_test::sessions(), "16m");
        if (!disk.mounted())
            GTEST_SKIP() << "no small disk can be mounted here: the test needs the right to mount a tmpfs";
        const std::string id = prepared_session();
        ASSERT_EQ(upload(id, "first.str", testdata("entry-15000-v3.str")).status, 0);
        ASSERT_EQ(get("ufid=" + id).status, 0);
        const deposition_test::Rows entered = table_rows(id, "Entry");
        const deposition_test::Rows shiftLists = table_rows(id, "Assigned_chem_shift_list");
        const deposition_test::Rows continued = table_rows(id, "Deposited_data_files");
        std::vector<Field> fields{{"ufid", id}};
        fields.insert(fields.end(), c.fields.begin(), c.fields.end());
        velk_test::RunResult r;
        std::thread request([&] { r = post(fields, c.files, {{"VELK_PAUSE_AT", "upload tables to be written"}}); });
        const pid_t paused = fault_test::paused_process("drunmel");
        EXPECT_GT(paused, 0);
        const std::string filler = session_test::sessions() + "filler";
        disk.Fill(filler);
        if (paused > 0) kill(paused, SIGCONT);
        request.join();
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string answer = r.out.substr(r.out.find("</script>"));
        std::remove(filler.c_str());
        const velk_test::RunResult page = get("ufid=" + id);
        EXPECT_NE((c.onPage ? page.out : answer).find(c.said), std::string::npos) << answer << page.out;
        EXPECT_NE(answer.find(c.onPage ? "Data Submitted." : "could not be stored for the upload page"),
                  std::string::npos)
            << answer;
        // The page lists no file of the request: it names it only in the reason.
        std::size_t named = 0;
        for (std::size_t at = 0; (at = page.out.find("again.str", at)) != std::string::npos; ++at) ++named;
        EXPECT_EQ(named, c.onPage ? 1u : 0u) << page.out;
        EXPECT_EQ(uploaded(id), (std::vector<std::vector<std::string>>{
                                    {"first.str", "NMR-STAR file/assigned chemical shifts", "NMR-STAR V3"}}));
        EXPECT_EQ(table_rows(id, "Entry"), entered);
        EXPECT_EQ(table_rows(id, "Assigned_chem_shift_list"), shiftLists);
        EXPECT_EQ(table_rows(id, "Deposited_data_files"), continued);
    }
}

} // namespace

// Every multipart post is first stored whole in a folder of its own in the site's upload
// area; the folder goes when the request ends, accepted or refused, so the area does not
// grow by a copy of every file ever sent.
TEST(DrunmelUpload, FinishedRequestsLeaveNoFolderInTheUploadArea)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    const std::string area = Site().root + "/velk/scratch/upload/";
    const std::string v3 = testdata("entry-15000-v3.str");
    const struct {
        const char* what;
        std::function<velk_test::RunResult()> request;
    } cases[] = {
        {"accepted upload", [&] { return upload(id, "shifts.str", v3); }},
        {"upload of a binary file refused", [&] { return upload(id, "shifts.str", std::string("\x01\x02\xff", 3)); }},
        {"upload without a file",
         [&] { return post({{"ufid", id}, {"upload_submit", "Upload File"}, {"upload_category", "NMR-STAR file"}}, {}); }},
        {"body over the size limit", [&] { return post({{"ufid", id}}, {{"upload_fname", "big.str", v3}},
                                                      {{"CONTENT_LENGTH", "209715201"}}); }},
        {"no boundary", [&] { return post({{"ufid", id}}, {{"upload_fname", "x.str", v3}},
                                          {{"CONTENT_TYPE", "multipart/form-data"}}); }},
        {"live-data query posted as an upload", [&] {
             velk_test::RunOptions o;
             o.stdin_data = multipart_body({{"queryType", "progress_bar"}, {"ufid", id}}, {{"f", "x.str", v3}});
             o.env = cgi_env("POST");
             o.env["CONTENT_TYPE"] = std::string("multipart/form-data; boundary=") + kBoundary;
             o.env["CONTENT_LENGTH"] = std::to_string(o.stdin_data.size());
             o.cwd = Site().cgi;
             return velk_test::run_program(Site().cgi + "/bixomer", {}, o);
         }},
    };
    const std::set<std::string> before = velk_test::files_in(area);
    for (const auto& c : cases) {
        const velk_test::RunResult r = c.request();
        EXPECT_LT(r.status, 128) << c.what << r.err;
        EXPECT_NE(r.out.find("Content-type:"), std::string::npos) << c.what << r.out;
        EXPECT_EQ(velk_test::files_in(area), before) << c.what;
    }
    EXPECT_TRUE(has_row(id, {"shifts.str", "NMR-STAR file/assigned chemical shifts", "NMR-STAR V3"}));
}

namespace {

// The session disk's free bytes.
unsigned long long free_bytes(const std::string& folder)
{
    struct statvfs st {};
    return statvfs(folder.c_str(), &st) == 0 ? static_cast<unsigned long long>(st.f_bavail) * st.f_frsize : 0;
}

// Leaves `margin` bytes free on the disk of `folder` with one file; false when the disk has
// less free already.
bool leave_free(const std::string& folder, const std::string& filler, unsigned long long margin)
{
    const unsigned long long room = free_bytes(folder);
    if (room < margin) return false;
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const bool filled = fd >= 0 && (room == margin || posix_fallocate(fd, 0, static_cast<off_t>(room - margin)) == 0);
    if (fd >= 0) close(fd);
    return filled && free_bytes(folder) == margin;
}

// What the session holds of an upload: the upload folder's files (with their bytes), the rows
// of the tables an upload changes.
struct SessionHolds {
    std::map<std::string, std::string> files;
    std::vector<std::vector<std::string>> uploads;
    deposition_test::Rows entry, shiftLists, continued;
    std::size_t shifts = 0;
    bool operator==(const SessionHolds&) const = default;
};

SessionHolds holds_of(const std::string& id)
{
    SessionHolds h;
    for (const std::string& name : velk_test::files_in(upload_dir(id)))
        h.files[name] = read_file(upload_dir(id) + name);
    h.uploads = uploaded(id);
    h.entry = table_rows(id, "Entry");
    h.shiftLists = table_rows(id, "Assigned_chem_shift_list");
    h.continued = table_rows(id, "Deposited_data_files");
    h.shifts = row_count(id, "Atom_chem_shift");
    return h;
}

} // namespace

// An upload (into an empty session, and with "Replace" over an earlier file of its name and
// the data it brought) and CONTINUE DEPOSITION, each on a session disk with a margin of free
// room from none to more than the request needs, through the sizes at which the upload
// folder's journal, the stored file, the converters' outputs, the message file and the table
// file no longer fit: each request is taken whole (the upload folder holds the file whose data
// the tables hold), or nothing of it is taken and its page, or its answer where even the
// message cannot be stored, names the full disk as the reason. Nothing the request set aside
// is left behind.
TEST(DrunmelUpload, OnADiskOfAnyMarginARequestIsTakenWholeOrSaysWhy)
{
    ASSERT_SITE_LAID_OUT();
    fault_test::SmallDisk disk(session_test::sessions(), "16m");
    if (!disk.mounted()) GTEST_SKIP() << "no small disk can be mounted here: the test needs the right to mount a tmpfs";
    const std::string v3 = testdata("entry-15000-v3.str");
    const std::string v21 = testdata("entry-15000-v21.str");
    const std::string id = prepared_session();
    velk_test::TempDir kept;
    // The sessions the requests start from, made once and copied back before each request.
    const std::string empty = kept.file("empty"), entered = kept.file("entered");
    std::filesystem::copy(session_dir(id), empty, std::filesystem::copy_options::recursive);
    ASSERT_EQ(upload(id, "first.str", v3).status, 0);
    ASSERT_EQ(get("ufid=" + id).status, 0);
    std::filesystem::copy(session_dir(id), entered, std::filesystem::copy_options::recursive);
    const std::vector<Field> replace{{"upload_category_0", "assigned chemical shifts"}, {"replace_entered_data", "yes"}};
    const struct Kind {
        const char* what;
        const std::string& from;
        std::function<velk_test::RunResult()> request;
        const char* taken; // what the page or the answer says of the request taken
    } kinds[] = {
        {"an upload", empty, [&] { return upload(id, "first.str", v3); }, "The file <tt>first.str</tt> was taken."},
        {"an upload with \"Replace\" over an earlier file of its name", entered,
         [&] { return upload(id, "first.str", v21, "NMR-STAR file", replace); }, "The file <tt>first.str</tt> was taken."},
        {"CONTINUE DEPOSITION", entered, [&] { return post({{"ufid", id}, {"upload_submit", "CONTINUE DEPOSITION"}}, {}); },
         "Data Submitted."},
    };
    // KiB free: none (the journal's first line fails), too little for the stored file, for the
    // converters' outputs (at 88 also for the message about them), for the table file, and
    // enough.
    const unsigned long long margins[] = {0, 8, 48, 88, 120, 200, 240, 280, 400, 520};
    const std::string filler = session_test::sessions() + "filler";
    const auto start_from = [&](const std::string& copy) {
        std::filesystem::remove_all(session_dir(id));
        std::filesystem::copy(copy, session_dir(id), std::filesystem::copy_options::recursive);
    };
    bool toldOnAnswer = false;
    for (const Kind& k : kinds) {
        // The session as the request leaves it with room enough.
        start_from(k.from);
        ASSERT_EQ(k.request().status, 0);
        const SessionHolds whole = holds_of(id);
        int taken = 0, refused = 0;
        for (const unsigned long long kib : margins) {
            SCOPED_TRACE(std::string(k.what) + ", " + std::to_string(kib) + " KiB free");
            start_from(k.from);
            const SessionHolds before = holds_of(id);
            ASSERT_NE(whole, before);
            ASSERT_TRUE(leave_free(session_test::sessions(), filler, kib * 1024));
            const velk_test::RunResult r = k.request();
            std::remove(filler.c_str());
            EXPECT_EQ(r.status, 0) << r.err;
            const std::string answer = r.out.substr(std::min(r.out.find("</script>"), r.out.size()));
            const bool onAnswer = answer.find("could not be stored for the upload page") != std::string::npos;
            // Else the answer refreshes into the upload page.
            EXPECT_TRUE(onAnswer || answer.find("Data Submitted.") != std::string::npos) << answer;
            toldOnAnswer = toldOnAnswer || onAnswer;
            const std::string told = onAnswer ? answer : answer + get("ufid=" + id).out;
            const SessionHolds after = holds_of(id);
            if (after == whole) {
                ++taken;
                EXPECT_NE(told.find(k.taken), std::string::npos) << told;
            } else {
                ++refused;
                EXPECT_TRUE(after == before) << "taken in part";
                EXPECT_NE(told.find("(No space left on device)"), std::string::npos) << told;
                EXPECT_EQ(told.find("was taken"), std::string::npos) << told;
            }
            EXPECT_FALSE(file_exists(upload_dir(id) + ".upload-journal"));
            for (const std::string& name : velk_test::files_in(upload_dir(id)))
                EXPECT_NE(name.rfind(".kept-earlier.", 0), 0u) << name;
        }
        // The margins reach from requests refused to requests taken.
        EXPECT_GT(taken, 0) << k.what;
        EXPECT_GT(refused, 0) << k.what;
    }
    EXPECT_TRUE(toldOnAnswer) << "no margin left too little room for the message file";
}

// The converter's output for the test entry with `added` after it. An upload whose converted
// tables hold a category the session has no table for is taken for its other categories, and
// the page names that category, its rows and why; one whose converted tables cannot be read is
// not taken at all. Neither is ever told as failed and taken at once.
TEST(DrunmelUpload, ConvertedTablesTheSessionCannotTakeWholeAreNamedNeverBothFailedAndTaken)
{
    ASSERT_SITE_LAID_OUT();
    const struct {
        const char* what;
        const char* added;
        bool taken;
        const char* said;
    } cases[] = {
        {"a category with no table in the session",
         "loop_\n_Velk_unheard_of.Sf_ID\n_Velk_unheard_of.Note\n1 first\n1 second\nstop_\n", true,
         "<li>Velk_unheard_of: the file's 2 rows not taken, as this deposition has no such category</li>"},
        {"tables that cannot be read", "loop_\n_Velk_broken.Sf_ID\n;a text never closed\n", false,
         "The file <tt>shifts.str</tt> was not taken: its converted data could not be read into the deposition."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The site's converter, and then the lines added to what it wrote.
        const site_test::ReplacedProgram converter(
            "bodrenel", std::string("#!/bin/sh\n\"$0.kept\" \"$@\" || exit $?\nfor a; do in=$a; done\nprintf '") +
                            c.added + "' >> \"${in%.*}.nmrif\"\n");
        const std::string id = prepared_session();
        const velk_test::RunResult r = upload(id, "shifts.str", testdata("entry-15000-v3.str"));
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string text = message_text(id);
        EXPECT_NE(text.find(c.said), std::string::npos) << text;
        EXPECT_EQ(text.find("could not be read") == std::string::npos, c.taken) << text;
        EXPECT_EQ(text.find("</tt> was taken") != std::string::npos, c.taken) << text;
        EXPECT_EQ(uploaded(id).size(), c.taken ? 1u : 0u);
        EXPECT_EQ(row_count(id, "Atom_chem_shift") > 300u, c.taken);
    }
}
