// Save-frame ids, categories, framecodes and the renaming of save-frame id columns on small
// in-memory outputs driven by small destination dictionaries.
#include "SaveFrameIds.h"
#include "ConverterFixture.h"
#include "ISTable.h"

#include <gtest/gtest.h>

namespace {

// Tests the steps that number, name and rename save frames under the control of a destination
// dictionary. Each dictionary row describes one column of an output table, and its flags say
// whether that column holds the local id, the save-frame id or the category.
// make_sf_ids_from_local_ids copies or numbers ids, fill_sf_category_tags and
// fill_sf_framecode_tags write names taken from originalcategory, and
// rename_sf_ids_to_saveframeids changes the column name. The steps find the dictionary through
// g_dest_dict_tbl_name, so a test has to load it before calling them.
const std::vector<std::string> DICT_COLUMNS = {"tagCategory", "tagField", "originalcategory",
                                               "lclSfIDFlg",  "sfIDFlg",  "sfCategoryFlg"};

class SaveFrameIds : public ConverterFixture {
protected:
    // Adds the mapping table and points the global name at it; the steps need both. The columns
    // can be replaced so that a test can leave one out.
    void dictionary(const Cells& rows, const std::vector<std::string>& columns = DICT_COLUMNS) {
        dest.add(make_table("mapping", columns, rows));
        g_dest_dict_tbl_name = "mapping";
    }
};

// Printed on entry. The closing line appears only after a full run, so its absence shows an early
// return.
const char* const SF_IDS_BEGIN = "{ BEGIN make_sf_ids_from_local_ids( void )\n";
const char* const SF_IDS_END = "} END make_sf_ids_from_local_ids( void )\n";

struct SfIdCase {
    const char* what;
    Cells rows; // Local_ID, Frame_ID
    Cells result;
};

// Numeric local ids are taken over as they are, while texts get numbers in order of first
// appearance: beta 0, alpha 1, and BETA finds beta again and gets 0. The numeric 0 in the same
// table does not move that count.
const SfIdCase SF_ID_CASES[] = {
    {"set ids stay, null ones are filled",
     {{"7", "3"}, {"8", "."}, {"9", "?"}, {"4", ""}},
     {{"7", "3"}, {"8", "8"}, {"9", "9"}, {"4", "4"}}},
    {"empty local id gives 1, blanks are kept",
     {{"", "?"}, {"2 ", "?"}},
     {{"", "1"}, {"2 ", "2 "}}},
    {"textual ids are numbered from 0 whatever the numeric ones, ignoring case",
     {{"0", "?"}, {"beta", "?"}, {"alpha", "?"}, {"BETA", "?"}},
     {{"0", "0"}, {"beta", "0"}, {"alpha", "1"}, {"BETA", "0"}}},
};

TEST_F(SaveFrameIds, LocalIdsBecomeSaveFrameIds) {
    for (const SfIdCase& c : SF_ID_CASES) {
        fresh();
        // The lower-case "y" is deliberate input: the id flags are accepted in either case.
        dictionary({{"T", "Local_ID", "t", "Y", "N", "N"}, {"T", "Frame_ID", "t", "N", "y", "N"}});
        out.add(make_table("T", {"Local_ID", "Frame_ID"}, c.rows));
        testing::internal::CaptureStderr();
        make_sf_ids_from_local_ids();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(SF_IDS_BEGIN) + SF_IDS_END)
            << c.what;
        EXPECT_EQ(rows_of(output("T")), c.result) << c.what;
    }
}

// The textual list serves the whole run; a category seen again after another is handled again
// and keeps what the first stretch filled; a table lacking its local-id column gets "1".
TEST_F(SaveFrameIds, TextualIdsAndStretchesAcrossTables) {
    // Gone is described here but has no output table, which must not disturb the categories after
    // it.
    dictionary({{"A", "Lcl", "a", "Y", "N", "N"},
                {"A", "Sf", "a", "N", "Y", "N"},
                {"B", "Lcl", "b", "y", "N", "N"},
                {"B", "Sf", "b", "N", "Y", "N"},
                {"Gone", "Lcl", "g", "Y", "N", "N"},
                {"Gone", "Sf", "g", "N", "Y", "N"},
                {"A", "Lcl", "a", "Y", "N", "N"},
                {"A", "Sf", "a", "N", "Y", "N"},
                {"C", "Missing", "c", "Y", "N", "N"},
                {"C", "Sf", "c", "N", "Y", "N"}});
    out.add(make_table("A", {"Lcl", "Sf"}, {{"x", "?"}, {"y", "?"}}));
    out.add(make_table("B", {"Lcl", "Sf"}, {{"Y", "?"}, {"z", "."}}));
    out.add(make_table("C", {"Sf"}, {{"?"}, {"5"}}));
    testing::internal::CaptureStderr();
    make_sf_ids_from_local_ids();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rows_of(output("A")), (Cells{{"x", "0"}, {"y", "1"}}));
    // Y finds the y of table A and reuses its 1. z is the third distinct text and gets 2.
    EXPECT_EQ(rows_of(output("B")), (Cells{{"Y", "1"}, {"z", "2"}}));
    // The null cell gets "1", and the 5 that was already set stays.
    EXPECT_EQ(rows_of(output("C")), (Cells{{"1"}, {"5"}}));
}

