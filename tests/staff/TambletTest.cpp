// The annotators' upload-override program run as a real CGI process in the laid-out site:
// the staff login (by POST only, password on the check's standard input), the token the
// pages carry instead of the password, the override switch, the downloads and the listing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "../site/ProgramChatter.h"
#include "../site/SiteChanges.h"
#include "StaffSite.h"
#include "StaffToken.h"
#include "WebEscape.h"

namespace fs = std::filesystem;
using staff_test::Form;
using staff_test::Request;
using velk_test::file_exists;
using velk_test::read_file;
using velk_test::RunResult;
using velk_test::write_file;

namespace {

// The whole answer to a request that names an operation but has no valid login. It is compared for
// equality, so a refusal that let out anything more would fail. A failed login without an
// operation gets the login page with its "Invalid" message instead.
const char kRefusal[] = "Content-type: text/html\n\n<html>\n<head><title>VELK-NMR: tamblet</title></head>\n"
                        "<body>\n <h4> ZEMT USER/PASS not accepted</h4>\n</body>\n</html>\n";

// The tests read the override switch from whether this file exists, not from its content.
std::string flag_file() { return staff_test::session_path() + "bypass_upload_checks_enabled"; }

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// With "GET" the same form travels in the query string, which lets a case change the method and
// nothing else.
RunResult tamblet(const Form& form, const std::string& method = "POST")
{
    Request r;
    r.method = method;
    r.body = staff_test::form_body(form);
    return staff_test::run_cgi("tamblet", r);
}

// The login fields are set last and so win over the same names in extra. The password is encoded
// here because form_body joins values as they are, and the "&" in it would otherwise end the
// field. Values in extra must come already encoded.
Form password_login(const std::string& password, Form extra = {})
{
    extra["ufid"] = staff_test::kSession;
    extra["zemtUserName"] = staff_test::kStaffLogin;
    extra["zemtPlainPass"] = url_encode(password);
    return extra;
}

// The token the page's forms carry, or "" when none.
std::string token_of(const std::string& page)
{
    const std::string field = "name=staff_token value='";
    const std::size_t at = page.find(field);
    // Takes the 64 characters after the opening quote, the length of an issued token. The empty
    // result is what the tests take as "not logged in".
    return at == std::string::npos ? "" : page.substr(at + field.size(), 64);
}

// Sends no password, so the token alone has to carry the login. It is not encoded here: a case
// with special characters passes them encoded.
Form with_token(const std::string& token, Form extra = {})
{
    extra["ufid"] = staff_test::kSession;
    extra["zemtUserName"] = staff_test::kStaffLogin;
    extra["staff_token"] = token;
    return extra;
}

// Logs in once per test and gives the page's token.
std::string login_token()
{
    // A refused login gives an empty string, not a failure, so the tests that need a real token
    // find out in their own checks.
    const RunResult r = tamblet(password_login(staff_test::kStaffPassword));
    return token_of(r.out);
}

// Gives each test a fresh session, while the staff login is added to the password file once per
// process. An assertion that fails in SetUp keeps the test body from running.
class Tamblet : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_SITE_LAID_OUT();
        ASSERT_TRUE(staff_test::add_staff_login());
        staff_test::make_session();
        // Only upload is made. The listing test relies on rejected_upload being absent, and the
        // download test makes it for itself.
        fs::create_directories(staff_test::session_path() + "upload");
    }
};

} // namespace

