// drunmel with the site's converters and decompressors missing or failing (a failure is told
// to the depositor and never recorded as an accepted upload; a 2.1 converter's missing list of
// what it left out is told too), uploads the readers cannot read (refused with the line and the
// reader's words), uploads that unpack to more than an upload may be (refused at the bound, the
// site's disk never losing more) or to exactly the bound (costing the disk the bound once), and
// the progress file that the browser polls while a large upload is processed; the site's bound
// of an outside program, which stops a converter, a decompressor or the page's maker that hangs.
// Requests that may hang are waited for within bounds of the test's own.
#include <chrono>
#include <cstdio>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include "../faults/FaultProcess.h"
#include "../site/SiteChanges.h"
#include "BoundedRun.h"
#include "BoundedWaits.h"
#include "CompressedZeros.h"
#include "TextPatterns.h"
#include "UploadBound.h"
#include "UploadSite.h"

namespace {

using namespace upload_test;
using velk_test::file_exists;
using velk_test::read_file;
using site_test::Configured;
using site_test::ReplacedProgram;

// Requests whose processes, and every process they start, carry the mark.
velk_test::RunResult marked_upload(const std::string& mark, const std::string& id, const std::string& filename,
                                   const std::string& content)
{
    return post({{"ufid", id}, {"upload_submit", "Upload File"}, {"upload_category", "NMR-STAR file"},
                 {"upload_category_0", "assigned chemical shifts"}},
                {{"upload_fname", filename, content}}, {{bounded_test::kMarkVariable, mark}});
}

velk_test::RunResult marked_get(const std::string& mark, const std::string& query)
{
    velk_test::RunOptions o;
    o.env = cgi_env("GET");
    o.env["QUERY_STRING"] = query;
    o.env[bounded_test::kMarkVariable] = mark;
    o.unset_env = {"CONTENT_TYPE", "CONTENT_LENGTH"};
    return run_drunmel(o);
}

// Waits (at most `seconds`) until a process whose command line names `text` runs.
bool started(const std::string& text, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (site_test::ProcessIdsNaming(text).empty()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}


TEST(DrunmelConversion, AMissingOrFailingConverterIsReportedAndNothingIsAccepted)
{
    ASSERT_SITE_LAID_OUT();
    const struct {
        const char* program;
        const char* script; // "" when the program is missing
        const char* entry;
        const char* reason;
    } cases[] = {
        {"bodrenel", "", "entry-15000-v3.str", "the converter program is missing."},
        {"bodrenel", "#!/bin/sh\necho broken >&2\nexit 3\n", "entry-15000-v3.str",
         "the converter failed (exit status 3)."},
        {"bodrenel", "#!/bin/sh\nexit 0\n", "entry-15000-v3.str", "the converter wrote no output."},
        {"brastwole", "", "entry-15000-v21.str", "the converter program is missing."},
        {"brastwole", "#!/bin/sh\nkill -9 $$\n", "entry-15000-v21.str", "the converter failed (exit status 255)."},
    };
    const std::string id = prepared_session();
    for (const auto& c : cases) {
        std::remove(messages(id).c_str());
        {
            ReplacedProgram replaced(c.program, c.script);
            const velk_test::RunResult r = upload(id, "shifts.str", testdata(c.entry));
            EXPECT_EQ(r.status, 0) << c.program << c.script;
        }
        const std::string text = message_text(id);
        EXPECT_NE(text.find("The file <tt>shifts.str</tt> could not be converted"), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << c.program << ": " << text;
        EXPECT_TRUE(uploaded(id).empty()) << c.program << c.script;
        EXPECT_FALSE(file_exists(upload_dir(id) + "shifts.str")) << c.program << c.script;
        EXPECT_EQ(row_count(id, "Atom_chem_shift"), 0u) << c.program << c.script;
    }
}

TEST(DrunmelConversion, A21ConverterThatLeavesNoListOfWhatItLeftOutIsNotTakenAsHavingLeftOutNothing)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    {
        // Writes its output, a 3.1 file, and no list beside its input.
        ReplacedProgram replaced("brastwole", "#!/bin/sh\nfor a; do out=$a; done\ncp '" +
                                                  velk_test::testdata_path("entry-15000-v3.str") + "' \"$out\"\n");
        ASSERT_EQ(upload(id, "shifts.str", testdata("entry-15000-v21.str")).status, 0);
    }
    const std::string text = message_text(id);
    EXPECT_NE(text.find("<li>The list of what the conversion from NMR-STAR 2.1 left out could not be read.</li>"),
              std::string::npos)
        << text;
    EXPECT_EQ(row_count(id, "Atom_chem_shift"), 340u);
}

// A test entry with `dropped` of its lines from line `at` (counted from 1) on replaced by
// `lines`.
std::string entry_with(const char* entry, std::size_t at, std::size_t dropped, const std::vector<std::string>& lines)
{
    std::istringstream in(testdata(entry));
    std::string out, line;
    for (std::size_t n = 1; std::getline(in, line); ++n) {
        if (n == at)
            for (const std::string& l : lines) out += l + "\n";
        if (n < at || n >= at + dropped) out += line + "\n";
    }
    return out;
}

// Uploads that the readers cannot read, at each reading step of an upload: the version sniffing,
// the upgrade of an NMR-STAR 2.1 file and the conversion of an NMR-STAR 3 file. Each is refused
// with the line and the reader's words on the upload page, escaped for the page, and nothing of
// it is stored. (A lone CR is read as a line end: the 7-bit check makes it one.)
TEST(DrunmelConversion, AnUploadThatCannotBeReadIsRefusedWithTheReadersLineAndCause)
{
    ASSERT_SITE_LAID_OUT();
    const std::string toTables = "</tt> could not be converted from NMR-STAR to the deposition tables: it cannot be "
                                 "read as NMR-STAR. The upload was not accepted.</p>\n<ul class='upload_error_text'>\n";
    const std::string toVersion3 = "</tt> could not be converted from NMR-STAR 2.1 to NMR-STAR 3: it cannot be read as "
                                   "NMR-STAR. The upload was not accepted.</p>\n<ul class='upload_error_text'>\n";
    const std::string notAccepted = "</tt> was not accepted as an NMR-STAR file: ";
    const std::string notLoopOrTag = "Encountered something that was not a loop_ or tag/value. (near ";
    const struct Case {
        const char* what;
        std::string upload;
        std::string step;     // the message's words before the findings
        std::string findings; // the first finding as listed, or the reason of a refusal
    } cases[] = {
        // The title's text field (lines 11 to 14) becomes one quoted value holding a CR.
        {"a lone CR in a quoted title", entry_with("entry-15000-v3.str", 11, 4, {"   _Entry.Title 'first\rsecond'"}),
         toTables, "<li>line 12: " + notLoopOrTag + "&#39;second&#39;&#39;)</li>\n"},
        {"a lone CR before markup", entry_with("entry-15000-v3.str", 11, 4, {"   _Entry.Title 'first\r<b>x</b>'"}),
         toTables, "<li>line 12: " + notLoopOrTag + "&#39;&lt;b&gt;x&lt;/b&gt;&#39;&#39;)</li>\n"},
        // A title longer than the reader takes in one value, named by the bound of the archive
        // check, not in the reader's own words.
        {"a title beyond the reader's bound",
         entry_with("entry-15000-v3.str", 11, 4, {"   _Entry.Title", ";", std::string(4300000, 't'), ";"}), toTables,
         "<li>line 14: a value there is too long: it holds more than 4194298 characters, the most a value of the "
         "archive&#39;s NMR-STAR files can hold (near &#39;;...&#39;)</li>\n"},
        // The last save frame ends on line 1781.
        {"a text field never closed",
         entry_with("entry-15000-v3.str", 1781, 0, {"   _Assigned_chem_shift_list.Details", ";", "never closed"}),
         toTables,
         "<li>line 1782: Semicolon-bounded text starting on line 1782 has no closing semicolon. (near "
         "&#39;;&#39;)</li>\n"},
        // The first save frame ends on line 114.
        {"a stray loop_ without values", entry_with("entry-15000-v3.str", 114, 0, {"   loop_"}), toTables,
         "<li>line 115: " + notLoopOrTag + "&#39;save_&#39;)</li>\n"},
        // The 2.1 title's text field is lines 10 to 13, its first save frame ends on line 68.
        {"NMR-STAR 2.1 with a lone CR in a quoted title",
         entry_with("entry-15000-v21.str", 10, 4, {"   _Entry_title 'first\rsecond'"}), toVersion3,
         "<li>line 11: " + notLoopOrTag + "&#39;second&#39;&#39;)</li>\n"},
        {"NMR-STAR 2.1 with a stray loop_", entry_with("entry-15000-v21.str", 68, 0, {"   loop_"}), toVersion3,
         "<li>line 69: " + notLoopOrTag + "&#39;save_&#39;)</li>\n"},
        // The version sniffing finds no tags to tell the version by.
        {"a text field open before every tag", "data_x\nsave_a\n;\n _Entry.ID 1\nsave_\n", notAccepted,
         "line 3: the text field that begins on this line with ';' is never closed.</p>\n"},
        {"no data block", "save_a\n _Entry.ID 1\nsave_\n", notAccepted,
         "no line of it begins a data block (data_).</p>\n"},
    };
    const std::string id = prepared_session();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(messages(id).c_str());
        ASSERT_EQ(upload(id, "broken.str", c.upload).status, 0);
        const std::string text = message_text(id);
        EXPECT_NE(text.find("The file <tt>broken.str" + c.step + c.findings), std::string::npos) << text;
        EXPECT_EQ(text.find("exit status"), std::string::npos) << text;
        EXPECT_EQ(text.find("YYLMAX"), std::string::npos) << text;
        EXPECT_TRUE(uploaded(id).empty());
        EXPECT_FALSE(file_exists(upload_dir(id) + "broken.str"));
        EXPECT_EQ(row_count(id, "Atom_chem_shift"), 0u);
    }
}

// What the reader says of an upload is bounded on the upload page: the first few findings,
// each cut short, however many places of the file it cannot read and however long the value
// it stands near.
TEST(DrunmelConversion, TheReadersFindingsAreBoundedOnTheUploadPage)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    // A long value after a lone CR, and a stray loop_ before the end of every save frame.
    std::string broken =
        entry_with("entry-15000-v3.str", 11, 4, {"   _Entry.Title 'first\r" + std::string(5000, 'x') + "'"});
    for (std::size_t at = 0; (at = broken.find("\nsave_\n", at)) != std::string::npos; at += 12)
        broken.insert(at + 1, "   loop_\n");
    ASSERT_EQ(upload(id, "broken.str", broken).status, 0);
    const std::string text = message_text(id);
    const std::size_t list = text.find("<ul class='upload_error_text'>\n");
    ASSERT_NE(list, std::string::npos) << text;
    std::size_t items = 0;
    for (std::size_t at = list; (at = text.find("<li>", at)) != std::string::npos; ++items) {
        const std::size_t end = text.find("</li>", at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - at, 300u) << text.substr(at, end - at);
        at = end;
    }
    EXPECT_EQ(items, 3u) << text;
    EXPECT_NE(text.find("<li>line 12: Encountered something that was not a loop_ or tag/value. (near &#39;" +
                        std::string(60, 'x') + "...&#39;)</li>"),
              std::string::npos)
        << text;
    EXPECT_LE(text.size(), 2000u) << text;
}

