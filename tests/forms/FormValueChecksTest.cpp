// The form reader's checks on their own: the column map of a view category, the
// entered-row test by layout, and the findings for values of the site's dictionary.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../deposition/SessionSiteHarness.h"
#include "CifBuilder.h"
#include "CifViewObj.h"
#include "FormValueChecks.h"
#include "ISTable.h"

namespace {

ReVarCifArray<CifString> names_of(const std::vector<std::string>& names)
{
    ReVarCifArray<CifString> list;
    for (const auto& n : names) list.Add(CifString(n.c_str()));
    return list;
}

TEST(FormValueChecks, ColumnMapPlacesViewItemsThenTheOtherColumns)
{
    ISTable table("T");
    for (const char* c : {"A", "B", "C"}) table.AddColumn(c);
    const struct Case {
        std::vector<std::string> view;
        std::vector<int> map;
    } cases[] = {
        {{"_T.B", "_T.A"}, {1, 0, 2}},
        {{"_T.A", "_T.B", "_T.C"}, {0, 1, 2}},
        // An item without a column keeps its slot, and nothing else moves into it.
        {{"_T.B", "_T.X", "_T.A"}, {1, NO_TABLE_COLUMN, 0, 2}},
        {{"_T.b"}, {}},                 // names compare with case
        {{"_T.X", "_T.Y"}, {}},         // no item names a column
        // A table narrower than the view still takes the items it has columns for.
        {{"_T.A", "_T.B", "_T.C", "_T.D"}, {0, 1, 2, NO_TABLE_COLUMN}},
        {{"_T.C", "_T.D", "_T.E", "_T.A"}, {2, NO_TABLE_COLUMN, NO_TABLE_COLUMN, 0, 1}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        ReVarCifArray<CifString> view = names_of(c.view);
        EXPECT_EQ(xGetItemColumnIndices(&table, &view), c.map) << (c.view.empty() ? "" : c.view[0]);
    }
    EXPECT_TRUE(xGetItemColumnIndices(nullptr, nullptr).empty());
}

TEST(FormValueChecks, EnteredRowsDependOnTheLayout)
{
    CIFVIEWOBJITEM items[3] = {};
    std::strcpy(items[0].item, "_Sample_component.Sf_ID");
    char zero[] = "0";
    items[0].defaultValue = zero;
    char dflt[] = "dflt";
    items[2].defaultValue = dflt;
    const struct Case {
        int layout;
        std::vector<const char*> cells;
        int expected;
    } cases[] = {
        {6, {"?", "", "dflt"}, 0},
        {6, {"?", ".", "dflt"}, 1},
        {6, {"?", "", "other"}, 1},
        {6, {"?"}, 0},          // columns not posted count as empty
        // The form puts the saveframe id into every row it draws: a blank row of any
        // iteration holds nothing entered.
        {6, {"0", "", "dflt"}, 0},
        {6, {"3", "?", "dflt"}, 0},
        {6, {"3", "x", "dflt"}, 1},
        {1, {"x", "?", "dflt"}, 0},
        {1, {"x", "ab", "dflt"}, 1},
        {3, {"x", "y", "?"}, 0},
        {5, {"x", "y", "z"}, 0}, // looks from the fourth column on, which these rows lack
        {4, {"?", "?", "?"}, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<char>> storage;
        std::vector<char*> row;
        for (const char* cell : c.cells) storage.emplace_back(cell, cell + std::strlen(cell) + 1);
        for (auto& s : storage) row.push_back(s.data());
        row.push_back(nullptr);
        EXPECT_EQ(detect_valid_row(c.layout, row.data(), 3, items), c.expected) << c.layout << " " << c.cells[0];
    }
}

TEST(FormValueChecks, FindingsForValuesOfTheSiteDictionary)
{
    ASSERT_SITE_LAID_OUT();
    session_test::start_request("");
    CifBuilder dictionary((site_test::Site().config + "/cif_qarn.dic.odb").c_str());
    dictionary.BuildDictionaryList();
    dictionary.SetContext(VELK_MDATA_DICT_NAME);
    const std::string bad = "<li><font color=\"#900000\">";
    const struct Case {
        const char* item;
        const char* value;
        int mandatory;
        int result;
        std::string page;
        const char* cleaned;
    } cases[] = {
        {"_Citation.Year", "2001", 0, 1, "<ul>\n</ul>\n", "2001"},
        {"_Citation.Year", "1900", 0, 0, "<ul>\n" + bad + "Value is <= 1950 OR >= 2100</font>\n</ul>\n", "1900"},
        {"_Citation.Year", "MMI", 0, 0, "<ul>\n" + bad + "This value does not match the pattern for int</font>\n</ul>\n", "MMI"},
        {"_Citation.Year", "?", 1, 0, "<ul>\n" + bad + "This mandatory item is missing!</font>\n</ul>\n", "?"},
        {"_Citation.Year", "?", 0, 0, "<ul>\n</ul>\n", "?"},
        {"_Citation.Year", "", 1, 0, "<ul>\n" + bad + "This mandatory item is missing!</font>\n</ul>\n", ""},
        // "." is a given value: no mandatory message, the pattern judges it.
        {"_Citation.Year", ".", 1, 0, "<ul>\n" + bad + "This value does not match the pattern for int</font>\n</ul>\n", "."},
        {"_Sample_condition_variable.Val", "7", 1, 1, "<ul>\n</ul>\n", "7"},
        {"_Sample_condition_variable.Val", "300", 1, 1, "<ul>\n</ul>\n", "300"},
        {"_Sample_condition_variable.Val", "0", 1, 1, "<ul>\n</ul>\n", "0"},
        {"_Sample_condition_variable.Val", "20", 1, 0, "<ul>\n" + bad + "Value is <= 0.0 OR >= 14.0</font>\n</ul>\n", "20"},
        {"_Entity.Formula_weight", "-2", 0, 0, "<ul>\n" + bad + "Value is <= 0.0 </font>\n</ul>\n", "-2"},
        // The pattern judges the value as posted, before the range test cleans it.
        {"_Entity.Formula_weight", " 3.5 ", 0, 0, "<ul>\n" + bad + "This value does not match the pattern for float</font>\n</ul>\n", " 3.5 "},
        {"_No_such.Item", "x", 1, 1, "<ul>\n</ul>\n", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " = '" + c.value + "'");
        std::vector<char> value(c.value, c.value + std::strlen(c.value) + 1);
        char* text = nullptr;
        size_t size = 0;
        FILE* page = open_memstream(&text, &size);
        const int result = html_integrity_check(page, dictionary, c.item, value.data(), c.mandatory);
        std::fclose(page);
        const std::string written(text, size);
        std::free(text);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(written, c.page);
        EXPECT_STREQ(value.data(), c.cleaned);
    }
}

} // namespace
