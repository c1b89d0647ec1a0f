// sorbane run as a real CGI process in a laid-out demonstration site: new sessions, copies
// and restarts, and requests naming hostile, unknown or submitted sessions.
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../deposition/DepositionFixtures.h"
#include "../site/SiteFixture.h"
#include "CifStateObj.h"
#include "CifViewObj.h"
#include "QarnUtils.h"
#include "TableAccess.h"
#include "TestSupport.h"
#include "TextPatterns.h"

namespace {

using deposition_test::OpenFile;
using deposition_test::Rows;
using deposition_test::RowsIn;
using site_test::Site;
using velk_test::file_exists;
using velk_test::read_file;
using velk_test::RunResult;
using velk_test::write_file;

// The path ends in a slash, so callers append a session id directly.
std::string sessions() { return Site().root + "/velk/sessions/qarn-velk/"; }
std::string scratch() { return Site().root + "/velk/scratch/qarn-velk/"; }

// Runs the program itself with a hand-made CGI environment, with no web server between. The query
// goes in as given, so callers percent-encode it themselves.
RunResult run_sorbane(const std::string& query, const std::string& method = "GET")
{
    velk_test::RunOptions o;
    o.env = {{"REQUEST_METHOD", method}, {"SERVER_NAME", "localhost"}, {"SERVER_PORT", "8080"}};
    if (!query.empty()) o.env["QUERY_STRING"] = query;
    // Without a query the variable is taken out, so that a QUERY_STRING in the tester's own
    // environment cannot reach the program.
    o.unset_env = {"QUERY_STRING", "CONTENT_LENGTH", "CONTENT_TYPE"};
    // With a query the list is replaced by one without QUERY_STRING; otherwise the same name would
    // be both set above and unset here.
    if (!query.empty()) o.unset_env = {"CONTENT_LENGTH", "CONTENT_TYPE"};
    o.cwd = Site().cgi;
    return velk_test::run_program(Site().cgi + "/sorbane", {}, o);
}

// The refresh URL of an answer ("" when the answer has none).
std::string refresh_url(const std::string& page)
{
    velk_test::MatchGroups m;
    // The group runs up to the first double quote, so the URL is returned as it stands in the
    // page, with its percent-encoding.
    return velk_test::re_search(page, "content=\"0; URL=([^\"]*)\">", &m) ? m[1] : "";
}

// Splits the query part of a URL at each "&", keeping order and duplicates and decoding nothing.
// "x?a=1&b" gives {a, 1} and {b, ""}; a URL without "?" gives no pairs.
std::vector<std::pair<std::string, std::string>> pairs_of(const std::string& url)
{
    std::vector<std::pair<std::string, std::string>> out;
    const std::size_t q = url.find('?');
    std::string rest = q == std::string::npos ? "" : url.substr(q + 1);
    std::size_t start = 0;
    // An empty query must give no pair at all, hence the second condition. After a trailing "&"
    // start equals the size, which substr still accepts, and one pair of empty strings is added.
    while (start <= rest.size() && !rest.empty()) {
        std::size_t amp = rest.find('&', start);
        const std::string pair = rest.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        const std::size_t eq = pair.find('=');
        // Without "=" eq is npos, so the first substr takes the whole piece as the name. A later
        // "=" stays in the value, since the split is at the first one.
        out.emplace_back(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return out;
}

// Gives the value of the first pair with this name, still percent-encoded. "(absent)" tells a
// missing parameter from one that is there with an empty value.
std::string param(const std::string& url, const std::string& name)
{
    for (const auto& [n, v] : pairs_of(url))
        if (n == name) return v;
    return "(absent)";
}

// Starts a session by a request without a ufid and returns the id read from the refresh URL. The
// check does not end the test, so after a failed start callers get "(absent)" as the id.
std::string new_session(const std::string& query = "")
{
    const RunResult r = run_sorbane(query);
    // Exit status 1 is what sorbane gives along with the refresh page, so here it means success.
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    return param(refresh_url(r.out), "ufid");
}

int mode_of(const std::string& path)
{
    struct stat st;
    // The mask drops the file type and keeps the permission, set-id and sticky bits, so a
    // comparison with 0770 also requires the last two kinds to be clear. A path that cannot be
    // examined gives -1, which no mode equals.
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// A session as the forms leave it: the site's default entry with uploads, assigned codes,
// destination answers and upload names in tied columns, the view, and the marker files
// of a submitted deposition.
std::string submitted_session()
{
    // A real request makes the folder, its state file and its time stamp; the steps below then
    // fill it in.
    const std::string id = new_session();
    const std::string dir = sessions() + id + "/";
    velk_test::write_file(dir + "Table-db.odb", read_file(Site().config + "/default-entry.odb"));
    velk_test::write_file(dir + "View-db.odb", read_file(Site().config + "/View-qarn.odb"));
    {
        auto file = OpenFile(dir + "Table-db.odb");
        // The block name is an array the caller has to free, hence the owning pointer; b stays
        // valid until the end of this scope, which covers its uses.
        std::unique_ptr<char[]> block(file->GetBlockName(0));
        const char* b = block.get();
        // Two tables name the same upload: Upload_data lists it, and Assigned_chem_shift_list
        // refers to it beside an Sf_ID. The copy test expects the first emptied, and the second to
        // keep its rows and Sf_ID but lose the file names.
        for (const deposition_test::TableSpec& spec :
             {deposition_test::TableSpec{"Upload_data", {"Data_file_name", "Data_file_content_type"},
                                         {{"shifts.str", "NMR-STAR"}, {"coords.pdb", "PDB"}}},
              deposition_test::TableSpec{"Assigned_chem_shift_list", {"Sf_ID", "Data_file_name"},
                                         {{"1", "shifts.str"}, {"2", "shifts.str"}}}})
            file->WriteTable(deposition_test::MakeTable(spec), b, spec.name.c_str());
        // This number is looked for again in the page that refuses a restart.
        update_attribute_value(file.get(), b, "Entry", "Assigned_QARN_ID", "31415");
        update_attribute_value(file.get(), b, "Entry", "Assigned_QARN_deposition_code", "dep-7");
        // Set to "yes" so that the copy test can see it turned back to "no", where the other
        // answers become empty.
        update_attribute_value(file.get(), b, "Entry_interview", "Use_previous_QARN_entry", "yes");
        update_attribute_value(file.get(), b, "Entry_interview", "QARN_deposition", "yes");
        update_attribute_value(file.get(), b, "Deposited_data_files", "ID", "1");
        update_attribute_value(file.get(), b, "Deposited_data_files", "Atomic_coordinate_file_name", "coords.pdb");
        file->CloseFile(TblFileObj::MAKE_BIN, 0);
    }
    // The numbered names check that a copy leaves out variants of a marker as well as its plain
    // form. "-rf" and "notes.txt" are ordinary files that a copy must keep; the first would be
    // taken for options if it were handed bare to a shell command.
    for (const char* name : {"lockFlagFileQox", "lockFlagFileQarn", "depNum1.txt", "depNum22.txt", "viewModeLock",
                             "viewModeLock.2", "-rf", "notes.txt"})
        write_file(dir + name, std::string("content of ") + name);
    // A flag store the session's programs wrote (a damaged one stops every program).
    { QarnUtils flags((dir + "QarnUtils.odb").c_str()); }
    // A folder and, below, a link that leads out of the session: the copy test expects neither in
    // the new session.
    mkdir((dir + "upload").c_str(), 0770);
    write_file(dir + "upload/raw.str", "raw");
    symlink("/etc/passwd", (dir + "outside-link").c_str());
    return id;
}

std::string first_block_of(const std::string& path)
{
    auto file = OpenFile(path, READ_MODE);
    // A file without a block may give a null name, which must not reach the std::string
    // constructor; it becomes "".
    std::unique_ptr<char[]> block(file->GetBlockName(0));
    return block ? block.get() : "";
}

// The stored text of a column's first row, "(none)" without the table or column.
std::string first_cell(CifFileObj& file, const std::string& block, const char* table, const char* column)
{
    ISTable* t = file.GetTablePtr(block.c_str(), table);
    // A missing table is given column -1, so the next line handles a missing table and a missing
    // column alike.
    const int col = t != nullptr ? t->GetColumnIndex(column) : -1;
    if (col < 0 || t->GetNumRows() <= 0) return "(none)";
    const char* text = "";
    // GetCell takes the column before the row, so this reads row 0 of col.
    t->GetCell(&text, col, 0);
    return text;
}

TEST(Sorbane, NewSessionAnswersTheRefreshPageAndMakesTheFolders)
{
    ASSERT_SITE_LAID_OUT();
    const RunResult r = run_sorbane("email=a%2Bb%40example.org&moltype=a+b%26c&dbname=QARN");
    ASSERT_EQ(r.status, 1) << r.err;
    const std::string url = refresh_url(r.out);
    // The URL is taken from the answer itself, so this comparison fixes the page around it, the
    // header and blank line included; the URL's own parts are checked further down.
    const std::string head = "Content-type: text/html\n\n<html>\n<head>\n  <title>refresh-to velk-interface.</title>\n"
                             "  <meta http-equiv=\"Refresh\"\n        content=\"0; URL=" +
                             url + "\">\n</head>\n<body bgcolor=white text=black link=blue vlink=green>\n\n";
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    EXPECT_NE(r.out.find("  <a href=\"" + url + "\">    will need to click this link instead.\n  </a>\n</body>\n</html>\n"),
              std::string::npos);
    ASSERT_EQ(url.rfind("http://localhost:8080/cgi-bin/qarn-velk/ovinrod?", 0), 0u) << url;

    std::vector<std::string> names;
    for (const auto& p : pairs_of(url)) names.push_back(p.first);
    // The order counts as well as the names, because pairs_of keeps the order of the URL.
    EXPECT_EQ(names, (std::vector<std::string>{"fileid", "ftype", "SUBMIT", "ncfileid", "ncftype", "ccfileid",
                                               "csfileid", "op", "ufid", "context", "dbname", "email", "archdir",
                                               "moltype", "expmeth"}));
    // dbname, email and moltype come from the query; the others listed are filled in by the
    // program. A blank sent as "+" returns as "%20", so "a+b%26c" becomes "a%20b%26c".
    const struct {
        const char* name;
        const char* value;
    } expected[] = {
        {"fileid", "%3F"},   {"ftype", "NMRIF"},         {"SUBMIT", "BEGIN"},  {"ncftype", "%3F"},
        {"op", "edit"},      {"context", "deposit-en"},  {"dbname", "QARN"},   {"email", "a%2Bb%40example.org"},
        {"moltype", "a%20b%26c"}, {"expmeth", "NMR"},
    };
    for (const auto& e : expected) EXPECT_EQ(param(url, e.name), e.value) << e.name;

    const std::string id = param(url, "ufid");
    EXPECT_EQ(mode_of(sessions() + id), 0770);
    EXPECT_EQ(mode_of(scratch() + id), 0770);
    EXPECT_TRUE(file_exists(sessions() + id + "/timestamp_begin.txt"));
    EXPECT_TRUE(file_exists(sessions() + id + "/StateObj.odb"));
    // A second start right after the first must not share its id, or two depositors would write
    // into one folder.
    EXPECT_NE(new_session(), id);
}

// Ids that are malformed end with status 1, and a well-formed id without a session ends with
// status 0. As a successful start also exits with 1, it is the page text and the missing redirect
// that show the refusal.
TEST(Sorbane, HostileAndUnknownIdsCreateNothing)
{
    ASSERT_SITE_LAID_OUT();
    const struct {
        const char* query;
        int status;
        const char* pageText;
    } cases[] = {
        {"ufid=..%2F..%2Fetc", 1, "not name a valid deposition session"},
        {"ufid=x%2Fy", 1, "not name a valid deposition session"},
        {"ufid=..", 1, "not name a valid deposition session"},
        {"ufid=a%27%3Brm+-rf+*", 1, "not name a valid deposition session"},
        {"ufid=a%0Ab", 1, "not name a valid deposition session"},
        {"ufid=2026-01-01.localhost.8080.00000000000000001", 0, "Could not find a restart directory"},
        {"ufid=2026-01-01.localhost.8080.00000000000000001&is_copy=yes", 0, "Could not find a restart directory"},
    };
    // Taken before the first request and compared after the last, so an entry added by one of the
    // cases shows up.
    const std::set<std::string> before = velk_test::files_in(sessions());
    for (const auto& c : cases) {
        const RunResult r = run_sorbane(c.query);
        EXPECT_EQ(r.status, c.status) << c.query;
        EXPECT_NE(r.out.find(c.pageText), std::string::npos) << c.query << "\n" << r.out;
        // ovinrod is the program the refresh URL leads to, so its absence means that the answer
        // sends the browser nowhere.
        EXPECT_EQ(r.out.find("ovinrod"), std::string::npos) << c.query;
    }
    EXPECT_EQ(velk_test::files_in(sessions()), before);
}

TEST(Sorbane, CopyOfASubmittedSessionTakesItsDataButNoneOfItsMarks)
{
    ASSERT_SITE_LAID_OUT();
    const std::string oldId = submitted_session();
    const std::string oldDir = sessions() + oldId + "/";
    // Kept as bytes from before the copy, for the comparison with the original at the end.
    const std::string oldTable = read_file(oldDir + "Table-db.odb");

    const RunResult r = run_sorbane("ufid=" + oldId + "&is_copy=yes");
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    const std::string newId = param(refresh_url(r.out), "ufid");
    ASSERT_NE(newId, oldId);
    const std::string dir = sessions() + newId + "/";

    const std::set<std::string> files = velk_test::files_in(dir);
    // These belong to the old session's submission, flags or uploads. Were a submission marker
    // copied, the new session would be refused a restart as already submitted.
    for (const char* gone : {"lockFlagFileQox", "lockFlagFileQarn", "depNum1.txt", "depNum22.txt", "viewModeLock",
                             "viewModeLock.2", "QarnUtils.odb", "upload", "outside-link"})
        EXPECT_EQ(files.count(gone), 0u) << gone;
    for (const char* kept : {"-rf", "notes.txt", "Table-db.odb", "View-db.odb", "StateObj.odb", "timestamp_begin.txt"})
        EXPECT_EQ(files.count(kept), 1u) << kept;
    // The name being there is not enough: the content shows that it was copied as a file.
    EXPECT_EQ(read_file(dir + "-rf"), "content of -rf");

    const std::string table = dir + "Table-db.odb";
    const std::string block = first_block_of(table);
    EXPECT_EQ(RowsIn(table, block, "Upload_data"), Rows{});
    // The rows stay and lose just the reference to an upload that the copy does not have: {"1",
    // "shifts.str"} becomes {"1", ""}.
    EXPECT_EQ(RowsIn(table, block, "Assigned_chem_shift_list"), (Rows{{"1", ""}, {"2", ""}}));
    auto file = OpenFile(table, READ_MODE);
    // An empty value here means that the column is still there and blank, since first_cell gives
    // "(none)" for a lost one. Title was not touched by the fixture, so its "?" shows that a cell
    // outside the marks comes through unchanged.
    const struct {
        const char* table;
        const char* column;
        const char* value;
    } cells[] = {
        {"Entry", "Assigned_QARN_ID", ""},
        {"Entry", "Assigned_QARN_deposition_code", ""},
        {"Entry", "Assigned_QOX_ID", ""},
        {"Entry_interview", "Use_previous_QARN_entry", "no"},
        {"Entry_interview", "QARN_deposition", ""},
        {"Entry_interview", "View_mode", ""},
        {"Deposited_data_files", "ID", ""},
        {"Deposited_data_files", "Atomic_coordinate_file_name", ""},
        {"Entry", "Title", "?"},
    };
    for (const auto& c : cells)
        EXPECT_EQ(first_cell(*file, block, c.table, c.column), c.value) << c.table << "." << c.column;
    file.reset();
    // The original is left exactly as it was.
    EXPECT_EQ(read_file(oldDir + "Table-db.odb"), oldTable);
    EXPECT_TRUE(file_exists(oldDir + "lockFlagFileQarn"));
}

TEST(Sorbane, CopyWaitsForAWriterOfTheOldTableFile)
{
    ASSERT_SITE_LAID_OUT();
    const std::string oldId = submitted_session();
    const std::string oldTable = sessions() + oldId + "/Table-db.odb";
    // The pipe orders the two processes: the child writes a byte once it has the table file open,
    // and the parent starts the copy after reading it.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t writer = fork();
    if (writer == 0) {
        // A request of the old session that holds the table file while it changes it.
        auto file = OpenFile(oldTable);
        if (write(ready[1], "x", 1) != 1) _exit(2);
        std::unique_ptr<char[]> block(file->GetBlockName(0));
        update_attribute_value(file.get(), block.get(), "Entry", "Title", "written while copying");
        // The new title is set but the file is not yet closed. The pause gives the copy time to
        // start meanwhile, so one that did not wait would carry the old title.
        sleep(2);
        file->CloseFile(TblFileObj::MAKE_BIN, 0);
        // Leaves without the exit handlers and stream flushing that the child inherited from the
        // test program.
        _exit(0);
    }
    char byte;
    // Blocks until the writer holds the file; without this the copy could run first and the test
    // would show nothing.
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    const RunResult r = run_sorbane("ufid=" + oldId + "&is_copy=yes");
    int status = 0;
    waitpid(writer, &status, 0);
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    const std::string table = sessions() + param(refresh_url(r.out), "ufid") + "/Table-db.odb";
    auto file = OpenFile(table, READ_MODE);
    EXPECT_EQ(first_cell(*file, first_block_of(table), "Entry", "Title"), "written while copying");
}

TEST(Sorbane, RestartIsRefusedOnlyForADepositionSubmittedToTheDataBank)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = submitted_session();
    const std::string dir = sessions() + id + "/";

    // A ufid without is_copy asks for a restart of that same session.
    RunResult refused = run_sorbane("ufid=" + id);
    EXPECT_EQ(refused.status, 0);
    EXPECT_NE(refused.out.find("already been sumbitted to QARN"), std::string::npos) << refused.out;
    EXPECT_NE(refused.out.find("31415"), std::string::npos);
    EXPECT_EQ(refused.out.find("ovinrod"), std::string::npos);

    // The structure archive's marker alone does not block a restart in this edition.
    std::remove((dir + "lockFlagFileQarn").c_str());
    // lockFlagFileQox is still in the folder, so this request shows that it does not block by
    // itself.
    const RunResult r = run_sorbane("ufid=" + id + "&email=x%26y%40z");
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    const std::string url = refresh_url(r.out);
    // A restart goes on under the same id, where a copy gets a new one.
    EXPECT_EQ(param(url, "ufid"), id);
    EXPECT_EQ(param(url, "email"), "x%26y%40z");
    // The restart writes the state out as text too, with the id in it; the test of refused
    // restarts relies on this file being absent.
    EXPECT_TRUE(file_exists(dir + "StateObj.cif"));
    EXPECT_NE(read_file(dir + "StateObj.cif").find(id), std::string::npos);
}

// Only a GET or a POST starts, copies or restarts a session: a HEAD or TRACE (a link
// checker, a proxy) makes no session and changes none.
TEST(Sorbane, OtherMethodsMakeAndChangeNothing)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = new_session();
    const std::string state = read_file(sessions() + id + "/StateObj.odb");
    const std::set<std::string> before = velk_test::files_in(sessions());
    for (const char* method : {"HEAD", "TRACE", "OPTIONS", "PUT"}) {
        // One query for each thing a GET would do: start a session, restart this one, copy it.
        for (const std::string& query : {std::string(), "ufid=" + id, "ufid=" + id + "&is_copy=yes"}) {
            SCOPED_TRACE(std::string(method) + " " + query);
            const RunResult r = run_sorbane(query, method);
            EXPECT_NE(r.out.find("Session Error ..."), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("ovinrod"), std::string::npos) << r.out;
        }
    }
    // The listing shows that no session was added, and the state file below that the existing one
    // was not restarted.
    EXPECT_EQ(velk_test::files_in(sessions()), before);
    EXPECT_EQ(read_file(sessions() + id + "/StateObj.odb"), state);
}

// A state that reads but holds no session row, or a row without its id, would be rebuilt as
// a new session's, and the next edit would put the default entry over the depositor's data:
// the restart is refused and changes no file.
TEST(Sorbane, RestartWithoutASessionRowIsRefused)
{
    ASSERT_SITE_LAID_OUT();
    const struct {
        const char* what;
        // A plain function pointer is enough, since the lambdas capture nothing; each gets the
        // path of the state file to spoil.
        void (*spoil)(const std::string& stateFile);
    } cases[] = {
        {"a row without its id",
         [](const std::string& f) {
             std::remove(f.c_str());
             // Creates a new state file and closes it with no session id stored.
             CifStateObj fresh(f.c_str(), "state", CifStateObj::MODE_NEW, 0);
             fresh.Close();
         }},
        {"no state table", [](const std::string& f) { write_file(f, read_file(Site().config + "/View-qarn.odb")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = submitted_session();
        const std::string dir = sessions() + id + "/";
        // With this marker in place the restart would be refused as already submitted, and the
        // state would not be what is tested.
        std::remove((dir + "lockFlagFileQarn").c_str());
        c.spoil(dir + "StateObj.odb");
        // Read after the spoiling, so the comparisons below show what the request did and not what
        // the test did.
        const std::string state = read_file(dir + "StateObj.odb"), table = read_file(dir + "Table-db.odb");
        const RunResult r = run_sorbane("ufid=" + id);
        EXPECT_NE(r.out.find("cannot be read, so nothing was changed"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("ovinrod"), std::string::npos);
        EXPECT_EQ(read_file(dir + "StateObj.odb"), state);
        EXPECT_EQ(read_file(dir + "Table-db.odb"), table);
        EXPECT_FALSE(file_exists(dir + "StateObj.cif"));
    }
}

} // namespace
