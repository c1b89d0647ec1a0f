// Entity source and entry identifier repairs on small in-memory outputs: source rows for every
// entity, the list tables, natural sources of non-polymers, the placeholder entry ids and the
// tables reset to one row of "?", with the failures each reports.
#include "EntitySources.h"
#include "ConverterFixture.h"
#include "ISTable.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Adds a dictionary set-up for the source tables to the shared run state. Its source_dictionary()
// takes no rows and hides the base class function of that name; it fills the destination
// dictionary, not the source one.
class EntitySources : public ConverterFixture {
protected:
    // The destination dictionary lists the columns of the source tables and their lists.
    void source_dictionary() {
        // Tables missing from the output are created with the columns listed here.
        // Entity_natural_src has two fields, so a created one has rows of two cells, while the
        // existing ones in the cases below have three.
        dest.add(
            make_table("mapping", {"tagCategory", "tagField", "originaltag", "entryIdFlg"},
                       {{"Entity_natural_src", "Entity_ID", "_a.b", "N"},
                        {"Entity_natural_src", "Organism", "_a.b", "N"},
                        {"Entity_natural_src_list", "ID", "_a.b", "N"},
                        {"Entity_natural_src_list", "Details", "_a.b", "N"},
                        {"Entity_experimental_src", "Entity_ID", "_a.b", "N"},
                        {"Entity_experimental_src", "Production_method", "_a.b", "N"},
                        {"Entity_experimental_src", "Entity_experimental_src_list_ID", "_a.b", "N"},
                        {"Entity_experimental_src_list", "ID", "_a.b", "N"}}));
        // The repairs are called directly in these tests, so the name of the dictionary table has
        // to be set by hand.
        g_dest_dict_tbl_name = "mapping";
    }
};

// One set of starting tables and the rows expected afterwards. For the optional members an empty
// optional means that the table does not exist, while an empty Cells means that it exists without
// rows; the two lead to different results.
struct NatExpCase {
    const char* what;
    Cells entities;                   // ID, Type
    std::optional<Cells> natural;     // Entity_ID, Entity_natural_src_list_ID, Organism
    std::optional<Cells> naturalList; // ID, Details
    Cells naturalAfter;               // the table's own columns
    Cells experimentalAfter;          // Entity_ID, Production_method, list id (created)
    Cells naturalListAfter;
};

// Rows are matched by count, not just by presence: two entities with id "1" and one source row
// lead to one more source row. Added rows get list id "1" and "?" elsewhere. An existing list row
// is renumbered, "7" to "1", and keeps its details; a missing list table is created with one row,
// but an existing empty one stays empty.
const NatExpCase NAT_EXP_CASES[] = {
    {"existing source lacks entity 2",
     {{"1", "polymer"}, {"2", "polymer"}},
     Cells{{"1", "1", "E. coli"}},
     std::nullopt,
     {{"1", "1", "E. coli"}, {"2", "1", "?"}},
     {{"1", "?", "?"}, {"2", "?", "?"}},
     {{"1", "?"}}},
    {"created source gets every entity in order",
     {{"2", "polymer"}, {"1", "polymer"}},
     std::nullopt,
     std::nullopt,
     {{"2", "?"}, {"1", "?"}},
     {{"2", "?", "?"}, {"1", "?", "?"}},
     {{"1", "?"}}},
    {"two entities of one id need two rows",
     {{"1", "polymer"}, {"1", "polymer"}},
     Cells{{"1", "5", "x"}},
     Cells{{"7", "kept"}},
     {{"1", "5", "x"}, {"1", "1", "?"}},
     {{"1", "?", "?"}, {"1", "?", "?"}},
     {{"1", "kept"}}},
    {"an empty entity id gets no row",
     {{"", "polymer"}, {"3", "polymer"}},
     Cells{},
     Cells{},
     {{"3", "1", "?"}},
     {{"3", "?", "?"}},
     {}},
};

