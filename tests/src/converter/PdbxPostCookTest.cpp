// The PDBx-side post-cooking on small in-memory entries: duplicate neighbours, row merges and
// their clashes, production-method filters, entry ids, database references and the removal of
// tables left empty.
#include "ConverterFixture.h"
#include "ISTable.h"
#include "PdbxPostCook.h"

#include <gtest/gtest.h>

namespace {

// Checks the post-cooking through single helpers and through the whole pass.
// remove_duplicate_rows, merge_one_row_into_another and get_prod_meth_from_entity_id are called
// directly; the rest is observed after run_pdbx_postcook, which draws on in, dest and the g_
// globals and rewrites out. Entry ids and the dictionary table name must be set before that call,
// since they decide the rows of database_2 and the columns that receive the entry id.
class PdbxPostCook : public ConverterFixture {};

struct DuplicateCase {
    const char* what;
    Cells rows;
    Cells kept;
};

// Only neighbours are compared, so a, b, a keeps its three rows. The longer runs matter because a
// removal moves the next row up: that row must be compared again or a run of three would end as
// two.
const DuplicateCase DUPLICATE_CASES[] = {
    {"two equal neighbours", {{"a", "1"}, {"a", "1"}}, {{"a", "1"}}},
    {"a run of three ends as one", {{"a", "1"}, {"a", "1"}, {"a", "1"}, {"b", "2"}},
     {{"a", "1"}, {"b", "2"}}},
    {"two runs", {{"a", "1"}, {"a", "1"}, {"b", "1"}, {"b", "1"}, {"b", "1"}},
     {{"a", "1"}, {"b", "1"}}},
    {"equal rows apart are kept", {{"a", "1"}, {"b", "1"}, {"a", "1"}},
     {{"a", "1"}, {"b", "1"}, {"a", "1"}}},
    {"case counts", {{"a", "x"}, {"A", "x"}}, {{"a", "x"}, {"A", "x"}}},
};

TEST_F(PdbxPostCook, RemoveDuplicateRowsCases) {
    for (const DuplicateCase& c : DUPLICATE_CASES) {
        fresh();
        out.add(make_table("T", {"k", "v"}, c.rows));
        remove_duplicate_rows();
        EXPECT_EQ(rows_of(output("T")), c.kept) << c.what;
    }
}

TEST_F(PdbxPostCook, MergeOneRowIntoAnotherAndItsClash) {
    ISTable* t = out.add(make_table("entity_src_gen", {"entity_id", "a", "b", "c"},
                                    {{"1", "x", "?", "p"}, {"1", "?", "y", "p"}, {"2", "z", "z", "z"}}));
    // Row 1 goes into row 0 and is then removed. A "?" on either side gives way to the other
    // value, and equal values such as p do not clash.
    merge_one_row_into_another(t, 1, 0);
    EXPECT_EQ(rows_of(t), (Cells{{"1", "x", "y", "p"}, {"2", "z", "z", "z"}}));

    ISTable* u = out.add(make_table("U", {"a", "b", "c"}, {{"?", "1", "q"}, {"n", "2", "r"}}));
    testing::internal::CaptureStderr();
    // Columns are taken from left to right: a receives n before b clashes with 1 against 2. The
    // work stops there, so c, which differs as well, causes no second message, and both rows
    // remain.
    merge_one_row_into_another(u, 1, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "In table 'U', the value for 'b' clashes between two rows, no merge attempted.\n");
    EXPECT_EQ(rows_of(u), (Cells{{"n", "1", "q"}, {"n", "2", "r"}}));
}

TEST_F(PdbxPostCook, SourcesFollowTheProductionMethod) {
    in.add(make_table("Entity_experimental_src", {"Entity_ID", "Production_method"},
                      {{"1", "recombinant technology"},
                       {"2", "chemical synthesis"},
                       {"3", "purified from the natural source"},
                       {"1", "cell free synthesis"}}));
    // Entity 1 is listed twice, and the later row decides.
    EXPECT_EQ(std::string(get_prod_meth_from_entity_id(CifString("1")).Text()),
              "cell free synthesis");
    // An unknown entity gives the text "none", which fits no source table, so its rows are dropped
    // by the pass below.
    EXPECT_EQ(std::string(get_prod_meth_from_entity_id(CifString("9")).Text()), "none");

    out.add(make_table("entity_src_gen", {"entity_id", "gene_src_genus", "gene_src_species",
                                          "pdbx_gene_src_scientific_name"},
                       {{"1", "Homo", "", ""}, {"1", "", "sapiens", ""}, {"1", "", "", ""},
                        {"2", "X", "y", "?"}, {"9", "X", "y", "?"}}));
    out.add(make_table("pdbx_entity_src_syn", {"entity_id", "x"}, {{"1", "a"}, {"2", "b"}}));
    out.add(make_table("entity_src_nat", {"entity_id", "x"}, {{"3", "a"}, {"9", "b"}}));
    out.add(make_table("entity_src_nat_gone", {"entity_id"}));
    run_pdbx_postcook(false);
    // The three rows of entity 1 become one. The name is " sapiens" because it is built from the
    // second row while the genus there is still empty, before the merge.
    EXPECT_EQ(rows_of(output("entity_src_gen")), (Cells{{"1", "Homo", "sapiens", " sapiens"}}));
    EXPECT_EQ(rows_of(output("pdbx_entity_src_syn")), (Cells{{"2", "b"}}));
    EXPECT_EQ(rows_of(output("entity_src_nat")), (Cells{{"3", "a"}}));
    EXPECT_EQ(output("entity_src_nat_gone"), nullptr);
}

TEST_F(PdbxPostCook, EntryIdsReferencesAndTempColumns) {
    // Only tags flagged "Y" receive the entry id. struct lacks the column and gets it in front;
    // exptl has it and is filled in place, and its temporary column disappears.
    dest.add(make_table("mapping", {"originaltag", "entryIdFlg"},
                        {{"_struct.entry_id", "Y"}, {"_exptl.entry_id", "Y"}, {"_x.y", "N"}}));
    g_dest_dict_tbl_name = "mapping";
    g_qox_id = "9ABC";
    g_entry_qarn_id = "30001";
    g_entry_qox_id = "9ABC";
    out.add(make_table("struct", {"title"}, {{"t1"}, {"t2"}}));
    out.add(make_table("exptl", {"method", "entry_id", "QARN_TEMP_SFID"}, {{"NMR", "?", "1"}}));
    out.add(make_table("x", {"y"}, {{"keep"}}));
    run_pdbx_postcook(false);
    EXPECT_EQ(columns_of(output("struct")), (std::vector<std::string>{"entry_id", "title"}));
    EXPECT_EQ(rows_of(output("struct")), (Cells{{"9ABC", "t1"}, {"9ABC", "t2"}}));
    EXPECT_EQ(rows_of(output("exptl")), (Cells{{"NMR", "9ABC"}}));
    EXPECT_EQ(rows_of(output("x")), (Cells{{"keep"}}));
    EXPECT_EQ(rows_of(output("database_2")), (Cells{{"9ABC", "QOX"}, {"30001", "QARN"}}));
    EXPECT_EQ(columns_of(output("database_2")),
              (std::vector<std::string>{"database_code", "database_id"}));
}

TEST_F(PdbxPostCook, SmallMoleculeReferenceGetsPrefixOnlyForDigits) {
    struct Case {
        const char* id;
        const char* code;
    };
    // An id of digits gets the SMS prefix, while bmse1 stays as it is. In this mode the QOX id
    // adds no row, even though it is set.
    for (const Case& c : {Case{"30001", "SMS30001"}, Case{"bmse1", "bmse1"}}) {
        fresh();
        g_doing_small_mol = true;
        g_entry_qarn_id = c.id;
        g_entry_qox_id = "ignored";
        run_pdbx_postcook(false);
        EXPECT_EQ(rows_of(output("database_2")), (Cells{{c.code, "QARN"}})) << c.id;
    }
}

}  // namespace
