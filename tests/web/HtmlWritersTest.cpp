// The generic writers' exact output: header lines, frames, framesets, text blocks,
// forms and selections, with and without the server URL and CGI path set.
#include <gtest/gtest.h>

#include <functional>

#include "HtmlWriters.h"
#include "RequestDecoding.h"
#include "StreamCapture.h"
#include "VelkGlobals.h"

using velk_test::capture;

namespace {

// One call and the exact text it must write. The callable takes nothing but the stream, so writers
// with different parameters fit into one table, each lambda fixing its own arguments.
struct WriterCase {
    const char* what;
    std::function<void(FILE*)> write;
    const char* expected;
};

// Takes a pair of pointers, so tables of any length can share it. A mismatch is reported under the
// label of its case and the loop goes on to the rest.
void expect_writes(const WriterCase* begin, const WriterCase* end) {
    for (const WriterCase* c = begin; c != end; ++c) {
        EXPECT_EQ(capture(c->write), c->expected) << c->what;
    }
}

// For the writers that build links: they read the server URL and the CGI path from globals, which
// are the same for each test of this fixture.
class HtmlWriters : public testing::Test {
protected:
    void SetUp() override {
        // Cleared first, so that a value left by an earlier test of the process cannot change the
        // expected text.
        velk_reset_globals();
        // The URL has no slash at its end and the CGI path has one at both ends. The expected
        // links depend on this: URL, CGI path and script name are joined with nothing added
        // between them.
        ht_set_server_url("http://www.example.org:8080");
        ht_set_server_cgi_path("/cgi-bin/qarn-velk/");
    }
    // Later tests of the same process may count on unset globals, as the test of relative links
    // does.
    void TearDown() override { velk_reset_globals(); }
};

} // namespace

TEST_F(HtmlWriters, HeaderLines) {
    // A blank line ends each block of headers, so the page can follow directly; with a target, it
    // comes after the second line. The script's location goes through the CGI path and keeps its
    // query as given, while "a.html" is put right under the server URL with a slash added.
    const WriterCase cases[] = {
        {"content type", [](FILE* o) { ht_put_content_type(o); }, "Content-type: text/html\n\n"},
        {"target", [](FILE* o) { ht_put_content_type_target(o, "_top"); },
         "Content-type: text/html\nWindow-target: _top\n\n"},
        {"other type", [](FILE* o) { ht_put_a_content_type(o, "text/xml"); },
         "Content-type: text/xml\n\n"},
        {"location", [](FILE* o) { ht_put_location(o, "http://x/y"); }, "Location: http://x/y\n\n"},
        {"on server", [](FILE* o) { ht_put_location_on_server(o, "/qarn-velk/a.html"); },
         "Location: http://www.example.org:8080/qarn-velk/a.html\n\n"},
        {"jscript", [](FILE* o) { ht_put_location_jscript(o, "a.html"); },
         "Location: http://www.example.org:8080/a.html\n\n"},
        {"script", [](FILE* o) { ht_put_location_type_script(o, "tessivar?ufid=X"); },
         "Location: http://www.example.org:8080/cgi-bin/qarn-velk/tessivar?ufid=X\n\n"},
    };
    expect_writes(std::begin(cases), std::end(cases));
}

