// The post-cooking of interface output on small in-memory entries: each repair on the tables it
// needs, the numbering of ordinals, sample-condition units, and the steps' order.
#include "NmrifPostCook.h"
#include "ConverterClock.h"
#include "ConverterFixture.h"
#include "ISTable.h"
#include "PostCooking.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Runs the post-cooking over small output tables and checks what each repair leaves behind. Most
// tests add the few tables their step reads, call cook(), which runs all the steps in one go, and
// compare whole tables, so a change made by another step would show up as well. Mode flags, the
// entry id and the dictionary name are globals that are set before the call. The numbering of
// ordinals is also called directly, and captured error text serves to check the order of steps.
const char* const SF_IDS_TRACE = "{ BEGIN make_sf_ids_from_local_ids( void )\n"
                                 "} END make_sf_ids_from_local_ids( void )\n";
// Printed by the last step when there is no assembly table left to work on.
const char* const NO_ASSEMBLY = "No Entity_assembly table!\n";

class NmrifPostCook : public ConverterFixture {
protected:
    void TearDown() override {
        // An empty function drops a clock set by a test, so that a fixed time does not carry over
        // into later tests.
        set_converter_clock({});
        ConverterFixture::TearDown();
    }
    // The whole post-cooking; its error stream is returned.
    std::string cook(bool enable_hacks = false) {
        testing::internal::CaptureStderr();
        postcook_nmrif_data(enable_hacks);
        return testing::internal::GetCapturedStderr();
    }
    // The tables every interface output holds: an Entity_assembly row keeps the last step
    // quiet, and the production-method step needs the experimental-source table.
    void add_assembly() {
        out.add(make_table("Entity_assembly", {"ID", "Entity_label", "Entity_assembly_name"},
                           {{"1", "A", "?"}}));
        add_sources();
    }
    void add_sources() {
        // It needs no rows; having the table is enough for the step.
        out.add(make_table("Entity_experimental_src", {"Entity_ID", "Production_method"}));
    }
};

struct TypeCase {
    const char* type;
    const char* result;
};

// Only the whole words polymer and non-polymer are recognised, whatever their letter case, and
// written in lower case. Branched keeps its capital, and polymers shows that a matching beginning
// is not enough.
TEST_F(NmrifPostCook, EntityTypesTakeTheirOwnLetterCase) {
    const TypeCase cases[] = {{"Polymer", "polymer"},
                              {"NON-POLYMER", "non-polymer"},
                              {"non-polymer", "non-polymer"},
                              {"Branched", "Branched"},
                              {"polymers", "polymers"}};
    for (const TypeCase& c : cases) {
        fresh();
        add_assembly();
        out.add(make_table("Entity", {"ID", "Type", "Name"}, {{"1", c.type, "x"}}));
        cook();
        EXPECT_EQ(rows_of(output("Entity")), (Cells{{"1", c.result, "x"}})) << c.type;
    }
}

TEST_F(NmrifPostCook, LigandModeFlagsEntitiesAromaticityAndComponentIndex) {
    // This mode has to be set before cook(), since it selects the steps checked here.
    g_doing_ligand_or_nonstd_res = true;
    add_assembly();
    // The existing yes is overwritten with no, while the three flag columns that are missing are
    // appended, also with no.
    out.add(make_table("Entity", {"ID", "Nstd_chirality", "Name"}, {{"1", "yes", "x"}}));
    out.add(make_table("Chem_comp", {"ID", "Name"}, {{"ABC", "thing"}}));
    out.add(make_table("Entity_comp_index", {"ID", "Comp_ID"}, {{"7", "A"}, {"9", "B"}}));
    // One aromatic atom in the input is enough: C1 says N, C2 says yes, and the component gets yes
    // in a new last column.
    in.add(make_table("chem_comp_atom", {"atom_id", "pdbx_aromatic_flag"},
                      {{"C1", "N"}, {"C2", "yes"}}));
    cook();
    EXPECT_EQ(
        columns_of(output("Entity")),
        (std::vector<std::string>{"ID", "Nstd_chirality", "Name", "Ambiguous_conformational_states",
                                  "Ambiguous_chem_comp_sites", "Nstd_linkage"}));
    EXPECT_EQ(rows_of(output("Entity")), (Cells{{"1", "no", "x", "no", "no", "no"}}));
    // The index IDs 7 and 9 become 1 and 2, the positions of their rows.
    EXPECT_EQ(rows_of(output("Chem_comp")), (Cells{{"ABC", "thing", "yes"}}));
    EXPECT_EQ(rows_of(output("Entity_comp_index")), (Cells{{"1", "A"}, {"2", "B"}}));
}

