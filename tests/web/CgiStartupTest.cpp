// Start-up of a CGI process run for real in a laid-out site: the session id and paths,
// copies and new sessions, hostile request values, the debug dump, the server URL, the
// decoded request (query strings, url-encoded and multipart bodies) and the restore of
// an archived session; and the end, at the next start-up, of what a killed request's program
// left running.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <signal.h>
#include <sys/stat.h>

#include "BoundedWaits.h"
#include "CgiStartup.h"
#include "CifStateObj.h"
#include "LeftoverProcesses.h"
#include "StartupHarness.h"
#include "TestSupport.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "TextPatterns.h"

using startup_test::CgiAnswer;
using startup_test::CgiRequest;
using startup_test::TestSite;

namespace {

namespace fs = std::filesystem;

// The local calendar date in the form that session ids begin with. It is read afresh on each call,
// so a comparison holds only while the test and the process it started agree on time zone and day.
// Ten characters and the terminator fit in the buffer.
std::string today()
{
    char date[16];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    return date;
}

// Both ids are taken apart by a pattern instead of being compared whole, because date, server and
// port repeat between requests while the process id changes by itself.
TEST(SessionId, NewIdIsDateServerPortRandomHexAndPid)
{
    TestSite site;
    const CgiAnswer a = site.run({});
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    const std::string id = a.global("VELK_UNIQUE_ID");
    // The process id follows the random part with no separator, so the fixed count of 16 hex
    // digits is what shows where one ends and the other begins. The dots are escaped because a
    // bare dot would match any character.
    const std::string form = today() + "\\.velk\\.test\\.8080\\.([0-9a-f]{16})" + a.global("PID");
    velk_test::MatchGroups first;
    ASSERT_TRUE(velk_test::re_match(id, form, &first)) << id;
    EXPECT_EQ(a.global("VELK_NEW_SESSION"), "1");
    // The same id is the last folder of both the upload path and the session path, which is why it
    // has to be usable as a single folder name.
    EXPECT_EQ(a.global("VELK_SESSION_UPLOAD_PATH"), site.W() + "/velk/scratch/upload/" + id + "/");
    EXPECT_EQ(a.global("VELK_SESSION_PATH"), site.W() + "/velk/sessions/qarn-velk/" + id + "/");

    const CgiAnswer again = site.run({});
    const std::string againId = again.global("VELK_UNIQUE_ID");
    const std::string againForm = today() + "\\.velk\\.test\\.8080\\.([0-9a-f]{16})" + again.global("PID");
    velk_test::MatchGroups second;
    ASSERT_TRUE(velk_test::re_match(againId, againForm, &second)) << againId;
    // Two processes usually differ in process id, so whole ids would differ even with a constant
    // random part. Comparing the captured groups tests the random digits alone.
    EXPECT_NE(first[1], second[1]) << "the random part must differ between requests";

    // A server name that is not a plain word cannot smuggle a separator into the id.
    const CgiAnswer odd = site.run({.env = {{"SERVER_NAME", "a/../b c"}}});
    // The id becomes a folder name, so a slash taken over from the server name would turn one
    // folder into several levels.
    const std::string oddId = odd.global("VELK_UNIQUE_ID");
    EXPECT_EQ(oddId.find('/'), std::string::npos) << oddId;
    EXPECT_TRUE(velk_is_plain_name(oddId)) << oddId;
}

// Checks how ufid and is_copy together decide the id. A given ufid is kept as the id, a copy gets
// a new id while its restart path points at the source session, and a request without a ufid
// starts a new session whatever is_copy says.
TEST(SessionId, UfidCopyAndNewSession)
{
    struct Case {
        const char* query;
        const char* id; // null: a new id
        const char* newSession;
        const char* copy;
        const char* restartPath; // below the sessions root
    };
    // Only a lower-case "yes" together with a non-empty ufid makes a copy: "YES" leaves a plain
    // restart of S1, and an empty ufid a plain new session. A copy is not counted as a new
    // session, although its id is new. "+%09S1+" decodes to space, tab, S1, space and is trimmed
    // to S1. A leading hyphen is accepted, so "-rf" is kept as an id and code that passes ids to
    // programs has to expect it.
    const Case cases[] = {
        {"ufid=S1", "S1", "0", "0", ""},
        {"ufid=+%09S1+", "S1", "0", "0", ""},
        {"ufid=S1&is_copy=yes", nullptr, "0", "1", "S1/"},
        {"ufid=S1&is_copy=YES", "S1", "0", "0", ""},
        {"is_copy=yes", nullptr, "1", "0", ""},
        {"ufid=&is_copy=yes", nullptr, "1", "0", ""},
        {"ufid=-rf", "-rf", "0", "0", ""},
    };
    TestSite site;
    const std::string root = site.W() + "/velk/sessions/qarn-velk/";
    for (const Case& c : cases) {
        const CgiAnswer a = site.run({.query = c.query});
        ASSERT_EQ(a.run.status, 0) << c.query << a.run.err;
        const std::string id = a.global("VELK_UNIQUE_ID");
        if (c.id != nullptr) {
            EXPECT_EQ(id, c.id) << c.query;
        } else {
            EXPECT_TRUE(id.starts_with(today() + ".velk.test.8080.")) << c.query << " " << id;
        }
        EXPECT_EQ(a.global("VELK_NEW_SESSION"), c.newSession) << c.query;
        EXPECT_EQ(a.global("VELK_SESSION_COPY"), c.copy) << c.query;
        // An empty table entry means that the global itself must be empty, not that it holds the
        // bare sessions root.
        EXPECT_EQ(a.global("VELK_SESSION_RESTART_PATH"), *c.restartPath ? root + c.restartPath : "") << c.query;
        EXPECT_EQ(a.global("VELK_SESSION_PATH"), root + id + "/") << c.query;
    }
}

TEST(SessionPaths, PathsCommandsAndForcedValues)
{
    TestSite site;
    // The query asks for another context, method and restart type than the start-up allows:
    // context=other, expmeth=XRAY and restart=2 must still come out as deposit-en, NMR and 1
    // below. The e-mail, database, archive directory and molecule type are taken from the request,
    // with %40 decoded to @.
    const CgiAnswer a = site.run({.query = "ufid=S1&dbname=QARN&archdir=arch1&email=a%40b.test&moltype=RNA"
                                           "&context=other&expmeth=XRAY&restart=2"});
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    const std::string W = site.W();
    const std::string S = W + "/velk/sessions/qarn-velk/S1/";
    const std::string C = W + "/velk/config/qarn-velk/";
    // Quotes, ampersands and angle brackets are expected in escaped form, for instance &#39; for
    // an apostrophe in a command. Doubled slashes and trailing spaces are part of the expected
    // text, since the comparison is exact.
    const std::pair<const char*, std::string> expected[] = {
        {"HT_SERVER_NAME", "http://velk.test:8080"},
        {"VELK_CGI_PATH", "/cgi-bin/qarn-velk/"},
        {"HT_CGI_PATH", "/cgi-bin/qarn-velk/"},
        {"VELK_ICON_LOGO", "/qarn-velk/icons/velk-logo-1.gif"},
        {"VELK_SYS_TMP_PATH", W + "/velk/scratch/"},
        {"VELK_LOGFILE_NAME", W + "/velk/scratch/qarn-velk-8080.log"},
        {"VELK_CONFIG_PATH", C},
        {"VELK_CONFIG_BOILERPLATE_PATH", C + "/boilerplate"},
        {"VELK_SITE_PATH", W + "/velk/site/"},
        {"QOX_ID_FILE_PATH", W + "/velk/site/QOX_IDS.DAT"},
        {"VELK_PENDING_PATH", W + "/velk/pending/QARN/"},
        {"VELK_SESSION_TMP_PATH", W + "/velk/scratch/qarn-velk/S1/"},
        {"VELK_SESSION_REL_TMP_PATH", "/qarn-velk/tmp/S1/"},
        {"VELK_TABLE_OBJECT_FILE_PATH", S + "Table-db.odb"},
        {"VELK_STATE_FILE_PATH", S + "StateObj.cif"},
        {"VELK_MDATA_DICT_PATH", S + "cif_qarn.dic.odb"},
        {"VELK_VIEW_FILE_PATH", S + "View-qarn.cif"},
        {"VELK_VIEW_FILE_CONFIG_PATH", C + "View-qarn.cif"},
        {"VELK_NOT_QARN_MDATA_DICT_PATH", C + "mmcif_nmr.odb"},
        {"VELK_QARN_UTILS_FNAME", S + "QarnUtils.odb"},
        {"QOX_CONTACT_EMAIL", "a@b.test"},
        {"QOX_TARGET_DB_NAME", "QARN"},
        {"VELK_ARCHIVE_DIRECTORY", "arch1"},
        {"QOX_MOL_TYPE", "RNA"},
        {"QOX_EXP_METHOD", "NMR"},
        {"HT_EXP_METHOD", "NMR"},
        {"VELK_APPL_CONTEXT", "deposit-en"},
        {"HT_APPL_CONTEXT", "deposit-en"},
        {"VELK_RESTART_TYPE", "1"},
        {"VELK_CURRENT_LANG", "1"},
        {"JEQ_GLOBAL_DEBUG_LEVEL", "1"},
        {"LANG_VOSKRIL", "&amp;nbsp&amp;nbsp&lt;B&gt;VE&lt;sub&gt;LK&lt;/sub&gt;&lt;/B&gt;"},
        {"HT_VALIDATOR_NAME", W + "/dovy/bin/validation-v8  -path " + W + "/dovy"},
        {"QOX_TRANSLATOR_COMMMAND", W + "/utils/bin/corvix-v7-O  -path " + W + "/utils/jeq-support-files/datafiles"},
        {"VELK_NMRSTAR2_TO_NMRSTAR3_COMMAND",
         W + "/localbin/brastwole " + W + "/localbin/nmrstr2.1-nmrstr3.1_prod.str "},
        {"VELK_PDB_TO_PDBX_COMMAND", "setenv DOVYROOT &#39;" + W + "/dovy&#39; &amp;&amp; " + W +
                                         "/dovy/bin/corvix -qarn -keep_contact_author -o 1 -exchange_out -i "},
        {"VELK_SHIFT_CHECK_BIN", W + "//cgi-bin/qarn-velk//pelorin --html --nomenclature-mapper &quot;" + W +
                                     "/velk/site/nomenclature.txt&quot; --chem-comp-root-path &quot;" + W +
                                     "/velk/site/chem_comp&quot; --help-url &quot;http://velk.test/shift-help.html"
                                     "&quot; --preserve-output "},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(a.global(name), value) << name;
    // Without an email field in the request, the contact address falls back to a fixed one.
    EXPECT_EQ(site.run({.query = "ufid=S1"}).global("QOX_CONTACT_EMAIL"), "help@qarn.example.org");
}

TEST(HostileValues, RefusedUfidGetsAnErrorPageAndTouchesNothing)
{
    TestSite site;
    ASSERT_EQ(site.run({.query = "ufid=S1"}).run.status, 0); // the cache and the log exist now
    // The listing is taken after one good request and compared once after the whole loop, so a
    // file or folder that one of the refused requests left behind shows up there.
    const auto before = startup_test::tree(site.W());
    // The values cover path steps, blanks and line feeds, shell syntax, quotes, markup and a
    // backslash. The run of 256 letters contains no forbidden character, so its length alone must
    // get it refused. The last value is 10 << 20 = 10485760 bytes.
    const std::string hostile[] = {
        "..", ".", "a/b", "../../etc", "/etc", "a b", "x;touch${IFS}pwned", "$(touch pwned)", "`touch pwned`",
        "a\nb", "!x", "it's", "a\"b", "<script>", "S1\\x", std::string(256, 'a'),
        std::string(10 << 20, 'a'),
    };
    for (const std::string& ufid : hostile) {
        // Cut to 40 characters so that a failure with the 10 MiB value does not print all of it.
        const std::string label = ufid.substr(0, 40);
        for (const char* method : {"GET", "POST"}) {
            // An environment variable holds at most 128 KiB; long values come as bodies.
            if (ufid.size() > 100000 && std::string(method) == "GET") continue;
            // The same field goes into the query for GET and into the body for POST. With
            // is_copy=yes the session would get a new, well-formed id, so a check of the resulting
            // id would not notice the bad ufid; the ufid itself has to be checked.
            CgiRequest request{.method = method};
            (request.method == "GET" ? request.query : request.body) = "ufid=" + url_encode(ufid) + "&is_copy=yes";
            if (request.method == "POST") request.contentType = "application/x-www-form-urlencoded";
            const CgiAnswer a = site.run(request);
            EXPECT_EQ(a.run.status, 1) << label;
            // rfind with start position 0 can match only at the very beginning, so this means
            // "starts with": nothing may be printed before the header.
            EXPECT_EQ(a.run.out.rfind("Content-type: text/html\n\n", 0), 0u) << label;
            EXPECT_NE(a.run.out.find("This request does not name a valid deposition session."), std::string::npos)
                << label;
            // The page must not repeat the value. Values of up to three characters, such as "." or
            // "a b", could occur in the page's own text, so only longer ones are looked for.
            if (ufid.size() > 3) {
                EXPECT_EQ(a.run.out.find(ufid), std::string::npos) << label;
            }
            EXPECT_EQ(a.global("VELK_SESSION_PATH"), "") << label;
        }
    }
    EXPECT_EQ(startup_test::tree(site.W()), before);
}

// Unlike a refused ufid, a bad archive directory or database name does not end the request: the
// value is replaced by an empty one and the request goes on with status 0.
TEST(HostileValues, ArchiveDirectoryAndDatabaseNameArePlainNamesOrEmpty)
{
    struct Case {
        std::string value;
        std::string kept;
    };
    // Dots, hyphens and underscores are fine inside a name, but "." and ".." as whole names are
    // not. "-x" is kept, as a leading hyphen is in a ufid.
    const Case cases[] = {
        {"qarn-2_x.y", "qarn-2_x.y"}, {"..", ""}, {".", ""}, {"../../etc", ""}, {"a/b", ""}, {"a b", ""},
        {"$(id)", ""}, {"`id`", ""}, {"a\nb", ""}, {"-x", "-x"}, {std::string(10 << 20, 'd'), ""},
    };
    TestSite site;
    for (const Case& c : cases) {
        const std::string encoded = url_encode(c.value);
        // One value is sent in both fields, so a single request tests both. It goes in a body
        // because the 10 MiB value would not fit in an environment variable.
        const CgiAnswer a = site.run({.method = "POST", .body = "ufid=S1&archdir=" + encoded + "&dbname=" + encoded,
                                      .contentType = "application/x-www-form-urlencoded"});
        const std::string label = c.value.substr(0, 20);
        ASSERT_EQ(a.run.status, 0) << label;
        EXPECT_EQ(a.global("VELK_ARCHIVE_DIRECTORY"), c.kept) << label;
        EXPECT_EQ(a.global("QOX_TARGET_DB_NAME"), c.kept) << label;
        // A refused name leaves an empty step, so the path ends in "pending//" and stays below the
        // pending folder. With the value "../../etc" taken over as it is, it would lead out of it.
        EXPECT_EQ(a.global("VELK_PENDING_PATH"), site.W() + "/velk/pending/" + c.kept + "/") << label;
    }
}

// Calls velk_get_state inside the test process instead of running a request, so the global is set
// and read directly.
TEST(ArchiveDirectory, FallsBackToQarnOnceTheStateIsOpen)
{
    CifStateObj state("", "state", 0, 0);
    struct Case {
        const char* before;
        CifStateObj* state;
        const char* after;
    };
    // The default is filled in only if a state is given and the directory is still empty. "arch1"
    // survives an open state, and a null state leaves the empty value alone.
    const Case cases[] = {{"", &state, "qarn"}, {"arch1", &state, "arch1"}, {"", nullptr, ""}};
    for (const Case& c : cases) {
        velk_set_text(VELK_ARCHIVE_DIRECTORY, c.before);
        velk_get_state(c.state);
        EXPECT_STREQ(VELK_ARCHIVE_DIRECTORY, c.after);
    }
    // The global outlives the test, so it is emptied for whatever runs next in this process.
    VELK_ARCHIVE_DIRECTORY[0] = '\0';
}

TEST(TrimLeadingAndTrailing, Cases)
{
    const std::pair<const char*, const char*> cases[] = {
        {"  a b \t\n", "a b"}, {"a", "a"}, {" \t ", ""}, {"", ""}, {"\nx", "x"},
    };
    // The returned pointer is what counts. Blanks inside the text stay, as in "a b", and text made
    // only of blanks comes back as an empty string. Null is passed back as null.
    for (const auto& [in, out] : cases) {
        std::string text = in;
        EXPECT_STREQ(trim_leading_and_trailing(text.data()), out) << in;
    }
    EXPECT_EQ(trim_leading_and_trailing(nullptr), nullptr);
}

TEST(Debug, DumpOnlyForDebugOtherThanVerbose)
{
    struct Case {
        const char* query;
        const char* level;
        bool dump;
    };
    // A debug value other than "verbose" raises the level to 10 and writes the dump. An empty
    // value counts as if the field were absent.
    const Case cases[] = {
        {"ufid=S1&debug=1", "10", true},
        {"ufid=S1&debug=verbose", "1", false},
        {"ufid=S1&debug=", "1", false},
        {"ufid=S1", "1", false},
    };
    for (const Case& c : cases) {
        // Each case needs a site of its own: the log is read whole, and the dump written by the
        // first case would otherwise be found again in the cases that must not have one.
        TestSite site;
        const CgiAnswer a = site.run({.query = c.query});
        ASSERT_EQ(a.run.status, 0) << c.query;
        EXPECT_EQ(a.global("JEQ_GLOBAL_DEBUG_LEVEL"), c.level) << c.query;
        const std::string log = velk_test::read_file(site.shared_log());
        EXPECT_NE(log.find("web_startup_cgi answering session S1"), std::string::npos) << c.query;
        // The line feed at the front of most entries ties the match to the start of a line. The
        // names are spelled as the dump writes them, VELK_VIEW_NAM for instance, and have to be
        // matched that way.
        const std::string dumped[] = {
            "Dumping CGI environment--------------------------------\n",
            "Dumping VELK environment--------------------------------\n",
            "\nufid -> S1\n",
            "\nVELK_UNIQUE_ID S1\n",
            "\nVELK_VIEW_NAM viewqarn\n",
            "\nVELK_HOME_PAT /qarn-velk/\n",
            "\nVELK_RESTART_TYP 1\n",
            "\nLANG_EXAMPLE Example\n",
            "\nLANG_PRANDOVI Prandovik\n",
            "\nQOX_SPLUS_COMMAND /usr/local/bin/Splus5\n",
        };
        for (const std::string& line : dumped) {
            // One comparison serves both directions: with a dump each line must be there, and
            // without one none of them may be.
            EXPECT_EQ(log.find(line) != std::string::npos, c.dump) << c.query << " " << line;
        }
        // The error stream is compared exactly, so a stray message fails the test as well. With a
        // dump, the one closing line is expected.
        EXPECT_EQ(startup_test::without_first_build_note(a.run.err), c.dump ? "velk_get_environment() - end\n" : "")
            << c.query;
    }
}

TEST(ServerUrl, NeverFromTheClientsHostHeader)
{
    TestSite site;
    // The Host header is set by the client, so it must leave no trace in the URL, which is built
    // from SERVER_NAME and SERVER_PORT.
    const CgiAnswer a = site.run({.query = "ufid=S1", .env = {{"HTTP_HOST", "evil.example:9999"}}});
    EXPECT_EQ(a.global("HT_SERVER_NAME"), "http://velk.test:8080");
    EXPECT_TRUE(velk_test::file_exists(site.shared_log()));
    const CgiAnswer unset = site.run({.query = "ufid=S1", .env = {{"SERVER_NAME", ""}, {"SERVER_PORT", ""}}});
    EXPECT_EQ(unset.global("HT_SERVER_NAME"), "http://:");
}

TEST(RequestDecoding, QueryStringsAndUrlEncodedBodies)
{
    struct Case {
        CgiRequest request;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    // A repeated name stays as separate entries in a query string but is joined to "1,2" in a
    // body. A pair without a name, "=x", is dropped, while "b=" is kept with an empty value. In
    // "%41%2b+b%0Ac" the escapes give "A+", the bare plus a space, and the line feed is reported
    // as &#10;. A content length of 7 ends "a=1&b=22222" after "a=1&b=2". PUT yields no entries
    // and is still no error.
    const Case cases[] = {
        {{.query = "x=1&x=2&ufid=S1"}, {{"x", "1"}, {"x", "2"}, {"ufid", "S1"}}},
        {{.query = "v=%41%2b+b%0Ac"}, {{"v", "A+ b&#10;c"}}},
        {{.method = "POST", .body = "a=1&a=2&b=&=x&c=3", .contentType = "application/x-www-form-urlencoded"},
         {{"a", "1,2"}, {"b", ""}, {"c", "3"}}},
        {{.method = "POST", .body = "a=1&b=22222", .contentType = "application/x-www-form-urlencoded",
          .contentLength = "7"},
         {{"a", "1"}, {"b", "2"}}},
        {{.method = "PUT", .query = "a=1"}, {}},
    };
    TestSite site;
    for (const Case& c : cases) {
        const CgiAnswer a = site.run(c.request);
        const std::string label = c.request.method + " " + c.request.query + c.request.body;
        ASSERT_EQ(a.run.status, 0) << label << a.run.err;
        // This check must stop the test on failure, because the loop below indexes the answer by
        // the number of expected entries.
        ASSERT_EQ(a.entries.size(), c.entries.size()) << label << a.run.out;
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            EXPECT_EQ(a.entries[i].name, c.entries[i].first) << label;
            EXPECT_EQ(a.entries[i].val, c.entries[i].second) << label;
            EXPECT_EQ(a.entries[i].isFile, 0) << label;
        }
    }
}

// Builds a body from parts given as field name, file name and data. Each part is a delimiter line,
// its headers, a blank line and the data, and the CRLF after the data belongs to the next
// delimiter, not to the value.
std::string multipart_body(const std::string& boundary,
                           const std::vector<std::tuple<std::string, std::string, std::string>>& parts)
{
    std::string body;
    for (const auto& [name, filename, data] : parts) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
        // A part named "empty" gets a file name even though it is "", which is how a file field
        // with nothing chosen is sent. Other parts without a file name become plain fields. The
        // name is written without escaping, so backslashes reach the decoder as they are.
        if (!filename.empty() || name == "empty") body += "; filename=\"" + filename + "\"";
        body += "\r\n";
        if (!filename.empty() || name == "empty") body += "Content-Type: application/octet-stream\r\n";
        body += "\r\n" + data + "\r\n";
    }
    // The two hyphens after the last boundary mark the end of the body; a decoder can tell from
    // them that nothing was cut off.
    return body + "--" + boundary + "--\r\n";
}

TEST(Uploads, MultipartFilesAreStoredByteForByte)
{
    using namespace std::string_literals;
    // The s suffix keeps the whole text, since a plain literal would end at the NUL. The data
    // holds what a careless decoder trips over: a NUL, a blank line, a line that starts like a
    // delimiter, and bytes that are not UTF-8.
    const std::string shifts = "line 1\r\nline 2\0with NUL\r\n\r\n--not-the-boundary\n\xff\xfe"s;
    // The length 4 is given because the text starts with a NUL and would otherwise be taken as
    // empty. With the run that follows, the file is 100004 bytes long.
    const std::string image = std::string("\0\r\n\0", 4) + std::string(100000, '\x89');
    const std::string boundary = "----velkBoundary7MA4YWxkTrZu0gW";
    // The file names carry a Windows path and a Unix path. Only the last part may be used for
    // storing, shifts.str and photo.png.
    const std::string body = multipart_body(boundary, {{"ufid", "", "S1"},
                                                       {"note", "", "two\r\nlines"},
                                                       {"upfile", "C:\\data\\shifts.str", shifts},
                                                       {"image", "/tmp/x/photo.png", image},
                                                       {"empty", "", ""}});
    TestSite site;
    velk_test::TempDir kept;
    const std::string copy = kept.file("upload");
    // The upload folder is gone by the time run returns, so the environment variable names a
    // second place where the uploads are kept for the comparison below.
    const CgiAnswer a = site.run({.method = "POST", .body = body,
                                  .contentType = "multipart/form-data; boundary=" + boundary,
                                  .env = {{"VELK_TEST_KEEP_UPLOADS", copy}}, .opt = 2});
    ASSERT_EQ(a.run.status, 0) << a.run.err << a.run.out;
    EXPECT_EQ(a.global("VELK_UNIQUE_ID"), "S1");
    const std::string upload = a.global("VELK_SESSION_UPLOAD_PATH");
    // The session is S1, but the upload folder is named by a new id: the ufid arrives in the same
    // body as the files that the folder has to receive.
    ASSERT_TRUE(upload.starts_with(site.W() + "/velk/scratch/upload/" + today() + ".velk.test.8080.")) << upload;
    // What the decoder stored, as the program saw it before it ended.
    EXPECT_EQ(a.global("UPLOAD_MODE"), "770");
    EXPECT_EQ(velk_test::read_file(copy + "/shifts.str"), shifts);
    EXPECT_EQ(velk_test::read_file(copy + "/photo.png"), image);
    EXPECT_EQ(startup_test::tree(copy), (std::vector<std::string>{"photo.png", "shifts.str"}));
    // The request's folder goes with the request.
    EXPECT_FALSE(fs::exists(upload));
    EXPECT_TRUE(fs::is_empty(velk_site::upload_dir(site.W())));

    // The entries keep the order of the parts in the body, so the positions used below are those
    // of the list above.
    ASSERT_EQ(a.entries.size(), 5u) << a.run.out;
    EXPECT_EQ(a.entries[1].name, "note");
    EXPECT_EQ(a.entries[1].val, "two&#13;&#10;lines");
    EXPECT_EQ(a.entries[2].name, "upfile");
    EXPECT_EQ(a.entries[2].isFile, 1);
    EXPECT_EQ(a.entries[2].file, upload + "shifts.str");
    EXPECT_EQ(a.entries[4].name, "empty");
    // A file field with nothing chosen is still a file entry, but with no path. Nothing is stored
    // for it, as the listing with only two names shows.
    EXPECT_EQ(a.entries[4].isFile, 1);
    EXPECT_EQ(a.entries[4].file, "");
}

TEST(Uploads, BrokenBodiesEndTheRequestWithAPage)
{
    const std::string boundary = "b0undary";
    // A valid body. The cases built on it spoil one thing each, so the message can be traced to
    // that one cause.
    const std::string good = multipart_body(boundary, {{"ufid", "", "S1"}, {"f", "a.txt", "data"}});
    struct Case {
        const char* what;
        CgiRequest request;
        int status; // -1: any non-zero
        const char* text;
    };
    // The limit is 200 * 1024 * 1024 = 209715200 bytes, and the first case declares one more. The
    // body sent is tiny, so the refusal rests on the declared length, and both numbers round to
    // 200.00 Megabytes. The truncated case cuts the body after "da" but declares the full size.
    const Case cases[] = {
        {"over the limit",
         {.method = "POST", .body = good, .contentType = "multipart/form-data; boundary=" + boundary,
          .contentLength = "209715201", .opt = 2},
         -1,
         "This upload file is 209715201 bytes (200.00 Megabytes), but there is a data size limit of 209715200 "
         "bytes (200.00 Megabytes) allowed on this server."},
        {"no boundary",
         {.method = "POST", .body = good, .contentType = "multipart/form-data", .opt = 2},
         -1,
         "Data transfer protocol error, could not split multipart form data correctly"},
        {"empty boundary",
         {.method = "POST", .body = good, .contentType = "multipart/form-data; boundary=", .opt = 2},
         -1,
         "Data transfer protocol error, could not split multipart form data correctly"},
        {"not multipart",
         {.method = "POST", .body = "ufid=S1", .contentType = "application/x-www-form-urlencoded", .opt = 2},
         -1,
         "It was not of type 'multipart/form-data'."},
        {"negative length",
         {.method = "POST", .body = good, .contentType = "multipart/form-data; boundary=" + boundary,
          .contentLength = "-5", .opt = 2},
         -1,
         "Data transfer protocol error, could not split multipart form data correctly"},
        // What arrived has no last delimiter: its last value may be cut anywhere.
        {"truncated body",
         {.method = "POST", .body = good.substr(0, good.rfind("data") + 2),
          .contentType = "multipart/form-data; boundary=" + boundary, .contentLength = std::to_string(good.size()),
          .opt = 2},
         -1,
         "Data transfer protocol error, could not split multipart form data correctly"},
    };
    for (const Case& c : cases) {
        TestSite site;
        const CgiAnswer a = site.run(c.request);
        if (c.status < 0) {
            EXPECT_NE(a.run.status, 0) << c.what;
        } else {
            EXPECT_EQ(a.run.status, c.status) << c.what << a.run.err;
        }
        EXPECT_EQ(a.run.out.rfind("Content-type: text/html\n\n", 0), 0u) << c.what << a.run.out;
        EXPECT_NE(a.run.out.find(c.text), std::string::npos) << c.what << a.run.out;
        // Refused or decoded, the request leaves no folder in the upload area.
        EXPECT_TRUE(fs::is_empty(velk_site::upload_dir(site.W()))) << c.what;
    }
}

TEST(Uploads, MissingUploadRootIsReportedAndTheDecoderStops)
{
    TestSite site;
    // With the upload root gone, creating the request's folder fails with "No such file or
    // directory"; the decoder does not create missing parents.
    fs::remove_all(velk_site::upload_dir(site.W()));
    const std::string boundary = "b0undary";
    const CgiAnswer a = site.run({.method = "POST",
                                  .body = multipart_body(boundary, {{"ufid", "", "S1"}, {"f", "a.txt", "data"}}),
                                  .contentType = "multipart/form-data; boundary=" + boundary, .opt = 2});
    EXPECT_NE(a.run.status, 0);
    // This text is a pattern, hence the escaped dots. The class [0-9a-f]+ covers the random digits
    // together with the process id, whose decimal digits are hex digits too.
    const std::string message("Failed to make directory: '" + site.W() + "/velk/scratch/upload/" + today() +
                             "\\.velk\\.test\\.8080\\.[0-9a-f]+/' with mode 07770: 'No such file or directory'\n");
    EXPECT_TRUE(velk_test::re_search(a.run.err, message)) << a.run.err;
    EXPECT_NE(a.run.out.find("The server couldn't copy the data file"), std::string::npos) << a.run.out;
}

// A session folder packed as <id>.tgz beside where the folder belongs, the folder removed.
void archive_session(const std::string& root, const std::string& id, const std::string& content)
{
    fs::create_directories(root + "/" + id);
    velk_test::write_file(root + "/" + id + "/Table-db.odb", content);
    // -C makes the names in the archive relative to the sessions root, for example
    // "S2/Table-db.odb", so unpacking it there puts the folder back in its place.
    const auto r = velk_test::run_program("/bin/tar", {"czf", root + "/" + id + ".tgz", "-C", root, id});
    ASSERT_EQ(r.status, 0) << r.err;
    fs::remove_all(root + "/" + id);
}

TEST(Restore, ArchivedSessionIsUnpackedBeforeUse)
{
    struct Case {
        const char* what;
        const char* query;
        const char* archived;    // session packed before the request
        bool folderExists;       // a folder of the same id is present too
        const char* tableWanted; // the session file afterwards
    };
    // The table's content tells where it came from: "archived" was unpacked, "current" was already
    // in the folder. A present folder wins, so newer work is not overwritten by an older archive.
    const Case cases[] = {
        {"restart of an archived session", "ufid=S2", "S2", false, "archived"},
        {"copy of an archived session", "ufid=S3&is_copy=yes", "S3", false, "archived"},
        {"a present folder is kept as it is", "ufid=S4", "S4", true, "current"},
        {"an id with dots, hyphens and underscores", "ufid=a-b_c.d-1", "a-b_c.d-1", false, "archived"},
    };
    for (const Case& c : cases) {
        TestSite site;
        const std::string root = velk_site::sessions_dir(site.W());
        archive_session(root, c.archived, "archived");
        if (c.folderExists) {
            fs::create_directories(root + "/" + c.archived);
            velk_test::write_file(root + "/" + c.archived + "/Table-db.odb", "current");
        }
        const CgiAnswer a = site.run({.query = c.query});
        ASSERT_EQ(a.run.status, 0) << c.what << a.run.err;
        // For a copy, too, the file is looked for under the archived id: the source session is
        // unpacked under its own name, not under the new id.
        EXPECT_EQ(velk_test::read_file(root + "/" + c.archived + "/Table-db.odb"), c.tableWanted) << c.what;
        // Unpacking leaves the archive where it was.
        EXPECT_TRUE(velk_test::file_exists(root + "/" + c.archived + ".tgz")) << c.what;
    }
}

// Whether the process has ended (one that is no child of this process may stay a zombie until
// whoever it was handed to reaps it).
bool gone_within(pid_t pid, std::chrono::milliseconds bound)
{
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    // A start time of 0 stands for a process that has ended. The state is polled because waitpid
    // works only for children of the caller. It is looked at before the deadline, so even a bound
    // of zero gets one check.
    while (process_started_at(pid) != 0) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Whatever fails, no process of a test's requests outlives the test (and a request waited for
// ends at once).
struct MarkedEndedAtLast {
    std::string mark;
    // Being a destructor, this also runs when a failed ASSERT leaves the test early.
    ~MarkedEndedAtLast() { bounded_test::end_processes_marked(mark); }
};

// A request killed (SIGKILL) while its outside program ran could end nothing: its program dies
// with it, but what the program moved into a session of its own runs on. The next request's
// start-up, whatever it asks for, ends that process and removes the killed request's record.
TEST(StoppedRequests, TheNextStartUpEndsWhatAKilledRequestsProgramLeftRunning)
{
    TestSite site;
    velk_test::TempDir pids;
    // The mark is put into the request's environment, which its programs inherit, so they can be
    // found by it even after they have lost their parent.
    const std::string mark = bounded_test::new_mark();
    // The line lets go of the request's answer, which would otherwise stay open while what it left
    // runs on.
    const std::string line = "exec > /dev/null 2>&1 < /dev/null; setsid sh -c 'echo $$ > " + pids.file("left") +
                             "; exec sleep 600' & echo $$ > " + pids.file("program") + "; echo $PPID > " +
                             pids.file("request") + "; exec sleep 600";
    // Runs in a thread of its own because run returns only when the request has ended, and the
    // request has to be killed from here first.
    std::future<CgiAnswer> killed = std::async(std::launch::async, [&] {
        return site.run({.env = {{"VELK_TEST_RUN_LINE", line}, {bounded_test::kMarkVariable, mark}}});
    });
    // Must be declared after the future. Locals are destroyed in reverse order, so the processes
    // are ended first; the destructor of a future from std::async waits for its task, and would
    // otherwise wait for a request that is still sleeping.
    const MarkedEndedAtLast endAll{mark};
    const pid_t request = bounded_test::pid_written(pids.file("request"));
    const pid_t program = bounded_test::pid_written(pids.file("program"));
    const pid_t left = bounded_test::pid_written(pids.file("left"));
    // These checks must stop the test: kill with process id 0 would signal the test's own process
    // group, and with -1 every process it may signal.
    ASSERT_GT(request, 0);
    ASSERT_GT(program, 0);
    ASSERT_GT(left, 0);
    const std::string records = site.W() + "/velk/scratch/program-runs";
    EXPECT_EQ(velk_test::files_in(records).size(), 1u) << "the running request has no record";

    ASSERT_EQ(kill(request, SIGKILL), 0);
    // 128 + 9 = 137 is the status for an end by SIGKILL. Waiting for the answer also makes sure
    // that the request is gone before the next one starts.
    EXPECT_EQ(killed.get().run.status, 128 + SIGKILL);
    EXPECT_TRUE(gone_within(program, std::chrono::seconds(2))) << "the program outlived its request";
    ASSERT_NE(process_started_at(left), 0u) << "nothing was left for the next request to end";
    const std::set<std::string> recorded = velk_test::files_in(records);
    ASSERT_EQ(recorded.size(), 1u);
    // The hyphen belongs to the check: without it, request 12 would also accept a record of
    // process 123.
    EXPECT_TRUE(recorded.begin()->starts_with(std::to_string(request) + "-")) << *recorded.begin();

    // An empty request is enough, since the cleaning up belongs to the start-up and not to a
    // particular action.
    const CgiAnswer next = site.run({});
    ASSERT_EQ(next.run.status, 0) << next.run.err;
    EXPECT_TRUE(gone_within(left, std::chrono::seconds(2))) << "what the killed request left runs on";
    EXPECT_TRUE(velk_test::files_in(records).empty()) << "the killed request's record was kept";
    const std::string log = velk_test::read_file(site.shared_log());
    // The count is 1 because the program itself died with its request, which leaves only the
    // process in its own session.
    EXPECT_NE(log.find("the runs of process " + std::to_string(request) +
                       ", which was stopped, left 1 process running; ended"),
              std::string::npos)
        << log;
    EXPECT_TRUE(bounded_test::none_left(mark));
}

} // namespace