TEST_F(Tamblet, LoginByPostOnlyAndThePasswordNeverComesBack)
{
    // For the rows that write out their form by hand; password_login does its own encoding and
    // must be given the plain text.
    const std::string good = url_encode(staff_test::kStaffPassword);
    // Accepted means that the page carries a token. The last row has a correct password but no
    // session, and must get the question for a session id and no token.
    const struct {
        const char* what;
        std::string method;
        Form form;
        bool accepted;
        const char* shows;
    } cases[] = {
        {"good login", "POST", password_login(staff_test::kStaffPassword), true, "Contents of upload directories"},
        {"wrong password", "POST", password_login("not it"), false, "Invalid ZEMT username/password"},
        {"unknown login", "POST", {{"ufid", staff_test::kSession}, {"zemtUserName", "nobody"}, {"zemtPlainPass", good}},
         false, "Invalid ZEMT username/password"},
        {"no password", "POST", password_login(""), false, "Invalid ZEMT username/password"},
        {"password with a line break", "POST", password_login(std::string(staff_test::kStaffPassword) + "\nx"), false,
         "Invalid ZEMT username/password"},
        {"good login by GET", "GET", password_login(staff_test::kStaffPassword), false,
         "Invalid ZEMT username/password"},
        {"good login without a session", "POST",
         {{"zemtUserName", staff_test::kStaffLogin}, {"zemtPlainPass", good}}, false, "The session ID to spy on:"},
    };
    for (const auto& c : cases) {
        const RunResult r = tamblet(c.form, c.method);
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_TRUE(has(r.out, c.shows)) << c.what << "\n" << r.out;
        EXPECT_EQ(token_of(r.out).empty(), !c.accepted) << c.what;
        // "tilde" is the plain beginning of the password. Searching for it finds a leak even where
        // the blank and the "&" after it were encoded or escaped.
        EXPECT_FALSE(has(r.out, "tilde")) << c.what << ": the password came back";
        EXPECT_FALSE(has(r.out, "zemtPlainPass value='t")) << c.what;
        // A refused login gets its user name back in the form. The row with the login "nobody" is
        // left out, as the expected value is fixed to annotator7.
        if (!c.accepted && has(c.form.at("zemtUserName"), "annotator")) {
            EXPECT_TRUE(has(r.out, "name=zemtUserName value='annotator7'")) << c.what;
        }
    }
}

TEST_F(Tamblet, PasswordReachesTheCheckOnItsStandardInputFromAnyWorkingFolder)
{
    const auto& site = site_test::Site();
    const std::string check = site.root + "/localbin/tulmivarn";
    // The real check's text is kept in memory, because its file is overwritten in place and has to
    // be put back for the other tests.
    const std::string saved = read_file(check);
    const std::string record = site.root + "/velk/scratch/tulmivarn-record.txt";
    // A stand-in that records its arguments and what it reads, then accepts.
    write_file(check, "#!/bin/sh\n{ for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo; cat; } > '" + record +
                          "'\necho OK\n");
    velk_test::TempDir elsewhere;
    Request request;
    request.body = staff_test::form_body(password_login(staff_test::kStaffPassword));
    // A folder outside the site: a relative path to the check or to its configuration would not be
    // found from here.
    request.cwd = elsewhere.path();
    const RunResult r = staff_test::run_cgi("tamblet", request);
    write_file(check, saved);
    chmod(check.c_str(), 0750);

    EXPECT_TRUE(has(r.out, "Contents of upload directories")) << r.out;
    ASSERT_TRUE(file_exists(record));
    // The arguments are the configuration file and the login; the password appears just once, on
    // standard input and closed by a line break. Argument lists can be seen by other processes on
    // the machine, which is why it must not be among them.
    EXPECT_EQ(read_file(record), "[" + site.config + "/velk-nmr-config.cif][annotator7]\n" +
                                     staff_test::kStaffPassword + "\n");
}

// The login check's standard output is its answer; what it says on its errors (a line, or a
// flood of several times the output limit) goes to the site's log within the limit, never into
// the request's own error stream, and the login is judged by its answer.
TEST_F(Tamblet, WhatTheLoginCheckSaysOnItsErrorsReachesOnlyTheSiteLog)
{
    // The third value is what the site's log must show: the line itself behind its "    | " prefix
    // or, for the flood, the notice that the output went past kProgramOutputLimit.
    const site_test::Chatter cases[] = {
        {"one line on its errors", "echo 'tulmivarn: reading the password file' >&2",
         "    | tulmivarn: reading the password file"},
        {"a flood of its errors", site_test::flood_lines() + " >&2",
         "(it wrote more than " + std::to_string(kProgramOutputLimit) + " bytes, past which"},
    };
    for (const site_test::Chatter& c : cases) {
        SCOPED_TRACE(c.what);
        const site_test::ReplacedProgram check("tulmivarn", site_test::chatty_program(c));
        // Set up before the request, so that the growth it measures includes what this login
        // writes.
        const site_test::LogGrowth log;
        const RunResult r = tamblet(password_login(staff_test::kStaffPassword));
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(has(r.out, "Contents of upload directories")) << r.out.substr(0, 2000);
        EXPECT_FALSE(token_of(r.out).empty());
        site_test::expect_chatter_kept_from_the_answer(c, r.out, r.err, log);
        // The shared check looks at the answer and the log; this one makes sure that the line did
        // not pass through to the CGI program's own error stream.
        EXPECT_FALSE(has(r.err, "tulmivarn: reading")) << r.err.substr(0, 2000);
    }
}