TEST_F(NmrifPostCook, EntryIdsFromTheDictionary) {
    // Only rows flagged Y name a column that takes the entry id. Other is flagged N and keeps its
    // 5, Gone has no output table, and no_dot cannot be split into table and field; the last two
    // are passed over without harm to the rest.
    dest.add(make_table("mapping", {"originaltag", "entryIdFlg"},
                        {{"_Entry.ID", "Y"},
                         {"_Struct_keywords.Entry_ID", "Y"},
                         {"_Other.Entry_ID", "N"},
                         {"_Gone.Entry_ID", "Y"},
                         {"no_dot", "Y"}}));
    g_dest_dict_tbl_name = "mapping";
    g_qox_id = "9ABC";
    add_assembly();
    // Both an existing value and a null are replaced by the entry id.
    out.add(make_table("Entry", {"ID", "Title"}, {{"1", "t"}, {"?", "u"}}));
    out.add(make_table("Struct_keywords", {"Keywords"}, {{"a"}, {"b"}}));
    out.add(make_table("Other", {"Entry_ID", "x"}, {{"5", "y"}}));
    cook();
    EXPECT_EQ(rows_of(output("Entry")), (Cells{{"9ABC", "t"}, {"9ABC", "u"}}));
    // The flagged column did not exist, so it is created, and in front of the others.
    EXPECT_EQ(columns_of(output("Struct_keywords")),
              (std::vector<std::string>{"Entry_ID", "Keywords"}));
    EXPECT_EQ(rows_of(output("Struct_keywords")), (Cells{{"9ABC", "a"}, {"9ABC", "b"}}));
    EXPECT_EQ(rows_of(output("Other")), (Cells{{"5", "y"}}));
}

struct KeywordCase {
    const char* what;
    // One old row for each text; the expected keywords are those of all the rows together, in
    // order.
    std::vector<const char*> texts;
    std::vector<const char*> keywords;
};

// The cut is made at each comma, and only blanks and tabs that follow a comma are dropped. In the
// last but one case the text a,, b, has an empty piece in the middle and another at the end, and
// gives just a and b.
TEST_F(NmrifPostCook, KeywordTextsSplitAtCommas) {
    const KeywordCase cases[] = {
        {"blanks and tabs after commas go",
         {"zinc finger, NMR,\t structure"},
         {"zinc finger", "NMR", "structure"}},
        {"blanks before a comma stay", {"alpha ,beta"}, {"alpha ", "beta"}},
        {"no comma", {"alpha"}, {"alpha"}},
        {"a one-character last keyword is kept", {"alpha, b"}, {"alpha", "b"}},
        {"a one-character text is a keyword", {"x"}, {"x"}},
        {"null texts give none", {"?", "."}, {}},
        {"empty pieces give none", {"a,, b,"}, {"a", "b"}},
        {"two old rows", {"a, b", "c"}, {"a", "b", "c"}},
    };
    for (const KeywordCase& c : cases) {
        fresh();
        add_assembly();
        Cells rows;
        for (const char* text : c.texts) {
            // The word old in the Keywords column must disappear, as the old rows are replaced and
            // not kept beside the new ones.
            rows.push_back({"E1", text, "old"});
        }
        out.add(make_table("Struct_keywords", {"Entry_ID", "Text", "Keywords"}, rows));
        cook();
        Cells expected;
        for (const char* keyword : c.keywords) {
            // Each keyword gets a row of its own with the entry id copied and the Text set to
            // null.
            expected.push_back({"E1", "?", keyword});
        }
        // For null texts the expected rows are empty, which rows_of also returns if the emptied
        // table has been removed.
        EXPECT_EQ(rows_of(output("Struct_keywords")), expected) << c.what;
    }
}

