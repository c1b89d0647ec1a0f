// The page skeleton and its pages: exact head, banner and trailer texts, the error and
// advice pages, the "Structure Deposited" page (which ends its process), return links
// with hostile session values, and the raw file display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "DepositedSession.h"
#include "PageSkeleton.h"
#include "RequestInChild.h"
#include "SiteEndpoints.h"
#include "StreamCapture.h"
#include "TestSupport.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

using velk_test::capture;
using velk_test::TempDir;

namespace {

// Expected output of html_display_open_page for the title "Oops" in the plain style. The double
// slash in the style sheet link comes from a home path that ends in a slash, followed by a slash
// from the page code. The raw file test reuses this text and swaps the first "Oops" for its own
// title, so that word must first appear inside TITLE.
const char kPlainOpen[] =
    "<HTML>\n<html>\n<head>\n  <link rel=stylesheet type='text/css'\n"
    "        href='/qarn-velk//velk.css'\n        title='Style sheet for VELK-NMR interface'>\n"
    "</head>\n<TITLE>Oops</TITLE>\n"
    "<BODY BGCOLOR=\"#ffffff\" VLINK=\"purple\" LINK=\"purple\" ALINK=\"purple\" TEXT=\"black\">\n"
    "<BASEFONT SIZE=3 COLOR=\"black\" FACE=\"HELVETICA,ARIAL,TIMES\">\n";
// The plain banner must start with "<TABLE" and one blank, because the test for other styles
// rewrites exactly those first six characters.
const char kPlainBanner[] =
    "<TABLE class='nofrills' CELLPADDING=8><TR><TD class='nofrills' ><IMG "
    "SRC=\"/qarn-velk/icons/logo.gif\" ALIGN=\"CENTER\" ALT=\"Dravek Input Tool\"></TD>\n"
    "<TD  class='nofrills' ALIGN=left WIDTH=400><FONT SIZE=8>&nbsp&nbsp<B>Oops</B></FONT></TD>\n"
    "</tr></table>\n";

// Session values with every character that could break out of a page, a URL or a form.
const char kHostile[] = "x\"'<b>&%!$`\n../-rf";

// The page functions read their site settings from process-wide globals rather than from
// arguments. The fixture gives each test the same known site, and the expected texts below are
// built from these values.
class PageSkeleton : public testing::Test {
protected:
    void SetUp() override {
        // Clears the globals first, so that settings a test checks as empty, such as the archive
        // directory, do not carry values from earlier code.
        velk_reset_globals();
        // Keep the trailing slash: the expected style sheet links contain "/qarn-velk//", which is
        // this value plus the slash that the page adds.
        velk_set_text(VELK_HOME_PATH, "/qarn-velk/");
        velk_set_text(VELK_APPL_NAME, "qarn-velk");
        velk_set_text(VELK_ICON_LOGO, "/qarn-velk/icons/logo.gif");
        velk_set_text(HT_SERVER_NAME, "http://www.example.org:8080");
        velk_set_text(VELK_CGI_PATH, "/cgi-bin/qarn-velk/");
        velk_set_text(TAVISK_HOME, "https://tavisk.example.org/");
        velk_set_text(LANG_HTML_FONT_FACE, "Arial");
        velk_set_text(VELK_APPL_CONTEXT, "deposit-en");
        velk_set_text(QOX_EXP_METHOD, "NMR");
        // WHICH_STYLESHEET is a plain pointer, unlike the settings filled by velk_set_text. It
        // needs a heap copy because one test passes it to std::free, which would be undefined for
        // a string literal.
        WHICH_STYLESHEET = strdup("velk.css");
    }
    void TearDown() override { velk_reset_globals(); }
};

} // namespace

