// The operation driver as a CGI process on sessions made by the real sorbane: the first
// "edit" prepares the session and every later one restarts it, the other operations and
// names that are none, the request's upload folder removed afterwards (never through a
// link or outside the upload area), and the state lock held against a second request.
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "CgiStartup.h"
#include "UploadArea.h"
#include "OperationDriver.h"
#include "PreparedSession.h"
#include "VelkGlobals.h"

namespace {

namespace fs = std::filesystem;
using namespace nav_test;

// The fixture makes no session of its own, unlike PreparedSessionTest, because the tests need
// different starting points: one begins with a session ovinrod has not touched yet, another with
// an id that has no session at all.
class Ovinrod : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_SITE_LAID_OUT(); }
};

TEST_F(Ovinrod, FirstEditPreparesLaterEditsRestart)
{
    const std::string query = started_session_query();
    // param reads only what follows a "?", so the bare query gets one put in front. Without it the
    // id would come back as "(absent)".
    const std::string id = param("?" + query, "ufid");
    ASSERT_FALSE(id.empty());
    // The state holds "?" until ovinrod has prepared the session. This shows that the "true"
    // further down comes from the first edit and not from sorbane.
    EXPECT_EQ(state_value(id, "restartable"), "?");

    const auto first = run_cgi("ovinrod", query);
    EXPECT_EQ(first.status, 0) << first.err;
    const std::string redirect = location_of(first.out);
    // rfind with position 0 matches only at the very start, so the redirect has to be the first
    // header of the answer.
    EXPECT_EQ(first.out.rfind("Location: ", 0), 0u) << first.out;
    EXPECT_NE(redirect.find("/cgi-bin/qarn-velk/tessivar?"), std::string::npos) << redirect;
    EXPECT_EQ(param(redirect, "ufid"), id);
    EXPECT_EQ(param(redirect, "blockid"), "new_entry");
    EXPECT_EQ(state_value(id, "restartable"), "true");
    EXPECT_EQ(state_value(id, "operation"), "edit");

    // The return-to-tool link comes without an operation; an empty one counts the same.
    const struct {
        const char* name;
        std::string query;
    } later[] = {
        {"edit again", "op=edit&ufid=" + id},
        {"no operation", "ufid=" + id},
        {"empty operation", "op=&ufid=" + id},
    };
    // The rows share one session, so each restart works on the state the previous one left.
    for (const auto& c : later) {
        SCOPED_TRACE(c.name);
        const auto r = run_cgi("ovinrod", c.query);
        EXPECT_EQ(r.status, 0) << r.err;
        // The first header tells the two paths apart: preparing answers with "Location: " at once,
        // while a restart begins with "Age: 0" and has its Location further down.
        EXPECT_EQ(r.out.rfind("Age: 0", 0), 0u) << "not the restart driver's answer: " << r.out;
        EXPECT_EQ(param(location_of(r.out), "ufid"), id);
        EXPECT_EQ(state_value(id, "operation"), "edit");
        EXPECT_EQ(state_value(id, "restartable"), "true");
    }
}

