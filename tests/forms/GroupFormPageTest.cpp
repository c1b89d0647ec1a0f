// The group forms of the demonstration site drawn by grenwick as a CGI process: every
// group of the view for a session holding the test entry, replicable groups with several
// saveframes, saveframes that only some categories hold, a requested saveframe, hidden
// categories, hostile values and the reduced copy of the form.
#include <set>

#include <gtest/gtest.h>

#include "../dictionary/ViewTestUtil.h"
#include "FormPageChecks.h"
#include "QarnUtils.h"
#include "TestSupport.h"
#include "TextPatterns.h"

namespace {

using form_session::set_rows;
using form_test::count_of;
using form_test::draw;
using site_test::Site;

const std::string kHeader = "Content-type: text/html\nWindow-target: itemFrame\n\n";

// The session holding the test entry, made once for the tests that only read it.
const std::string& entry_session()
{
    static const std::string id = [] {
        std::string s = form_session::new_prepared_session(Site().root);
        if (!s.empty() && !form_session::insert_entry(Site().root, s, velk_test::testdata_path("entry-15000-v3.str")))
            s.clear();
        return s;
    }();
    return id;
}

std::string fresh_session()
{
    return form_session::new_prepared_session(Site().root);
}

std::vector<std::string> groups_of_view()
{
    std::vector<std::string> groups;
    const std::string view = velk_test::read_file(velk_test::source_path("site/config/View-qarn.cif"));
    for (const auto& row : velk_test::re_find_all(view, "\\n ([a-z_]+) ('[^']*'|\\S+) ([YNH]) "))
        groups.push_back(row[1]);
    return groups;
}

// Checks every drawn form page shares.
void expect_sound_form_page(const std::string& page, const std::string& what)
{
    ASSERT_EQ(page.substr(0, kHeader.size()), kHeader) << what;
    EXPECT_NE(page.find("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\""), std::string::npos) << what;
    EXPECT_EQ(page.substr(page.size() - 24), "</FORM>\n</BODY>\n</HTML>\n") << what;
    EXPECT_EQ(form_test::unbalanced(page), std::vector<std::string>{}) << what;
    EXPECT_EQ(form_test::duplicated(form_test::posted_names(page)), std::vector<std::string>{}) << what;
    // Help links lead to the item-description program.
    EXPECT_EQ(page.find("fauvrelle"), std::string::npos) << what;
    EXPECT_EQ(page.find("'SF_-1'"), std::string::npos) << what;
}

TEST(GroupForm, EveryGroupOfTheDemonstrationView)
{
    ASSERT_SITE_LAID_OUT();
    const std::string& id = entry_session();
    ASSERT_FALSE(id.empty());
    const std::vector<std::string> groups = groups_of_view();
    ASSERT_GE(groups.size(), 15u);
    for (const std::string& group : groups) {
        const form_session::Answer a = draw(id, group);
        EXPECT_EQ(a.status, 0) << group;
        if (group == "deposited_data_files") {
            EXPECT_NE(a.out.find("<title>refresh-to-uploader</title>"), std::string::npos);
            continue;
        }
        expect_sound_form_page(a.out, group);
        EXPECT_NE(a.out.find("<p class='status_bar'>Your restart ID is: " + id + "</p>\n"), std::string::npos);
        EXPECT_NE(a.out.find("<INPUT TYPE=HIDDEN NAME=\"grpid\" VALUE=\"" + group + "\">\n"), std::string::npos);
        // The page lists the entry's labels for the form script's label check, which is defined
        // there alone.
        EXPECT_NE(a.out.find("group-form.js"), std::string::npos) << group;
        EXPECT_NE(a.out.find("prevLabels = [ "), std::string::npos) << group;
        EXPECT_EQ(a.out.find("function validateLabel"), std::string::npos) << group;
        EXPECT_NE(a.out.find("fennory?ufid=" + id + "&context=deposit-en&archdir=&expmeth=NMR&itemid="),
                  std::string::npos)
            << group;
        // The reduced copy of the form is rewritten with every drawing.
        const std::string cache =
            velk_test::read_file(Site().root + "/velk/scratch/qarn-velk/" + id + "/item-list.html");
        EXPECT_EQ(cache.substr(0, 14), "<HTML>\n<head>\n") << group;
        EXPECT_EQ(cache.substr(cache.size() - 24), "</FORM>\n</BODY>\n</HTML>\n") << group;
        EXPECT_EQ(form_test::duplicated(form_test::posted_names(cache)), std::vector<std::string>{}) << group;
    }
}

// A group the session's view hides gets a page that says so instead of a form.
TEST(GroupForm, AHiddenGroupIsNotDrawn)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = fresh_session();
    ASSERT_FALSE(id.empty());
    velk_test::TempDir dir;
    std::string view = velk_test::read_file(velk_test::source_path("site/config/View-qarn.cif"));
    const std::string shown = "\n software Software N ";
    ASSERT_NE(view.find(shown), std::string::npos);
    view.replace(view.find(shown), shown.size(), "\n software Software H ");
    velk_test::write_file(dir.file("View-qarn.cif"), view);
    view_test::BuildAndOpen(dir.file("View-qarn.cif"), form_session::session_dir(Site().root, id) + "View-db.odb",
                            "viewqarn");
    const form_session::Answer a = draw(id, "software");
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.out, kHeader + "<html><head>\n<title>Hidden Group</title></head>\n"
                               "<link rel=stylesheet type='text/css'\n      href='/qarn-velk//velk-nmr-styles.css'\n"
                               "      title='Style sheet for VELK-NMR interface'>\n</head><body>\n"
                               "<table style='text-align:center; margin-top:2em; margin-left:auto; "
                               "margin-right:auto''>\n<tr><td class='category_cell_mandatory_label' "
                               "style='font-size:large'>\n         The 'Software' page is not accessable "
                               "in QARN only view mode\n</td></tr></table>\n</body></html>\n");
}