TEST_F(HtmlWriters, FramesAndStructure) {
    // Spacing is part of the expected text, double blanks included. An empty or null text drops
    // its attribute, whereas margins and border are written even when they are 0. The flag before
    // the border writes NORESIZE when it is 0 and nothing when it is 1. The error message writes
    // its own content type line, so it is a whole response and not a piece to put into a page
    // already begun.
    const WriterCase cases[] = {
        {"frame, all parts",
         [](FILE* o) { ht_put_open_frame(o, "a.html", "itemFrame", 2, 3, "auto", 0, 1); },
         "<FRAME  SRC=\"a.html\"  NAME=\"itemFrame\"  SCROLLING=\"auto\"  NORESIZE  "
         "MARGINWIDTH=\"2\" MARGINHEIGHT=\"3\"  BORDER=1 >\n"},
        {"frame, empty texts, resizable",
         [](FILE* o) { ht_put_open_frame(o, "", nullptr, 0, 0, "", 1, 0); },
         "<FRAME  MARGINWIDTH=\"0\" MARGINHEIGHT=\"0\"  BORDER=0 >\n"},
        {"frameset rows and cols", [](FILE* o) { ht_put_open_frameset(o, "20%,*", "50%,50%"); },
         "<FRAMESET  ROWS=\"20%,*\"  COLS=\"50%,50%\" >\n"},
        {"frameset empty", [](FILE* o) { ht_put_open_frameset(o, "", nullptr); }, "<FRAMESET >\n"},
        {"close frameset", [](FILE* o) { ht_put_close_frameset(o); }, "</FRAMESET>\n"},
        {"title", [](FILE* o) { ht_put_title(o, "T"); }, "<HEAD><TITLE>T</TITLE></HEAD>\n"},
        {"body", [](FILE* o) { ht_put_open_body(o); },
         "<BODY>\n<BASEFONT SIZE=3 BGCOLOR=\"#ffffff\">"},
        {"body with colours",
         [](FILE* o) { ht_put_open_body_with_attributes(o, "#fff", "red", "blue", "green"); },
         "<BODY bgcolor=\"#fff\" vlink=\"red\" link=\"blue\" alink=\"green\">\n<BASEFONT SIZE=3 >"},
        {"close body", [](FILE* o) { ht_put_close_body(o); }, "</BODY>\n"},
        {"error message, period added even after one",
         [](FILE* o) { ht_print_error_message(o, "Gone."); },
         "Content-type: text/html\n\n<html>\n<body bgcolor=\"#C6EFF7\">\n<center>\n<br><br>\n"
         "<H1>Gone..</H1>\n<br><br>\n</center>\n</body>\n</html>\n"},
    };
    expect_writes(std::begin(cases), std::end(cases));

    // The script block is long, so it is checked by its beginning, one function and its end
    // instead of as a whole.
    const std::string head = capture([](FILE* o) { ht_put_title_w_local_jscripts(o, "Top"); });
    // rfind with position 0 can match at the very start and nowhere else, so a result of 0 means
    // that the head begins with this text.
    EXPECT_EQ(head.rfind("<HEAD>\n<TITLE>Top</TITLE>\n<SCRIPT LANGUAGE=\"JavaScript\">\n"
                         "<!--  Hide this from JavaScript-challenged browsers\n",
                         0),
              0u)
        << head;
    EXPECT_NE(head.find("function Display4(f1, hRef1, f2, hRef2, f3, hRef3, f4, hRef4) {\n"
                        "  parent.frames[f1].location.href = hRef1;\n"),
              std::string::npos);
    EXPECT_TRUE(head.ends_with("//  End of hiding comment -->\n</SCRIPT>\n</HEAD>\n\n")) << head;
}

TEST_F(HtmlWriters, TextBlocksAndLinks) {
    // Labels and texts are passed through as they are, and the links show how an address is made:
    // a script name goes behind the server URL and the CGI path, a file name behind the URL and
    // one slash. The menu text ends without a line end, unlike the other centred blocks, so
    // whatever is written next continues on its line.
    const WriterCase cases[] = {
        {"data cell", [](FILE* o) { ht_put_table_column_data_lj(o, "v"); },
         "<TD ALIGN=LEFT VALIGN=MIDDLE><FONT SIZE=2>v</FONT></TD>\n"},
        {"header cell", [](FILE* o) { ht_put_table_column_header_cj(o, "h"); },
         "<TH ALIGN=CENTER VALIGN=MIDDLE><FONT SIZE=2>h</FONT></TH>\n"},
        {"table", [](FILE* o) { ht_put_open_table(o); }, "<TABLE BORDER CELLPADDING=3>\n"},
        {"definition", [](FILE* o) { ht_put_definition_item(o, "t", "d"); }, "<DT> t <DD> d\n"},
        {"list item", [](FILE* o) { ht_put_list_item(o, "i"); }, "<LI> i\n"},
        {"font", [](FILE* o) { ht_put_begin_font(o, 5); }, "<FONT SIZE=5>\n"},
        {"centred text", [](FILE* o) { ht_put_centered_text(o, "c"); }, "<CENTER>\nc\n</CENTER>\n"},
        {"heading", [](FILE* o) { ht_put_header1_text(o, "H"); },
         "<CENTER>\n<P><H1>H</H1>\n</CENTER>\n"},
        {"labelled", [](FILE* o) { ht_put_labeled_text(o, "L:", "t"); },
         "<CENTER>\nL: <FONT SIZE=4>t</FONT>\n</CENTER>\n"},
        {"labelled in colour", [](FILE* o) { ht_put_labeled_text_in_color(o, "L", "t", "red"); },
         "<CENTER>\n<b>L</b> <FONT SIZE=4 COLOR=\"red\">t</FONT>\n</CENTER>\n"},
        {"menu text", [](FILE* o) { ht_put_centered_menu_text(o, "m"); },
         "<CENTER><FONT SIZE=4>m</FONT></CENTER>"},
        {"anchor", [](FILE* o) { ht_put_anchor_with_label(o, "yarrock?x=1", "Help"); },
         "<A HREF=\"http://www.example.org:8080/cgi-bin/qarn-velk/yarrock?x=1\">Help</A>"},
        {"menu script item", [](FILE* o) { ht_put_centered_menu_script_item(o, "s", "S"); },
         "<CENTER>\n<P> <A HREF=\"http://www.example.org:8080/cgi-bin/qarn-velk/s\"><FONT "
         "SIZE=3>S</FONT></A></CENTER>\n"},
        {"menu file item", [](FILE* o) { ht_put_centered_menu_file_item(o, "f.html", "F"); },
         "<CENTER>\n<P><A HREF=\"http://www.example.org:8080/f.html\"><FONT "
         "SIZE=3>F</FONT></A></CENTER>\n"},
        {"separator", [](FILE* o) { ht_put_separator(o); },
         "<CENTER>\n<IMG SRC=\"http://www.example.org:8080/JEQ/icons/bar-bluepurple.gif\" "
         "ALIGN=MIDDLE>\n</CENTER>\n"},
    };
    expect_writes(std::begin(cases), std::end(cases));
}