TEST_F(SaveFrameIds, MissingDictionaryColumnsChangeNothing) {
    struct Case {
        const char* missing;
        const char* message;
    };
    const Case cases[] = {
        {"lclSfIDFlg",
         "Error: no 'lclSfIDflg' field on the destination dictionary.  Cannot build SFID's\n"},
        {"sfIDFlg",
         "Error: no 'sfIDflg' field on the destination dictionary.  Cannot build SFID's\n"},
        {"tagCategory",
         "Error: no 'tagCategory' field on the destination dictionary.  Cannot build SFID's\n"},
        {"tagField",
         "Error: no 'tagField' field on the destination dictionary.  Cannot build SFID's\n"},
    };
    for (const Case& c : cases) {
        fresh();
        std::vector<std::string> columns;
        for (const std::string& name : DICT_COLUMNS) {
            // The column is renamed rather than left out, so the rows still have one cell per
            // column.
            columns.push_back(name == c.missing ? "other" : name);
        }
        dictionary({{"T", "L", "t", "Y", "Y", "N"}, {"T", "S", "t", "N", "Y", "N"}}, columns);
        out.add(make_table("T", {"L", "S"}, {{"4", "?"}}));
        testing::internal::CaptureStderr();
        make_sf_ids_from_local_ids();
        // The function returns at the missing column, so the message follows the opening line and
        // no closing line is printed.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(SF_IDS_BEGIN) + c.message)
            << c.missing;
        EXPECT_EQ(rows_of(output("T")), (Cells{{"4", "?"}})) << c.missing;
    }
}

TEST_F(SaveFrameIds, CategoriesAndFramecodes) {
    dictionary({{"One", "Sf_category", "solo", "N", "N", "Y"},
                {"One", "Sf_framecode", "solo", "N", "N", "N"},
                {"Three", "Sf_category", "trio", "N", "N", "y"},
                {"Three", "Sf_framecode", "trio", "N", "N", "N"},
                {"Gone", "Sf_framecode", "gone", "N", "N", "N"},
                {"Bare", "Sf_category", "bare", "N", "N", "Y"},
                {"Bare", "Sf_framecode", "bare", "N", "N", "N"}});
    out.add(make_table("One", {"Sf_category", "Sf_framecode"}, {{"old", "?"}}));
    out.add(make_table("Three", {"Sf_category", "Sf_framecode"},
                       {{"x", ""}, {"x", "kept"}, {"x", "."}}));
    out.add(make_table("Bare", {"Other"}, {{"v"}}));
    fill_sf_category_tags();
    fill_sf_framecode_tags();
    // The category is overwritten even where it was set, here "old". A table with a single row
    // gets the bare category as framecode, without a number.
    EXPECT_EQ(rows_of(output("One")), (Cells{{"solo", "solo"}}));
    // Only an exact "Y" marks a category column.
    EXPECT_EQ(rows_of(output("Three")), (Cells{{"x", "trio_1"}, {"x", "kept"}, {"x", "trio_3"}}));
    // Both columns are missing from this table, and the steps pass over it.
    EXPECT_EQ(rows_of(output("Bare")), (Cells{{"v"}}));

    fresh();
    // This dictionary has a tagField column but no row for Sf_framecode, which is enough to bring
    // the message below.
    dictionary({{"T", "ID", "t", "N", "N", "N"}});
    testing::internal::CaptureStderr();
    fill_sf_framecode_tags();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot find tagField column of output dictionary file.\n");
}

TEST_F(SaveFrameIds, RenameKeepsTheLastFlaggedColumnAndAnExistingSfId) {
    dictionary({{"T", "First_ID", "t", "N", "Y", "N"},
                {"T", "Second_ID", "t", "N", "y", "N"},
                {"U", "Frame_ID", "u", "N", "Y", "N"},
                {"V", "Other", "v", "N", "N", "N"}});
    out.add(make_table("T", {"First_ID", "Second_ID"}, {{"1", "2"}}));
    out.add(make_table("U", {"Frame_ID", "Sf_ID"}, {{"1", "2"}}));
    out.add(make_table("V", {"Other"}, {{"1"}}));
    rename_sf_ids_to_saveframeids();
    // Both columns of T are flagged, yet only the later one is renamed, so the name is not given
    // twice.
    EXPECT_EQ(columns_of(output("T")), (std::vector<std::string>{"First_ID", "Sf_ID"}));
    // U already has an Sf_ID, so Frame_ID keeps its name and no second column of that name arises.
    EXPECT_EQ(columns_of(output("U")), (std::vector<std::string>{"Frame_ID", "Sf_ID"}));
    EXPECT_EQ(columns_of(output("V")), (std::vector<std::string>{"Other"}));
}

} // namespace