TEST_F(PageSkeleton, PlainStylePagesAreExact) {
    EXPECT_EQ(capture([](FILE* o) { html_display_open_page(o, "Oops", HTML_STYLE_PLAIN); }),
              kPlainOpen);
    EXPECT_EQ(capture([](FILE* o) { html_display_page_title_logo(o, "Oops", HTML_STYLE_PLAIN); }),
              kPlainBanner);
    // Any other style: the plain banner with two blanks after TABLE.
    std::string other = kPlainBanner;
    // "<TABLE" is six characters and its replacement is seven, so the text becomes "<TABLE", two
    // blanks, then "class=". Nothing else in the banner may differ.
    other.replace(0, 6, "<TABLE ");
    // 7 is neither the plain style nor style 1, so it exercises the fallback branch.
    EXPECT_EQ(capture([](FILE* o) { html_display_page_title_logo(o, "Oops", 7); }), other);
    EXPECT_EQ(capture([](FILE* o) { html_display_close_page(o, HTML_STYLE_PLAIN); }),
              "</BODY>\n</HTML>\n");

    // The message goes into the page as markup: its <b> tags must come out unchanged. A caller
    // with plain text therefore has to escape it before the call.
    const std::string page = capture([](FILE* o) {
        html_failure_message(o, "/qarn-velk/", "Oops", "It <b>failed</b>", HTML_STYLE_PLAIN);
    });
    // The failure page is the HTTP header, the opening, the banner, the link, the message and the
    // trailer, in that order. Reusing the two constants ties it to the output of the separate
    // functions checked above.
    EXPECT_EQ(page, std::string("Content-type: text/html\n\n") + kPlainOpen + kPlainBanner +
                        "<center><font size=4><a href=\"/qarn-velk/\">|Continue|</a></font>"
                        "</center>\n<pre>\n\n\n</pre>\n<p><h2>It <b>failed</b></h2><p>"
                        "<pre>\n\n\n\n\n\n</pre>\n</BODY>\n</HTML>\n");
}

// Style 1 is the full site layout. Most checks look for fragments, so their order within the
// banner is not tested, apart from the title heading, which must come last.
TEST_F(PageSkeleton, SiteStyleBannerAndTrailer) {
    using namespace site_endpoints;
    const std::string open = capture([](FILE* o) { html_display_open_page(o, "T", 1); });
    EXPECT_NE(open.find("VLINK=\"#666666\" LINK=\"#000066\" ALINK=\"#0000ff\" TEXT=\"black\">\n"),
              std::string::npos);

    const std::string banner = capture([](FILE* o) { html_display_page_title_logo(o, "T", 1); });
    EXPECT_TRUE(banner.ends_with("</table>\n<center><H1>T</H1></center>\n")) << banner;
    EXPECT_NE(banner.find(std::string("<a href=\"") + kDataBankHomeUrl +
                          "\"><img src=\"/qarn-velk/icons/qarn-logo-small.png\" alt=\"QARN "
                          "Home\" border=\"0\"></a>"),
              std::string::npos);
    EXPECT_NE(banner.find("/qarn-velk/icons/velk-nmr-logo-1.gif\" ALIGN=\"LEFT\" BORDER=\"0\" "
                          "HSPACE=\"10\""),
              std::string::npos);
    EXPECT_NE(banner.find("<a href=\"/qarn-velk/docs/tutorial.html\">Tutorial</a>"),
              std::string::npos);
    EXPECT_NE(banner.find(std::string("mailto:") + kDataBankHelpEmail + "\">Contact us</a>"),
              std::string::npos);
    EXPECT_NE(banner.find("QARN Home&nbsp;&nbsp;</a>"), std::string::npos);
    // The partner archive is commented out on this site, the structure archive is shown.
    EXPECT_NE(banner.find("<!--\n<td class='nofrills'><a href=\"https://tavisk.example.org/\">"
                          "<img src=\"/qarn-velk/icons/Tavisk.gif\""),
              std::string::npos);
    // A cell is hidden when the HTML comment opener stands directly before it. The search text
    // joins the opener and the start of the link, so it would match only if the structure archive
    // cell were hidden.
    EXPECT_EQ(banner.find("<!--\n<td class='nofrills'><a href=\"https://qox"), std::string::npos);

    // An empty title must leave out the whole heading rather than write an empty H1.
    EXPECT_EQ(capture([](FILE* o) { html_display_page_title_logo(o, "", 1); }).find("<H1>"),
              std::string::npos);

    // Switches the flag halfway through the test, so the checks for the ordinary site must stay
    // above this line. With the flag on, the two archives trade places: the structure archive is
    // commented out and the partner archive is shown.
    SMALL_MOLECULE_SITE = true;
    const std::string small = capture([](FILE* o) { html_display_page_title_logo(o, "", 1); });
    EXPECT_NE(small.find(std::string("<!--\n<td class='nofrills'><a href=\"") + kArchiveHomeUrl),
              std::string::npos);
    EXPECT_EQ(small.find("<!--\n<td class='nofrills'><a href=\"https://tavisk"), std::string::npos);
    EXPECT_NE(small.find("Tarsel-logo.png"), std::string::npos);
    EXPECT_NE(small.find("/qarn-velk/docs/Tarsel-tutorial.html"), std::string::npos);
    EXPECT_NE(small.find(std::string("<!--\n<td class='nofrills' width=\"33%\" align=\"center\">"
                                     "<a href=\"") +
                         kCollaboratoryArchiveUrl),
              std::string::npos);

    // The trailer is captured while SMALL_MOLECULE_SITE is still true, so this exact text is the
    // one written for that kind of site.
    EXPECT_EQ(capture([](FILE* o) { html_display_close_page(o, 1); }),
              std::string("<pre>\n\n\n</pre>\n<p style=\"margin:0.5em;\">Questions, comments, and "
                          "suggestions should be sent to <a href=\"mailto:") +
                  kDataBankHelpEmail + "\">" + kDataBankHelpEmail +
                  "</a>.</p>\n<hr noshade size=\"1\"><p align=\"right\"><i><font size=\"2\">" +
                  kOperatorNotice + "</font></i></p>\n</BODY>\n</HTML>\n");
}