// The assigned shifts of the test entry: one table row per stored shift.
TEST(GroupForm, AssignedShiftsOfTheTestEntry)
{
    ASSERT_SITE_LAID_OUT();
    const std::string& id = entry_session();
    ASSERT_FALSE(id.empty());
    const form_session::Answer a = draw(id, "assigned_chemical_shifts");
    expect_sound_form_page(a.out, "shifts");
    EXPECT_GT(count_of(a.out, "name='del_002_"), 100);
    EXPECT_NE(a.out.find("<select onchange='javascript:this.name=\"iExtra_Atom_chem_shift\"; "
                         "this.form.elements[\"AnchorPoint\"].value=\""),
              std::string::npos);
}

// Three saveframes of a replicable group: one pass each in stored order, group buttons
// before each pass (a rule from the second on) and after the last, rows of later passes
// numbered after the earlier ones; a requested saveframe alone.
TEST(GroupForm, ReplicableGroupWithSeveralSaveframes)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = fresh_session();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(form_session::change_tables(Site().root, id, [](CifFileObj& f, const char* b) {
        return set_rows(f, b, "Sample",
                        {{{"Sf_ID", "3"}, {"Sf_framecode", "sample_three"}},
                         {{"Sf_ID", "1"}, {"Sf_framecode", "sample_one"}},
                         {{"Sf_ID", "2"}, {"Sf_framecode", "sample_two"}}}) &&
               set_rows(f, b, "Sample_component",
                        {{{"Sf_ID", "1"}, {"Mol_common_name", "ubiquitin"}},
                         {{"Sf_ID", "3"}, {"Mol_common_name", "water"}},
                         {{"Sf_ID", "3"}, {"Mol_common_name", "salt"}}});
    }));

    const form_session::Answer drawn = draw(id, "sample");
    const std::string& page = drawn.out;
    expect_sound_form_page(page, drawn.err);
    const std::size_t s3 = page.find("<A NAME='SF_3'>"), s1 = page.find("<A NAME='SF_1'>"),
                      s2 = page.find("<A NAME='SF_2'>");
    ASSERT_NE(s3, std::string::npos);
    ASSERT_NE(s1, std::string::npos);
    ASSERT_NE(s2, std::string::npos);
    EXPECT_LT(s3, s1);
    EXPECT_LT(s1, s2);
    EXPECT_EQ(count_of(page, "<A NAME='SF_"), 3);
    EXPECT_EQ(count_of(page, "&nbsp;&nbsp;&nbsp;&nbsp;sample_"), 3);
    EXPECT_EQ(count_of(page, "VALUE='Create New'"), 4);
    EXPECT_EQ(count_of(page, "<hr>\n"), 3);
    EXPECT_EQ(count_of(page, "VALUE=\"Delete \""), 4);
    // Each pass offers more rows for its own saveframe; the selectors carry no field name
    // until one is changed, so the form never posts the category's field twice.
    EXPECT_EQ(count_of(page, "<select onchange='javascript:this.name=\"iExtra_Sample_component\";"), 3);
    EXPECT_EQ(count_of(page, "name='iExtra_"), 0);
    for (const char* sf : {"value='3 15'", "value='1 15'", "value='2 15'"}) EXPECT_EQ(count_of(page, sf), 1) << sf;
    // Sample_component (table 1): four initial rows for each saveframe, numbered on.
    EXPECT_NE(page.find("name='del_001_0000'"), std::string::npos);
    EXPECT_NE(page.find("name='del_001_0011'"), std::string::npos);
    EXPECT_EQ(page.find("name='del_001_0012'"), std::string::npos);

    const std::string two = draw(id, "sample", "&sfidURL=2").out;
    expect_sound_form_page(two, "sample 2");
    EXPECT_EQ(count_of(two, "<A NAME='SF_"), 1);
    EXPECT_NE(two.find("<A NAME='SF_2'>"), std::string::npos);
    EXPECT_NE(two.find("<INPUT TYPE=HIDDEN NAME=\"sfidURL\" VALUE=\"2\">"), std::string::npos);
    EXPECT_NE(two.find("VALUE=\"Delete 2\""), std::string::npos);
    EXPECT_NE(two.find("moveHighlightBarTo('sample_inst_2')"), std::string::npos);
}

