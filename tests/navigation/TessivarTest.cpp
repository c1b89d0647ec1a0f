// The frameset program as a CGI process on a session prepared by sorbane and ovinrod: the
// answer's frameset, the seven frame files, the recorded view address, the menu bar's
// addresses and outside links, the version line, request values escaped in every frame,
// the table file left as it was, and the table file's lock held against it.
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "CifViewObj.h"
#include "PreparedSession.h"
#include "SessionFiles.h"
#include "TextPatterns.h"

namespace {

namespace fs = std::filesystem;
using namespace nav_test;
using velk_test::read_file;

// Built from the SERVER_NAME, SERVER_PORT and SCRIPT_NAME that cgi_options sets, so a change there
// has to be made here too.
const char kServer[] = "http://velk.test:8080/cgi-bin/qarn-velk/";

// Gives the answer from the end of its head onward, byte for byte, double blanks included. The id
// names the folder of the frame files, while requestUfid goes into the form's address. The
// context, the NMR method and the empty archdir are what tessivar fills in by itself: a request
// with nothing but a ufid is held to this same text.
std::string expected_frameset(const std::string& id, const std::string& requestUfid)
{
    const std::string tmp = "/qarn-velk/tmp/" + id + "/";
    return "</HEAD>\n\n"
           "<FRAMESET ROWS=\"42,*\"\n          NAME=\"topMostFrameSet\"\n"
           "          ONLOAD=\"javascript:top.frames['category'].location.href='" + tmp + "category-list.html';\"\n>\n"
           "<FRAME  SRC=\"" + tmp + "control-title.html\"  NAME=\"control\" ID=\"control\"  SCROLLING=\"no\" "
           " MARGINWIDTH=\"0\" MARGINHEIGHT=\"0\"  FRAMEBORDER=0 >\n"
           "<FRAMESET  COLS=\"250,*\" NAME=\"sideBySideFrameSet\">\n"
           "<FRAME  SRC=\"" + tmp + "loading.html\"  NAME=\"category\"  SCROLLING=\"auto\"  MARGINWIDTH=\"0\" MARGINHEIGHT=\"0\" "
           " BORDER=1 >\n"
           "<FRAMESET  ROWS=\"*\" NAME=\"itemFrameSet\">\n"
           "<FRAME  SRC=\"" + std::string(kServer) + "grenwick?ufid=" + requestUfid +
           "&amp;grpid=deposited_data_files&amp;rowid=0&amp;action=new&amp;context=deposit-en&amp;expmeth=NMR&amp;archdir=\""
           "  NAME=\"itemFrame\" ID=\"itemFrame\"  SCROLLING=\"auto\"  MARGINWIDTH=\"0\" MARGINHEIGHT=\"0\"  FRAMEBORDER=1 >\n"
           "</FRAMESET>\n</FRAMESET>\n</FRAMESET>\n";
}

bool ends_with(const std::string& text, const std::string& tail)
{
    // The length is tested first because the subtraction is unsigned: for a text shorter than the
    // tail it would wrap round, and compare would throw. For "abc" and "bc" the comparison starts
    // at 3 - 2 = 1.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Two tests walk this list, one to see that the files exist and one to search them for unescaped
// values. A new frame file belongs here to be covered by both.
const char* const kFrameFiles[] = {"loading.html",    "category-list.html",  "item-list.html", "other-text.html",
                                   "control-title.html", "category-title.html", "item-title.html"};

// Each test gets a freshly prepared session in id_, so frame files written by one test cannot
// satisfy another.
class Tessivar : public PreparedSessionTest {};

TEST_F(Tessivar, FramesetFrameFilesAndViewAddress)
{
    const std::string tableFile = session_dir(id_) + "Table-db.odb";
    // Taken before the run and compared at the very end, after the other checks have read the
    // session.
    const std::string tableBefore = read_file(tableFile);
    const auto r = run_cgi("tessivar", "ufid=" + id_ + "&blockid=new_entry&context=deposit-en");
    EXPECT_EQ(r.status, 0) << r.err;
    // Only the start and the end of the answer are compared exactly; what stands in the head
    // between them is left open.
    EXPECT_EQ(r.out.rfind("Content-type: text/html\n\n<HEAD>\n<TITLE>VELK-NMR  * * * * Your Session Restart ID is " +
                              id_ + "</TITLE>\n",
                          0),
              0u)
        << r.out;
    EXPECT_TRUE(ends_with(r.out, expected_frameset(id_, id_))) << r.out;

    for (const char* name : kFrameFiles) EXPECT_TRUE(velk_test::file_exists(scratch_dir(id_) + name)) << name;
    EXPECT_EQ(read_file(scratch_dir(id_) + "loading.html"), "<html><head></head><body>Loading...</body></html>\n");
    EXPECT_EQ(read_file(scratch_dir(id_) + "category-title.html"),
              "<HTML><BODY BGCOLOR=\"#003399\" TEXT=\"#ffffff\" LINK=\"#ffff00\" VLINK=\"#ffff00\">\n"
              "<center><img width=230 height=50 border=0 align=middle src=\"/qarn-velk/icons/category-title-2.gif\">"
              "</center>\n</BODY>\n</HTML>\n");
    EXPECT_EQ(read_file(scratch_dir(id_) + "item-title.html"),
              "<HTML><BODY BGCOLOR=\"#003399\" TEXT=\"#ffffff\" LINK=\"#ffff00\" VLINK=\"#ffff00\">\n"
              "<map name=\"dataitems_title\">\n<area shape=\"rect\" coords=\"174,36,285,50\" href=\"" +
                  std::string(kServer) + "durmessil?ufid=" + id_ +
                  "&amp;context=deposit-en&amp;archdir=\" target=\"other\">\n</map>\n"
                  "<center><img width=321 height=50 align=middle border=0 src=\"/qarn-velk/icons/dataitems-title-2.gif\" >"
                  "</center>\n</BODY>\n</HTML>\n");
    // The list depends on the session's view, so it is checked only for a link to the form
    // program.
    EXPECT_NE(read_file(scratch_dir(id_) + "category-list.html").find("grenwick?"), std::string::npos);

    // The first viewable category of the session's view is the current view address.
    std::string firstCategory, viewCategory;
    {
        // The expected names are worked out from the session's own view file, so the test holds
        // for whatever category comes first there. They are copied into strings because the view
        // and the list are gone when the block ends.
        CifViewObj view((session_dir(id_) + "View-db.odb").c_str(), "viewqarn", 0);
        std::unique_ptr<CifViewObj::Names> categories(view.GetCategoriesViewable());
        ASSERT_TRUE(categories && categories->Length() > 0);
        firstCategory = (*categories)[0].Text();
        viewCategory = view.GetViewCategory(firstCategory.c_str())->Text();
    }
    // The buffers start out empty, so a call that fills in nothing fails the comparisons below
    // instead of leaving them to read uninitialised memory.
    char block[4096] = "", category[4096] = "", shownCategory[4096] = "";
    get_current_view_address(session_dir(id_).c_str(), block, category, shownCategory);
    EXPECT_STREQ(block, "new_entry");
    // With a std::string on one side this compares the text; the line above needs EXPECT_STREQ
    // because both of its sides are plain character arrays.
    EXPECT_EQ(category, firstCategory);
    EXPECT_EQ(shownCategory, viewCategory);

    // Compared through EXPECT_TRUE so that a failure prints the message and not two whole table
    // files.
    EXPECT_TRUE(read_file(tableFile) == tableBefore) << "tessivar changed the session's table file";
}

// A request that names no session has no session files to draw from: the site's error
// page, and no frame files are made.
TEST_F(Tessivar, RequestWithoutUfidGetsTheErrorPage)
{
    // The error page is an ordinary answer to the web server, so the exit status is 0 here as well
    // and only the text tells the cases apart.
    const auto r = run_cgi("tessivar", "context=deposit-en");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Could not find a restart directory with this restart ID."), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("FRAMESET"), std::string::npos) << r.out;
}

// The item frame opens with the form the request names (the deposit page's links to what is
// still open), else with the upload form; the request's values reach the address encoded.
TEST_F(Tessivar, ItemFrameOpensTheFormTheRequestNames)
{
    // These parameters follow the group in a fixed order, whatever the order of the request. A
    // saveframe comes after them, at the very end.
    const std::string tail = "&amp;rowid=0&amp;action=new&amp;context=deposit-en&amp;expmeth=NMR&amp;archdir=";
    // A saveframe counts only together with a group: with "grpid=" empty or missing, sfidURL=2 is
    // dropped and the upload form opens. The row with markup sends '"><b> in encoded form and
    // expects the same encoding back.
    const struct {
        const char* what;
        std::string query;
        std::string source; // after "grenwick?ufid=<id>&amp;grpid="
    } cases[] = {
        {"a group and its saveframe", "&grpid=sample&sfidURL=1", "sample" + tail + "&amp;sfidURL=1"},
        {"a group alone", "&grpid=entity", "entity" + tail},
        {"an empty group", "&grpid=&sfidURL=2", "deposited_data_files" + tail},
        {"a saveframe without a group", "&sfidURL=2", "deposited_data_files" + tail},
        {"a group with markup", "&grpid=a%27%22%3E%3Cb%3E&sfidURL=%3Cc%3E",
         "a%27%22%3E%3Cb%3E" + tail + "&amp;sfidURL=%3Cc%3E"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = run_cgi("tessivar", "ufid=" + id_ + "&context=deposit-en" + c.query);
        EXPECT_EQ(r.status, 0) << r.err;
        // The pattern runs on to the closing quote and the frame's name, so a parameter too many
        // after the expected address fails the row. That is how the dropped saveframe is noticed.
        EXPECT_NE(r.out.find("<FRAME  SRC=\"" + std::string(kServer) + "grenwick?ufid=" + id_ + "&amp;grpid=" + c.source +
                             "\"  NAME=\"itemFrame\""),
                  std::string::npos)
            << r.out;
    }
}

TEST_F(Tessivar, MenuBarAddressesAndOutsideLinks)
{
    // The request gives no context, yet the addresses below carry deposit-en, which shows the
    // default at work.
    const auto r = run_cgi("tessivar", "ufid=" + id_ + "&email=ann%40lab.example&moltype=protein");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string menu = read_file(scratch_dir(id_) + "control-title.html");
    const std::string common = "ufid=" + id_ + "&amp;context=deposit-en";
    // Parameters the request leaves out, such as dbname and archdir, still appear with an empty
    // value.
    const std::string preview = common + "&amp;dbname=&amp;email=ann%40lab.example&amp;archdir=&amp;expmeth=NMR&amp;moltype=protein";
    // The calls are written as they stand in the page, with "&amp;" between parameters. Preview
    // and Deposit Entry open the same program and differ only in prvmode=deposit. The closing
    // "');" keeps the Preview text from matching inside the Deposit Entry call.
    const struct {
        const char* button;
        std::string call;
    } buttons[] = {
        {"Help", "checkDirtyAndGotoURL( top.frames.itemFrame, '" + std::string(kServer) + "yarrock?" + common + "');"},
        {"Deposition Home", "checkDirtyAndGotoURL( top, '" + std::string(kServer) + "sorbane?" + common +
                                "&amp;dbname=&amp;email=ann%40lab.example&amp;archdir=');"},
        {"Exit", "checkDirtyAndGotoURL( top, '" + std::string(kServer) + "wembrinot?" + common +
                     "&amp;expmeth=NMR&amp;archdir=');"},
        {"Preview", "checkDirtyAndGotoURL( top, '" + std::string(kServer) + "plovessin?" + preview + "');"},
        {"Deposit Entry",
         "checkDirtyAndGotoURL( top, '" + std::string(kServer) + "plovessin?" + preview + "&amp;prvmode=deposit');"},
    };
    for (const auto& b : buttons) EXPECT_NE(menu.find(b.call), std::string::npos) << b.button << "\n" << menu;
    EXPECT_NE(menu.find("id='Deposit_Entry_Link'"), std::string::npos);
    EXPECT_NE(menu.find("function checkDirtyAndGotoURL(whichFrame, gotoUrl)"), std::string::npos);

    // Every link that leaves the site goes without the frame's address (it holds the session id).
    int outsideLinks = 0;
    // In each match, link[0] is the whole tag, link[1] the address and link[2] the attributes
    // after it, where rel has to stand.
    for (const auto& link : velk_test::re_find_all(menu, "<a href=\"([^\"]*)\"([^>]*)>")) {
        ++outsideLinks;
        EXPECT_NE(link[2].find("rel=\"noreferrer\""), std::string::npos) << link[0];
    }
    // Without the count the loop would also pass on a menu in which the pattern finds no link at
    // all.
    EXPECT_EQ(outsideLinks, 2);
    EXPECT_NE(menu.find("icons/velk-nmr-logo-med.gif"), std::string::npos);
    EXPECT_NE(menu.find("icons/ustrem_logo_med.jpg"), std::string::npos);
    // The version depends on the installed dictionary, so only its form is checked: a digit, then
    // digits and dots.
    EXPECT_TRUE(velk_test::re_search(menu, "This interface was built from NMR-STAR Dictionary version: "
                                         "[0-9][0-9.]*</font>\n"))
        << menu;
}

TEST_F(Tessivar, SmallMoleculeSiteShowsThePartnerLogos)
{
    const std::string config = site_test::Site().config + "/velk-nmr-config.cif";
    // The configuration belongs to the laid-out site that the other tests use too, so its text is
    // kept to be put back.
    const std::string original = read_file(config);
    // The first group keeps the name and its padding, so only the value changes, from "no" to
    // "yes". The next call swaps the whole old address in the same way.
    std::string changed = velk_test::re_replace(original, "(SMALL_MOLECULE_SITE +)no", "$1yes");
    changed = velk_test::re_replace(changed, "(TAVISK_SITE_HOME_URL +)\\S+", "$1https://tavisk.example.net/");
    velk_test::write_file(config, changed);
    const auto r = run_cgi("tessivar", "ufid=" + id_);
    // Put back directly after the run and before the checks, so that a failed check cannot leave
    // the site changed for later tests.
    velk_test::write_file(config, original);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string menu = read_file(scratch_dir(id_) + "control-title.html");
    EXPECT_NE(menu.find("icons/Tarsel-logo-med.png"), std::string::npos);
    EXPECT_NE(menu.find("<a href=\"https://tavisk.example.net/\" target=\"_new\" rel=\"noreferrer\">\n"
                        "   <img align=right border=0 src=\"/qarn-velk/icons/Tavisk-med.gif\">\n</a>\n"),
              std::string::npos)
        << menu;
    // The small-molecule menu shows the partner logos in place of this one, which the ordinary
    // menu does have.
    EXPECT_EQ(menu.find("ustrem_logo_med.jpg"), std::string::npos);
}

TEST_F(Tessivar, VersionLine)
{
    // The file lies in the folder that cgi_options makes the program's working directory.
    const std::string versionFile = site_test::Site().cgi + "/version.txt";
    const std::string original = read_file(versionFile);
    // The numbers in the file are joined by dots, and missing ones count as 0: "3 7" becomes
    // 3.7.0.0. With no file, the menu shows the error text where the version would stand.
    const struct {
        const char* file; // null: no version file
        const char* version;
    } cases[] = {{"2 4 1 9\n", "2.4.1.9"}, {"3 7\n", "3.7.0.0"}, {nullptr, "Error opening version file"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        fs::remove(versionFile);
        if (c.file != nullptr) velk_test::write_file(versionFile, c.file);
        // The answer itself is not looked at, only the menu file the run writes. Each row expects
        // another version than the row before, so a menu left over from the previous run cannot
        // pass.
        run_cgi("tessivar", "ufid=" + id_);
        EXPECT_NE(read_file(scratch_dir(id_) + "control-title.html")
                      .find(std::string("running VELK-NMR software version: ") + c.version + "<br>\n"),
                  std::string::npos);
    }
    velk_test::write_file(versionFile, original);
}

TEST_F(Tessivar, RequestValuesAreEscapedInTheAnswerAndEveryFrame)
{
    // Decoded, the values are "><script>alert(1)</script>@x, '+alert(2)+', <bdb> and a'b. Between
    // them they try to end a double-quoted attribute, to open a tag and to leave a single-quoted
    // script string, as the menu's addresses stand inside such strings.
    const auto r = run_cgi("tessivar", "ufid=" + id_ + "&email=%22%3E%3Cscript%3Ealert(1)%3C%2Fscript%3E%40x" +
                                           "&moltype=%27%2Balert(2)%2B%27&dbname=%3Cbdb%3E&archdir=a%27b");
    EXPECT_EQ(r.status, 0) << r.err;
    // The answer and all frame files are joined into one text, so a single search for each raw
    // value covers every place it could turn up.
    std::string everything = r.out;
    for (const char* name : kFrameFiles) everything += read_file(scratch_dir(id_) + name);
    for (const char* raw : {"<script>alert", "'+alert", "<bdb>", "a'b"}) EXPECT_EQ(everything.find(raw), std::string::npos) << raw;
    const std::string menu = read_file(scratch_dir(id_) + "control-title.html");
    // The parentheses were sent bare but are expected as %28 and %29, so the value has to be
    // decoded and encoded again; copying the request's text through would fail here.
    EXPECT_NE(menu.find("email=%22%3E%3Cscript%3Ealert%281%29%3C%2Fscript%3E%40x"), std::string::npos) << menu;
    EXPECT_NE(menu.find("moltype=%27%2Balert%282%29%2B%27"), std::string::npos) << menu;
}

TEST_F(Tessivar, WaitsForTheTableFileOfTheSession)
{
    // Opened for update, which keeps tessivar from getting the file until reset closes it.
    auto held = deposition_test::OpenFile(session_dir(id_) + "Table-db.odb", UPDATE_MODE);
    auto answer = start_cgi("tessivar", "ufid=" + id_);
    const bool waited = still_waiting(answer);
    // Released before anything is checked, so the program can finish even if it did not wait as
    // expected.
    held.reset();
    EXPECT_TRUE(waited) << "tessivar went on while another request held the table file";
    const auto r = answer.get();
    // After the wait the answer has to be the complete frameset, not an error page or a part of
    // it.
    EXPECT_TRUE(ends_with(r.out, expected_frameset(id_, id_))) << r.out;
}

} // namespace