TEST_F(EntitySources, CreateNatExpSourceCases) {
    for (const NatExpCase& c : NAT_EXP_CASES) {
        fresh();
        source_dictionary();
        out.add(make_table("Entity", {"ID", "Type"}, c.entities));
        // The table is added just when the case has one, so that the repair has to create it
        // otherwise.
        if (c.natural) {
            out.add(make_table("Entity_natural_src",
                               {"Entity_ID", "Entity_natural_src_list_ID", "Organism"},
                               *c.natural));
        }
        if (c.naturalList) {
            out.add(make_table("Entity_natural_src_list", {"ID", "Details"}, *c.naturalList));
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(create_nat_exp_source(), 0) << c.what;
        // The repair may report what it creates. The text is dropped here because the failure test
        // checks messages.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(rows_of(output("Entity_natural_src")), c.naturalAfter) << c.what;
        EXPECT_EQ(rows_of(output("Entity_experimental_src")), c.experimentalAfter) << c.what;
        EXPECT_EQ(rows_of(output("Entity_natural_src_list")), c.naturalListAfter) << c.what;
        // No case supplies this table, so it is created each time, with one row whose ID is "1".
        EXPECT_EQ(rows_of(output("Entity_experimental_src_list")), (Cells{{"1"}})) << c.what;
    }
}

// A failure to provoke, with the expected return value and message. A result of 0 is possible
// here: a natural source without Entity_ID is reported, but does not fail the whole repair.
struct NatExpFailure {
    const char* what;
    int result;
    const char* message;
    bool naturalDone; // the natural source was completed before the failure
};

TEST_F(EntitySources, CreateNatExpSourceFailures) {
    const NatExpFailure cases[] = {
        {"no entity ids", -1, "create_nat_exp_source(): no entity IDs!\n", false},
        {"experimental source without Entity_ID", -2,
         "create_nat_exp_source(): no entity IDs in extl. src.!\n", true},
        {"experimental list cannot be made", 3,
         "create_nat_exp_source(): cannot create experiment source list table!\n", true},
        {"natural source without Entity_ID", 0,
         "create_nat_exp_source(): no entity IDs in natl. src.!\n", false},
    };
    for (const NatExpFailure& c : cases) {
        fresh();
        // The set-up below is chosen by comparing this text, so rewording a case name means
        // changing the comparisons too.
        const std::string what = c.what;
        if (what == "experimental list cannot be made") {
            // No dictionary rows for the experimental list table.
            dest.add(make_table("mapping", {"tagCategory", "tagField"},
                                {{"Entity_natural_src", "Entity_ID"},
                                 {"Entity_natural_src", "Organism"},
                                 {"Entity_natural_src_list", "ID"},
                                 {"Entity_experimental_src", "Entity_ID"}}));
            g_dest_dict_tbl_name = "mapping";
        } else {
            source_dictionary();
        }
        // Renaming the one column to Name takes the entity ids away while the table and its row
        // still exist.
        out.add(make_table("Entity", {what == "no entity ids" ? "Name" : "ID"}, {{"1"}}));
        if (what == "experimental source without Entity_ID") {
            // An existing table is used as it is and not given the missing column, which provokes
            // the -2 result.
            out.add(make_table("Entity_experimental_src", {"Production_method"}, {{"x"}}));
        }
        if (what == "natural source without Entity_ID") {
            out.add(make_table("Entity_natural_src", {"Organism"}, {{"x"}}));
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(create_nat_exp_source(), c.result) << c.what;
        const std::string err = testing::internal::GetCapturedStderr();
        // Searched for instead of compared whole, since other messages of the repair may stand
        // around it.
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << "\n" << err;
        // Compares two truth values: where naturalDone is false, the rows must differ from the
        // completed ones. The cases with results -2 and 3 show that the natural source is finished
        // before the experimental tables are handled, and that a later failure does not undo it.
        EXPECT_EQ(rows_of(output("Entity_natural_src")) == (Cells{{"1", "?"}}), c.naturalDone)
            << c.what;
        // The natural source is left untouched, and the experimental source is still created and
        // given its row for entity 1.
        if (what == "natural source without Entity_ID") {
            EXPECT_EQ(rows_of(output("Entity_natural_src")), (Cells{{"x"}}));
            EXPECT_EQ(rows_of(output("Entity_experimental_src")), (Cells{{"1", "?", "?"}}));
        }
    }
}

// An entity type and whether the natural source rows of such an entity survive.
struct NonpolyCase {
    const char* type;
    bool keeps;
};

// Unknown types count as possible polymers: "?", "." and an empty type keep their rows. Another
// text loses them, and the comparison is case-sensitive, so "Polymer" is treated like "water".
TEST_F(EntitySources, RemoveNonpolyNatsrcByEntityType) {
    const NonpolyCase cases[] = {
        {"polymer", true},      {"?", true},        {".", true},     {"", true},
        {"non-polymer", false}, {"Polymer", false}, {"water", false}};
    for (const NonpolyCase& c : cases) {
        fresh();
        out.add(make_table("Entity", {"ID", "Type"}, {{"1", "polymer"}, {"2", c.type}}));
        // The rows of entity 2 stand on both sides of the row of entity 1. Removal must therefore
        // find both of them and must not shift onto the polymer's row after the first deletion.
        out.add(make_table("Entity_natural_src", {"Entity_ID", "Organism"},
                           {{"2", "a"}, {"1", "b"}, {"2", "c"}}));
        EXPECT_EQ(remove_nonpoly_natsrc(), 0) << c.type;
        const Cells expected =
            c.keeps ? Cells{{"2", "a"}, {"1", "b"}, {"2", "c"}} : Cells{{"1", "b"}};
        EXPECT_EQ(rows_of(output("Entity_natural_src")), expected) << c.type;
    }
}

// Column names for the two tables and the failure they lead to. The tables get no rows, so it is
// the missing column that is detected.
struct NonpolyFailure {
    std::vector<std::string> entityColumns;
    std::vector<std::string> naturalColumns;
    int result;
    const char* message;
};

// Each case supplies one more needed column than the one before, which fixes the order of the
// checks: Entity ID, then Type, then Entity_ID of the natural source. Each check has its own
// negative result.
TEST_F(EntitySources, RemoveNonpolyNatsrcFailures) {
    const NonpolyFailure cases[] = {
        {{"Type"}, {"Entity_ID"}, -1, "remove_nonpoly_natsrc(): no entity IDs!\n"},
        {{"ID"}, {"Entity_ID"}, -2, "remove_nonpoly_natsrc(): no entity Types!\n"},
        {{"ID", "Type"},
         {"Organism"},
         -3,
         "remove_nonpoly_natsrc(): no entity IDs in natl. src.!\n"},
    };
    for (const NonpolyFailure& c : cases) {
        fresh();
        out.add(make_table("Entity", c.entityColumns));
        out.add(make_table("Entity_natural_src", c.naturalColumns));
        testing::internal::CaptureStderr();
        EXPECT_EQ(remove_nonpoly_natsrc(), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
}

TEST_F(EntitySources, FixDovyIdsWritesPlaceholdersAndResetsTables) {
    // The first row is the one that takes effect. The others are a flag of N, an unusable table
    // name, an unusable column name, a table absent from the output and a column absent from its
    // table.
    dest.add(make_table("mapping", {"tagCategory", "tagField", "entryIdFlg"},
                        {{"Entity", "Entry_ID", "Y"},
                         {"Citation", "Entry_ID", "N"},
                         {"?", "Entry_ID", "Y"},
                         {"Entity", ".", "Y"},
                         {"Missing", "Entry_ID", "Y"},
                         {"Entity", "Absent", "y"}}));
    g_dest_dict_tbl_name = "mapping";
    out.add(make_table("Entity", {"ID", "Entry_ID"}, {{"1", "a"}, {"2", "b"}, {"3", "?"}}));
    out.add(make_table("Citation", {"ID", "Entry_ID"}, {{"1", "c"}}));
    out.add(make_table("Related_entries", {"Database_name", "Entry_ID"}, {{"x", "1"}, {"y", "2"}}));
    testing::internal::CaptureStderr();
    EXPECT_EQ(fix_dovy_ids(), 0);
    // Row numbers count from zero, so "?" in the third row is reported as row 2. The absent table
    // and the absent column give no message.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "fix_dovy_ids(): tagCategory is ? in row 2\n"
                                                      "fix_dovy_ids(): tagField is . in row 3\n");
    // Every entry id in the flagged column is replaced, including the "?" in the third row, and
    // the ID column beside it is unchanged.
    EXPECT_EQ(rows_of(output("Entity")),
              (Cells{{"1", "DummyEntryId"}, {"2", "DummyEntryId"}, {"3", "DummyEntryId"}}));
    EXPECT_EQ(rows_of(output("Citation")), (Cells{{"1", "c"}}));
    // This table has no dictionary row, so its reset does not depend on the flags: two rows shrink
    // to one that holds "?" in each column.
    EXPECT_EQ(rows_of(output("Related_entries")), (Cells{{"?", "?"}}));
    // A table that is absent from the output is not created just to be reset.
    EXPECT_EQ(output("Entity_db_link"), nullptr);
    ISTable* dict = dest.GetTablePtr("dest_dict", "mapping");
    EXPECT_EQ(dict->FindIndex(CifString("eididx")), -1) << "the temporary index is dropped";
}

TEST_F(EntitySources, FixDovyIdsNeedsItsDictionaryColumns) {
    // Just tagField is missing; one message covers all three required columns.
    dest.add(make_table("mapping", {"tagCategory", "entryIdFlg"}, {{"Entity", "Y"}}));
    g_dest_dict_tbl_name = "mapping";
    out.add(make_table("Related_entries", {"Database_name"}, {{"x"}}));
    testing::internal::CaptureStderr();
    EXPECT_EQ(fix_dovy_ids(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "fix_dovy_ids(): no entryIdFlg, tagCategory or tagField in the dictionary! "
              "Quitting\n");
    // The column check comes before the reset, so a failed call leaves the row in place.
    EXPECT_EQ(rows_of(output("Related_entries")), (Cells{{"x"}}));
}

} // namespace