// A saveframe only the single-record category holds and one only the table holds: each
// saveframe is drawn once, and every category of a pass draws the pass's saveframe.
TEST(GroupForm, SaveframesHeldByOnlySomeCategories)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = fresh_session();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(form_session::change_tables(Site().root, id, [](CifFileObj& f, const char* b) {
        return set_rows(f, b, "Sample", {{{"Sf_ID", "1"}, {"Sf_framecode", "first"}}, {{"Sf_ID", "2"}, {"Sf_framecode", "second"}}}) &&
               set_rows(f, b, "Sample_component", {{{"Sf_ID", "2"}, {"Mol_common_name", "only_in_two"}}, {{"Sf_ID", "4"}, {"Mol_common_name", "only_in_four"}}});
    }));
    const std::string page = draw(id, "sample").out;
    expect_sound_form_page(page, "sample");
    EXPECT_EQ(count_of(page, "<A NAME='1_Sample'>"), 1);
    EXPECT_EQ(count_of(page, "<A NAME='2_Sample'>"), 1);
    EXPECT_EQ(count_of(page, "<A NAME='SF_"), 3);
    EXPECT_NE(page.find("<A NAME='SF_4'>"), std::string::npos);
    // Every extra-rows selector offers rows for the saveframe of its own pass.
    const std::size_t p1 = page.find("<A NAME='SF_1'>"), p2 = page.find("<A NAME='SF_2'>"), p4 = page.find("<A NAME='SF_4'>");
    EXPECT_NE(page.find("value='1 3'", p1), std::string::npos);
    EXPECT_LT(page.find("value='1 3'", p1), p2);
    EXPECT_LT(page.find("value='2 3'", p2), p4);
    EXPECT_NE(page.find("value='4 3'", p4), std::string::npos);
}