TEST_F(HtmlWriters, FormsAndSelections) {
    // Static, so the lambdas below can use both arrays without capturing them.
    static const char* const options[] = {"one", "two", "three"};
    // Positions in options, in the order to show them: 2, 0, 1 gives three, one, two.
    static const int order[] = {2, 0, 1};
    // The option written first is the selected one, so with an order list that is "three" and not
    // options[0]. The count limits how many are written: 2 leaves out the third, 0 leaves an empty
    // SELECT, and a negative count writes nothing at all, not even the label. The two selection
    // writers also differ in the letter case of the attribute name, which the texts keep.
    const WriterCase cases[] = {
        {"form", [](FILE* o) { ht_put_open_form(o, "folweth"); },
         "<FORM method=POST action=\"http://www.example.org:8080/cgi-bin/qarn-velk/folweth\">\n"},
        {"hidden", [](FILE* o) { ht_put_hidden_form_item(o, "n", "v"); },
         "<INPUT type=\"hidden\" name=\"n\"     value=\"v\">\n"},
        {"visible", [](FILE* o) { ht_put_visible_form_item(o, "L", "n", 20); },
         "L  <INPUT size=\"20\"     name=\"n\">\n"},
        {"visible default", [](FILE* o) { ht_put_visible_form_item_default(o, "L", "n", 5, "v"); },
         "L  <INPUT size=\"5\" name=\"n\" value=\"v\">\n"},
        {"pull-down", [](FILE* o) { ht_put_pull_down_selection(o, "L", "n", options, 2); },
         "L  <SELECT name=\"n\"> \n<OPTION SELECTED> one\n<OPTION> two\n</SELECT> \n"},
        {"ordered",
         [](FILE* o) { ht_put_pull_down_ordered_selection(o, "L", "n", options, order, 3); },
         "L  <SELECT name=\"n\"> \n<OPTION SELECTED> three\n<OPTION> one\n<OPTION> two\n"
         "</SELECT> \n"},
        {"scrolled", [](FILE* o) { ht_put_scrolled_selection(o, "L", "n", options, 1, 4); },
         "L  <SELECT NAME=\"n\" SIZE=4> \n<OPTION SELECTED> one\n</SELECT> \n"},
        {"no options", [](FILE* o) { ht_put_pull_down_selection(o, "L", "n", options, 0); },
         "L  <SELECT name=\"n\"> \n</SELECT> \n"},
        {"negative count", [](FILE* o) { ht_put_scrolled_selection(o, "L", "n", options, -1, 4); },
         ""},
        {"submit", [](FILE* o) { ht_put_submit_form(o, "Go"); },
         "<CENTER>\n<INPUT  type=\"submit\" value=\"Go\"></CENTER>\n"},
        {"submit and reset", [](FILE* o) { ht_put_submit_reset_form(o, "Go", "Clear"); },
         "<CENTER>\n<INPUT  type=\"submit\" value=\"Go\"><INPUT  type=\"reset\" "
         "value=\"Clear\"></CENTER>\n"},
        {"fancy", [](FILE* o) { ht_put_submit_reset_form_fancy(o, "Go", "Clear"); },
         "<CENTER>\n<IMG ALIGN=\"bottom\" SRC=\"http://www.example.org:8080/JEQ/icons/"
         "calculate.gif\"> <INPUT  type=\"submit\" value=\"Go\"><BR>\n<IMG ALIGN=\"bottom\" "
         "SRC=\"http://www.example.org:8080/JEQ/icons/trash_barrel_fire.gif\"> <INPUT  "
         "type=\"reset\" value=\"Clear\"></CENTER>\n"},
    };
    expect_writes(std::begin(cases), std::end(cases));
}

// Outside the fixture on purpose of the case: its SetUp would set the URL and the path that must
// be unset here.
TEST(HtmlWritersBeforeStartUp, LinksWithoutServerUrlAreRelative) {
    // The tests share one process, so the globals are cleared here and not assumed to be clear.
    velk_reset_globals();
    // With neither the URL nor the CGI path set, the bare script name is what remains of the
    // address.
    EXPECT_EQ(capture([](FILE* o) { ht_put_location_type_script(o, "tessivar"); }),
              "Location: tessivar\n\n");
    // A null text counts as empty: the line end is still written.
    EXPECT_EQ(capture([](FILE* o) { ht_put_text(o, nullptr); }), "\n");
}