TEST_F(PageSkeleton, MissingStyleSheetAndNullStreams) {
    // Frees the copy made in SetUp before clearing the pointer, which would otherwise be the last
    // reference to it.
    std::free(WHICH_STYLESHEET);
    WHICH_STYLESHEET = nullptr;
    const std::string open = capture([](FILE* o) { html_display_open_page(o, nullptr, 0); });
    // With no style sheet name the link stops after the double slash, and the closing quote
    // follows at once.
    EXPECT_NE(open.find("href='/qarn-velk//'"), std::string::npos);
    // Some C libraries print "(null)" when a null pointer reaches a %s conversion. Both the title
    // and the style sheet are null here, so either one could show it.
    EXPECT_EQ(open.find("(null)"), std::string::npos);
    // There is no output to compare for a null stream. These two calls pass if they return without
    // crashing.
    html_display_open_page(nullptr, "T", 1);
    html_display_raw_file(nullptr, "/etc/hostname", "T");
}

TEST_F(PageSkeleton, FailureMessageLinksOnlyToAGivenPageAndLogs) {
    TempDir dir;
    jeq_open_log("test", dir.file("log").c_str());
    jeq_set_debug_level(1);
    // The cast gives both list elements the type const char*. A bare nullptr next to a string
    // literal would leave the list type impossible to deduce. Null and empty links must behave
    // alike: the page is complete but has no Continue link.
    for (const char* url : {static_cast<const char*>(nullptr), ""}) {
        const std::string page =
            capture([&](FILE* o) { html_failure_message(o, url, "Title", "Message", 1); });
        EXPECT_TRUE(page.starts_with("Content-type: text/html\n\n<HTML>\n")) << page;
        EXPECT_EQ(page.find("Continue"), std::string::npos);
        // Two <pre> blocks meet after the message: the first ends the message, the second begins
        // the style 1 trailer. The match runs across that join, so nothing may be written between
        // them.
        EXPECT_NE(page.find("<center><H1>Title</H1></center>\n<pre>\n\n\n</pre>\n<p><h2>Message"
                            "</h2><p><pre>\n\n\n\n\n\n</pre>\n<pre>\n\n\n</pre>\n<p style="),
                  std::string::npos)
            << page;
        EXPECT_TRUE(page.ends_with("</BODY>\n</HTML>\n"));
    }
    // Closes the log before reading it back, so that text still held in a buffer has reached the
    // file.
    jeq_close_log();
    jeq_set_debug_level(2);
    const std::string log = velk_test::read_file(dir.file("log"));
    // The leading newline requires the entry to start a line and to have something before it in
    // the log.
    EXPECT_NE(log.find("\nhtml_failure_message: Message\n"), std::string::npos) << log;
}