// The default entry holds the main table of each replicable group empty: no saveframe
// yet, so no saveframe title, while the group's table categories still offer blank rows.
TEST(GroupForm, EmptyMainTablesHeadNoSaveframe)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = fresh_session();
    ASSERT_FALSE(id.empty());
    const struct {
        const char* group;
        const char* table; // a table category drawn with blank rows, or null
    } cases[] = {
        {"sample", "Sample_component"},
        {"entity", "Entity_db_link"},
        {"assigned_chemical_shifts", "Atom_chem_shift"},
        {"chem_comp", nullptr},
    };
    for (const auto& c : cases) {
        const std::string page = draw(id, c.group).out;
        expect_sound_form_page(page, c.group);
        EXPECT_EQ(page.find("[unlabled]"), std::string::npos) << c.group;
        EXPECT_EQ(page.find("saveframe_header\""), std::string::npos) << c.group;
        EXPECT_EQ(page.find("<A NAME='SF_"), std::string::npos) << c.group;
        EXPECT_NE(page.find("VALUE='Create New'"), std::string::npos) << c.group;
        if (c.table != nullptr) {
            EXPECT_NE(page.find(std::string("<a name='tbl_begin_") + c.table + "'>"), std::string::npos) << c.group;
        }
    }
}

// A requested saveframe that a table category (first in its group) does not hold yet:
// its blank rows, selector and title belong to the requested saveframe.
TEST(GroupForm, RequestedSaveframeBlankRowsCarryItsId)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = fresh_session();
    ASSERT_FALSE(id.empty());
    const std::string page = draw(id, "contact_persons", "&sfidURL=5").out;
    expect_sound_form_page(page, "contact_persons");
    EXPECT_NE(page.find("<A NAME='SF_5'>"), std::string::npos);
    EXPECT_NE(page.find("value='5 2'"), std::string::npos);
    EXPECT_EQ(page.find("-1 "), std::string::npos);
    EXPECT_EQ(page.find("VALUE=\"-1\""), std::string::npos);
}

// Categories whose items are all hidden, in a group with two saveframes: their hidden
// fields of the second pass follow those of the first.
TEST(GroupForm, HiddenCategoriesAdvanceTheirRows)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = fresh_session();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(form_session::change_tables(Site().root, id, [](CifFileObj& f, const char* b) {
        return set_rows(f, b, "NMR_spectrometer_list", {{{"Sf_ID", "1"}}, {{"Sf_ID", "2"}}}) &&
               set_rows(f, b, "NMR_spectrometer_view", {{{"Sf_ID", "1"}, {"Name", "a"}}, {{"Sf_ID", "2"}, {"Name", "b"}}}) &&
               set_rows(f, b, "NMR_spectrometer", {{{"Sf_ID", "1"}}, {{"Sf_ID", "2"}}});
    }));
    const std::string page = draw(id, "nmr_spectrometers").out;
    expect_sound_form_page(page, "nmr_spectrometers");
    EXPECT_NE(page.find("NAME=\"_R0_C0_T0\""), std::string::npos);
    EXPECT_NE(page.find("NAME=\"_R1_C0_T0\""), std::string::npos);
    EXPECT_NE(page.find("NAME=\"_R0_C0_T2\""), std::string::npos);
    EXPECT_NE(page.find("NAME=\"_R1_C0_T2\""), std::string::npos);
}

