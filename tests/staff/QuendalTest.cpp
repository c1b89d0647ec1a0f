// The print program run as a real CGI process on a session's validation folder: the script it
// writes, the lp command lines the site's lp stand-in sees, and the log shown on the page.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "StaffSite.h"
#include "WebEscape.h"

namespace fs = std::filesystem;
using velk_test::file_exists;
using velk_test::read_file;
using velk_test::RunResult;
using velk_test::TempDir;
using velk_test::write_file;

namespace {

// Lies under the scratch folder, not the session folder. The closing slash lets file names be
// appended directly.
std::string validation() { return staff_test::scratch_path() + "validation/"; }

// make_session empties the scratch folder first, so a script or print log from an earlier case is
// gone. The four reports share the stem r25123, which the script takes from the .let1 file.
void make_validation_folder()
{
    staff_test::make_session();
    fs::create_directories(validation());
    for (const char* name : {"r25123.let1", "r25123.html", "r25123-asym.ps", "r25123-packing.ps"})
        write_file(validation() + name, std::string("report ") + name + "\n");
}

std::string expected_script(const std::string& printer)
{
    return "#!/bin/csh\n#\nset fn = `ls -1 *.let1`\nset rfn = $fn:r\nlp -c -d" + printer +
           " *.let1   >>& print.log\nif (-x /sgi62/bin/html2ps ) then \n /sgi62/bin/html2ps -o xatlas.ps "
           "$rfn'.html' >>& print.log\n lp -c -d" +
           printer + " xatlas.ps >>& print.log\nendif\nlp -c -d" + printer +
           " $rfn'-asym.ps'    >>& print.log\nlp -c -d" + printer + " $rfn'-packing.ps' >>& print.log\n";
}

// The arguments of every lp run the stand-in logged, one line each.
std::vector<std::string> lp_calls(const std::string& log)
{
    std::vector<std::string> calls;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // The marker is four characters long, so at + 4 is where the first argument begins. Lines
        // without it belong to other programs and are skipped.
        const std::size_t at = line.find(" lp ");
        if (at != std::string::npos) calls.push_back(line.substr(at + 4));
    }
    return calls;
}

// The query is appended straight after the session id, so it must be empty or begin with "&".
RunResult quendal(const std::string& query, const std::string& outsideLog)
{
    staff_test::Request r;
    r.method = "GET";
    r.body = std::string("ufid=") + staff_test::kSession + query;
    r.env["VELK_OUTSIDE_LOG"] = outsideLog;
    return staff_test::run_cgi("quendal", r);
}

} // namespace

TEST(Quendal, OnlyPlainPrinterNamesReachTheScript)
{
    ASSERT_SITE_LAID_OUT();
    // Odd characters are url-encoded so that they arrive whole as the printer's value instead of
    // being split off by the query's own syntax. Any name that is refused must fall back to jeq1,
    // not stop the printing.
    const struct {
        const char* what;
        std::string query;
        const char* printer;
    } cases[] = {
        {"no printer", "", "jeq1"},
        {"an empty printer", "&printer=", "jeq1"},
        {"a plain name", "&printer=Office_2.b-3", "Office_2.b-3"},
        {"a blank and a command", "&printer=" + url_encode("lp 1;rm -rf x"), "jeq1"},
        {"a quote", "&printer=" + url_encode("a'b"), "jeq1"},
        {"a backquote", "&printer=" + url_encode("a`id`"), "jeq1"},
        {"a line break", "&printer=" + url_encode("a\nb"), "jeq1"},
        {"too long", "&printer=" + std::string(4096, 'p'), "jeq1"},
    };
    for (const auto& c : cases) {
        // Rebuilt for each case, since the script appends to print.log and the count of files
        // below assumes a fresh folder.
        make_validation_folder();
        TempDir logs;
        const RunResult r = quendal(c.query, logs.file("outside.log"));
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(read_file(validation() + "PRINT.csh"), expected_script(c.printer)) << c.what;
        const std::string d = std::string("[-d") + c.printer + "]";
        // Equality of the lists checks number and order as well as content. Three runs are
        // expected, not four, because the html2ps branch is not taken. The brackets show that the
        // printer reached lp as one argument.
        EXPECT_EQ(lp_calls(read_file(logs.file("outside.log"))),
                  (std::vector<std::string>{"[-c] " + d + " [r25123.let1]", "[-c] " + d + " [r25123-asym.ps]",
                                            "[-c] " + d + " [r25123-packing.ps]"}))
            << c.what;
        // Only the script and its log are left beside the reports.
        EXPECT_EQ(velk_test::files_in(validation()).size(), 6u) << c.what;
    }
}

TEST(Quendal, PageShowsTheWholePrintLogEscaped)
{
    ASSERT_SITE_LAID_OUT();
    make_validation_folder();
    // The script appends with >>&, so this text must survive both runs, and its markup shows
    // whether the log is escaped.
    write_file(validation() + "print.log", "<b>earlier run</b>\n");
    TempDir logs;
    // Both runs use the same folder, so the second page has to show the first run's lines too.
    const RunResult first = quendal("&printer=hall", logs.file("outside.log"));
    const RunResult second = quendal("&printer=hall", logs.file("outside.log"));

    EXPECT_TRUE(first.out.starts_with("Content-type: text/html\nWindow-target: _top\n\n")) << first.out;
    EXPECT_NE(first.out.find("|Return to the Input Tool|"), std::string::npos);
    const std::size_t start = second.out.find("<BR><BR><PRE>\n"), end = second.out.find("<BR><BR></PRE>\n");
    // Stops here if a marker is missing, because the substr below would then start from a
    // meaningless position.
    ASSERT_TRUE(start != std::string::npos && end != std::string::npos) << second.out;
    // 14 is the length of the opening marker with its line break: 4 + 4 + 5 + 1.
    const std::string shown = second.out.substr(start + 14, end - start - 14);
    // Request numbers go on from run to run, 1 to 3 and then 4 to 6. They start at 1 only while
    // nothing else has printed to hall on this site, so another test should use a different
    // printer name.
    const std::string oneRun = "request id is hall-1 (1 file(s))\nrequest id is hall-2 (1 file(s))\n"
                               "request id is hall-3 (1 file(s))\n";
    const std::string secondRun = "request id is hall-4 (1 file(s))\nrequest id is hall-5 (1 file(s))\n"
                                  "request id is hall-6 (1 file(s))\n";
    EXPECT_EQ(shown, "&lt;b&gt;earlier run&lt;/b&gt;\n" + oneRun + secondRun);
    EXPECT_TRUE(file_exists(site_test::Site().root + "/velk/site/printed/hall/6-r25123-packing.ps"));
}

TEST(Quendal, PrinterFailuresShowInTheLog)
{
    ASSERT_SITE_LAID_OUT();
    make_validation_folder();
    TempDir logs;
    // Built by hand because the quendal helper has no way to pass the failure switch.
    staff_test::Request r;
    r.method = "GET";
    r.body = std::string("ufid=") + staff_test::kSession;
    r.env["VELK_FAIL_LP"] = "1";
    const RunResult run = staff_test::run_cgi("quendal", r);
    EXPECT_EQ(run.status, 0);
    // lp complains on its error stream; the script's >>& takes that into print.log, and from there
    // it reaches the page.
    EXPECT_NE(run.out.find("lp: The printer or class does not exist."), std::string::npos) << run.out;
}