// Outside ligand mode a framecode comes from the Name; non-polymer labels of entities follow.
TEST_F(NmrifPostCook, ChemCompFramecodesTypesAndLabels) {
    add_assembly();
    // The framecode is the Name with chem_comp_ in front: alanine gives chem_comp_alanine. A Name
    // that already starts that way is not given the prefix twice, and the result replaces the
    // earlier value old. The types NON-POLYMER and WATER go to lower case, whereas L-peptide
    // linking keeps its capital.
    out.add(make_table("Chem_comp", {"ID", "Name", "Sf_framecode", "Type"},
                       {{"ALA", "alanine", "?", "L-peptide linking"},
                        {"ZN", "chem_comp_zinc", "old", "NON-POLYMER"},
                        {"HOH", "water", ".", "WATER"}}));
    // Entity 1 finds component ZN and takes its new framecode, so framecodes must be set before
    // labels are copied. No component XYZ exists, so entity 2 keeps its own label.
    out.add(make_table("Entity", {"ID", "Nonpolymer_comp_ID", "Nonpolymer_comp_label"},
                       {{"1", "ZN", "?"}, {"2", "XYZ", "own"}}));
    cook();
    EXPECT_EQ(rows_of(output("Chem_comp")),
              (Cells{{"ALA", "alanine", "chem_comp_alanine", "L-peptide linking"},
                     {"ZN", "chem_comp_zinc", "chem_comp_zinc", "non-polymer"},
                     {"HOH", "water", "chem_comp_water", "water"}}));
    EXPECT_EQ(rows_of(output("Entity")),
              (Cells{{"1", "ZN", "chem_comp_zinc"}, {"2", "XYZ", "own"}}));
}

TEST_F(NmrifPostCook, StandardResiduesGoOnlyWithHacks) {
    for (bool hacks : {false, true}) {
        fresh();
        // The dictionary the steps run with hacks look into.
        dest.add(make_table("mapping", {"tagCategory", "tagField", "entryIdFlg"}));
        g_dest_dict_tbl_name = "mapping";
        add_assembly();
        // A standard residue is recognised by its ID or by its QOX_code, in either letter case:
        // ALA and ala match by ID, X1 by the code gly. Their types differ or are null and do not
        // save them. Zinc is no residue and stays.
        out.add(make_table("Chem_comp", {"ID", "QOX_code", "Name", "Type"},
                           {{"ALA", "?", "alanine", "L-peptide linking"},
                            {"X1", "gly", "glycine", "other"},
                            {"ZN", "?", "zinc", "non-polymer"},
                            {"ala", "?", "alanine", "?"}}));
        cook(hacks);
        Cells kept = {{"ZN", "?", "zinc", "non-polymer"}};
        if (!hacks) {
            kept = {{"ALA", "?", "alanine", "L-peptide linking"},
                    {"X1", "gly", "glycine", "other"},
                    {"ZN", "?", "zinc", "non-polymer"},
                    {"ala", "?", "alanine", "?"}};
        }
        EXPECT_EQ(rows_of(output("Chem_comp")), kept) << hacks;
    }
}

// Components whose save-frame ids trade places take their dependent rows along, each row once.
TEST_F(NmrifPostCook, ChemCompSaveFrameIdsRenumberDependentRowsOnce) {
    add_assembly();
    // New ids are the row positions counted from 0: AAA goes from 1 to 0, BBB from 0 to 1 and CCC
    // from 7 to 2.
    out.add(make_table("Chem_comp", {"ID", "Type", "Sf_ID"},
                       {{"AAA", "other", "1"}, {"BBB", "other", "0"}, {"CCC", "other", "7"}}));
    // If the changes were applied one after another to the same rows, a1 would go from 1 to 0 and
    // then back to 1 with BBB's change. Each row must be mapped from its old id once. The id 9
    // belongs to no component, so x1 keeps it.
    out.add(make_table("Chem_comp_atom", {"Atom_ID", "Sf_ID"},
                       {{"a1", "1"}, {"b1", "0"}, {"c1", "7"}, {"x1", "9"}}));
    out.add(make_table("Chem_comp_bond", {"ID", "Sf_ID", "Type"},
                       {{"1", "0", "sing"}, {"2", "1", "doub"}}));
    // Its id 0 is one of those being renumbered, but the table does not depend on components and
    // must stay as it is.
    out.add(make_table("Unrelated", {"Sf_ID", "v"}, {{"0", "w"}}));
    cook();
    EXPECT_EQ(rows_of(output("Chem_comp")),
              (Cells{{"AAA", "other", "0"}, {"BBB", "other", "1"}, {"CCC", "other", "2"}}));
    EXPECT_EQ(rows_of(output("Chem_comp_atom")),
              (Cells{{"a1", "0"}, {"b1", "1"}, {"c1", "2"}, {"x1", "9"}}));
    EXPECT_EQ(rows_of(output("Chem_comp_bond")), (Cells{{"1", "1", "sing"}, {"2", "0", "doub"}}));
    EXPECT_EQ(rows_of(output("Unrelated")), (Cells{{"0", "w"}}));
}