TEST_F(PageSkeleton, AdviceOnFilesAndDirectories) {
    TempDir dir;
    velk_test::write_file(dir.file("empty"), "");
    velk_test::write_file(dir.file("data"), "x");
    const std::string missing = dir.file("missing");
    const std::string empty = dir.file("empty");
    const std::string data = dir.file("data");
    const char* unreadable = "Unable to upload your input file due to unspecified error.";
    const char* lost = "Error:  Your uploaded file is either empty or was lost in the transfer.";
    // One row for either advice function. A null message means the path is acceptable: no output
    // and a result of 0. Otherwise the page must hold the message and the result must be 1.
    struct FileCase {
        const char* what;
        const char* path;
        const char* message; // null: no page
    };
    const FileCase files[] = {
        {"null", nullptr, unreadable},
        {"missing", missing.c_str(), unreadable},
        {"empty path", "", lost},
        {"empty file", empty.c_str(), lost},
        {"good file", data.c_str(), nullptr},
    };
    for (const auto& c : files) {
        SCOPED_TRACE(c.what);
        // Starts at -1, which neither outcome returns, so a result that was never assigned cannot
        // pass as 0 or 1.
        int result = -1;
        const std::string page =
            capture([&](FILE* o) { result = html_advise_missing_file(o, c.path, "/back"); });
        EXPECT_EQ(result, c.message ? 1 : 0);
        if (c.message) {
            EXPECT_NE(page.find(std::string("<p><h2>") + c.message), std::string::npos) << page;
            EXPECT_NE(page.find("<TITLE>File Upload Error ...</TITLE>"), std::string::npos);
            EXPECT_NE(page.find("|Continue|"), std::string::npos);
        } else {
            EXPECT_EQ(page, "");
        }
    }

    // The page texts are compared byte for byte, including their spelling and the blank before a
    // line end, so any change to the wording must be made in both places.
    const char* notFound = "Could not find a restart directory with this restart ID.\nPlease "
                           "check the restart ID again and make sure it is correct.\nIf it is "
                           "correct and you still get this error, then please \ncontact the site "
                           "administrator.\n</h2>";
    const char* notDir = "Although the session directory is present, there was some unspeficied "
                         "error when trying to access it.\n Please contact the site "
                         "administrator\n</h2>";
    // Directories differ from files in two ways: a path that exists but is not a directory gets
    // its own message, and an empty path is accepted, whereas the file check reports an empty path
    // as a lost upload.
    const FileCase dirs[] = {
        {"null", nullptr, notFound},
        {"missing", missing.c_str(), notFound},
        {"regular file", data.c_str(), notDir},
        {"directory", dir.path().c_str(), nullptr},
        {"empty path", "", nullptr},
    };
    for (const auto& c : dirs) {
        SCOPED_TRACE(c.what);
        int result = -1;
        const std::string page =
            capture([&](FILE* o) { result = html_advise_missing_directory(o, c.path, ""); });
        EXPECT_EQ(result, c.message ? 1 : 0);
        if (c.message) {
            EXPECT_NE(page.find(c.message), std::string::npos) << page;
            EXPECT_NE(page.find("<TITLE>Restart Error ...</TITLE>"), std::string::npos);
        } else {
            EXPECT_EQ(page, "");
        }
    }
}