TEST_F(Tamblet, DebugDumpLeavesThePasswordAndTheTokenOut)
{
    const std::string log = site_test::Site().root + "/velk/scratch/qarn-velk-8080.log";
    const std::string token = login_token();
    // One dump for each way of logging in, since the password and the token travel in different
    // requests and both fields have to show as hidden.
    tamblet(password_login(staff_test::kStaffPassword, {{"debug", "1"}}));
    tamblet(with_token(token, {{"debug", "1"}}));
    // The log is read whole and is not emptied first, so a password written there by an earlier
    // request would fail this test too.
    const std::string text = read_file(log);
    EXPECT_NE(text.find("zemtPlainPass -> (not shown)"), std::string::npos) << text;
    EXPECT_NE(text.find("staff_token -> (not shown)"), std::string::npos);
    EXPECT_EQ(text.find("tilde"), std::string::npos);
    // If the login had failed, the token would be empty. An empty string is found at position 0,
    // so this check fails then instead of passing on nothing.
    EXPECT_EQ(text.find(token), std::string::npos);
}

TEST_F(Tamblet, TokensThatAreForgedExpiredOrSentByGetAreRefused)
{
    const std::string token = login_token();
    // Must hold before the token is used as a file name and indexed at position 10 below.
    ASSERT_EQ(token.size(), 64u);
    struct stat st{};
    ASSERT_EQ(stat((staff_test::token_folder() + token).c_str(), &st), 0);
    // The token stands as a file name in the folder, and whoever can read it could use it, so the
    // file is open to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Issued straight into the program's own token folder with a negative lifetime, so it is well
    // formed and present but already past its time. No waiting is needed.
    const std::optional<std::string> expired =
        staff_token_issue(staff_test::token_folder(), staff_test::kStaffLogin, -5);
    ASSERT_TRUE(expired);
    std::string altered = token;
    // Picks a digit that differs from the one there: an "a" becomes "b", anything else becomes
    // "a". The length stays 64, so the refusal cannot come from the length.
    altered[10] = altered[10] == 'a' ? 'b' : 'a';
    // The GET row sends the very token that the row before it used with success, so the method is
    // the one difference. The path is written already encoded because with_token passes it on
    // unchanged.
    const struct {
        const char* what;
        std::string method;
        std::string token;
        bool accepted;
    } cases[] = {
        {"the issued token", "POST", token, true},
        {"the issued token by GET", "GET", token, false},
        {"an expired token", "POST", *expired, false},
        {"a token with one digit changed", "POST", altered, false},
        {"a path for a token", "POST", "..%2F..%2Fsessions", false},
        {"no token", "POST", "", false},
    };
    for (const auto& c : cases) {
        // Clears the switch so that each case is judged by its own request. Removing a file that
        // is not there is no error.
        fs::remove(flag_file());
        const RunResult r = tamblet(with_token(c.token, {{"operation", "allowOverride"}}), c.method);
        EXPECT_EQ(file_exists(flag_file()), c.accepted) << c.what;
        if (c.accepted)
            EXPECT_EQ(token_of(r.out), token) << c.what;
        else
            EXPECT_EQ(r.out, kRefusal) << c.what;
    }
}

