// The service hurt as it is in production: a CGI process killed in the middle of a request,
// a session lock left behind by a killed process, an outside program that is missing, and a
// full disk under the session folder. Each case runs the site's real programs as processes.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "../forms/SubmittedForm.h"
#include "../upload/UploadSite.h"
#include "FaultProcess.h"
#include "SessionLock.h"
#include "TextPatterns.h"

namespace {

using namespace fault_test;
using site_test::Site;
using velk_test::file_exists;
using velk_test::read_file;

constexpr const char* kNotFound = "Could not find a restart directory with this restart ID.";

// A request killed at any moment leaves the session's files as they were, and the next
// request opens the session as before.
TEST(Faults, KilledRequestLeavesTheSessionWhole)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = new_session_with_table();
    ASSERT_FALSE(id.empty());
    const std::string table = sessions() + id + "/Table-db.odb";
    const std::string before = read_file(table);

    const struct {
        const char* what;
        std::string program, query;
    } requests[] = {
        {"restart", "sorbane", "ufid=" + id + "&context=deposit-en"},
        {"copy", "sorbane", "ufid=" + id + "&is_copy=yes&context=deposit-en"},
        {"progress poll", "bixomer", "queryType=progress_bar&ufid=" + id},
    };
    for (const auto& r : requests) {
        for (const int ms : {2, 40, 150}) {
            SCOPED_TRACE(std::string(r.what) + " killed after " + std::to_string(ms) + " ms");
            run_cgi(r.program, r.query, Hurt{.killAfterMs = ms});
            EXPECT_EQ(read_file(table), before);
            std::string answer;
            EXPECT_TRUE(session_opens(id, &answer)) << answer;
        }
    }
    EXPECT_FALSE(file_exists(sessions() + id + "/StateObj.odb.restart"));
}

// The session lock is a kernel lock on a file in /tmp: the file stays when its holder is
// killed, and the next request takes the lock and answers instead of waiting for ever.
TEST(Faults, StaleLockOfAKilledProcessDoesNotBlockTheSession)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = new_session_with_table();
    ASSERT_FALSE(id.empty());
    const std::string path = sessions() + id + "/";
    velk_test::write_file(path + "progressBar.txt", "Inserting\n60\n");
    const std::string lockFile = lock_file_name(path.c_str());

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        close(ready[0]);
        const char held = acquire_lock(path.c_str()) == 1 ? '1' : '0';
        if (write(ready[1], &held, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char held = '0';
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    close(ready[0]);
    ASSERT_EQ(held, '1');
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    ASSERT_TRUE(file_exists(lockFile)) << "the killed holder's lock file should be left behind";

    // Killed after 30 s when it waits on the stale lock instead of answering.
    const Outcome o = run_cgi("bixomer", "queryType=progress_bar&ufid=" + id, Hurt{.killAfterMs = 30000});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("<progressbar><legend>Inserting\n</legend><value>60</value></progressbar>"), std::string::npos)
        << o.out;
    EXPECT_TRUE(session_opens(id));
}