// The function under test ends its process, so each case runs in a child and the parent checks the
// captured output and exit status.
TEST_F(PageSkeleton, RedepositPageEscapesSessionValuesAndEnds) {
    struct RedepositCase {
        const char* what;
        const char* destination;
        // The codes are passed in this order. In the second case "D1" prints as the deposition
        // number, "<A2>" as the accession code, escaped to &lt;A2&gt;, and "1abc" as the QOX ID.
        // An empty or null code prints no line, and if there are none the "with the following
        // ID's" wording is dropped too.
        const char* codes[4];
        const char* expected[3];
    };
    const RedepositCase cases[] = {
        {"no codes",
         "QARN",
         {"", nullptr, "", ""},
         {"<H2>Your deposition has already been sumbitted to QARN</h2></center>\n<center><H2>It "
          "can be viewed, but not altered or re-submitted.</H2></center>\n"
          "<center><A href=\"http://www.example.org:8080/cgi-bin/qarn-velk/tessivar?ufid=x%22%27%3Cb%3E"
          "%26%25%21%24%60%0A..%2F-rf&amp;context=deposit-en&amp;expmeth=NMR\" TARGET=\"_top\">View the "
          "deposited entry</A></center>\n",
          "<br><p><center><H2>You will need to contact the annotator at QARN if you wish to make "
          "further changes to your deposition at this point.</H2></center>\n",
          "<FORM METHOD='POST' ACTION='http://www.example.org:8080/cgi-bin/qarn-velk/casvary' "
          "TARGET='_top'>\n"}},
        {"both sites with codes",
         "both QOX and QARN",
         {"D1", "<A2>", "", "1abc"},
         {"sumbitted to both QOX and QARN with the following ID's:</h2></center><center><h4>QARN "
          "Deposition Number: D1</h4></center>\n<center><h4>QARN Accession Code: &lt;A2&gt;</h4>"
          "</center>\n<center><h4>QOX ID: 1abc</h4></center>\n\n",
          "<center><H2>It can no longer be altered or submitted.</H2></center>\n<br><p><center>"
          "<H2>You will need to contact the annotator at the appropriate site if you wish",
          "</td></tr></table>\n</form></div></div>\n<pre>\n\n\n</pre>\n"}},
        {"a % in the destination is written as it is",
         "100% %s sites",
         {"", "", "", ""},
         {"sumbitted to 100% %s sites</h2>", "annotator at 100% %s sites if", "</HTML>\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto run = velk_test::run_request_in_child({}, [&](entry*) {
            velk_set_text(VELK_UNIQUE_ID, kHostile);
            // The quote checks escaping inside an attribute. The percent sign must come out as it
            // is, which would fail if the value were used as a printf format.
            velk_set_text(QOX_CONTACT_EMAIL, "a\"b@c.org%");
            html_display_redeposit_block_message(stdout, "ignored", "/ignored", 1, c.destination,
                                                 c.codes[0], c.codes[1], c.codes[2], c.codes[3]);
            return 0;
        });
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.count, -1); // it never returned
        // Both headers must come before the blank line, since that line ends the header block and
        // anything later is page body.
        EXPECT_TRUE(run.out.starts_with("Content-type: text/html\nWindow-target: _top\n\n"));
        EXPECT_NE(run.out.find("<TITLE>Structure Deposited</TITLE>"), std::string::npos);
        EXPECT_NE(run.out.find("|Continue|"), std::string::npos);
        // Each fragment is searched for on its own, so the order of the three is not checked.
        for (const char* text : c.expected) {
            EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n---\n" << run.out;
        }
        // The same session value is encoded by where it lands. In the link a double quote becomes
        // %22 and the newline %0A; in this hidden field the quote becomes &quot; while the newline
        // and the percent sign stay as they are.
        EXPECT_NE(run.out.find("<INPUT TYPE=HIDDEN NAME=\"ufid\" VALUE=\"x&quot;&#39;&lt;b&gt;"
                               "&amp;%!$`\n../-rf\">\n"),
                  std::string::npos);
        // The fixture sets no archive directory, so the field is still sent, with an empty value.
        EXPECT_NE(run.out.find("<INPUT TYPE=HIDDEN NAME=\"email\" VALUE=\"a&quot;b@c.org%\">\n"
                               "<INPUT TYPE=HIDDEN NAME=\"archdir\" VALUE=\"\">\n"),
                  std::string::npos);
    }
}