TEST_F(Tamblet, OverrideSwitchesOnAndOff)
{
    const std::string token = login_token();
    // The order matters: each step starts from the state the one before it left. Switching on
    // twice is accepted quietly, while switching off twice reports that the file could not be
    // removed.
    const struct {
        const char* what;
        const char* operation;
        bool onAfter;
        const char* shows;
    } steps[] = {
        {"the page alone", "", false, "color:magenta'>enforcing</span>"},
        {"switch on", "allowOverride", true, "color:red'>ignoring</span>"},
        {"switch on again", "allowOverride", true, "value='Start enforcing shift/coord upload checks again.'"},
        {"switch off", "disallowOverride", false, "onsubmit='return confirmOverride();'"},
        {"switch off while off", "disallowOverride", false, "<h4> failed to remove file "},
    };
    for (const auto& s : steps) {
        const RunResult r = tamblet(with_token(token, {{"operation", s.operation}}));
        EXPECT_EQ(file_exists(flag_file()), s.onAfter) << s.what;
        EXPECT_TRUE(has(r.out, s.shows)) << s.what << "\n" << r.out;
    }
    // Without a login nothing changes.
    write_file(flag_file(), "");
    EXPECT_EQ(tamblet(password_login("wrong", {{"operation", "disallowOverride"}})).out, kRefusal);
    EXPECT_TRUE(file_exists(flag_file()));
}

TEST_F(Tamblet, DownloadsOnlyPlainFilesOfTheUploadFolders)
{
    const std::string S = staff_test::session_path();
    fs::create_directories(S + "rejected_upload");
    // The length is given because the text holds a zero byte, at which a plain C string would end.
    // With the byte 0xff it shows that a download passes binary content unchanged.
    write_file(S + "upload/shifts.str", std::string("data_x\n\xff\x00 end", 12));
    write_file(S + "rejected_upload/coords.pdb", "ATOM\n");
    // This name and the next are legal on the file system, but a quote or a line break would break
    // out of the filename="..." part of the download header.
    write_file(S + "upload/a\"b", "quoted\n");
    write_file(S + "upload/a\r\nSet-Cookie: x=1", "header\n");
    // Stands beside the upload folder, as the target for the row that climbs out with "..".
    write_file(S + "Table-db.odb", "session tables\n");
    velk_test::TempDir outside;
    write_file(outside.file("secret"), "secret\n");
    // The link's own path lies inside upload, so a check of the path text alone would let it
    // through.
    fs::create_symlink(outside.file("secret"), S + "upload/link");
    const std::string token = login_token();

    const struct {
        const char* what;
        std::string fName; // as sent, encoded
        // Empty stands for "must be refused", so a file that really is empty could not be listed
        // here without another field.
        std::string content; // the expected body; empty when the file must not be sent
    } cases[] = {
        {"an upload", "upload%2Fshifts.str", std::string("data_x\n\xff\x00 end", 12)},
        {"a rejected upload", "rejected_upload%2Fcoords.pdb", "ATOM\n"},
        {"a session file", "upload%2F..%2FTable-db.odb", ""},
        {"an absolute path", "%2Fetc%2Fpasswd", ""},
        {"a quote in the name", "upload%2Fa%22b", ""},
        {"a header in the name", "upload%2Fa%0D%0ASet-Cookie%3A+x%3D1", ""},
        {"a link out of the folder", "upload%2Flink", ""},
        {"the folder itself", "upload%2F", ""},
        {"another folder", "config%2Fx", ""},
    };
    for (const auto& c : cases) {
        const RunResult r = tamblet(with_token(token, {{"operation", "getFile"}, {"fName", c.fName}}));
        const std::size_t bodyAt = r.out.find("\n\n");
        ASSERT_NE(bodyAt, std::string::npos) << c.what;
        // The first blank line parts the two. The head keeps one line break so that its last
        // header is still complete, and the body begins after the second: "A\n\nB" gives "A\n" and
        // "B".
        const std::string head = r.out.substr(0, bodyAt + 1), body = r.out.substr(bodyAt + 2);
        // Holds for the refused rows as well: their error text is sent as the body of an
        // attachment under the same headers.
        EXPECT_TRUE(head.starts_with("Content-type: text/ascii\nContent-disposition: attachment")) << c.what;
        EXPECT_FALSE(has(head, "Set-Cookie")) << c.what;
        if (!c.content.empty()) {
            EXPECT_EQ(body, c.content) << c.what;
            EXPECT_TRUE(has(head, "filename=\"")) << c.what << head;
        } else {
            EXPECT_TRUE(body.starts_with("Error retreiving the file on the server: ")) << c.what << "\n" << body;
            // One piece from the content of each file that a refused row points at, so a leak is
            // caught even when the error text comes first.
            for (const char* secret : {"secret", "session tables", "root:", "quoted", "header\n"})
                EXPECT_FALSE(has(body, secret)) << c.what;
        }
    }
    // Without the login no file is sent.
    EXPECT_EQ(tamblet(password_login("wrong", {{"operation", "getFile"}, {"fName", "upload%2Fshifts.str"}})).out,
              kRefusal);
}

