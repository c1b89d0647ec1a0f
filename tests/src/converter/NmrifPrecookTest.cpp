// Pre-cooking of interface input: entry citation, unpublished citations, CASP titles and the
// entry's assigned identifiers.
#include "NmrifPrecook.h"
#include "ConverterFixture.h"

#include <gtest/gtest.h>

namespace {

// Checks the changes made to interface input before conversion. Each test puts tables into the
// input file, calls precook_nmrif_data() once for each set of tables, and reads the same tables
// back, since the changes are made in place. Identifiers assigned to the entry are not written to
// a table but to globals, which the last test reads.
class NmrifPrecook : public ConverterFixture {};

TEST_F(NmrifPrecook, EntryCitationBecomesPrimaryWithItsAuthors) {
    // Rows 2, 4 and 5 are not entry citations and have an unpublished status, so their journal
    // becomes To be Published. Row 3 keeps Nature, being an entry citation. The author row with an
    // empty id stays empty here, because an entry citation was found.
    in.add(make_table("Citation", {"ID", "Class", "Status", "Journal_abbrev"},
                      {{"1", "entry citation", "published", "J. Biol."},
                       {"2", "reference citation", "in press", "J. Mol."},
                       {"3", "entry citation", "In press", "Nature"},
                       {"4", "reference", "submitted", "?"},
                       {"5", "reference", "in preparation", "x"}}));
    in.add(make_table("Citation_author", {"Citation_ID", "Family_name"},
                      {{"1", "a"}, {"3", "b"}, {"2", "c"}, {"", "d"}}));
    precook_nmrif_data();
    // Both entry citations become primary; only the last one's authors follow.
    EXPECT_EQ(rows_of(in.GetTablePtr("entry", "Citation")),
              (Cells{{"primary", "entry citation", "published", "J. Biol."},
                     {"2", "reference citation", "in press", "To be Published"},
                     {"primary", "entry citation", "In press", "Nature"},
                     {"4", "reference", "submitted", "To be Published"},
                     {"5", "reference", "in preparation", "To be Published"}}));
    EXPECT_EQ(rows_of(in.GetTablePtr("entry", "Citation_author")),
              (Cells{{"1", "a"}, {"primary", "b"}, {"2", "c"}, {"", "d"}}));
}

TEST_F(NmrifPrecook, WithoutEntryCitationOnlyAuthorsWithoutCitationMove) {
    // With no Class column no entry citation can be found, and with no journal column the in press
    // row stays unchanged. Only the author whose citation id is empty is moved to primary.
    in.add(make_table("Citation", {"ID", "Status"}, {{"1", "in press"}}));
    in.add(make_table("Citation_author", {"Citation_ID"}, {{"1"}, {""}}));
    precook_nmrif_data();
    EXPECT_EQ(rows_of(in.GetTablePtr("entry", "Citation")), (Cells{{"1", "in press"}}));
    EXPECT_EQ(rows_of(in.GetTablePtr("entry", "Citation_author")), (Cells{{"1"}, {"primary"}}));
}

TEST_F(NmrifPrecook, CaspTitles) {
    struct Case {
        const char* casp;
        const char* title;
        // The flag must be exactly yes; Yes and y leave the title alone. The suffix brings its own
        // leading blank, so an empty title becomes a blank and the suffix. A title that already
        // ends in it after other text is not extended, with or without a blank between them.
        const char* expected;
    } cases[] = {
        {"yes", "Protein X", "Protein X (CASP Target)"},
        {"yes", "Protein X (CASP Target)", "Protein X (CASP Target)"},
        {"yes", "Protein X(CASP Target)", "Protein X(CASP Target)"},
        {"yes", "(CASP Target)", "(CASP Target) (CASP Target)"},
        {"yes", "", " (CASP Target)"},
        {"Yes", "Protein X", "Protein X"},
        {"y", "Protein X", "Protein X"},
        {"no", "Protein X", "Protein X"},
    };
    for (const Case& c : cases) {
        fresh();
        in.add(make_table("Entry", {"CASP_target", "Title"}, {{c.casp, c.title}}));
        precook_nmrif_data();
        EXPECT_EQ(rows_of(in.GetTablePtr("entry", "Entry")), (Cells{{c.casp, c.expected}}))
            << c.casp << " / " << c.title;
    }
    fresh();
    // Without a CASP_target column the title is not touched.
    in.add(make_table("Entry", {"Title"}, {{"Protein X"}}));
    precook_nmrif_data();
    EXPECT_EQ(rows_of(in.GetTablePtr("entry", "Entry")), (Cells{{"Protein X"}}));
}

TEST_F(NmrifPrecook, AssignedIdentifiersOfTheLastEntryRow) {
    // Set beforehand to show that a global whose column is absent from the table keeps its value.
    g_entry_qox_dep_num = "kept";
    in.add(make_table("Entry",
                      {"Assigned_QARN_ID", "Assigned_QARN_deposition_code", "Assigned_QOX_ID"},
                      {{"15000", "D1", "1ABC"}, {"", "D2", "?"}}));
    precook_nmrif_data();
    EXPECT_EQ(std::string(g_entry_qarn_id.Text()), "");
    EXPECT_EQ(std::string(g_entry_qarn_dep_num.Text()), "D2");
    EXPECT_EQ(std::string(g_entry_qox_id.Text()), "?");
    EXPECT_EQ(std::string(g_entry_qox_dep_num.Text()), "kept");
}

} // namespace
