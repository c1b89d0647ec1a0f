// Tests of the item records and the category table renderers: item name parts, pair and
// row layouts, left-out rows, the marks of the checked renderers, escaping of values, the
// records of a table with extra columns, and one saveframe's table.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CategoryTables.h"
#include "CompletenessFixtures.h"
#include "VelkGlobals.h"

using namespace completeness_test;
using deposition_test::TableSpec;

namespace {

// What a writer puts into a stream, as text.
template <class Write>
std::string Written(Write write) {
    velk_test::TempDir dir;
    FILE* f = std::fopen(dir.file("out").c_str(), "w");
    write(f);
    // Closing flushes the buffered output; reading the file before this could give a short or
    // empty text.
    std::fclose(f);
    return velk_test::read_file(dir.file("out"));
}

// The part after the point is shown if the name starts with an underscore and has a point.
// "Text.with point" lacks the underscore and "_NoPoint" the point, so both stay whole; a null name
// prints nothing.
TEST(CategoryTables, AttributeNames) {
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {{"_Entry.Title", "Title"}, {"Title", "Title"}, {"_NoPoint", "_NoPoint"},
                 {"Text.with point", "Text.with point"}, {"", ""}, {nullptr, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(Written([&](FILE* f) { print_table_attribute_name(f, c.name); }), c.shown);
}

TEST(CategoryTables, ItemRecords) {
    Session s;
    int n = 0;
    // The call also reports the number of records through n. It is 4 for B, since the hidden Sf_ID
    // is included, and mandatory codes H and Y show up as 2 and 1.
    CIFVIEWOBJITEM* list = build_item_obj_list(&s.dict(), s.view(), "B", &n);
    ItemRecords records(list, n);
    ASSERT_EQ(n, 4);
    EXPECT_STREQ(records[1].item, "_B.Val");
    EXPECT_STREQ(records[1].viewName, "Value");
    EXPECT_EQ(records[1].mandatoryCode, 1);
    // The dictionary gives _B.Val no default, which must appear as null and not as an empty
    // string; _B.Opt has "0".
    EXPECT_EQ(records[1].defaultValue, nullptr);
    EXPECT_STREQ(records[2].defaultValue, "0");
    EXPECT_EQ(records[0].mandatoryCode, 2);
    // without a dictionary: no defaults
    ItemRecords bare = item_records(nullptr, s.view(), "B");
    ASSERT_EQ(bare.size(), 4);
    EXPECT_EQ(bare[2].defaultValue, nullptr);

    CifFileObj* file = s.Tables({{"B", {"Sf_ID", "Val", "Opt", "Flag", "Extra", "More"}, {}}});
    // The count is the literal 6, not n: n is set inside the same argument list, and the order in
    // which arguments are evaluated is not fixed. The two columns unknown to the view follow its
    // four items, named from category and column, with the mandatory code of hidden items.
    ItemRecords wide(build_item_obj_list_w_table(s.view(), "B", &n, file->GetTablePtr(kBlock, "B")), 6);
    EXPECT_EQ(n, 6);
    EXPECT_STREQ(wide[4].item, "_B.Extra");
    EXPECT_STREQ(wide[5].viewName, "_B.More");
    EXPECT_EQ(wide[5].mandatoryCode, 2);
    EXPECT_EQ(wide[5].allowAlternateCode, 0);
}

// Both the plain and the checked renderer open a table of B with this text, so their tests share
// it.
const std::string kPairHead = "<FONT SIZE=5>Table B</FONT><TABLE BORDER CELLPADDING=4>\n";

// Builds one name and value row of the pair layout. The cell is passed as finished markup, because
// the font tag differs between plain and marked values.
std::string Pair(const std::string& name, const std::string& cell) {
    return "<TR>\n<TD ALIGN=CENTER VALIGN=MIDDLE><FONT SIZE=3><b>" + name +
           "</b></FONT></TD>\n<TD ALIGN=LEFT VALIGN=MIDDLE>" + cell + "</TD>\n</TR>\n";
}

// A table with one row is laid out as name and value pairs, one with more rows under a header.
// Sf_ID appears in neither layout, being hidden in the view.
TEST(CategoryTables, PlainRendererLayouts) {
    Session s;
    const struct {
        const char* name;
        TableSpec table;
        std::string expected;
    } cases[] = {
        {"one row as pairs, values escaped",
         TableB({{"0", "5", "<b>", ""}}),
         kPairHead + Pair("Value", "<FONT SIZE=3> 5 </FONT>") +
             Pair("Option", "<FONT SIZE=3> &lt;b&gt; </FONT>") +
             Pair("Flag", "<FONT SIZE=3> &nbsp </FONT>") + "</TABLE><BR><BR>\n"},
        {"two rows with a header; display code 7 leaves out a row of nulls",
         TableB({{"0", "5", "1", "no"}, {"0", "?", ".", "?"}, {"0", "6", "?", "?"}}),
         kPairHead +
             "<TR>\n<TH ALIGN=CENTER VALIGN=MIDDLE><FONT SIZE=3>Value</FONT></TH>\n"
             "<TH ALIGN=CENTER VALIGN=MIDDLE><FONT SIZE=3>Option</FONT></TH>\n"
             "<TH ALIGN=CENTER VALIGN=MIDDLE><FONT SIZE=3>Flag</FONT></TH>\n</TR>\n"
             "<TR>\n<TD ALIGN=LEFT VALIGN=MIDDLE><FONT SIZE=3> 5 </FONT></TD>\n"
             "<TD ALIGN=LEFT VALIGN=MIDDLE><FONT SIZE=3> 1 </FONT></TD>\n"
             "<TD ALIGN=LEFT VALIGN=MIDDLE><FONT SIZE=3> no </FONT></TD>\n</TR>\n"
             "<TR>\n<TD ALIGN=LEFT VALIGN=MIDDLE><FONT SIZE=3> 6 </FONT></TD>\n"
             "<TD ALIGN=LEFT VALIGN=MIDDLE><FONT SIZE=3> ? </FONT></TD>\n"
             "<TD ALIGN=LEFT VALIGN=MIDDLE><FONT SIZE=3> ? </FONT></TD>\n</TR>\n"
             "</TABLE><BR><BR>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CifFileObj* file = s.Tables({c.table});
        // Starting at -1 shows up a renderer that did not run, since a row count cannot be
        // negative.
        int rows = -1;
        EXPECT_EQ(Written([&](FILE* f) {
                      rows = display_durmessil(s.dict(), f, file, s.view(), kBlock, "B");
                  }),
                  c.expected);
        // The result counts the table's rows, not the printed ones: the second case returns 3
        // although its row of nulls is left out.
        EXPECT_EQ(rows, static_cast<int>(c.table.rows.size()));
    }
    // Without table B the renderer writes nothing, not even the heading, and returns 0.
    CifFileObj* none = s.Tables({});
    EXPECT_EQ(Written([&](FILE* f) { EXPECT_EQ(display_durmessil(s.dict(), f, none, s.view(), kBlock, "B"), 0); }),
              "");
}

TEST(CategoryTables, CheckedRendererMarks) {
    Session s;
    CifFileObj* file =
        s.Tables({TableA({{"0", "dup<1>", "", "bad note!"}, {"1", "dup<1>", "x", "ok"}})});
    // Two rows select the row layout. Both share the saveframe name "dup<1>", the first has an
    // empty mandatory Name, and "bad note!" has a blank and a "!" that the code type does not
    // allow.
    const std::string page = Written([&](FILE* f) {
        EXPECT_EQ(display_durmessil_w_check(f, file, s.view(), s.dict(), kBlock, "A"), 2);
    });
    // the duplicated name: the rule's message (value escaped) before the marked value
    EXPECT_NE(page.find("<TD ALIGN=LEFT VALIGN=MIDDLE> <FONT color=red> The name \"dup&lt;1&gt;\" is "
                        "duplicated.  Names for Table A must be unique.<br>\n</FONT><br> <FONT SIZE=3 "
                        "color=red> &gt&gt dup&lt;1&gt; &lt&lt</FONT></TD>\n"),
              std::string::npos)
        << page;
    // an empty mandatory value, a value failing its pattern, a good value
    EXPECT_NE(page.find("<TD ALIGN=LEFT VALIGN=MIDDLE><FONT SIZE=3 color=red> &gt&gt?&lt&lt </FONT></TD>\n"),
              std::string::npos);
    EXPECT_NE(page.find("<FONT SIZE=3 color=red> &gt&gt bad note! &lt&lt</FONT>"), std::string::npos);
    EXPECT_NE(page.find("<TD ALIGN=LEFT VALIGN=MIDDLE><FONT SIZE=3> ok </FONT></TD>\n"), std::string::npos);
    // one row: the pair layout's marks
    CifFileObj* one = s.Tables({TableB({{"0", "", "abc", ""}})});
    // The empty Val is mandatory and gets the marked "?", and "abc" is no whole number. The empty
    // Flag is optional, so it stays unmarked.
    EXPECT_EQ(Written([&](FILE* f) { display_durmessil_w_check(f, one, s.view(), s.dict(), kBlock, "B"); }),
              kPairHead + Pair("Value", "<FONT SIZE=3 color=red> &gt&gt?&lt&lt </FONT>") +
                  Pair("Option", "<FONT SIZE=3 color=red> &gt&gt abc &lt&lt </FONT>") +
                  Pair("Flag", "<FONT SIZE=3>&nbsp</FONT>") + "</TABLE><BR><BR>\n");
}

TEST(CategoryTables, OneSaveframe) {
    Session s;
    CifFileObj* file = s.Tables(
        {TableB({{"0", "1", "1", "no"}, {"1", "9", "?", "no"}, {"1", "?", "?", "?"}, {"1", "<x>", "0", "no"}})});
    // Selects the rows whose Sf_ID is 1: three of the table's four.
    int saveframe = 1;
    int printed = -1;
    const std::string rows = Written([&](FILE* f) {
        // The return value covers the whole table, here 4 rows, while the count of the chosen
        // saveframe comes back through printed.
        EXPECT_EQ(display_view_category_in_saveframe_as_table_w_check(
                      f, file, s.view(), s.dict(), s.flags(), kBlock, "frames", "B", nullptr,
                      saveframe, printed, false),
                  4);
    });
    // Three rows belong to saveframe 1, and the blank one is counted although it gets no line in
    // the output.
    EXPECT_EQ(printed, 3);
    const std::string header =
        "<FONT SIZE=5>Table B</FONT><TABLE BORDER=1 CELLPADDING=0>\n<TR>\n"
        "<TH ALIGN=LEFT VALIGN=MIDDLE><FONT SIZE=2>Value</FONT></TH>\n"
        "<TH ALIGN=LEFT VALIGN=MIDDLE><FONT SIZE=2>Option</FONT></TH>\n"
        "<TH ALIGN=LEFT VALIGN=MIDDLE><FONT SIZE=2>Flag</FONT></TH>\n</TR>\n";
    // row one: the table's own rows may not turn the optional Option mandatory (superset
    // check), so its "?" passes; the blank row is left out (display code 7); the last row's
    // value failing its pattern is marked and escaped
    EXPECT_EQ(rows, header +
                        "<TR>\n<TD ALIGN=LEFT VALIGN=MIDDLE>9</TD>\n"
                        "<TD ALIGN=LEFT VALIGN=MIDDLE>?</TD>\n"
                        "<TD ALIGN=LEFT VALIGN=MIDDLE>no</TD>\n</TR>\n"
                        "<TR>\n<TD ALIGN=LEFT VALIGN=MIDDLE><FONT color=red> &gt&gt &lt;x&gt; &lt&lt</FONT></TD>\n"
                        "<TD ALIGN=LEFT VALIGN=MIDDLE>0</TD>\n"
                        "<TD ALIGN=LEFT VALIGN=MIDDLE>no</TD>\n</TR>\n</TABLE>\n");

    // The array is passed without a length, so -100 marks its end. Saveframe 0 is listed as
    // already seen.
    int seen[] = {0, -100};
    int chosen = -1;
    const std::string vertical = Written([&](FILE* f) {
        display_view_category_in_saveframe_as_table_w_check(f, file, s.view(), s.dict(), s.flags(),
                                                            kBlock, "frames", "B", seen, chosen,
                                                            printed, true);
    });
    // With 0 already seen, 1 is the remaining saveframe id, and the call reports its choice
    // through this argument.
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(printed, 1);
    EXPECT_EQ(vertical.rfind("<li><FONT SIZE=5>Table B</FONT><TABLE BORDER=1 CELLPADDING=0>\n", 0), 0u);

    // Without an Sf_ID column, rows cannot be assigned to a saveframe. A small table with a
    // message replaces the data, headed by the category id "B" and not by the view name "Table B".
    CifFileObj* noIds = s.Tables({{"B", {"Val"}, {{"1"}}}});
    EXPECT_EQ(Written([&](FILE* f) {
                  display_view_category_in_saveframe_as_table_w_check(f, noIds, s.view(), s.dict(),
                                                                      s.flags(), kBlock, "frames", "B",
                                                                      nullptr, saveframe, printed, false);
              }),
              "<table BORDER=1>\n  <TR><TH>B</TH></TR>\n  <TR><TH>Cannot display table: No saveframe "
              "ID field for this category</TH></TR>\n</table>\n");
}

} // namespace
