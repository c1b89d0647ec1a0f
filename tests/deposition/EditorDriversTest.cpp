// The editor and restart drivers building real session folders of the demonstration
// site: configuration copies, state, redirects, the restart's rebuild and its refusal to
// give up a table file that did not read back.
#include <ctime>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "CifStateObj.h"
#include "DepositionFixtures.h"
#include "EditorDrivers.h"
#include "SessionFiles.h"
#include "SessionSiteHarness.h"
#include "TableAccess.h"
#include "jeq_misclib.h"
#include "TextPatterns.h"

namespace {

using session_test::StdoutCapture;
using site_test::Site;
using velk_test::file_exists;
using velk_test::read_file;
using velk_test::TempDir;

// The tests run the drivers inside the test process on session folders made for them. A session is
// created and given the default entry as its table file, then a request with its query is started,
// the driver prints its answer to a captured stdout, and the test compares that answer and the
// files left in the folder. A restart test calls prepare first, so that it works on a folder the
// editor driver has already set up. This constant is the start of each redirect expected from the
// drivers.
const std::string kServer = "Location: http://localhost:8080/cgi-bin/qarn-velk/";

// A session after sorbane and the import: the site's default entry as its table file.
std::string imported_session()
{
    const std::string id = session_test::new_session();
    // Replaces the session's table file with the bytes of the default entry, whose block is named
    // new_entry; that is the block the redirects below carry.
    velk_test::write_file(session_test::sessions() + id + "/Table-db.odb",
                          read_file(Site().config + "/default-entry.odb"));
    return id;
}

// Runs the editor driver for the session as ovinrod does; its answer.
std::string prepare(const std::string& id, const std::string& extraQuery, const TempDir& tmp)
{
    session_test::start_request("ufid=" + id + extraQuery);
    CifStateObj state(VELK_STATE_OBJECT_FILE_PATH, "state", CifStateObj::MODE_UPDATE, 0);
    UPD_HANDLE upd{};
    // The capture starts just before the driver call, so the answer holds the driver's output and
    // not that of the setup.
    StdoutCapture out(tmp.file("answer"));
    velk_editor_drv(id.c_str(), &upd, &state);
    std::string answer = out.text();
    // Closed before returning, because the tests then open StateObj.odb in the session folder with
    // an object of their own.
    state.Close();
    return answer;
}

// Unlike the editor driver, the restart is handed only the session id, with no state object or
// update handle.
std::string restart(const std::string& id, const TempDir& tmp)
{
    session_test::start_request("ufid=" + id);
    StdoutCapture out(tmp.file("answer"));
    velk_editor_restart(id.c_str());
    return out.text();
}

// The getter is passed as a member pointer, so one helper serves any text value of the state. Take
// frees the text it returns. dir must end with a slash.
std::string state_value(const std::string& dir, char* (CifStateObj::*get)())
{
    CifStateObj state((dir + "StateObj.odb").c_str(), "state", CifStateObj::MODE_UPDATE, 0);
    return deposition_test::Take((state.*get)());
}

TEST(EditorDriver, PreparesANewSessionFromTheConfiguration)
{
    ASSERT_SITE_LAID_OUT();
    TempDir tmp;
    const std::string id = imported_session();
    const std::string answer = prepare(id, "&email=x%26y%0Az", tmp);
    const std::string dir = session_test::sessions() + id + "/";

    // The email value decodes to x&y, a newline and z. It has to come back encoded, since a bare
    // "&" would start a new parameter and a bare newline would end the header. The two closing
    // newlines end the header block.
    EXPECT_EQ(answer, kServer + "tessivar?ufid=" + id + "&blockid=new_entry" +
                          "&context=deposit-en&dbname=&email=x%26y%0Az&archdir=&expmeth=NMR&moltype=\n\n");
    // The names stay the same except for the last pair: the view table file View-qarn.odb becomes
    // the session's View-db.odb.
    const struct {
        const char* config;
        const char* session;
    } copies[] = {
        {"table_dict.str", "table_dict.str"}, {"dict.cif", "dict.cif"},
        {"postprocess_velk.str", "postprocess_velk.str"}, {"View-qarn.cif", "View-qarn.cif"},
        {"cif_qarn.dic.odb", "cif_qarn.dic.odb"}, {"View-qarn.odb", "View-db.odb"},
    };
    for (const auto& c : copies)
        EXPECT_EQ(read_file(dir + c.session), read_file(Site().config + "/" + c.config)) << c.session;

    EXPECT_EQ(state_value(dir, &CifStateObj::GetSessionRestartable), "true");
    const std::string states = state_value(dir, &CifStateObj::GetSessionStateString);
    EXPECT_TRUE(velk_test::re_match(states, "[012]{10,}")) << states;
}

// Only a final .cif is replaced, so the other dot in View.qarn.cif stays. A name without that
// ending comes back unchanged, even when a folder such as conf.d has a dot in it.
TEST(EditorDriver, ViewTableFileNames)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"/c/View-qarn.cif", "/c/View-qarn.odb"},
        {"/c/View.qarn.cif", "/c/View.qarn.odb"},
        {"/c/View-qarn", "/c/View-qarn"},
        {"/conf.d/View-qarn", "/conf.d/View-qarn"},
    };
    for (const auto& c : cases) EXPECT_EQ(view_table_file_of(c.in), c.out) << c.in;
}