TEST_F(Ovinrod, OtherOperationsAndNamesThatAreNone)
{
    const std::string id = prepared_session();
    // The order of the rows matters, as they run on one session. The first stores "validate", the
    // second replaces it with "precheck", and the four refused names must leave that value
    // standing. A new accepted operation placed in between changes the storedOperation of the rows
    // after it.
    const struct {
        const char* name;
        const char* op;
        const char* answerStart; // "" for the site's error page
        const char* storedOperation;
    } cases[] = {
        {"validation report", "validate", "Location: /qarn-velk/tmp/", "validate"},
        {"syntax check page", "precheck", "Content-type: text/html\nWindow-target: _top\n\n", "precheck"},
        {"other case", "Edit", "", "precheck"},
        {"all capitals", "EDIT", "", "precheck"},
        {"trailing blank", "edit%20", "", "precheck"},
        {"unknown name", "delete", "", "precheck"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read anew for each row, because the accepted operations change the file. Only a refused
        // row compares against it.
        const std::string state = velk_test::read_file(session_dir(id) + "StateObj.odb");
        // The op goes into the query as written, so "edit%20" reaches the program in encoded form
        // and stands for "edit" with a blank after it.
        const auto r = run_cgi("ovinrod", std::string("op=") + c.op + "&ufid=" + id);
        EXPECT_EQ(r.status, 0) << r.err;
        if (*c.answerStart == '\0') {
            // An operation the tool does not have: the error page, and nothing stored.
            EXPECT_EQ(r.out.rfind("Content-type: text/html\n", 0), 0u) << r.out;
            EXPECT_NE(r.out.find("The deposition tool has no such operation"), std::string::npos) << r.out;
            EXPECT_TRUE(velk_test::read_file(session_dir(id) + "StateObj.odb") == state);
        } else {
            EXPECT_EQ(r.out.rfind(c.answerStart, 0), 0u) << r.out;
        }
        EXPECT_EQ(state_value(id, "operation"), c.storedOperation);
    }
    // The report comes from the first row and must still be there after the rows that follow.
    EXPECT_TRUE(velk_test::file_exists(scratch_dir(id) + "validation-report.html"));
}

// A deposited session is only viewed: no operation prepares, restarts, checks or validates
// it again, so none writes into its folder.
TEST_F(Ovinrod, DepositedSessionIsWrittenByNoOperation)
{
    const std::string id = prepared_session();
    // An empty file of this name is all that marks the session as deposited. It is written before
    // the snapshot below, so it counts as part of the unchanged folder.
    velk_test::write_file(session_dir(id) + "lockFlagFileQarn", "");
    // Maps each file's path to its content, subfolders included, so that an added, a removed and a
    // rewritten file all make two snapshots differ.
    const auto folder = [&] {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(session_dir(id)))
            if (e.is_regular_file()) files[e.path().string()] = velk_test::read_file(e.path().string());
        return files;
    };
    const auto before = folder();
    for (const char* query : {"", "op=&", "op=edit&", "op=precheck&", "op=validate&"}) {
        SCOPED_TRACE(query);
        const auto r = run_cgi("ovinrod", std::string(query) + "ufid=" + id);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Your deposition has already been sumbitted to QARN"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Location:"), std::string::npos) << r.out;
        EXPECT_TRUE(folder() == before) << "the deposited session was written";
    }
    // The report would go to the scratch folder, which the snapshots do not cover, so it needs a
    // check of its own.
    EXPECT_FALSE(velk_test::file_exists(scratch_dir(id) + "validation-report.html"));
}

// Only a main data file marked exactly "loaded" spares the session the import, which
// copies the configuration files into it again.
TEST_F(Ovinrod, ImportRunsUnlessTheMainFileIsLoaded)
{
    const struct {
        const char* status;
        bool imported;
    } cases[] = {{"loaded", false}, {"Loaded", true}, {"?", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const std::string id = prepared_session();
        {
            // The block ends the state object's life before ovinrod starts. While this process
            // holds the state, ovinrod waits for it, and run_cgi would wait for ovinrod.
            CifStateObj state((session_dir(id) + "StateObj.odb").c_str(), "state", CifStateObj::MODE_UPDATE, 0);
            state.SetSessionStatusCoords(c.status);
            state.Close();
        }
        // The file serves as a marker: once removed, it comes back only if the import copies it in
        // again.
        fs::remove(session_dir(id) + "table_dict.str");
        const auto r = run_cgi("ovinrod", "op=precheck&ufid=" + id);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(velk_test::file_exists(session_dir(id) + "table_dict.str"), c.imported);
    }
}

TEST_F(Ovinrod, UploadFolderOfThePostIsRemoved)
{
    const std::string id = prepared_session();
    fs::create_directories(upload_area());
    // The upload area is shared by the whole site and may already hold something, so the test
    // compares listings instead of expecting an empty folder.
    const std::set<std::string> before = velk_test::files_in(upload_area());
    // "Edit" is a refused name, so the removal is also checked on the way through the error page.
    // post_cgi adds a file field to each request.
    for (const char* op : {"edit", "Edit", "validate"}) {
        SCOPED_TRACE(op);
        const auto r = post_cgi("ovinrod", {{"ufid", id}, {"op", op}});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(velk_test::files_in(upload_area()), before);
    }
}

TEST_F(Ovinrod, RequestForNoSessionGetsAnErrorPage)
{
    const std::set<std::string> before = velk_test::files_in(sessions_root());
    // The id has the shape of a real one but no folder. The listing afterwards shows that the
    // request did not create one.
    const auto r = run_cgi("ovinrod", "op=edit&ufid=2026-12-17.velk.test.8080.feedfacefeedface.1");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("<TITLE>Restart Error ...</TITLE>"), std::string::npos) << r.out;
    EXPECT_EQ(velk_test::files_in(sessions_root()), before);
}