TEST_F(NmrifPostCook, LigandComponentsGetProvenanceWithTheRunsTime) {
    const char* oldTz = std::getenv("TZ");
    // Copied, because the text getenv points to may change with the setenv call below.
    std::string savedTz = oldTz == nullptr ? "" : oldTz;
    setenv("TZ", "UTC", 1);
    // Makes the C library pick up the new zone; the expected text holds a time of day and would
    // otherwise depend on the machine.
    tzset();
    // 1700000000 seconds after the epoch is Tue Nov 14 22:13:20 2023 in UTC, the time in the
    // expected text.
    set_converter_clock([] { return std::time_t{1700000000}; });
    g_doing_ligand_or_nonstd_res = true;
    add_assembly();
    out.add(make_table("Chem_comp", {"ID", "Name", "Details"},
                       {{"ABC", "a", "Seen twice"}, {"DEF", "d", ""}}));
    cook();
    std::string provenance = std::string("Information obtained from Qox's Chemical Component "
                                         "Dictionary\nat ") +
                             CHEM_COMP_DICTIONARY_DOWNLOADS_URL +
                             "\nDownloaded on Tue Nov 14 22:13:20 2023\n";
    // Existing details are kept and followed by a line of three dashes, while empty ones are
    // replaced by the provenance alone. The final no is the aromaticity column that ligand mode
    // appends, here with no atoms in the input. A failed EXPECT does not leave the test, so the
    // zone is still restored below.
    EXPECT_EQ(rows_of(output("Chem_comp")),
              (Cells{{"ABC", "a", "Seen twice\n---\n" + provenance, "no"},
                     {"DEF", "d", provenance, "no"}}));
    // A variable that was not set is removed again, since an empty TZ is not the same as none.
    if (oldTz == nullptr) {
        unsetenv("TZ");
    } else {
        setenv("TZ", savedTz.c_str(), 1);
    }
    tzset();
}

TEST_F(NmrifPostCook, EntryCitationTakesTheNextFreeId) {
    add_assembly();
    out.add(
        make_table("Citation", {"ID", "Class", "Title"},
                   {{"1", "?", "a"}, {"primary", "?", "b"}, {"2x", "?", "c"}, {"z", "?", "d"}}));
    out.add(make_table("Citation_author", {"Citation_ID", "Ordinal", "Family_name"},
                       {{"primary", "1", "Smith"}, {"1", "1", "Roe"}}));
    out.add(make_table("Citation_keyword", {"Citation_ID", "Keyword"},
                       {{"primary", "k"}, {"2x", "l"}}));
    cook();
    EXPECT_EQ(rows_of(output("Citation")), (Cells{{"1", "reference citation", "a"},
                                                  {"3", "entry citation", "b"},
                                                  {"2x", "reference citation", "c"},
                                                  {"z", "reference citation", "d"}}));
    // Rows that pointed at primary follow to 3, and the remaining references stay untouched.
    EXPECT_EQ(rows_of(output("Citation_author")), (Cells{{"3", "1", "Smith"}, {"1", "1", "Roe"}}));
    EXPECT_EQ(rows_of(output("Citation_keyword")), (Cells{{"3", "k"}, {"2x", "l"}}));
}

struct OrdinalCase {
    const char* what;
    Cells rows; // Sf_ID, Ordinal
    // The expected Ordinal column after numbering, one entry for each row.
    std::vector<std::string> ordinals;
};