TEST(RestartDriver, RebuildsTheSessionAndReturnsToTheLastBlock)
{
    ASSERT_SITE_LAID_OUT();
    TempDir tmp;
    const std::string id = imported_session();
    prepare(id, "", tmp);
    const std::string dir = session_test::sessions() + id + "/";
    {
        // The inner scope closes and releases the table file before the restart reads it. The new
        // title is the depositor's value that has to survive the rebuild, and its "&" and blanks
        // test the quoting on the way through CIF.
        auto file = deposition_test::OpenFile(dir + "Table-db.odb");
        update_attribute_value(file.get(), "new_entry", "Entry", "Title", "Kept & sound");
        file->CloseFile(TblFileObj::MAKE_BIN, 0);
    }
    set_current_view_address(dir.c_str(), "new_entry", "Entry", "Entry information");
    // With the session's view file gone, the restart has to take the one from the configuration
    // and leave the warning checked below.
    std::remove((dir + "View-qarn.cif").c_str());
    // What a restart killed half way leaves behind.
    for (const char* left : {"new-entry-rst-2020-01-02:03:04:05", "Table-db.odb.restart", "View-db.odb.restart"})
        velk_test::write_file(dir + left, "left by a killed restart");

    const std::string answer = restart(id, tmp);
    EXPECT_EQ(answer, "Age: 0\n" + kServer + "tessivar?ufid=" + id +
                          "&blockid=new_entry&context=deposit-en&dbname=&email=help%40qarn.example.org&archdir=&expmeth=NMR"
                          "&moltype=\n\n");
    auto file = deposition_test::OpenFile(dir + "Table-db.odb", READ_MODE);
    EXPECT_EQ(deposition_test::Take(get_attribute_value(file.get(), "new_entry", "Entry", "Title")), "Kept & sound");
    // Nothing below needs the table file, so it is released before the folder is examined.
    file.reset();

    EXPECT_EQ(read_file(dir + "Missing_View_Warning.txt"),
              "Warning:  For this entry, the View cif file was not present and had to be copied from the config "
              "dir.  This may lead to some errors.\n");
    EXPECT_EQ(read_file(dir + "View-qarn.cif"), read_file(Site().config + "/View-qarn.cif"));
    // The work files are gone once it is done; the CIF copy the tables were rebuilt from
    // stays beside the earlier ones, and holds the depositor's values.
    int copies = 0;
    for (const std::string& name : velk_test::files_in(dir)) {
        EXPECT_FALSE(name.ends_with(".restart")) << name;
        // rfind with position 0 matches only at the start of the name. The copy planted above is
        // skipped, so the count covers only what this restart wrote.
        if (name.rfind("new-entry-rst-", 0) != 0 || name == "new-entry-rst-2020-01-02:03:04:05") continue;
        ++copies;
        EXPECT_NE(read_file(dir + name).find("Kept & sound"), std::string::npos) << name;
    }
    EXPECT_EQ(copies, 1);
    // Copies are named by their time, so an older one is neither overwritten nor removed.
    EXPECT_EQ(read_file(dir + "new-entry-rst-2020-01-02:03:04:05"), "left by a killed restart");
}

TEST(RestartDriver, KeepsTheTableFileWhenItsCopyCannotBeWritten)
{
    ASSERT_SITE_LAID_OUT();
    TempDir tmp;
    const std::string id = imported_session();
    prepare(id, "", tmp);
    const std::string dir = session_test::sessions() + id + "/";
    const std::string before = read_file(dir + "Table-db.odb");
    // Folders where the copies of the next seconds would be written.
    const std::time_t now = std::time(nullptr);
    // A folder cannot be opened as a file for writing, whatever rights the test runs with. The
    // copy's name holds the second it is made, so twenty names from now on are blocked, to cover
    // whichever second the restart reaches.
    for (int s = 0; s < 20; ++s) {
        const std::time_t t = now + s;
        std::tm local{};
        localtime_r(&t, &local);
        char when[64];
        // The same local time format as in the copies' names, for example 2020-01-02:03:04:05.
        std::strftime(when, sizeof when, "%Y-%m-%d:%T", &local);
        mkdir((dir + "new-entry-rst-" + when).c_str(), 0770);
    }
    const std::string log = tmp.file("log");
    jeq_open_log("restart-test", log.c_str());
    jeq_set_debug_level(1);
    const std::string answer = restart(id, tmp);
    // The log is closed before it is read below, so that its text is complete.
    jeq_close_log();

    // The answer still opens as usual, but it carries a message in place of a redirect, so the
    // browser is not sent on to a session that was not rebuilt.
    EXPECT_EQ(answer.rfind("Age: 0\n", 0), 0u) << answer;
    EXPECT_EQ(answer.find("Location:"), std::string::npos) << answer;
    EXPECT_NE(answer.find("could not be restarted"), std::string::npos) << answer;
    // Comparing whole contents shows that the table file was not touched, not merely that it still
    // exists.
    EXPECT_EQ(read_file(dir + "Table-db.odb"), before);
    EXPECT_NE(read_file(log).find("the table file is kept"), std::string::npos) << read_file(log);
}

} // namespace