// An archived session comes back through the site's unpacking commands; when one of them is
// missing the restart says it cannot find the session, reports no success and leaves the
// archive as it was, so that the session opens once the program is back.
TEST(Faults, MissingOutsideProgramIsReportedAndChangesNothing)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = new_session_with_table();
    ASSERT_FALSE(id.empty());
    const std::string table = read_file(sessions() + id + "/Table-db.odb");
    const std::string archive = sessions() + id + ".tgz";
    ASSERT_EQ(velk_test::run_program("/bin/tar", {"czf", archive, "-C", sessions(), id}).status, 0);
    std::filesystem::remove_all(sessions() + id);
    const std::string packed = read_file(archive);

    const std::string configFile = Site().config + "/velk-nmr-config.cif";
    const std::string config = read_file(configFile);
    const auto configure = [&](const std::string& text) {
        velk_test::write_file(configFile, text);
        std::filesystem::remove(Site().config + "/velk-nmr-config.psf");
    };
    const std::string missing = Site().root + "/localbin/no-such-program";
    const struct {
        const char* what;
        std::string line;
        std::string replacement;
    } cases[] = {
        {"gzip", "(HT_GZCAT_COMMAND +)'[^']*'", "$1'" + missing + " -dc'"},
        {"tar", "(HT_TAR_COMMAND +)\\S+", "$1" + missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("without ") + c.what);
        const std::string changed = velk_test::re_replace(config, c.line, c.replacement);
        ASSERT_NE(changed, config);
        configure(changed);
        const Outcome o = run_cgi("sorbane", "ufid=" + id + "&context=deposit-en");
        EXPECT_NE(o.out.find(kNotFound), std::string::npos) << o.out;
        EXPECT_EQ(o.out.find("/ovinrod?"), std::string::npos) << o.out;
        EXPECT_EQ(read_file(archive), packed);
    }
    configure(config);
    EXPECT_TRUE(session_opens(id));
    EXPECT_EQ(read_file(sessions() + id + "/Table-db.odb"), table);
}

// Writes that fail (a full disk, or where no small disk can be mounted, a file-size limit
// on the process): the answer is an error page, never the refresh into the session, the
// session's files are unchanged and the session opens again once there is space.
TEST(Faults, FullDiskGivesAnErrorPageAndKeepsTheSession)
{
    ASSERT_SITE_LAID_OUT();
    const std::string root = sessions();
    SmallDisk disk(root, "512k");
    const std::string id = new_session_with_table();
    ASSERT_FALSE(id.empty());
    const std::string dir = root + id + "/";
    const std::string table = read_file(dir + "Table-db.odb");
    const std::string state = read_file(dir + "StateObj.odb");
    const std::string filler = root + "filler";
    Hurt hurt;
    if (disk.mounted()) {
        disk.Fill(filler);
    } else {
        // Small enough to stop the state and log files; the files already there stay readable.
        hurt.fileSizeLimit = 4096;
    }
    std::cout << (disk.mounted() ? "full tmpfs under the session folder\n" : "file-size limit on the process\n");

    const struct {
        const char* what;
        std::string query;
    } cases[] = {
        {"restart", "ufid=" + id + "&context=deposit-en"},
        {"new session", "context=deposit-en"},
        {"copy", "ufid=" + id + "&is_copy=yes&context=deposit-en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = run_cgi("sorbane", c.query, hurt);
        EXPECT_EQ(o.out.find("/ovinrod?"), std::string::npos) << o.out;
        EXPECT_NE(o.out.find("Error ..."), std::string::npos) << o.out;
        EXPECT_EQ(read_file(dir + "Table-db.odb"), table);
        EXPECT_EQ(read_file(dir + "StateObj.odb"), state);
    }
    std::filesystem::remove(filler);
    std::string answer;
    EXPECT_TRUE(session_opens(id, &answer)) << answer;
    EXPECT_EQ(read_file(dir + "Table-db.odb"), table);
}

// A session prepared by the real sorbane and ovinrod, as the browser leaves it after the
// start: its id ("" when the start failed).
std::string prepared_session()
{
    const Outcome start = run_cgi("sorbane", "context=deposit-en");
    const std::string id = refreshed_session(start.out);
    const size_t at = start.out.find("/ovinrod?");
    if (id.empty() || at == std::string::npos) return "";
    const std::string query = start.out.substr(at + 9, start.out.find('"', at) - at - 9);
    const Outcome edit = run_cgi("ovinrod", query);
    return edit.out.find("Location: ") != std::string::npos ? id : "";
}

// A request naming a session that does not exist, or a form post without its group, gets the
// site's error page: never no answer at all, and nothing is made.
TEST(Faults, UnknownSessionsAndIncompleteFormsGetAPage)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    ASSERT_FALSE(id.empty());
    const std::string table = read_file(sessions() + id + "/Table-db.odb");
    const struct {
        std::string program, query, page;
    } cases[] = {
        {"grenwick", "ufid=...&action=new&grpid=entry_information", kNotFound},
        {"folweth", "ufid=...&grpid=entry_information&SUBMIT=Save+Changes", kNotFound},
        {"lurquet", "ufid=...&newViewMode=x&whichRefresh=itemFrame", kNotFound},
        {"drunmel", "ufid=...", "Cannot continue"},
        {"casvary", "ufid=...&submit_button=DEPOSIT+ENTRY", kNotFound},
        {"ovinrod", "ufid=...&op=edit", kNotFound},
        {"folweth", "ufid=" + id + "&SUBMIT=Save+Changes&blockid=new_entry", "This form names no data group"},
        {"grenwick", "ufid=" + id + "&action=new&grpid=no_such_group", "This data group cannot be shown"},
    };
    const std::set<std::string> before = velk_test::files_in(sessions());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program + "?" + c.query);
        const Outcome o = run_cgi(c.program, c.query);
        EXPECT_LT(o.status, 128) << o.err;
        EXPECT_EQ(o.out.rfind("Content-type: text/html\n", 0), 0u) << o.out;
        EXPECT_NE(o.out.find(c.page), std::string::npos) << o.out;
    }
    EXPECT_EQ(velk_test::files_in(sessions()), before);
    EXPECT_EQ(read_file(sessions() + id + "/Table-db.odb"), table);
}