// Numbers already in a save frame are collected before any null is filled. With ?, 1, ? the 1 is
// taken, so the first row gets 2 and the third gets 3. With 5, ?, ? the nulls get 1 and 2, so
// counting does not go on from the largest. In the last case frame 2 already has a 1 further down,
// so its first row gets 2.
TEST_F(NmrifPostCook, NullOrdinalsTakeTheSmallestUnusedNumbers) {
    const OrdinalCase cases[] = {
        {"kept ordinals stay", {{"1", "5"}, {"1", "?"}, {"1", "."}}, {"5", "1", "2"}},
        {"never a duplicate", {{"1", "1"}, {"1", ""}}, {"1", "2"}},
        {"a later ordinal is in use too", {{"1", "?"}, {"1", "1"}, {"1", "?"}}, {"2", "1", "3"}},
        {"each save frame counts alone",
         {{"1", "?"}, {"2", "?"}, {"1", "?"}, {"2", "1"}},
         {"1", "2", "2", "1"}},
    };
    for (const OrdinalCase& c : cases) {
        fresh();
        ISTable* t = out.add(make_table("T", {"Sf_ID", "Ordinal"}, c.rows));
        populate_ordinal(t, "Ordinal", "Sf_ID");
        std::vector<std::string> ordinals;
        for (const auto& row : rows_of(t)) {
            ordinals.push_back(row[1]);
        }
        EXPECT_EQ(ordinals, c.ordinals) << c.what;
        EXPECT_EQ(columns_of(t), (std::vector<std::string>{"Sf_ID", "Ordinal"})) << c.what;
    }
    // Without the save-frame column the whole table counts as one group: 3 is in use, so the nulls
    // become 1 and 2.
    ISTable* single = out.add(make_table("U", {"Ordinal"}, {{"?"}, {"3"}, {"?"}}));
    populate_ordinal(single, "Ordinal", "Sf_ID");
    EXPECT_EQ(rows_of(single), (Cells{{"1"}, {"3"}, {"2"}}));
    testing::internal::CaptureStderr();
    // A null table is reported and nothing else happens.
    populate_ordinal(nullptr, "Ordinal", "Sf_ID");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: attempt to call populate_ordinal on a null table ptr.\n");
}

// Authors get ordinals and lose their first initials; absent tables are reported.
TEST_F(NmrifPostCook, AuthorsOrdinalsAndInitials) {
    add_assembly();
    out.add(make_table("Entry_author", {"Ordinal", "Family_name", "First_initial"},
                       {{"?", "Smith", "J."}, {"?", "Doe", "A."}}));
    std::string err = cook();
    // The initials are emptied, but their column stays.
    EXPECT_EQ(rows_of(output("Entry_author")), (Cells{{"1", "Smith", ""}, {"2", "Doe", ""}}));
    // Citation_author and Sample_component are absent.
    const std::string absent = "Error: attempt to call populate_ordinal on a null table ptr.\n";
    // The position of the trace is the anchor: the two messages must start right at its end, which
    // fixes the order of the steps. ASSERT is needed because the position is used in the next
    // search.
    size_t at = err.find(SF_IDS_TRACE);
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(absent + absent, at), at + std::strlen(SF_IDS_TRACE)) << err;
}

// Sequence rows of non-polymers go, also those that stand after rows already marked.
TEST_F(NmrifPostCook, SequencesOfNonPolymersAreRemoved) {
    add_assembly();
    out.add(
        make_table("Entity", {"Sf_ID", "Type", "Name"},
                   {{"3", "non-polymer", "c"}, {"2", "non-polymer", "b"}, {"1", "polymer", "a"}}));
    out.add(make_table("Entity_poly_seq", {"Sf_ID", "Num", "Comp_ID"},
                       {{"1", "1", "MET"},
                        {"2", "1", "ZN"},
                        {"2", "2", "ZN"},
                        {"3", "1", "CA"},
                        {"3", "2", "CA"}}));
    cook();
    EXPECT_EQ(rows_of(output("Entity_poly_seq")), (Cells{{"1", "1", "MET"}}));
}