// A cell the flag store locks shows its value in bold with the reason and posts the value
// back in a hidden field; the same item in another row stays editable.
TEST(GroupForm, LockedCellsShowTheirValueAndReason)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = fresh_session();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(form_session::change_tables(Site().root, id, [](CifFileObj& f, const char* b) {
        return set_rows(f, b, "Chem_shift_reference",
                        {{{"Sf_ID", "1"}, {"Sf_framecode", "ref_1"}, {"Method", "internal"}}}) &&
               set_rows(f, b, "Chem_shift_ref",
                        {{{"Sf_ID", "1"}, {"Mol_common_name", "DSS"}}, {{"Sf_ID", "1"}, {"Mol_common_name", "T&S"}}});
    }));
    {
        QarnUtils flags((form_session::session_dir(Site().root, id) + "QarnUtils.odb").c_str());
        CifString reason("(IUPAC)");
        flags.SetEditable("_Chem_shift_ref.Mol_common_name", 1, false, reason);
    }
    const std::string page = draw(id, "chem_shift_reference").out;
    expect_sound_form_page(page, "chem_shift_reference");
    EXPECT_EQ(count_of(page, "<strong>T&amp;S</strong> (IUPAC)"), 1);
    EXPECT_EQ(count_of(page, "<strong>DSS</strong>"), 0);
    EXPECT_TRUE(velk_test::re_search(page, "<INPUT TYPE=HIDDEN NAME=\"_R1_C\\d+_T1\" ID='_R1_C\\d+_T1' "
                                         "VALUE=\"T&amp;S\">"));
    EXPECT_TRUE(velk_test::re_search(page, "TYPE=TEXT NAME=\"_R0_C\\d+_T1\" [^>]*VALUE=\"DSS\""));
}

// Hostile values from the entry and the request reach the page only escaped.
TEST(GroupForm, HostileValuesAreEscaped)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = fresh_session();
    ASSERT_FALSE(id.empty());
    const std::string evil = "x\"'><script>alert(1)</script>\\";
    ASSERT_TRUE(form_session::change_tables(Site().root, id, [&](CifFileObj& f, const char* b) {
        return set_rows(f, b, "Sample", {{{"Sf_ID", "1"}, {"Sf_framecode", evil}, {"Type", evil}}}) &&
               set_rows(f, b, "Sample_component", {{{"Sf_ID", "1"}, {"Mol_common_name", evil}}});
    }));
    // The requested saveframe reads as 1 and is shown as it was given.
    const form_session::Answer a = draw(id, "sample", "&sfidURL=1%22%3E%3Cscript%3Ealert(2)%3C/script%3E%27");
    expect_sound_form_page(a.out, "sample");
    EXPECT_EQ(a.out.find("<script>alert"), std::string::npos);
    EXPECT_EQ(a.out.find("alert(2)</script>'"), std::string::npos);
    const struct {
        const char* piece;
    } shown[] = {
        {"&nbsp;&nbsp;&nbsp;&nbsp;x&quot;&#39;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\\\n"},
        {"\"x\\\"\\'\\x3e\\x3cscript\\x3ealert(1)\\x3c/script\\x3e\\\\\" ]"},
        {"NAME=\"sfidURL\" VALUE=\"1&quot;&gt;&lt;script&gt;alert(2)&lt;/script&gt;&#39;\">"},
        {"VALUE=\"DeleteLast 1&quot;&gt;&lt;script&gt;alert(2)&lt;/script&gt;&#39;\""},
        {"moveHighlightBarTo('sample_inst_1\\\"\\x3e\\x3cscript\\x3ealert(2)\\x3c/script\\x3e\\'');"},
    };
    for (const auto& s : shown) EXPECT_NE(a.out.find(s.piece), std::string::npos) << s.piece;
    // A request value inside the help links' script address is percent-encoded.
    const std::string b = draw(id, "sample", "&archdir=a.b-c_d").out;
    EXPECT_NE(b.find("&archdir=a.b-c_d&expmeth=NMR&itemid=_Sample.Type', 'Help');"), std::string::npos);
}

} // namespace