TEST_F(Ovinrod, SecondRequestWaitsForTheSessionState)
{
    const std::string id = prepared_session();
    auto held = std::make_unique<CifStateObj>((session_dir(id) + "StateObj.odb").c_str(), "state",
                                              CifStateObj::MODE_UPDATE, 0);
    auto answer = start_cgi("ovinrod", "op=validate&ufid=" + id);
    // The result is kept and checked only after the release. Leaving the test early here would
    // hang: the future is destroyed before the held state, and its destructor waits for a program
    // that is itself waiting for that state.
    const bool waited = still_waiting(answer);
    held.reset();
    EXPECT_TRUE(waited) << "ovinrod ran while the session state was held";
    const auto r = answer.get();
    EXPECT_EQ(r.out.rfind("Location: /qarn-velk/tmp/", 0), 0u) << r.out;
    EXPECT_EQ(state_value(id, "operation"), "validate");
}

// The removal runs in the process itself: it never leaves the upload area and never
// follows a link out of the folder it removes.
TEST(OperationDriver, UploadFolderRemovalStaysInItsFolder)
{
    velk_test::TempDir dir;
    const std::string area = dir.path() + "/scratch/upload/";
    fs::create_directories(area);
    velk_reset_globals();
    // The removal takes its area from this process-wide setting, so the globals are reset before
    // the test and again at its end.
    velk_set_text(VELK_SYS_TMP_PATH, (dir.path() + "/scratch/").c_str());
    const std::string outside = dir.file("outside");
    fs::create_directories(outside);
    velk_test::write_file(outside + "/keep.txt", "depositor data");

    struct Case {
        const char* name;
        std::string folder;  // made before the call ("" for none)
        std::string path;    // passed
        bool removed;
    };
    // The removed flag is compared only in rows that name a folder; the others check that the area
    // and the outside file survive. In the climbing row the two ".." lead from scratch/upload back
    // to the temporary folder, so the path means the same folder as outside.
    const Case cases[] = {
        {"request folder with a link out", area + "req1", area + "req1/", true},
        {"request folder without the slash", area + "req2", area + "req2", true},
        {"missing folder", "", area + "req3/", true},
        {"the upload area itself", "", area, false},
        {"outside the area", outside, outside + "/", false},
        {"climbing out of the area", outside, area + "../../outside/", false},
        {"link in place of a request folder", "", area + "link/", true},
    };
    fs::create_symlink(outside, area + "link");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.folder.empty()) {
            fs::create_directories(c.folder);
            // Only request folders get an upload and a link to the outside folder. A removal that
            // followed the link would delete keep.txt, which is read after each row.
            if (c.folder != outside) {
                velk_test::write_file(c.folder + "/upload.cif", "data_x\n");
                fs::create_symlink(outside, c.folder + "/escape");
            }
        }
        remove_request_upload_directory(c.path.c_str());
        if (!c.folder.empty()) {
            EXPECT_EQ(!fs::exists(c.folder), c.removed);
        }
        EXPECT_TRUE(fs::exists(area));
        EXPECT_EQ(velk_test::read_file(outside + "/keep.txt"), "depositor data");
    }
    velk_reset_globals();
}

} // namespace