TEST_F(NmrifPostCook, AssemblyNamesCountAndReportedData) {
    // Label A occurs three times, so its rows are named A_1, A_2 and A_3 in row order; B occurs
    // once and gets no number. The reported flag becomes yes in each row, even where it said no.
    out.add(make_table(
        "Entity_assembly",
        {"ID", "Entity_label", "Entity_assembly_name", "Experimental_data_reported"},
        {{"1", "A", "?", "no"}, {"2", "B", "?", "?"}, {"3", "A", "?", "?"}, {"4", "A", "?", "?"}}));
    out.add(make_table("Assembly", {"ID", "Number_of_components"}, {{"1", "?"}}));
    add_sources();
    std::string err = cook();
    EXPECT_EQ(rows_of(output("Entity_assembly")), (Cells{{"1", "A", "A_1", "yes"},
                                                         {"2", "B", "B", "yes"},
                                                         {"3", "A", "A_2", "yes"},
                                                         {"4", "A", "A_3", "yes"}}));
    // The number of components is the count of assembly rows, here 4.
    EXPECT_EQ(rows_of(output("Assembly")), (Cells{{"1", "4"}}));
    EXPECT_EQ(err.find(NO_ASSEMBLY), std::string::npos);

    fresh();
    out.add(make_table("Assembly", {"ID", "Number_of_components", "Name"}, {{"1", "?", "x"}}));
    // The table exists but has no rows, so the count is written as 0, the emptied table is
    // removed, and the last step then finds none.
    out.add(make_table("Entity_assembly", {"ID", "Entity_label"}));
    add_sources();
    err = cook();
    EXPECT_EQ(rows_of(output("Assembly")), (Cells{{"1", "0", "x"}}));
    EXPECT_EQ(output("Entity_assembly"), nullptr);
    // Compares the end of the error text, as earlier steps may print as well.
    EXPECT_EQ(err.substr(err.size() - std::string(NO_ASSEMBLY).size()), NO_ASSEMBLY);
}

TEST_F(NmrifPostCook, SampleConditionUnits) {
    add_assembly();
    // A unit is filled in only if it is null and the type matches exactly. The first temperature
    // gets K and the pH row gets pH; Temperature with a capital is not matched, the given C is
    // kept, and ionic strength has no default unit.
    out.add(make_table("Sample_condition_variable", {"Type", "Val", "Val_units"},
                       {{"temperature", "298", "?"},
                        {"pH", "7", ""},
                        {"Temperature", "300", "?"},
                        {"temperature", "25", "C"},
                        {"ionic strength", "0.1", "."}}));
    cook();
    EXPECT_EQ(rows_of(output("Sample_condition_variable")),
              (Cells{{"temperature", "298", "K"},
                     {"pH", "7", "pH"},
                     {"Temperature", "300", "?"},
                     {"temperature", "25", "C"},
                     {"ionic strength", "0.1", "."}}));
}

// Partial rows are merged, sources without an entity go, null rows and emptied tables vanish.
TEST_F(NmrifPostCook, JoinsNullRowsAndEmptyTables) {
    add_assembly();
    // The two rows with ID 1 fill each other's nulls and become one: the name comes from the first
    // and the type from the second.
    out.add(make_table("Entity", {"ID", "Name", "Type"},
                       {{"1", "protein X", "?"}, {"1", "?", "polymer"}, {"2", "zinc", "?"}}));
    // Replaces the empty table of the same name that add_assembly put in. The rows of entity 1
    // merge into one with E. coli, and the yeast row goes because it names no entity.
    out.add(make_table("Entity_experimental_src", {"Entity_ID", "Organism"},
                       {{"1", "?"}, {"1", "E. coli"}, {"?", "yeast"}}));
    // Only the two id columns hold values, so the row counts as null; once it is removed, the
    // table is empty and is deleted too.
    out.add(make_table("Spectrometer", {"ID", "Sf_ID", "Name"}, {{"1", "1", "?"}}));
    out.add(make_table("Empty", {"ID"}));
    cook();
    EXPECT_EQ(rows_of(output("Entity")),
              (Cells{{"1", "protein X", "polymer"}, {"2", "zinc", "?"}}));
    EXPECT_EQ(rows_of(output("Entity_experimental_src")), (Cells{{"1", "E. coli"}}));
    EXPECT_EQ(output("Spectrometer"), nullptr);
    EXPECT_EQ(output("Empty"), nullptr);
}

} // namespace