TEST_F(PageSkeleton, ReturnLinksPercentEncodeSessionValues) {
    velk_set_text(QOX_TARGET_DB_NAME, "QARN");
    velk_set_text(QOX_CONTACT_EMAIL, "a b+c@d.org");
    velk_set_text(VELK_ARCHIVE_DIRECTORY, "../x");
    velk_set_text(QOX_MOL_TYPE, "protein");
    EXPECT_EQ(capture([](FILE* o) { html_display_return_to_session(o, kHostile, "Back"); }),
              "<center><A href=\"http://www.example.org:8080/cgi-bin/qarn-velk/sorbane?ufid="
              "x%22%27%3Cb%3E%26%25%21%24%60%0A..%2F-rf&context=deposit-en&dbname=QARN&email="
              "a%20b%2Bc%40d.org&archdir=..%2Fx\" TARGET=\"_top\"><FONT FACE=\"Arial\" SIZE=4>"
              "Back</FONT></A></center>\n");
    // This link starts at the CGI path without the server name, and it carries the experiment
    // method and molecule type in addition to the values in the session link.
    const char* top =
        "<br><center>\n<font size=4><a href=\"/cgi-bin/qarn-velk/ovinrod?ufid=x%22%27%3Cb%3E%26"
        "%25%21%24%60%0A..%2F-rf&context=deposit-en&dbname=QARN&email=a%20b%2Bc%40d.org&archdir="
        "..%2Fx&expmeth=NMR&moltype=protein\">|Return to the Input Tool|</a></font>\n"
        "<br></center>\n";
    EXPECT_EQ(capture([](FILE* o) { html_display_return_tool_top(o, kHostile); }), top);
    // Both variants must write identical text, so a change to one has to be made in the other.
    EXPECT_EQ(capture([](FILE* o) { xhtml_display_return_tool_top(o, kHostile); }), top);
}

TEST_F(PageSkeleton, RawFileDisplay) {
    TempDir dir;
    velk_test::write_file(dir.file("empty"), "");
    // The explicit length of 12 counts six letters, the NUL and five letters. Without it the
    // string would end at the NUL and the file would hold only "before".
    velk_test::write_file(dir.file("nul"), std::string("before\0after", 12));
    velk_test::write_file(dir.file("text"), "a < b\n");
    // The result is 1 once the file could be read, even if it is empty, and 0 if the name is empty
    // or the file is missing. Output stops at the first NUL byte, so "after" is not shown.
    struct RawCase {
        const char* what;
        std::string path;
        int result;
        const char* out;
    };
    const RawCase cases[] = {
        {"empty name", "", 0, ""},
        {"missing", dir.file("missing"), 0, ""},
        {"empty file", dir.file("empty"), 1, ""},
        {"NUL byte", dir.file("nul"), 1, "before"},
        {"text", dir.file("text"), 1, "a < b\n"},
    };
    for (const auto& c : cases) {
        int result = -1;
        // The capture assigns result as a side effect, so the check on the result has to come
        // after this one.
        EXPECT_EQ(capture([&](FILE* o) { result = display_raw_file(o, c.path.c_str()); }), c.out)
            << c.what;
        EXPECT_EQ(result, c.result) << c.what;
    }
    EXPECT_EQ(display_raw_file(stdout, nullptr), 0);

    std::string expected = kPlainOpen;
    // Only the first "Oops" is replaced, the one in TITLE. The four characters give way to the
    // three of "Log".
    expected.replace(expected.find("Oops"), 4, "Log");
    // The page has no banner, and the file text is copied unescaped: the "<" in "a < b" stays as
    // it is.
    expected += "<pre>\n\n\n\na < b\n</pre></BODY>\n</HTML>\n";
    EXPECT_EQ(capture([&](FILE* o) { html_display_raw_file(o, dir.file("text").c_str(), "Log"); }),
              expected);
}