TEST(DrunmelConversion, AFailedDecompressionIsReportedAndNothingIsStored)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    const velk_test::RunResult r = upload(id, "broken.str.gz", "this is not gzip data\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(message_text(id).find("Error decompressing file 'broken.str.gz': <br>\n"), std::string::npos)
        << message_text(id);
    EXPECT_TRUE(uploaded(id).empty());
    EXPECT_TRUE(velk_test::files_in(upload_dir(id)).empty());
}

unsigned long long free_bytes(const std::string& folder)
{
    struct statvfs st {};
    return statvfs(folder.c_str(), &st) == 0 ? static_cast<unsigned long long>(st.f_bavail) * st.f_frsize : 0;
}

// Runs the request while the folder's free space is taken as often as the request leaves room
// to; lowest ends as the least seen.
template <typename Request>
velk_test::RunResult watching_free_space(const std::string& folder, unsigned long long& lowest, Request&& request)
{
    std::atomic<bool> done{false};
    std::thread watch([&] {
        while (!done) {
            lowest = std::min(lowest, free_bytes(folder));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    velk_test::RunResult r = request();
    done = true;
    watch.join();
    return r;
}

// The site's scratch folder on a small disk of its own, with room for the bound and little
// more, and the folders the programs write there; null when no disk can be mounted.
std::unique_ptr<fault_test::SmallDisk> small_scratch_disk(const std::string& scratch, unsigned long long bound)
{
    auto disk = std::make_unique<fault_test::SmallDisk>(scratch, std::to_string(bound / 1048576 + 48) + "m");
    if (!disk->mounted()) return nullptr;
    for (const char* folder : {"/qarn-velk", "/upload"})
        if (mkdir((scratch + folder).c_str(), 0770) != 0) ADD_FAILURE() << "cannot make " << scratch << folder;
    return disk;
}

// An upload that unpacks to one byte more than an upload may be, in every compression the site
// unpacks: unpacking stops at the bound, the page says the file is too large once unpacked,
// nothing is stored, and the site's scratch disk (a small one made for the test, too small for
// a second copy) never loses more than the bound besides the upload itself.
TEST(DrunmelConversion, AnUploadThatUnpacksPastTheBoundIsRefusedAtTheBound)
{
    ASSERT_SITE_LAID_OUT();
    const std::string scratch = Site().root + "/velk/scratch";
    const unsigned long long bound = VELK_UPLOAD_LIMIT;
    const std::unique_ptr<fault_test::SmallDisk> disk = small_scratch_disk(scratch, bound);
    if (!disk) GTEST_SKIP() << "no small disk can be mounted here: the test needs the right to mount a tmpfs";
    const struct Case {
        const char* name;
        std::string bomb;
    } cases[] = {
        {"shifts.str.gz", velk_test::gzip_of_zeros(bound + 1)},
        {"shifts.str.Z", velk_test::compress_of_zeros(bound + 1)},
        {"shifts.str.zip", velk_test::zip_of_zeros(bound + 1, "shifts.str")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = prepared_session();
        const unsigned long long before = free_bytes(scratch);
        unsigned long long lowest = before;
        const velk_test::RunResult r = watching_free_space(scratch, lowest, [&] { return upload(id, c.name, c.bomb); });
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string text = message_text(id);
        EXPECT_NE(text.find("The file <tt>" + std::string(c.name) + "</tt> is too large once unpacked: it holds more "
                            "than 209715200 bytes (200.00 Megabytes), the largest upload this server takes.  Nothing "
                            "of it was stored."),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("Error decompressing"), std::string::npos) << text;
        EXPECT_TRUE(uploaded(id).empty());
        EXPECT_TRUE(velk_test::files_in(upload_dir(id)).empty());
        EXPECT_TRUE(velk_test::files_in(scratch + "/upload").empty());
        // The upload's own bytes and the site's small files besides the bound.
        const unsigned long long slack = c.bomb.size() + 4 * 1048576ULL;
        EXPECT_LE(before - lowest, bound + slack) << "the scratch disk lost " << before - lowest << " bytes";
        EXPECT_GE(free_bytes(scratch) + slack, before);
    }
}

// One upload that unpacks to exactly the bound costs the site's disk the bound once, besides its
// compressed form: the 7-bit check cleans the line ends within the file (a file without CR is
// only read), and the accepted file is moved into the session's upload folder, never copied.
// The disk is a small one made for the test, with room for the bound and little more; the
// session lies on it too, as on a site whose sessions and scratch space share one disk.
TEST(DrunmelConversion, AnUploadAtTheBoundCostsTheDiskTheBoundOnce)
{
    ASSERT_SITE_LAID_OUT();
    const std::string scratch = Site().root + "/velk/scratch";
    const unsigned long long bound = VELK_UPLOAD_LIMIT;
    const std::unique_ptr<fault_test::SmallDisk> disk = small_scratch_disk(scratch, bound);
    if (!disk) GTEST_SKIP() << "no small disk can be mounted here: the test needs the right to mount a tmpfs";
    const struct Case {
        const char* what;
        const char* category;
        std::string bomb;
        const char* message; // what the upload page says
        bool stored;
    } cases[] = {
        {"blanks", "NMR-STAR file", velk_test::gzip_of_repeats("", " ", bound),
         "was not accepted as an NMR-STAR file: no line of it begins a data block (data_).", false},
        {"blank lines ending in CR LF", "NMR-STAR file", velk_test::gzip_of_repeats("", " \r\n", bound),
         "was not accepted as an NMR-STAR file: no line of it begins a data block (data_).", false},
        {"blanks as an image", "Image", velk_test::gzip_of_repeats("", " ", bound), "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = prepared_session();
        // The session is moved onto the small disk and reached there from its place.
        const std::string session = scratch + "/session-" + id, place = session_dir(id);
        std::filesystem::copy(place, session, std::filesystem::copy_options::recursive);
        std::filesystem::remove_all(place);
        std::filesystem::create_directory_symlink(session, place.substr(0, place.size() - 1));
        std::filesystem::create_directories(upload_dir(id));
        const std::string stored = upload_dir(id);
        const unsigned long long before = free_bytes(scratch);
        unsigned long long lowest = before;
        const velk_test::RunResult r =
            watching_free_space(scratch, lowest, [&] { return upload(id, "bomb.str.gz", c.bomb, c.category); });
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string text = message_text(id);
        if (*c.message != '\0') {
            EXPECT_NE(text.find("The file <tt>bomb.str</tt> " + std::string(c.message)), std::string::npos) << text;
        }
        EXPECT_EQ(text.find("Error decompressing"), std::string::npos) << text;
        EXPECT_EQ(text.find("could not be"), std::string::npos) << text;
        EXPECT_EQ(uploaded(id).size(), c.stored ? 1u : 0u);
        std::error_code none;
        EXPECT_EQ(std::filesystem::file_size(stored + "/bomb.str", none),
                  c.stored ? bound : static_cast<std::uintmax_t>(-1));
        EXPECT_TRUE(velk_test::files_in(scratch + "/upload").empty());
        // The site's small files besides the bound and the upload's own bytes.
        const unsigned long long slack = c.bomb.size() + 4 * 1048576ULL;
        EXPECT_LE(before - lowest, bound + slack) << "the scratch disk lost " << before - lowest << " bytes";
        std::filesystem::remove_all(session);
    }
}

TEST(DrunmelConversion, TheProgressFileFollowsALargeUpload)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    const std::string progress = session_dir(id) + "progressBar.txt";
    const std::string big = large_entry(3 * 1024 * 1024);
    std::atomic<bool> done{false};
    std::set<std::string> seen;
    std::thread watch([&] {
        while (!done) {
            std::ifstream in(progress);
            std::string legend, value;
            if (std::getline(in, legend) && std::getline(in, value)) seen.insert(legend + "|" + value);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const std::string mark = bounded_test::new_mark();
    const velk_test::RunResult r =
        bounded_test::within(std::chrono::minutes(4), "the large upload",
                             [&] { return marked_upload(mark, id, "big.str", big); },
                             [&] { bounded_test::end_processes_marked(mark); })
            .result;
    done = true;
    watch.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(progress), "Populating from NMRIF into VELK-NMR fields...\n100\n");
    bool converting = false, populating = false;
    for (const std::string& s : seen) {
        converting = converting || s.rfind("Converting from NMR-STAR to NMRIF...|", 0) == 0;
        populating = populating || s.rfind("Populating table ", 0) == 0;
    }
    EXPECT_TRUE(converting);
    EXPECT_TRUE(populating);
    EXPECT_GT(row_count(id, "Atom_chem_shift"), 20000u);
}

} // namespace

namespace {

// What an upload may change in a session: the upload folder's files with their bytes and the
// rows of the tables the upload and its insertion write.
std::map<std::string, std::string> session_state(const std::string& id)
{
    std::map<std::string, std::string> state;
    for (const std::string& name : velk_test::files_in(upload_dir(id)))
        state["file " + name] = read_file(upload_dir(id) + name);
    for (const char* table : {"Entry", "Upload_data", "Deposited_data_files", "Assigned_chem_shift_list",
                              "Atom_chem_shift", "Entry_interview"}) {
        std::string rows;
        for (const auto& row : table_rows(id, table))
            for (const std::string& cell : row) rows += cell + "\t";
        state[std::string("table ") + table] = rows;
    }
    return state;
}

// The test entry with a title of `length` characters in place of its own.
std::string entry_with_title(std::size_t length)
{
    return entry_with("entry-15000-v3.str", 11, 4, {"   _Entry.Title", ";", std::string(length, 't'), ";"});
}

} // namespace

// An upload whose conversion succeeded and that is refused afterwards (a value the entry's
// archive files cannot hold, the deposit's own check, asked at the upload; a table of uploaded
// files that cannot record it) leaves the session's tables and files as they were, with its
// data inserted and withdrawn, and says why (on the upload page, where the table of uploaded
// files lets it list them); a value at the bound is taken.
TEST(DrunmelConversion, AnUploadRefusedAfterItsConversionLeavesTheTablesAsTheyWere)
{
    ASSERT_SITE_LAID_OUT();
    const std::size_t bound = 4194298; // the archive's longest value
    const struct Case {
        const char* what;
        std::string upload;
        std::function<void(const std::string& id)> damage;
        std::string said; // "" when taken
        bool listed = true; // the upload page lists the files (and shows what it said)
    } cases[] = {
        {"a title one past the archive's bound", entry_with_title(bound + 1), [](const std::string&) {},
         "The file <tt>again.str</tt> was not taken: the value of <tt>_Entry.Title</tt> (category Entry) has " +
             std::to_string(bound + 1) + " characters and cannot be written into the entry's archive files: it "
             "holds more than 4194298 characters, the most a value of the archive&#39;s NMR-STAR files can hold.  "
             "Please correct the file and upload it again.</p>"},
        {"a table of uploaded files without its syntax column", testdata("entry-15000-v21.str"),
         [](const std::string& id) {
             auto file = deposition_test::OpenFile(session_dir(id) + "Table-db.odb");
             ISTable* t = file->GetTablePtr("new_entry", "Upload_data");
             t->RemoveColumn(t->GetColumnIndex("Data_file_syntax"));
             file->WriteTable(t, "new_entry", "Upload_data");
             file->CloseFile(TblFileObj::MAKE_BIN, 0);
         },
         "The file <tt>again.str</tt> was not taken: the session's table of uploaded files cannot record it.", false},
        {"a title at the archive's bound", entry_with_title(bound), [](const std::string&) {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = prepared_session();
        ASSERT_EQ(upload(id, "first.str", testdata("entry-15000-v3.str")).status, 0);
        ASSERT_EQ(get("ufid=" + id).status, 0);
        c.damage(id);
        const std::map<std::string, std::string> before = session_state(id);
        const velk_test::RunResult r =
            upload(id, "again.str", c.upload, "NMR-STAR file",
                   {{"upload_category_0", "assigned chemical shifts"}, {"replace_entered_data", "yes"}});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string told = message_text(id);
        const std::string page = get("ufid=" + id).out;
        if (c.said.empty()) {
            EXPECT_NE(told.find("The file <tt>again.str</tt> was taken."), std::string::npos) << told;
            auto file = deposition_test::OpenFile(session_dir(id) + "Table-db.odb", READ_MODE);
            ISTable* entry = file->GetTablePtr("new_entry", "Entry");
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(deposition_test::RowsOf(entry).at(0).at(static_cast<std::size_t>(entry->GetColumnIndex("Title"))).size(),
                      bound);
            continue;
        }
        EXPECT_NE(told.find(c.said), std::string::npos) << told.substr(0, 4000);
        EXPECT_EQ(told.find("was taken"), std::string::npos) << told.substr(0, 4000);
        EXPECT_EQ(page.find(c.said) != std::string::npos, c.listed);
        EXPECT_TRUE(session_state(id) == before) << "the session changed";
    }
}


// An upload's converter is held to the bound that applies: the site's own, or ten minutes where
// the site's value is none, which is named in the site's error log with the default used. A
// converter that hangs, leaving a process of its own behind, is stopped at the bound: the upload
// is answered, not taken, and its page names the bound; no process of the requests is left, and
// the request of the session that waited meanwhile and the next one are served. A converter
// that takes longer than a bound turned into a second would give is not stopped.
TEST(DrunmelConversion, AConverterIsHeldToTheBoundThatApplies)
{
    ASSERT_SITE_LAID_OUT();
    const std::string realConverter = Site().root + "/localbin/bodrenel.kept";
    const auto fallback = [](const char* value) {
        return std::string("value '") + value +
               "' of _Velk_nmr_config.CONVERTER_TIME_LIMIT_SECONDS is not a whole number of seconds from 1 to 86400; "
               "600 is used\n";
    };
    const struct Case {
        const char* value;
        bool hangs; // else the converter is slow, and then does its work
        std::string logged; // "" when the value is a bound
    } cases[] = {
        {"2", true, ""},
        {"0", false, fallback("0")},
        {"-1", false, fallback("-1")},
        {"abc", false, fallback("abc")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const Configured bound({{std::string("CONVERTER_TIME_LIMIT_SECONDS"), std::string(c.value)}});
        velk_test::TempDir marks;
        const std::string sleeper = marks.file("still-running");
        const std::string script = c.hangs ? "#!/bin/bash\n(exec -a " + sleeper + " sleep 600) &\nexec sleep 600\n"
                                           : "#!/bin/sh\nsleep 1.2\nexec '" + realConverter + "' \"$@\"\n";
        ReplacedProgram converter("bodrenel", script);
        const std::string id = prepared_session();
        const std::string mark = bounded_test::new_mark();
        const auto run = bounded_test::within(
            std::chrono::seconds(40), "the upload and the request that waited for it",
            [&] {
                const std::string entry = testdata("entry-15000-v3.str");
                auto answer = std::async(std::launch::async,
                                         [&] { return marked_upload(mark, id, "shifts.str", entry); });
                // A request of the session sent while the converter hangs waits for the upload.
                if (c.hangs) EXPECT_TRUE(started(sleeper, 20)) << "the converter did not start";
                else answer.wait();
                const velk_test::RunResult waited = marked_get(mark, "ufid=" + id);
                return std::make_pair(answer.get(), waited);
            },
            [&] { bounded_test::end_processes_marked(mark); });
        const velk_test::RunResult& r = run.result.first;
        const velk_test::RunResult& waited = run.result.second;
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Data Submitted."), std::string::npos) << r.out;
        EXPECT_EQ(waited.status, 0) << waited.err;
        EXPECT_TRUE(bounded_test::none_left(mark)) << "a process of the requests was left";
        if (c.logged.empty()) {
            EXPECT_EQ(r.err.find("is not a whole number of seconds"), std::string::npos) << r.err;
        } else {
            EXPECT_NE(r.err.find(c.logged), std::string::npos) << r.err;
        }
        if (!c.hangs) {
            EXPECT_EQ(uploaded(id).size(), 1u) << waited.out.substr(0, 3000);
            continue;
        }
        EXPECT_LT(run.took, std::chrono::seconds(2 + 15));
        EXPECT_NE(waited.out.find("The file <tt>shifts.str</tt> could not be converted from NMR-STAR to the deposition "
                                  "tables: the converter did not finish within 2 seconds and was stopped. The upload "
                                  "was not accepted."),
                  std::string::npos)
            << waited.out.substr(0, 3000);
        EXPECT_TRUE(uploaded(id).empty());
        EXPECT_FALSE(file_exists(upload_dir(id) + "shifts.str"));
        const velk_test::RunResult next = bounded_test::within(
            std::chrono::seconds(20), "the next request", [&] { return marked_get(mark, "ufid=" + id); },
            [&] { bounded_test::end_processes_marked(mark); }).result;
        EXPECT_EQ(next.status, 0);
        EXPECT_NE(next.out.find("(no files uploaded)"), std::string::npos);
    }
}

// The upload request's other outside programs, each hanging with a process of its own behind
// it, are stopped at the site's bound too: the request is answered within the bound and says
// which step was stopped, no process of it is left, the session's files and tables are as they
// were, and the next request is served.
TEST(DrunmelConversion, EveryOtherOutsideProgramOfTheUploadRequestIsStoppedAtTheBound)
{
    ASSERT_SITE_LAID_OUT();
    const std::string unpacker = Site().root + "/localbin/hanging-unpacker";
    const struct Case {
        const char* what;
        std::string program; // the program put in place, one that hangs
        std::vector<std::pair<std::string, std::string>> config;
        std::function<velk_test::RunResult(const std::string& mark, const std::string& id)> request;
        std::string told; // in the answer or the messages waiting for the depositor
    } cases[] = {
        {"the upload page's header maker", Site().root + "/localbin/omberlith", {},
         [](const std::string& mark, const std::string& id) { return marked_get(mark, "ufid=" + id); },
         "<p class='upload_error_text'>The upload form could not be made: the program that makes it did not finish "
         "within 2 seconds and was stopped. Please try again later;"},
        {"the decompression of an upload", unpacker, {{"HT_GZCAT_COMMAND", unpacker}},
         [](const std::string& mark, const std::string& id) {
             return marked_upload(mark, id, "shifts.str.gz", testdata("entry-15000-v3.str"));
         },
         "<p class='upload_error_text'>The file <tt>shifts.str.gz</tt> could not be unpacked: the decompression did "
         "not finish within 2 seconds and was stopped.  Nothing of it was stored.</p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<std::string, std::string>> config = c.config;
        config.emplace_back("CONVERTER_TIME_LIMIT_SECONDS", "2");
        const Configured bound(config);
        const std::string id = prepared_session();
        const std::map<std::string, std::string> before = session_state(id);
        const std::string mark = bounded_test::new_mark();
        const auto unstick = [&] { bounded_test::end_processes_marked(mark); };
        velk_test::RunResult r;
        {
            ReplacedProgram hanging(c.program, bounded_test::kHangingProgram);
            const auto run = bounded_test::within(std::chrono::seconds(20), "the request",
                                                  [&] { return c.request(mark, id); }, unstick);
            r = run.result;
            EXPECT_LT(run.took, std::chrono::seconds(2 + 10));
            EXPECT_GE(run.took, std::chrono::seconds(2));
        }
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(bounded_test::none_left(mark)) << "a process of the request was left";
        EXPECT_NE((r.out + message_text(id)).find(c.told), std::string::npos)
            << r.out.substr(0, 3000) << message_text(id);
        EXPECT_TRUE(session_state(id) == before) << "the session changed";
        const velk_test::RunResult next =
            bounded_test::within(std::chrono::seconds(20), "the next request",
                                 [&] { return marked_get(mark, "ufid=" + id); }, unstick)
                .result;
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_EQ(next.out.find("could not be made"), std::string::npos) << next.out.substr(0, 3000);
        EXPECT_NE(next.out.find("(no files uploaded)"), std::string::npos);
    }
}

namespace {

// A size on the disk, -1 for a file that is not there.
long long size_of(const std::string& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<long long>(size);
}

} // namespace

// A decompressor or a converter that floods its output or its errors, ending by itself past the
// site's output limit or writing on until it is stopped, is ended at the limit: the request is
// answered at once and says so, the site keeps only the first part of what was written (the
// depositor is shown less still), and no process of it is left. One that floods less and ends
// well costs the page only the first of its messages, and the rest is named.
TEST(DrunmelConversion, AProgramThatFloodsItsOutputIsEndedAtTheLimitAndKeepsOnlyItsFirstPart)
{
    ASSERT_SITE_LAID_OUT();
    const std::string unpacker = Site().root + "/localbin/flooding-unpacker";
    const std::string entryPath = velk_test::testdata_path("entry-15000-v3.str");
    const std::string limit = std::to_string(kProgramOutputLimit);
    // More than the limit, in lines, ending by itself; or writing on, four times the limit, until
    // it is stopped: a ceiling of its own, so that a runner that let it through fails here with
    // that much written instead of filling the disk.
    const std::string past = "yes 'a line of messages' | head -c " + std::to_string(kProgramOutputLimit + (4 << 20));
    const std::string writesOn = "yes 'a line of messages' | head -c " + std::to_string(4 * kProgramOutputLimit);
    const std::string unpackerStopped = "<p class='upload_error_text'>The file <tt>shifts.str.gz</tt> could not be "
                                        "unpacked: the decompression wrote more than " +
                                        limit + " bytes of messages and was stopped.  Nothing of it was stored.</p>";
    const std::string converterStopped =
        "The file <tt>shifts.str</tt> could not be converted from NMR-STAR to the deposition tables: the converter "
        "wrote more than " + limit + " bytes of messages and was stopped (its log keeps the first " +
        std::to_string(kKeptOfCutOutput) + " bytes). The upload was not accepted.";
    const struct Case {
        const char* what;
        std::string program; // put in place of the site's
        std::string script;
        std::string filename;
        std::string told;
        std::string log;      // a file the site keeps of the program's output, "" for none
        bool taken = false;
    } cases[] = {
        {"a decompressor whose errors go past the limit", unpacker, "#!/bin/bash\n" + past + " >&2\nexit 0\n",
         "shifts.str.gz", unpackerStopped, ""},
        {"a decompressor that writes errors on", unpacker, "#!/bin/bash\n" + writesOn + " >&2\n",
         "shifts.str.gz", unpackerStopped, ""},
        {"a decompressor with six megabytes of warnings", unpacker,
         "#!/bin/bash\nyes 'a warning' 2>/dev/null | head -c 6000000 >&2\nexec cat '" + entryPath + "'\n",
         "shifts.str.gz",
         "(6000000 bytes of messages; the first 4096 are shown)", "", true},
        {"a converter whose output goes past the limit", "bodrenel", "#!/bin/bash\n" + past + "\nexit 0\n",
         "shifts.str", converterStopped, "bodrenel.out"},
        {"a converter that writes output on", "bodrenel", "#!/bin/bash\n" + writesOn + "\n", "shifts.str",
         converterStopped, "bodrenel.out"},
        {"a converter that writes errors on", "bodrenel", "#!/bin/bash\n" + writesOn + " >&2\n", "shifts.str",
         converterStopped, "bodrenel.out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Configured bound({{"HT_GZCAT_COMMAND", unpacker}, {"CONVERTER_TIME_LIMIT_SECONDS", "120"}});
        const ReplacedProgram flooding(c.program, c.script);
        const std::string id = prepared_session();
        const std::map<std::string, std::string> before = session_state(id);
        const std::string mark = bounded_test::new_mark();
        const auto run = bounded_test::within(
            std::chrono::seconds(60), "the upload",
            [&] { return marked_upload(mark, id, c.filename, testdata("entry-15000-v3.str")); },
            [&] { bounded_test::end_processes_marked(mark); });
        EXPECT_LT(run.took, std::chrono::seconds(30)) << "the flood was not ended at the limit";
        EXPECT_EQ(run.result.status, 0) << run.result.err;
        EXPECT_TRUE(bounded_test::none_left(mark)) << "a process of the request was left";
        const std::string told = message_text(id);
        const std::string page = get("ufid=" + id).out;
        EXPECT_NE((told + page).find(c.told), std::string::npos) << told.substr(0, 3000);
        // The depositor is shown the first messages only: neither the page nor what waits for it
        // holds the flood.
        EXPECT_LT(told.size(), 64u << 10);
        EXPECT_LT(page.size(), 256u << 10);
        if (!c.log.empty()) {
            const long long kept = size_of(session_dir(id) + c.log);
            EXPECT_GT(kept, 0) << "nothing of the converter's log was kept";
            EXPECT_LE(kept, kKeptOfCutOutput + 200) << "more than the first part of the flood was kept";
        }
        if (c.taken) {
            EXPECT_EQ(uploaded(id).size(), 1u) << page.substr(0, 3000);
        } else {
            EXPECT_TRUE(session_state(id) == before) << "the session changed";
        }
    }
}