// A configuration file that has gone (moved away by hand, a broken install) stops the
// preparation of a new session with the site's error page instead of an aborted process;
// the session is not marked prepared, so the start succeeds once the file is back.
TEST(Faults, MissingConfigurationFileGivesAPageAndNoHalfPreparedSession)
{
    ASSERT_SITE_LAID_OUT();
    for (const char* missing : {"postprocess_velk.str", "View-qarn.odb"}) {
        SCOPED_TRACE(missing);
        const std::string file = Site().config + "/" + missing;
        std::filesystem::rename(file, file + ".aside");
        const Outcome start = run_cgi("sorbane", "context=deposit-en");
        const std::string id = refreshed_session(start.out);
        ASSERT_FALSE(id.empty());
        const size_t at = start.out.find("/ovinrod?");
        const std::string query = start.out.substr(at + 9, start.out.find('"', at) - at - 9);
        const Outcome broken = run_cgi("ovinrod", query);
        std::filesystem::rename(file + ".aside", file);
        EXPECT_LT(broken.status, 128) << broken.err;
        EXPECT_EQ(broken.err.find("terminate called"), std::string::npos) << broken.err;
        EXPECT_NE(broken.out.find("Server Error ..."), std::string::npos) << broken.out;
        EXPECT_EQ(broken.out.find("Location:"), std::string::npos) << broken.out;

        const Outcome again = run_cgi("ovinrod", query);
        EXPECT_NE(again.out.find("Location: "), std::string::npos) << again.out << again.err;
        EXPECT_NE(again.out.find("/tessivar?"), std::string::npos) << again.out;
        EXPECT_EQ(again.out.find("Age: 0"), std::string::npos) << "the first start was taken as done";
    }
}

