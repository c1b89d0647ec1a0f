// The structure archive's pages that no request writes: the acceptance page with the entry's
// summary tables, and the missing-contact page that ends the process.
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../deposition/CompletenessFixtures.h"
#include "../web/StreamCapture.h"
#include "ArchivePages.h"
#include "TestSupport.h"
#include "VelkGlobals.h"

namespace {

using deposition_test::TableSpec;
using velk_test::read_file;
using velk_test::TempDir;

// The tests compare whole pages as text, using this substring check for their parts. The
// acceptance page is captured from a stream in this process, once for each combination of archive
// id and view. The missing-contact page exits, so it is written to a file by a child process and
// read back afterwards. Both tests pass values containing markup characters and expect them
// escaped in the page.
bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(AcceptDepositionPage, IdsNoteAndSummaryTables)
{
    completeness_test::Session s;
    // This is a global that the Continue link is built from; the test empties it at its end so
    // that later tests in the process do not inherit it.
    velk_set_text(VELK_HOME_PATH, "/qarn-velk/");
    CifFileObj* tables = s.Tables({completeness_test::TableB({{"0", "5", "<b>", "no"}})});
    struct Case {
        const char* what;
        const char* qoxId;
        // Chooses the view opened on a file this test never writes, in place of the session's
        // view; the mail note and the tables must then both be missing.
        bool emptyView;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // The escaped form of the address and restart id passed below: s<1>& has to appear as
    // s&lt;1&gt;&amp;.
    const std::string note = "<center><h3>The complete data of your deposition will be mailed to "
                             "a&quot;b@example.org&lt;x&gt;.</h3></center>\n"
                             "<center><h3>Your restart ID is s&lt;1&gt;&amp;.</h3></center>\n";
    const Case cases[] = {
        {"with the archive id and the view's tables", "1ABC",
         false,
         {"<center><h4>QOX ID: 1ABC</h4></center>\n", note, "<FONT SIZE=5>Table B</FONT>",
          "<FONT SIZE=3> &lt;b&gt; </FONT>"},
         {}},
        {"an unset archive id is not shown", "?", false, {note}, {"QOX ID"}},
        {"a view without viewable categories: ids only", nullptr, true, {}, {"mailed to", "restart ID", "<TABLE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CifViewObj empty(s.dir().file("no-view.odb").c_str(), "v", 0);
        const std::string page = velk_test::capture([&](FILE* out) {
            html_display_accept_deposition(s.dict(), out, tables, c.emptyView ? &empty : s.view(), completeness_test::kBlock,
                                           "s<1>&", "a\"b@example.org<x>", "D<42>", 1, c.qoxId);
        });
        // The header has to be the very first output, with the blank line that ends it, so finding
        // it somewhere in the page would not be enough.
        EXPECT_TRUE(page.starts_with("Content-type: text/html\nWindow-target: _top\n\n")) << page;
        for (const std::string& part :
             {std::string("<TITLE>DOVY Deposition</TITLE>"), std::string("<a href=\"/qarn-velk/\">|Continue|</a>"),
              std::string("<center><H2>Your deposition has been accepted.</h2></center>\n"
                          "<center><h4>DOVY ID: D&lt;42&gt;</h4></center>\n"),
              std::string("</BODY>\n</HTML>\n")})
            EXPECT_TRUE(holds(page, part)) << part << "\n---\n" << page;
        for (const std::string& part : c.present) EXPECT_TRUE(holds(page, part)) << part << "\n---\n" << page;
        for (const std::string& part : c.absent) EXPECT_FALSE(holds(page, part)) << part << "\n---\n" << page;
    }
    velk_set_text(VELK_HOME_PATH, "");
}

// The category's display name contains angle brackets so that the refusal page can be checked for
// Contact &lt;author&gt;.
const std::string kContactView =
    view_test::ViewText(" audit_contact_author '_audit_contact_author.email' 'E-mail' Y . 1 N N\n", "",
                        "audit_contact_author 'Contact <author>'");

// The page ends the process: the death test runs in a fresh process of this test program,
// which uses the folder, view and tables the parent made and writes its answer there.
TEST(MissingDataPage, OnlyAContactWithoutAddressIsRefused)
{
    // In this style the child starts the test body again from the top, so all the setup before the
    // death statement has to work a second time.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        std::vector<TableSpec> tables;
        bool refused;
    };
    // The CIF marks for unknown and inapplicable values, "?" and ".", count as no address, just
    // like a missing column or a missing table.
    const Case cases[] = {
        {"an address", {{"audit_contact_author", {"name", "email"}, {{"Smith", "s@example.org"}}}}, false},
        {"an unknown address", {{"audit_contact_author", {"name", "email"}, {{"Smith", "?"}}}}, true},
        {"a null address", {{"audit_contact_author", {"name", "email"}, {{"Smith", "."}}}}, true},
        {"no address column", {{"audit_contact_author", {"name"}, {{"Smith"}}}}, true},
        {"no contact table", {}, true},
    };
    // Stays empty in the child, which inherits the variable set by the parent and so works in the
    // parent's folder instead of making its own.
    std::optional<TempDir> tmp;
    if (std::getenv("ARCHIVE_PAGES_TEST_DIR") == nullptr) {
        tmp.emplace();
        setenv("ARCHIVE_PAGES_TEST_DIR", tmp->path().c_str(), 1);
        view_test::ViewFromText(*tmp, kContactView);
        // The case's index names its file, so case 2 is tables2.odb for parent and child alike;
        // the loop below relies on the same numbering.
        for (std::size_t i = 0; i < std::size(cases); ++i)
            deposition_test::WriteTables(tmp->file("tables" + std::to_string(i) + ".odb"), "entry", cases[i].tables);
    }
    const std::string dir = std::getenv("ARCHIVE_PAGES_TEST_DIR");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        CifViewObj view((dir + "/v.odb").c_str(), "v", 0);
        auto tables = deposition_test::OpenFile(dir + "/tables" + std::to_string(i) + ".odb", READ_MODE);
        const std::string answer = dir + "/answer" + std::to_string(i);
        // With an address present the call has to return and write nothing; an exit here would end
        // the test program itself.
        if (!c.refused) {
            EXPECT_EQ(velk_test::capture([&](FILE* out) {
                          html_display_missing_data_message(out, tables.get(), &view, "entry", "s1", 1);
                      }),
                      "");
            continue;
        }
        // The call is expected not to return, so nothing after it closes the stream. Exit code 0
        // is required, as the refusal is a regular answer, and the empty pattern accepts whatever
        // is on stderr.
        EXPECT_EXIT(
            {
                FILE* out = std::fopen(answer.c_str(), "w");
                html_display_missing_data_message(out, tables.get(), &view, "entry", "s1", 1);
            },
            ::testing::ExitedWithCode(0), "");
        // A child started for a later case passes the earlier ones again with their death
        // statements skipped, and reads the answers already left in the shared folder.
        const std::string page = read_file(answer);
        EXPECT_TRUE(page.starts_with("Content-type: text/html\n\n")) << page;
        for (const char* part : {"<TITLE>Missing Data</TITLE>", "<center><H2>Missing Data</h2>",
                                 "<br><br><h2>We cannot process your deposition because of some missing information... </h2>",
                                 "<br><H2>Please enter your name and e-mail address in category Contact &lt;author&gt; "
                                 "</h2></center>\n",
                                 "</HTML>\n"})
            EXPECT_TRUE(holds(page, part)) << part << "\n---\n" << page;
    }
    // Without this, a repeated run in the same process would take itself for a child and look for
    // the files of the previous run's folder.
    unsetenv("ARCHIVE_PAGES_TEST_DIR");
}

} // namespace
