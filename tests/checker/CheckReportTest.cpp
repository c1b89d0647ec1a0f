// The check report written for one input: exact text and HTML bytes, grouping of messages by
// line, aborting messages, the warnings block, line ends, escaping of input text, exit bits.
#include "CheckReport.h"
#include "CheckerFiles.h"
#include "CheckerSettings.h"
#include "MessageList.h"

#include <gtest/gtest.h>

namespace {

// One message to queue before the check. A line of -1 means the message belongs to no particular
// line; lines otherwise count from 1.
struct Message {
    int code;
    int line;
    const char* token;
    const char* text;
};

// What one run of report() produced: the bytes written, and the return value of report_one_input.
// The tests below expect 4 for an error, 2 for a warning and 6 when both were shown.
struct Report {
    std::string out;
    int bits;
};

// The expected headings are spelled out in full here, so a change of even one byte in the written
// report fails the tests.
const std::string kTextErrors =
    "=====================Errors (will prevent upload):=====================\n";
const std::string kTextWarnings =
    "=====================Warnings (will not prevent upload):=====================\n";
const std::string kHtmlErrors = "<p style='font-size:1.3em; border-style:solid; "
                                "border-color:grey; border-top-width:1em'>Errors (will prevent "
                                "upload):</p>\n";
const std::string kHtmlWarnings = "<p style='font-size:1.3em; border-style:solid; "
                                  "border-color:grey; border-top-width:1em'>Warnings (will not "
                                  "prevent upload):</p>\n";
const std::string kListing = "<p style='font-size:1.4em; border-style:solid; border-color:grey; "
                             "border-top-width:1em'>File contents shown below:</p>\n"
                             "<div class='verbatim'>\n";
// Expected after messages 0, 497 and 502 but not after 498 or 601. The link is HTML even in the
// text report, and "%s" marks where example() puts the address.
const std::string kExample = "<a href=\"%s\">(Click here for an example of the correct format "
                             "of a chemical shifts file.)</a><br/>\n";
const std::string kAborting = "<br/><hr><p class='error'>Aborting:  The above error must be "
                              "corrected before the file can be checked further.</p><hr>\n";

std::string example(const std::string& url) {
    // Works on a copy because the constant is shared. An empty url is valid and leaves href="".
    std::string s = kExample;
    return s.replace(s.find("%s"), 2, url);
}

// Messages are added in the order given (so among one line the last one comes first).
Report report(
    const std::string& input, const std::vector<Message>& messages, void (*settings)() = [] {}) {
    // Settings and the message list are global, so both are reset before the run as well as after
    // it. The callback must follow the reset or its changes would be lost.
    reset_settings();
    settings();
    starErrReport.clear();
    for (const auto& m : messages)
        addToParseErrors(m.code, m.line, -1, m.token, m.text);
    // The messages are already queued at this point; the input only supplies the lines shown
    // beside them.
    auto in = stream_with(input);
    FilePtr out(std::tmpfile());
    // Keeps whatever the run prints to stderr out of the test output; the captured text is
    // discarded.
    testing::internal::CaptureStderr();
    int bits = report_one_input(in.get(), "input.str", out.get());
    testing::internal::GetCapturedStderr();
    Report r{stream_contents(out.get()), bits};
    starErrReport.clear();
    reset_settings();
    return r;
}

TEST(CheckReport, WithoutMessagesOnlyHeadingsAndNoBits) {
    auto r = report("a\nb\n", {});
    EXPECT_EQ(r.out, kTextErrors + kTextWarnings);
    EXPECT_EQ(r.bits, 0);
    auto quiet = report("a\nb\n", {}, [] { g_showWarnings = false; });
    EXPECT_EQ(quiet.out, kTextErrors);
    auto html = report("a<\n", {}, [] { g_html = true; });
    EXPECT_EQ(html.out, kHtmlErrors + kHtmlWarnings + kListing + "a&lt;\n</div>\n");
    EXPECT_EQ(html.bits, 0);
}

TEST(CheckReport, MessageWithoutLineShowsTheFirstLine) {
    auto r =
        report("first\nsecond\n", {{497, -1, "", "No loop.\n"}}, [] { g_help_url = "http://h/x"; });
    // The message brings its own line feed and the record adds another, hence two before the
    // example. The last one closes the group.
    EXPECT_EQ(r.out, kTextErrors + "first\n" + "error: (line -1): []:No loop.\n\n" +
                         example("http://h/x") + "\n" + kTextWarnings);
    EXPECT_EQ(r.bits, 4);
}

TEST(CheckReport, HtmlEscapesInputAndTokensButKeepsMessageMarkup) {
    // The token is escaped character by character, while the message text keeps its markup and
    // only its line feed turns into a break.
    auto r = report("ok\n<script>x</script>\nlast\n",
                    {{0, 2, "<b>\"'&", "syntax <i>error</i>\nsecond line"}}, [] { g_html = true; });
    const std::string box = "<div class='boxed'>\n<p class='verbatim-highlight'>"
                            "&lt;script&gt;x&lt;/script&gt;\n</p>\n";
    const std::string record = "<p class='error'>error: (line 2): [&lt;b&gt;&quot;&#39;&amp;]:"
                               "syntax <i>error</i><br/>second line\n" +
                               example("");
    // The same box and record are expected twice: in the error summary, with a link to the anchor,
    // and in the listing behind that anchor. The listing closes its verbatim block before the box
    // and opens a new one for the lines that follow.
    const std::string expected =
        kHtmlErrors + box + record +
        "<br/><a class='link-to-error' href='#anchor_2'>Click here to jump to this location in "
        "the file</a>\n</p>\n\n</div>\n" +
        kHtmlWarnings + kListing + "ok\n</div>\n<a name='anchor_2'>" + box + record +
        "</p>\n\n<div class='verbatim'>\nlast\n</div>\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.bits, 4);
}

TEST(CheckReport, HelpBoxOnlyInHtmlWithMessagesAndAnAddress) {
    const std::string box = "<p style='font-size:1.4em; border-style:solid; border-color:grey; "
                            "border-top-width:1em;'>\n  For help on the format of a NMR-STAR 3.1 "
                            "chemical shift file, or help on how<br/>\n  to correct these "
                            "errors, \n  <a href='http://h/' target='_new'>go to this page</a>."
                            "\n</p>\n";
    auto r = report("x\n", {{603, 1, "", "w\n"}}, [] {
        g_html = true;
        g_help_url = "http://h/";
    });
    EXPECT_EQ(r.out.substr(0, box.size()), box);
    auto none = report("x\n", {}, [] {
        g_html = true;
        g_help_url = "http://h/";
    });
    // An address alone is not enough: with no messages there is nothing to correct, so the box is
    // left out.
    EXPECT_EQ(none.out.find("go to this page"), std::string::npos);
}

TEST(CheckReport, AbortingMessageHidesLaterGroupsAndTheirBits) {
    auto r = report("l1\nl2\nl3\n", {{502, 2, "", "misaligned"}, {603, 3, "", "range"}});
    EXPECT_EQ(r.out, kTextErrors + "l2\nerror: (line 2): []:misaligned\n" + example("") +
                         kAborting + "\n" + kTextWarnings);
    EXPECT_EQ(r.bits, 4);
}

TEST(CheckReport, GroupStartingWithAWarningGoesToTheWarningsBlock) {
    auto r = report("l1\nl2\n", {{498, 1, "", "e"}, {601, 1, "", "w"}});
    EXPECT_EQ(r.out, kTextErrors + kTextWarnings + "l1\nwarning: (line 1): []:w\n\n" +
                         "error: (line 1): []:e\n\n");
    EXPECT_EQ(r.bits, 6);
}

TEST(CheckReport, NowarnDropsWarningsAndTheirBit) {
    auto r =
        report("l1\nl2\n", {{601, 1, "", "w"}, {498, 2, "", "e"}}, [] { g_showWarnings = false; });
    EXPECT_EQ(r.out, kTextErrors + "l2\nerror: (line 2): []:e\n\n");
    EXPECT_EQ(r.bits, 4);
}

TEST(CheckReport, PassNumberReplacesThePlaceholderInEachPass) {
    // HTML is needed because it shows a record in both the summary and the listing, and each
    // showing must get its own number so that the ids differ.
    auto r =
        report("l1\n", {{604, 1, "", "<div id='pass_${PASS}_error_0'>"}}, [] { g_html = true; });
    EXPECT_NE(r.out.find("<div id='pass_0000001_error_0'>"), std::string::npos);
    EXPECT_NE(r.out.find("<div id='pass_0000002_error_0'>"), std::string::npos);
    EXPECT_EQ(r.out.find("${PASS}"), std::string::npos);
    EXPECT_EQ(r.bits, 2);
}

TEST(CheckReport, LineEndsOfEveryKindCountOnce) {
    struct Case {
        const char* input;
        const char* shown; // line 3 as the report shows it
    };
    const Case cases[] = {
        {"a\nb\nc\nd\n", "c"}, {"a\r\nb\r\nc\r\nd\r\n", "c"},
        {"a\rb\rc\rd", "c"},   {"a\n\rb\n\rc\n\r", "c"},
        {"a\n\nc\n", "c"},     {"a\r\n\r\nc", "c"},
    };
    for (const auto& c : cases) {
        auto r = report(c.input, {{0, 3, "", "m"}});
        EXPECT_EQ(r.out, kTextErrors + c.shown + "\nerror: (line 3): []:m\n" + example("") + "\n" +
                             kTextWarnings)
            << c.input;
    }
    // In the listing a line ended by a pair keeps its carriage return and loses the line feed.
    auto crlf = report("a\r\nb\r\nc\r\n", {{0, 2, "", "m"}}, [] { g_html = true; });
    EXPECT_NE(crlf.out.find(kListing + "a\r</div>\n<a name='anchor_2'>"), std::string::npos);
    EXPECT_NE(crlf.out.find("<div class='verbatim'>\nc\r</div>\n"), std::string::npos);
}

TEST(CheckReport, ClashPointerIsListedButNotSummarised) {
    auto r = report("l1\nl2\n", {{492, 2, "Clash #1", "see"}}, [] { g_html = true; });
    // Equal first and last positions mean the record is not repeated, and the next check places it
    // after the listing's heading. Leaving it out of the summary does not clear the error bit.
    EXPECT_EQ(r.out.find("error: (line 2)"), r.out.rfind("error: (line 2)"))
        << "shown once, in the listing";
    EXPECT_GT(r.out.find("error: (line 2)"), r.out.find("File contents shown below"));
    EXPECT_EQ(r.bits, 4);
}

TEST(CheckReport, PageFrame) {
    FilePtr out(std::tmpfile());
    write_page_head(out.get());
    write_page_foot(out.get());
    std::string page = stream_contents(out.get());
    // 50 is the length of the first doctype line including its line feed.
    EXPECT_EQ(page.substr(0, 50), "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"\n");
    EXPECT_NE(page.find("\"http://www.w3.org/TR/html4/strict.dtd\">\n<html>\n<head>\n"
                        "<style type=\"text/css\">\nDIV.boxed {"),
              std::string::npos);
    EXPECT_NE(page.find("border-left-color:#66000;"), std::string::npos);
    EXPECT_NE(page.find("function toggleVisibility(id)"), std::string::npos);
    const std::string end = "</script>\n</head>\n<body>\n\n</body>";
    // Compares only the tail, so nothing may follow the closing body tag, not even a line feed.
    EXPECT_EQ(page.substr(page.size() - end.size()), end);
}

TEST(CheckReport, HtmlIzeReplacesEveryLineFeed) {
    // Adjacent feeds are not merged, and markup passes through unescaped.
    EXPECT_EQ(htmlIze("a\nb\n\nc"), "a<br/>b<br/><br/>c");
    EXPECT_EQ(htmlIze("<i>"), "<i>");
}

} // namespace
