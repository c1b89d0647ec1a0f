// Tests of the category list frame: the page for the demonstration site's view and default
// entry against its expected file, the deposit button per site kind, class and group
// blocks, the group threshold in single precision, escaping of saveframe names and request
// values, despaced ids and the two older lists.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../dictionary/DictionaryTestUtil.h"
#include "../dictionary/ViewTestUtil.h"
#include "CategoryMenu.h"
#include "CategoryState.h"
#include "CifStateObj.h"
#include "CompletenessFixtures.h"
#include "VelkGlobals.h"

using namespace completeness_test;
using deposition_test::TableSpec;

namespace {

// Renders the category list page into a temporary directory and compares its text with expected
// markup. The writer gets its server root, site kind and archive directory from process-wide
// globals, so these are set before a page is written and reset after the test. One test takes the
// demonstration site's real view, dictionary and entry and compares the whole page; the MenuPage
// tests feed small tables through a Session and look for fragments. Those fragments are long on
// purpose: text that must be contiguous also proves that nothing stands in between. The last tests
// cover id making and two older list functions.
char kPageName[] = "tmp/category-list.html";

// The globals start-up sets, with an archive directory and session id that need encoding.
void SetSiteGlobals(const velk_test::TempDir& dir) {
    // The page name is relative, so the root needs its closing slash: root plus
    // "tmp/category-list.html" must give the path that the tests read back through the temporary
    // directory.
    velk_set_text(HT_SERVER_ROOT, (dir.path() + "/").c_str());
    velk_set_text(HT_SERVER_NAME, "http://deposit.example.org");
    velk_set_text(VELK_CGI_PATH, "/cgi-bin/qarn-velk/");
    velk_set_text(VELK_HOME_PATH, "/qarn-velk/");
    velk_set_text(VELK_APPL_CONTEXT, "deposit-en");
    velk_set_text(QOX_EXP_METHOD, "NMR");
    // The blank and the ampersand must come out as arch%20dir%26x in a link; OlderLists checks
    // this.
    velk_set_text(VELK_ARCHIVE_DIRECTORY, "arch dir&x");
    WHICH_STYLESHEET = strdup("velk-nmr.css");
    // Opening a file for writing does not create its directory, so "tmp" has to exist before a
    // page is rendered.
    std::filesystem::create_directories(dir.file("tmp"));
}

// Gives each test its own output directory and session. Both members exist before SetUp runs, so
// the globals can point into out_; TearDown resets them because they would otherwise carry over
// into the next test of the process.
class MenuPage : public ::testing::Test {
protected:
    void SetUp() override { SetSiteGlobals(out_); }
    void TearDown() override { velk_reset_globals(); }
    // The page written for the small session holding the given tables.
    std::string Page(const std::vector<TableSpec>& tables) {
        CifFileObj* file = session_.Tables(tables);
        char ufid[] = "s1";
        // The id "s1" comes back as the first argument of checkDirtyAndGotoSF in the links that
        // the tests look for.
        mk_group_frame_from_view_obj(session_.dict(), file, kPageName, ufid, session_.view(),
                                     session_.flags());
        // Repeated calls in a test reuse one page name, so the writer must replace the old page.
        // DepositButtonBySiteKind relies on it: its second case expects the paragraph of the first
        // to be gone.
        return velk_test::read_file(out_.file(kPageName));
    }
    velk_test::TempDir out_;
    Session session_;
};

bool Has(const std::string& page, const std::string& text) {
    return page.find(text) != std::string::npos;
}

TEST(SiteMenu, DemonstrationSiteMatchesExpectedFile) {
    velk_test::TempDir dir;
    SetSiteGlobals(dir);
    auto view = view_test::BuildAndOpen(velk_test::source_path("site/config/View-qarn.cif"),
                                        dir.file("View-db.odb"), "viewqarn");
    const std::string dictFile = dir.file("cif_qarn.dic.odb");
    // Compiling writes the dictionary file that CifBuilder opens next, so the two steps cannot
    // change places.
    dictionary_test::Compile({velk_test::source_path("site/config/cif_qarn.dic")}, dictFile);
    CifBuilder dict(dictFile.c_str());
    ASSERT_EQ(dict.BuildDictionaryList(), 0);
    ASSERT_EQ(dict.SetContext("cif_qarn.dic"), 0);
    auto file = std::make_unique<CifFileObj>(dir.file("Table-db.odb").c_str(), 2, 140, "?", 0, 0);
    char* diags = nullptr;
    // Read may hand back a diagnostics array through its second argument. Starting from null keeps
    // the delete[] below valid when none was allocated.
    ASSERT_EQ(file->Read(velk_test::source_path("site/config/default-entry.cif").c_str(), diags), 0);
    delete[] diags;
    // Brings the entry's tables in line with the view before rendering: a category the file lacks
    // gets a row of "?", and its columns follow the view. The block name must be that of the entry
    // just read.
    sync_categories_to_view(view.get(), file.get(), "new_entry");
    QarnUtils flags(dir.file("QarnUtils.odb").c_str());
    // A blank and a single quote in the session id make the full-page comparison cover the
    // encoding of the id too.
    char ufid[] = "2026-12-17 x'y";
    mk_group_frame_from_view_obj(dict, file.get(), kPageName, ufid, view.get(), &flags);
    const std::string page = velk_test::read_file(dir.file(kPageName));
    const std::string expected = "tests/deposition/expected/category-list-site.html";
    EXPECT_EQ(page, velk_test::read_file(velk_test::source_path(expected)));
    // EXPECT_EQ does not end the test, so a differing page still gets here and is saved under the
    // test framework's temporary directory, outside the test's own one.
    if (page != velk_test::read_file(velk_test::source_path(expected))) {
        // kept for comparison with the expected file
        const std::string actual = ::testing::TempDir() + "category-list-site.actual.html";
        velk_test::write_file(actual, page);
        ADD_FAILURE() << "page written as " << actual;
    }
    // A plain TEST has no TearDown from MenuPage, so the globals are reset here.
    velk_reset_globals();
}

TEST_F(MenuPage, DepositButtonBySiteKind) {
    // The two tables differ in the ID of the row with Sf_ID 0: "?" stands for a deposition not yet
    // continued, "1" for a continued one. The last case, with no such table at all, expects the
    // same result as "?".
    const TableSpec notContinued{"Deposited_data_files", {"Sf_ID", "ID"}, {{"0", "?"}}};
    const TableSpec continued{"Deposited_data_files", {"Sf_ID", "ID"}, {{"0", "1"}}};
    const std::string paragraph =
        "<p>(To enable the remainder of this menu, use the 'CONTINUE&nbsp;DEPOSITION' button on "
        "the Deposited Data Files page.)</p>";
    const struct {
        const char* name;
        bool smallMolecule, metabolomics;
        TableSpec files;
        std::string script;
        bool paragraph;
    } cases[] = {
        {"ordinary site before continuing", false, false, notContinued,
         "  setDepositButtonText('Deposit To QARN');\n  setDepositButtonText('');\n", true},
        {"ordinary site after continuing", false, false, continued,
         "  setDepositButtonText('Deposit To QARN');\n", false},
        {"small-molecule site", true, false, notContinued, "  setDepositButtonText('Deposit');\n", true},
        {"metabolomics site before continuing", false, true, notContinued,
         "  setDepositButtonText('');\n", true},
        {"no uploads table", false, false, TableA({}),
         "  setDepositButtonText('Deposit To QARN');\n  setDepositButtonText('');\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both flags are assigned in each round, so a true value from an earlier case cannot leak
        // into the next.
        SMALL_MOLECULE_SITE = c.smallMolecule;
        METABOLOMICS_SITE = c.metabolomics;
        const std::string page = Page({c.files});
        // The match runs from the BODY tag to the tree's opening DIV, so the script must hold
        // exactly these calls. After continuing, for example, a second call with an empty text
        // would break it.
        EXPECT_TRUE(Has(page, "<BODY BGCOLOR=\"#ffffFF\" TEXT=\"#000000\" LINK=\"#0000ff\" "
                              "VLINK=\"#0000ff\">\n<script type='text/Javascript'>\n" +
                                  c.script + "</script>\n<DIV ID='treeMenuRootId'>\n"));
        EXPECT_EQ(Has(page, paragraph), c.paragraph);
        // Fixes the paragraph's place between the tree and the closing script. When it is not due,
        // the two must touch.
        EXPECT_TRUE(Has(page, "</DIV>\n" + std::string(c.paragraph ? paragraph : "") +
                                  "<script type='text/Javascript'>\n  setupOnFirstLoad( "
                                  "getRef('treeMenuRootId'), true  );\n</script>\n</BODY></HTML>"));
    }
}

TEST_F(MenuPage, ClassesGroupsAndEscapedNames) {
    // Tables A, B and C are complete, so "Class one" gets its tick. Table D has "?" in the
    // mandatory Count, which leaves "Second" without one.
    const std::string page =
        Page({TableA({{"0", "<img src=x onerror=alert(1)>", "x", "n"}, {"3", "chem_comp_ATP", "y", "n"}}),
              TableB({{"0", "5", "1", "no"}, {"3", "5", "1", "no"}}),
              {"C", {"Sf_ID", "Remark"}, {{"0", "r"}}},
              {"D", {"Sf_ID", "Count"}, {{"0", "?"}}}});
    // two class blocks with despaced ids; the first is ticked when the second starts
    EXPECT_TRUE(Has(page, "id=\"Class_one_block\""));
    EXPECT_TRUE(Has(page, "     </ul>\n   </div>\n\n<script type='text/Javascript'>\n  getRef( "
                          "'Class_one_super_check_img' ).setAttribute('src','/qarn-velk/icons/check.gif');\n"
                          "</script>\n<li style='display: block; margin-left: 1em; padding-left:0em;'> \n"
                          "<nobr>\n<a href='javascript://do-nothing-for-href'\n   "
                          "onclick=\"javascript:toggleElementDisplay('Second_super_head')\" \n"));
    // No further class follows the last one, so its icon script stands after the closing list tag
    // instead of before another heading.
    EXPECT_TRUE(Has(page, "</UL>\n\n<script type='text/Javascript'>\n  getRef( "
                          "'Second_super_check_img' ).setAttribute('src','/qarn-velk/icons/nocheck.gif');\n"
                          "</script>\n</DIV>\n"));
    // a replicable group: expander, link opening saveframe 0, its saveframes (names escaped,
    // the chem_comp_ prefix dropped)
    EXPECT_TRUE(Has(page, "     <A href='javascript://do-nothing-for-href'\n         "
                          "onclick=\"javascript:toggleElementDisplay('frames_head');\"> \n"
                          "       <img id=\"frames_img\" src=\"/qarn-velk/icons/plus.gif\" alt=\"+\" "
                          "style='text-decoration: none;'>\n     </a>\n        <A name=\"frames\"         "
                          "href=\"javascript:checkDirtyAndGotoSF( 's1', 'frames', 0, 'frames_head_div' );\"\n"));
    EXPECT_TRUE(Has(page, "    &lt;img src=x onerror=alert(1)&gt;</A>\n"));
    EXPECT_FALSE(Has(page, "<img src=x"));
    EXPECT_TRUE(Has(page, "    ATP</A>\n"));
    // The id suffix is the row's Sf_ID, not its position: this saveframe is the second row but has
    // Sf_ID 3.
    EXPECT_TRUE(Has(page, "id='frames_inst_3'"));
    // groups whose replicable code says no: a plain link, no saveframe list
    EXPECT_TRUE(Has(page, "      <div id='plain_head_div' style='background-color: transparent;'>\n"
                          "        <A name=\"plain\" HREF=\"javascript:checkDirtyAndGotoSF( 's1', "
                          "'plain', 0, 'plain_head_div' );\"\n >\n      <img myname=img_D "
                          "id=\"plain_check_img\" border=0 src=\"/qarn-velk/icons/check.gif\" "
                          "alt=\"check\">\nPlain group\n</A>\n</div>\n"));
    // The view spells the code "No" for group plain and "N" for group other; both must suppress
    // the saveframe list.
    EXPECT_FALSE(Has(page, "plain_inst_"));
    EXPECT_FALSE(Has(page, "other_inst_"));
    EXPECT_FALSE(Has(page, "plain_img"));
}

// Table D of group "other" (with a hidden second category) reaching good / (good + bad).
TEST_F(MenuPage, GroupThresholdInSinglePrecision) {
    // The expected group values follow if the hidden category counts as 1 and the two are
    // averaged. 9999 of 10000 gives (0.9999 + 1) / 2 = 0.99995, 2499 of 2500 gives (0.9996 + 1) /
    // 2 = 0.9998, and 4999 of 5000 gives 0.9999, the limit itself, which must still earn the tick.
    const struct {
        int good, bad;
        const char* icon; // group 0.99995, 0.9998 and exactly 0.9999
    } cases[] = {{9999, 1, "check.gif"}, {2499, 1, "nocheck.gif"}, {4999, 1, "check.gif"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.good);
        TableSpec d{"D", {"Sf_ID", "Count"}, {}};
        // Count has the whole-number type, so "7" is a good value and "x" fails its pattern.
        for (int i = 0; i < c.good + c.bad; ++i) d.rows.push_back({"0", i < c.good ? "7" : "x"});
        const std::string page = Page({d});
        EXPECT_TRUE(Has(page, std::string("  getRef( 'other_check_img' ).setAttribute('src','/qarn-velk/icons/") +
                                  c.icon + "');\n"));
        // Group other is the sole group of class Second, so the class icon must agree with the
        // group icon.
        EXPECT_TRUE(Has(page, std::string("  getRef( 'Second_super_check_img' ).setAttribute('src','/qarn-velk/icons/") +
                                  c.icon + "');\n"));
    }
}

// One underscore replaces one white-space character, and nothing is trimmed: the seven characters
// of the second case stay seven, with an underscore at both ends. The class ids of the menu, such
// as Class_one_block, have this form.
TEST(Despacify, BlanksTabsAndNewlines) {
    EXPECT_STREQ(despacify(CifString("Entry information")).Text(), "Entry_information");
    EXPECT_STREQ(despacify(CifString(" a\tb\nc ")).Text(), "_a_b_c_");
    EXPECT_STREQ(despacify(CifString("")).Text(), "");
}

TEST_F(MenuPage, OlderLists) {
    std::unique_ptr<ReVarCifArray<CifString>> list(mk_category_list_from_view_obj(session_.view()));
    // The categories come in view order, and Hid is left out because its mandatory code is H.
    EXPECT_EQ(view_test::Strings(*list), (std::vector<std::string>{"A", "B", "C", "D"}));

    {
        // The inner scope ends the state object's life before the page is rendered, so the file is
        // closed by then.
        velk_set_text(VELK_STATE_OBJECT_FILE_PATH, out_.file("StateObj.odb").c_str());
        CifStateObj state(VELK_STATE_OBJECT_FILE_PATH, "state", CifStateObj::MODE_NEW, 0);
        state.SetSessionStateString("0201");
        state.Close();
    }
    char ufid[] = "a b";
    mk_category_frame_from_view_obj(kPageName, ufid, session_.view());
    const std::string page = velk_test::read_file(out_.file(kPageName));
    EXPECT_TRUE(Has(page, "<tr><td colspan=2 align=left><b>frames</b></td></tr>\n<tr><td align=left>"
                          "<font size=3>\n<A name=\"A\" HREF=\"http://deposit.example.org/cgi-bin/"
                          "qarn-velk/havrel?ufid=a%20b&catid=A&rowid=0&action=new&context=deposit-en&"
                          "expmeth=NMR&archdir=arch%20dir%26x\" TARGET=\"itemFrame\"> Table A </A>\n"
                          "</font></td></tr>"));
    // Searching backwards from position 0 can match at the start alone, which makes this a "starts
    // with" check.
    EXPECT_EQ(page.rfind("<HTML><BODY BGCOLOR=\"#ffffff\"", 0), 0u);
    // The expected ending is 23 characters long: 9 for the table's end tag with its newline and 14
    // for the two closing tags.
    EXPECT_EQ(page.substr(page.size() - 23), "</table>\n</BODY></HTML>");
}

} // namespace