TEST_F(Tamblet, ListingEscapesNamesAndReportsMissingFolders)
{
    const std::string S = staff_test::session_path();
    // The name holds markup and a single quote, the character that closes the form's value
    // attribute. The five bytes of content give the size looked for below.
    write_file(S + "upload/<b>x'.str", "12345");
    // The .proc. prefix is what should bring up the remark about nomenclature processing.
    write_file(S + "upload/.proc.shifts.str", "");
    const RunResult r = tamblet(password_login(staff_test::kStaffPassword));
    EXPECT_TRUE(has(r.out, "<h3>Contents of upload directories for session " + std::string(staff_test::kSession)));
    EXPECT_TRUE(has(r.out, "<td> 5 bytes </td>")) << r.out;
    EXPECT_TRUE(has(r.out, "value='upload/&lt;b&gt;x&#39;.str'")) << r.out;
    EXPECT_FALSE(has(r.out, "<b>x")) << r.out;
    EXPECT_TRUE(has(r.out, "This file is the result of nomenclature processing"));
    EXPECT_TRUE(has(r.out, "<h4>Files that are in the rejected_upload directory:</h4>\n"
                           "<ul><li>No such file or directory</li></ul>\n"))
        << r.out;
    EXPECT_TRUE(has(r.out, "<a href='/cgi-bin/qarn-velk/tessivar?ufid=" + std::string(staff_test::kSession)));
}

TEST_F(Tamblet, ReflectedValuesAreEscaped)
{
    // A refused login brings the user name back into the form, which makes it a way for sent text
    // to reach the page.
    const RunResult r = tamblet({{"ufid", staff_test::kSession},
                                 {"zemtUserName", url_encode("x'><script>alert(1)</script>")},
                                 {"zemtPlainPass", "wrong"}});
    EXPECT_TRUE(has(r.out, "value='x&#39;&gt;&lt;script&gt;alert(1)&lt;/script&gt;'")) << r.out;
    EXPECT_FALSE(has(r.out, "<script>alert")) << r.out;
    // The form target stands unquoted in the page.
    Request odd;
    // No login is needed, as the login page already holds the form. The SCRIPT_NAME set here
    // replaces the one from run_cgi.
    odd.body = "ufid=" + std::string(staff_test::kSession);
    odd.env["SCRIPT_NAME"] = "/cgi-bin/x y' onmouseover=alert(3)";
    const RunResult target = staff_test::run_cgi("tamblet", odd);
    // In an attribute without quotes a blank ends the value, so HTML escaping would not be enough.
    // The path is percent-encoded instead: the blank becomes %20, the quote %27 and "=" %3D, while
    // the slashes stay.
    EXPECT_TRUE(has(target.out, "<form submit=/cgi-bin/x%20y%27%20onmouseover%3Dalert%283%29 method=POST>"))
        << target.out;
    // A session id that is not a plain name never reaches the page.
    const RunResult bad = tamblet({{"ufid", url_encode("x'><script>alert(2)</script>")}});
    EXPECT_FALSE(has(bad.out, "<script>alert")) << bad.out;
}