// A form saved while the session's disk is full: the table file cannot be stored, so the
// depositor gets the site's error page (no false word about the annotators), the table
// file stays as it was, and the same save goes through once there is space.
TEST(Faults, FormSaveOnAFullDiskGivesAPageAndKeepsTheTableFile)
{
    ASSERT_SITE_LAID_OUT();
    const std::string root = sessions();
    SmallDisk disk(root, "64m");
    if (!disk.mounted()) GTEST_SKIP() << "no small disk can be mounted here";
    const std::string id = prepared_session();
    ASSERT_FALSE(id.empty());
    const std::string dir = root + id + "/";
    const Outcome form = run_cgi("grenwick", "ufid=" + id + "&context=deposit-en&action=new&grpid=entry_information");
    std::string save = folweth_test::submitted_body(form.out, "Save Changes");
    ASSERT_FALSE(save.empty()) << form.out;
    const std::string table = read_file(dir + "Table-db.odb");
    const std::string filler = root + "filler";
    disk.Fill(filler);

    const auto post = [&] {
        velk_test::RunOptions o;
        for (const auto& [name, value] : cgi_environment("folweth", "")) o.env[name] = value;
        o.env["REQUEST_METHOD"] = "POST";
        o.env["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
        o.env["CONTENT_LENGTH"] = std::to_string(save.size());
        o.env.erase("QUERY_STRING");
        o.unset_env = {"QUERY_STRING"};
        o.stdin_data = save;
        o.cwd = Site().cgi;
        return velk_test::run_program(Site().cgi + "/folweth", {}, o);
    };
    const velk_test::RunResult full = post();
    EXPECT_EQ(full.out.rfind("Content-type: text/html\n", 0), 0u) << full.out;
    EXPECT_NE(full.out.find("could not be saved"), std::string::npos) << full.out;
    EXPECT_EQ(full.out.find("annotators"), std::string::npos) << full.out;
    EXPECT_EQ(read_file(dir + "Table-db.odb"), table);
    EXPECT_FALSE(file_exists(lock_file_name(dir.c_str()))) << "the session lock's name was left behind";

    std::filesystem::remove(filler);
    const velk_test::RunResult saved = post();
    EXPECT_EQ(saved.out.find("could not be saved"), std::string::npos) << saved.out;
    EXPECT_NE(saved.out.find("grenwick"), std::string::npos) << saved.out;
}

// A view mode chosen while the session's disk is full cannot be stored: the depositor is
// told so instead of the usual redraw, the table file stays as it was, and the same request
// stores the mode once there is space.
TEST(Faults, ViewModeOnAFullDiskIsToldAndNotStored)
{
    ASSERT_SITE_LAID_OUT();
    const std::string root = sessions();
    SmallDisk disk(root, "64m");
    if (!disk.mounted()) GTEST_SKIP() << "no small disk can be mounted here";
    const std::string id = prepared_session();
    ASSERT_FALSE(id.empty());
    const std::string table = root + id + "/Table-db.odb";
    const std::string before = read_file(table);
    const std::string filler = root + "filler";
    disk.Fill(filler);

    const std::string query = "ufid=" + id + "&context=deposit-en&whichRefresh=top&newViewMode=QOX%2FQARN";
    const Outcome full = run_cgi("lurquet", query);
    EXPECT_EQ(full.out.rfind("Content-type: text/html\n", 0), 0u) << full.out;
    EXPECT_NE(full.out.find("Your view mode could not be stored."), std::string::npos) << full.out;
    EXPECT_EQ(full.out.find("/tessivar?"), std::string::npos) << full.out;
    EXPECT_EQ(read_file(table), before);

    std::filesystem::remove(filler);
    const Outcome stored = run_cgi("lurquet", query);
    EXPECT_NE(stored.out.find("/tessivar?"), std::string::npos) << stored.out;
    EXPECT_NE(read_file(table), before);
}


// An upload, a replacing upload and CONTINUE DEPOSITION sent while the session's disk is full
// store nothing, and the answer says so instead of refreshing into the old list: what the
// upload steps could not put in the message file stands in the answer itself. The upload page
// drawn on the full disk says its form could not be made; once there is space the page is
// whole, tells nothing stale, and the same upload is taken.
TEST(Faults, UploadOnAFullDiskIsToldAndStoresNothing)
{
    ASSERT_SITE_LAID_OUT();
    const std::string root = sessions();
    SmallDisk disk(root, "64m");
    if (!disk.mounted()) GTEST_SKIP() << "no small disk can be mounted here";
    const std::string id = prepared_session();
    ASSERT_FALSE(id.empty());
    const std::string entry = upload_test::testdata("entry-15000-v3.str");
    ASSERT_NE(upload_test::upload(id, "first.str", entry).out.find("Data Submitted."), std::string::npos);
    upload_test::get("ufid=" + id); // shows the upload's report once
    const std::string dir = root + id + "/";
    // The stored files by name and size; the first one's bytes are compared apart.
    const auto stored_files = [&] {
        std::map<std::string, std::uintmax_t> files;
        for (const std::string& name : velk_test::files_in(dir + "upload/"))
            files[name] = std::filesystem::file_size(dir + "upload/" + name);
        return files;
    };
    const std::string table = read_file(dir + "Table-db.odb");
    const std::map<std::string, std::uintmax_t> uploads = stored_files();
    ASSERT_EQ(read_file(dir + "upload/first.str"), entry);
    const std::string filler = root + "filler";
    disk.Fill(filler);

    using upload_test::Field;
    const std::vector<Field> shifts{{"upload_submit", "Upload File"},
                                    {"upload_category", "NMR-STAR file"},
                                    {"upload_category_0", "assigned chemical shifts"}};
    std::vector<Field> replacing = shifts;
    replacing.push_back({"replace_entered_data", "yes"});
    const struct {
        const char* what;
        std::vector<Field> fields;
        std::string file;
        const char* told;
    } cases[] = {
        {"new file", shifts, "second.str", "The file <tt>second.str</tt> could not be stored on the server (No space left on device)."},
        {"replacing the first file", replacing, "first.str", "The file <tt>first.str</tt> could not be stored on the server (No space left on device)."},
        {"continue", {{"upload_submit", "CONTINUE DEPOSITION"}}, "",
         "CONTINUE DEPOSITION could not be stored: the session's data could not be written on the server (No space "
         "left on device)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Field> fields{{"ufid", id}};
        fields.insert(fields.end(), c.fields.begin(), c.fields.end());
        std::vector<upload_test::UploadFile> files;
        if (!c.file.empty()) files.push_back({"upload_fname", c.file, entry});
        const velk_test::RunResult full = upload_test::post(fields, files);
        EXPECT_EQ(full.out.rfind("Content-type: text/html\n", 0), 0u) << full.out;
        EXPECT_NE(full.out.find(c.told), std::string::npos) << full.out;
        EXPECT_EQ(full.out.find("Data Submitted."), std::string::npos) << full.out;
        EXPECT_EQ(full.out.find("HTTP-EQUIV=Refresh"), std::string::npos) << full.out;
        EXPECT_NE(full.out.find("/grenwick?"), std::string::npos) << "no way back to the upload page";
        EXPECT_EQ(read_file(dir + "Table-db.odb"), table);
        EXPECT_EQ(stored_files(), uploads);
        EXPECT_TRUE(read_file(dir + "upload/first.str") == entry) << "the first file was changed";
        EXPECT_FALSE(file_exists(upload_test::messages(id)));
    }
    const velk_test::RunResult fullPage = upload_test::get("ufid=" + id);
    EXPECT_NE(fullPage.out.find("The upload form could not be made."), std::string::npos) << fullPage.out;

    std::filesystem::remove(filler);
    const velk_test::RunResult page = upload_test::get("ufid=" + id);
    EXPECT_NE(page.out.find("name=\"upload_fname\""), std::string::npos) << page.out;
    EXPECT_EQ(page.out.find("could not be"), std::string::npos) << page.out;
    EXPECT_EQ(page.out.find("second.str"), std::string::npos) << page.out;
    std::vector<Field> again{{"ufid", id}};
    again.insert(again.end(), replacing.begin(), replacing.end());
    const velk_test::RunResult taken = upload_test::post(again, {{"upload_fname", "second.str", entry}});
    EXPECT_NE(taken.out.find("Data Submitted."), std::string::npos) << taken.out;
    EXPECT_EQ(stored_files().count("second.str"), 1u);
}

} // namespace
