// Tests of the completeness engine: per-category judgement (empty tables, nulls, patterns,
// defaults-only later rows, row-dependent overrides, cross-table messages), the group
// average with its saveframe entries and the category threshold, the upload requirements
// and the two file sniffers.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Completeness.h"
#include "CompletenessFixtures.h"
#include "VelkGlobals.h"

using namespace completeness_test;
using deposition_test::Rows;
using deposition_test::TableSpec;

namespace {

// One judgement: the tables written for the session, the category and saveframe to judge, and the
// completeness expected. CategoryCases fills the fields by position, so their order cannot change
// without rewriting its rows.
struct CategoryCase {
    const char* name;
    std::vector<TableSpec> tables;
    const char* category;
    // Sf_ID value of the rows to judge. No row has to carry it: one case asks for 2 while its
    // table holds only 0, and expects the judgement of an empty row.
    int sfId;
    // Present and valid values divided by counted values. Some cases expect thirds, hence the
    // tolerance in the comparison.
    double expected;
};

// A mandatory item counts in each row that is judged. An optional one counts only when its pattern
// refuses the value or an override demands it; a valid optional value adds to neither side of the
// fraction. The rows 5/1 and ?/abc therefore give Val present, Val missing and Opt refused, which
// is 1 of 3. Counting the valid 1 of the first row would make it 2 of 4.
std::vector<CategoryCase> CategoryCases() {
    // With the rows 5/? and 9/?, the first counts Val alone (1 of 1) and the second counts Val and
    // the demanded Opt (1 of 2), together 2 of 3. The swapped rows must give the same, so the
    // demand may not carry over to the next row. In table D the value 3 is one hit and the extra
    // empty pass one miss, hence 0.5. Where nothing counts, as in C without rows, the result is 1,
    // but a table that does not exist gives 0.
    return {
        {"no rows, a mandatory item", {TableB({})}, "B", 0, 0.0},
        {"no rows, only optional items", {{"C", {"Sf_ID", "Remark"}, {}}}, "C", 0, 1.0},
        {"no table", {}, "B", 0, 0.0},
        {"hidden category", {{"Hid", {"Sf_ID", "X"}, {{"0", "?"}}}}, "Hid", 0, 1.0},
        {"mandatory dot", {TableB({{"0", ".", "1", "no"}})}, "B", 0, 0.0},
        {"mandatory question mark", {TableB({{"0", "?", "1", "no"}})}, "B", 0, 0.0},
        {"optional value failing its pattern counts as mandatory",
         {TableB({{"0", "5", "abc", "no"}})}, "B", 0, 0.5},
        {"later row holding only defaults is not counted",
         {TableB({{"0", "5", "1", "no"}, {"0", "?", "0", "no"}})}, "B", 0, 1.0},
        {"later row with an invalid value is counted",
         {TableB({{"0", "5", "1", "no"}, {"0", "?", "abc", "no"}})}, "B", 0, 1.0 / 3.0},
        {"rows of another saveframe are passed over",
         {TableB({{"0", "?", "1", "no"}, {"1", "7", "1", "no"}})}, "B", 1, 1.0},
        {"saveframe without rows counts as one empty row",
         {TableB({{"0", "5", "1", "no"}})}, "B", 2, 0.0},
        // the override makes Opt mandatory in the row whose Val is 9, and only there
        {"row-dependent override", {TableB({{"0", "5", "?", "no"}, {"0", "9", "?", "no"}})}, "B", 0,
         2.0 / 3.0},
        {"row-dependent override in the first row",
         {TableB({{"0", "9", "?", "no"}, {"0", "5", "?", "no"}})}, "B", 0, 2.0 / 3.0},
        {"override of the judged saveframe when its rows come later",
         {TableB({{"0", "5", "?", "no"}, {"1", "9", "?", "no"}})}, "B", 1, 0.5},
        {"duplicate saveframe name is missing",
         {TableA({{"0", "same", "x", "n"}, {"1", "same", "y", "n"}})}, "A", 0, 0.5},
        {"table without Sf_ID adds an empty pass", {{"D", {"Count"}, {{"3"}}}}, "D", 0, 0.5},
    };
}

TEST(CategoryCompleteness, CaseTable) {
    // One session serves all cases, so anything remembered from an earlier set of tables would
    // show as a wrong fraction in a later case.
    Session s;
    for (const CategoryCase& c : CategoryCases()) {
        SCOPED_TRACE(c.name);
        CifFileObj* file = s.Tables(c.tables);
        // the view's answers change with its next look-up: the caller keeps its own copy
        const std::string group = s.view()->GetViewGroup(c.category)->Text();
        // Neither an output file nor a message buffer is passed: the fraction has to come out
        // right without them.
        EXPECT_NEAR(compute_view_category_completeness_for_sf(s.dict(), nullptr, file, s.view(),
                                                              s.flags(), kBlock, group.c_str(),
                                                              c.category, c.sfId, nullptr),
                    c.expected, 1e-9);
    }
}

TEST(CategoryCompleteness, CrossTableMessageReachesTheCaller) {
    Session s;
    // Both saveframes carry the same name, so judging frame 0 alone must already report the
    // duplicate. The name comes back escaped, while the line break that belongs to the message
    // stays markup.
    CifFileObj* file = s.Tables({TableA({{"0", "a<b", "x", "n"}, {"1", "a<b", "y", "n"}})});
    CifString message;
    compute_view_category_completeness_for_sf(s.dict(), nullptr, file, s.view(), s.flags(), kBlock,
                                              "frames", "A", 0, &message);
    EXPECT_STREQ(message.Text(),
                 " The name \"a&lt;b\" is duplicated.  Names for Table A must be unique.<br>\n");
}

// The category list's entry of saveframe n of group "frames" for session "id&1".
// A saveframe's entry of the category list; a cross names what is missing in its title.
std::string SaveframeEntry(int n, const char* icon, const char* name, const std::string& missing = "") {
    // The number appears three times in an entry: in the id of the surrounding block, and in the
    // link both as the saveframe number and inside the block id. The link only finds its block if
    // these agree.
    const std::string id = std::to_string(n);
    // The session id&1 stands here as id%261 because it is part of a link. Without missing values
    // the title attribute is left out altogether, not written empty.
    return "   <div style='display: block; padding-left:0px; margin-left:0px; "
           "background-color:transparent;' id='frames_inst_" + id +
           "'>\n    <li myname=A style='display: block; margin-left: 1em; padding-left:0em;'><nobr>\n"
           "<img myname=img_B id='frames_img' src=\"/qarn-velk/icons/plusminus_whitespace.gif\" "
           "alt=\"check\">\n<A HREF=\"javascript:checkDirtyAndGotoSF( 'id%261', 'frames', " + id +
           ", 'frames_inst_" + id + "' );\"\n        >\n    <img myname=img_E border=0 "
           "src=\"/qarn-velk/icons/" + icon + ".gif\" alt=\"\"" +
           (missing.empty() ? std::string() : " title=\"" + missing + "\"") + ">\n    " + name +
           "</A>\n      </nobr>\n    </li>\n    </div>\n";
}

// A group of two categories and two saveframes where B reaches 0.5 in the second one.
TEST(GroupCompleteness, AverageAndSaveframeEntries) {
    Session s;
    // The icon addresses in the expected entries begin with this path, so it has to be set before
    // the page is written.
    velk_set_text(VELK_HOME_PATH, "/qarn-velk/");
    // The second name contains markup to show that names are escaped on the page, and abc is the
    // value that spoils B in saveframe 1.
    CifFileObj* file = s.Tables({TableA({{"0", "first", "x", "n"}, {"1", "<i>second</i>", "y", "n"}}),
                                 TableB({{"0", "5", "1", "no"}, {"1", "5", "abc", "no"}})});
    velk_test::TempDir out;
    const std::string page = out.file("menu.html");
    FILE* f = std::fopen(page.c_str(), "w");
    char ufid[] = "id&1";
    const double g = compute_view_group_completeness(s.dict(), f, file, s.view(), s.flags(), kBlock,
                                                     "frames", nullptr, f, ufid);
    // Closing flushes the buffered output; the page read further down could otherwise be
    // incomplete.
    std::fclose(f);
    // A reaches 1 in both saveframes, B reaches 1 and 0.5, so the average is 3.5 / 4 = 0.875.
    EXPECT_NEAR(g, 0.875, 1e-9);
    const std::string entry =
        SaveframeEntry(0, "check", "first") + SaveframeEntry(1, "nocheck", "&lt;i&gt;second&lt;/i&gt;", "Missing: Option (invalid value)");
    EXPECT_EQ(velk_test::read_file(page),
              "      </nobr>\n        <div style='display: none; padding-left:0px; margin-left:0px; "
              "background-color:transparent;' id=\"frames_grp_block\">\n          <ul "
              "style='list-style-type: none; padding-left:0px; margin-left:0px'>\n" +
                  entry + "   </ul>\n  </div>\n");
    // The home path is global and would otherwise still be set when the next test runs.
    velk_reset_globals();
}

// Rows of one saveframe: `good` valid values and `bad` values failing the pattern.
TableSpec ManyRows(int good, int bad) {
    TableSpec t{"D", {"Sf_ID", "Count"}, {}};
    // The good rows come first, so the refused ones are later rows. They still count, because x is
    // an invalid value and not a default.
    for (int i = 0; i < good + bad; ++i)
        t.rows.push_back({"0", i < good ? std::to_string(i) : "x"});
    return t;
}

TEST(GroupCompleteness, CategoryThresholdAndEdges) {
    Session s;
    // 1999 of 2000 is 0.9995 and shows as complete, 998 of 1000 is 0.998 and does not. The
    // threshold is pinned only to the gap between the two.
    const struct {
        int good, bad;
        bool complete;
    } cases[] = {{1999, 1, true}, {998, 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.good);
        CifFileObj* file = s.Tables({ManyRows(c.good, c.bad)});
        velk_test::TempDir out;
        FILE* f = std::fopen(out.file("m").c_str(), "w");
        char ufid[] = "u";
        compute_view_group_completeness(s.dict(), f, file, s.view(), s.flags(), kBlock, "other",
                                        nullptr, f, ufid);
        std::fclose(f);
        const std::string text = velk_test::read_file(out.file("m"));
        // The folder in the search text matters: check.gif alone would also be found inside
        // nocheck.gif.
        EXPECT_NE(text.find(c.complete ? "icons/check.gif" : "icons/nocheck.gif"), std::string::npos);
    }
    // a group without a first table, a first table without rows
    CifFileObj* none = s.Tables({});
    // The group without tables counts as complete, although category B judged alone without its
    // table gives 0.
    EXPECT_EQ(compute_view_group_completeness(s.dict(), nullptr, none, s.view(), s.flags(), kBlock,
                                              "frames", nullptr, nullptr, nullptr),
              1.0);
    // Here the tables exist but are empty, and their mandatory items bring the group down to 0.
    CifFileObj* empty = s.Tables({TableA({}), TableB({})});
    EXPECT_EQ(compute_view_group_completeness(s.dict(), nullptr, empty, s.view(), s.flags(), kBlock,
                                              "frames", nullptr, nullptr, nullptr),
              0.0);
}

// What keeps a saveframe from being complete, in the order the engine meets it; a later row
// that is taken back leaves nothing behind.
TEST(GroupCompleteness, FindingsNameEveryMissingOrRefusedValue) {
    Session s;
    CifFileObj* file = s.Tables({TableA({{"0", "first", "?", "n"}, {"1", "second", "y", "n"}}),
                                 TableB({{"0", "9", "?", "no"},   // Opt made mandatory and missing
                                         {"0", "?", "abc", "no"}, // Val missing, Opt not a number
                                         {"0", "?", "0", "no"},   // defaults only: taken back
                                         {"1", "5", "1", "no"}})});
    std::vector<SaveframeFindings> found;
    group_completeness_findings(s.dict(), file, s.view(), s.flags(), kBlock, "frames", &found);
    // Saveframes 0 and 1 give one entry each. The check has to stop the test on failure, since
    // both entries are indexed below.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_FALSE(found[0].complete);
    EXPECT_EQ(found[0].name, "first");
    // Rows count from 0 within the table. Row 0 lists Opt because its Val is 9, and row 2 is
    // absent although its Val is unknown. A missing value is reported with empty text, a refused
    // one with the text that was refused.
    const struct {
        const char* item;
        int row;
        MissingValue::Kind kind;
        const char* value;
    } expected[] = {
        {"_A.Name", 0, MissingValue::Mandatory, ""},
        {"_B.Opt", 0, MissingValue::Mandatory, ""},
        {"_B.Val", 1, MissingValue::Mandatory, ""},
        {"_B.Opt", 1, MissingValue::BadPattern, "abc"},
    };
    ASSERT_EQ(found[0].missing.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(found[0].missing[i].item, expected[i].item);
        EXPECT_EQ(found[0].missing[i].row, expected[i].row);
        EXPECT_EQ(found[0].missing[i].kind, expected[i].kind);
        EXPECT_EQ(found[0].missing[i].value, expected[i].value);
    }
    // The summary uses the item titles of the view, keeps the order of the findings and does not
    // merge rows: Option appears once as missing and once as invalid.
    EXPECT_EQ(missing_summary(s.view(), found[0]), "Missing: Name; Option; Value; Option (invalid value)");
    EXPECT_TRUE(found[1].complete);
    EXPECT_TRUE(found[1].missing.empty());
    EXPECT_EQ(missing_summary(s.view(), found[1]), "");
}

// An optional group without data is complete unless an override demands it.
TEST(GroupCompleteness, OptionalGroupWithoutDataIsCompleteUntilDemanded) {
    std::string view = kViewText;
    // A failed ASSERT_NE leaves only this lambda, not the test, and needs the lambda to return
    // nothing.
    const auto insertAfter = [&view](const std::string& line, const std::string& text) {
        const std::size_t at = view.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        // The text goes in behind the line break of the line found, so it must consist of whole
        // lines that end in a line break.
        view.insert(view.find('\n', at) + 1, text);
    };
    insertAfter(" other  'Other group'", " extra  'Extra group' N Second G0 . Y .\n");
    insertAfter(" other  Hid 'Hidden'", " extra  E   'Table E' Y T7 1\n");
    insertAfter(" Hid '_Hid.X'", " E   '_E.Sf_ID' 'Saveframe id' H . 1 N Y\n E   '_E.Count' 'Count' Y . 1 N N\n");
    // This override row is appended to the end of the view text, so it relies on the override list
    // being the last one there.
    view += " extra * * Y C '_C.Remark' 'measured'\n";
    Session s(view);
    const deposition_test::TableSpec noRows{"E", {"Sf_ID", "Count"}, {}};
    // Only the remark differs between the cases. The value named in the override makes the group
    // demanded, and as E has no rows it falls from 1 to 0.
    const struct {
        const char* remark;
        double expected;
    } cases[] = {{"none", 1.0}, {"measured", 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remark);
        CifFileObj* file = s.Tables({noRows, {"C", {"Sf_ID", "Remark"}, {{"0", c.remark}}}});
        EXPECT_EQ(compute_view_group_completeness(s.dict(), nullptr, file, s.view(), s.flags(), kBlock, "extra",
                                                  nullptr, nullptr, nullptr),
                  c.expected);
    }
}

TEST(Uploads, RequirementsAndUploadCategory) {
    Session s;
    const TableSpec interview{"Entry_interview", {"QARN_deposition", "QOX_deposition"}, {{"yes", "no"}}};
    const struct {
        const char* name;
        std::vector<std::string> uploads;
        bool smallMolecule;
        bool satisfied;
        double completeness;
    } cases[] = {
        {"nothing uploaded", {}, false, false, 0.5},
        {"shift file only", {"Assigned NMR chemical shifts"}, false, false, 0.5},
        {"NMR-STAR file", {"NMR-STAR file (3.1)"}, false, true, 1.0},
        {"small molecule needs coordinates and constraints", {"NMR-STAR file"}, true, false, 0.5},
        {"small molecule complete", {"NMR-STAR file", "Coordinate File", "Constraints File"}, true,
         true, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TableSpec uploads{"Upload_data", {"Sf_ID", "Data_file_Sf_category"}, {}};
        for (const std::string& u : c.uploads) uploads.rows.push_back({"0", u});
        CifFileObj* file = s.Tables({interview, uploads});
        // The switch is global and changes what the uploads must contain, so it is set before both
        // calls that depend on it.
        SMALL_MOLECULE_SITE = c.smallMolecule;
        // The flags start as true in each case, so the verdict cannot depend on the caller having
        // cleared them.
        bool coords = true, consts = true, qarn = true, shifts = true;
        EXPECT_EQ(uploads_satisfied(file, kBlock, coords, consts, qarn, shifts), c.satisfied);
        // The category follows the verdict above: 1 when the requirements are met and 0.5 when
        // they are not, even with nothing uploaded.
        EXPECT_EQ(compute_view_category_completeness_for_sf(s.dict(), nullptr, file, s.view(),
                                                            s.flags(), kBlock, "x", "Upload_data",
                                                            0, nullptr),
                  c.completeness);
    }
    // Put back by hand, because the remaining checks and later tests expect the ordinary site.
    SMALL_MOLECULE_SITE = false;
    // a structure-archive deposition also needs the shift file (which alone decides nothing)
    CifFileObj* qox = s.Tables({{"Entry_interview", {"QOX_deposition"}, {{"YES"}}},
                                {"Upload_data", {"Data_file_Sf_category"}, {{"NMR-STAR"}}}});
    // Starting from false shows that the call itself raises three of the flags. YES in capitals
    // counts as an answer, and the interview without a QARN_deposition column leaves qarn false.
    bool coords = false, consts = false, qarn = false, shifts = false;
    EXPECT_FALSE(uploads_satisfied(qox, kBlock, coords, consts, qarn, shifts));
    EXPECT_TRUE(coords && consts && shifts && !qarn);
    CifFileObj* noInterview = s.Tables({});
    // Three flags are still true from the call before. Without an interview nothing is required,
    // and the call has to clear them.
    EXPECT_TRUE(uploads_satisfied(noInterview, kBlock, coords, consts, qarn, shifts));
    EXPECT_FALSE(coords || consts || qarn || shifts);
}

TEST(FileSniffers, WordAtTheStartOfAPiece) {
    velk_test::TempDir dir;
    // The word must begin a piece and be followed by something. Leading blanks are fine, but
    // xloop_ fails, and so do HETATOM and xATOM, where ATOM sits inside a longer word.
    const struct {
        const char* text;
        bool star;
        bool pdb;
    } cases[] = {
        {"xloop_ \n", false, false},
        {"   loop_\n", true, false},
        {"data_x\nloop_", false, false}, // the word ends the file: nothing follows it
        {"HEADER\nATOM      1  N\n", false, true},
        {"HETATOM 1\nxATOM 2\n", false, false},
        {"loop_x loop_\n", false, false}, // only the first occurrence of a piece counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        velk_test::write_file(dir.file("f"), c.text);
        EXPECT_EQ(fileIsProbablySTAR(dir.file("f").c_str()), c.star);
        EXPECT_EQ(fileIsProbablyPDB(dir.file("f").c_str()), c.pdb);
    }
    // A file that cannot be opened is answered with false.
    EXPECT_FALSE(fileIsProbablySTAR(dir.file("missing").c_str()));
}

} // namespace
