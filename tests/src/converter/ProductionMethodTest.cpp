// Production methods derived from a small PDBx input, the run ending without the experimental
// source table, and the marking of synthetic entities in the natural-source tables.
#include "ProductionMethod.h"
#include "ConverterFixture.h"
#include "ISTable.h"

#include <gtest/gtest.h>

namespace {

// Tests two steps that work in place on the output tables. set_production_method looks up each
// entity of Entity_experimental_src in the input tables and writes its Production_method;
// fix_synth_entities reads that same column and marks or adds the synthetic entities in
// Entity_natural_src. The column links the two steps, but the tests fill it by hand for the second
// one, so each step is checked alone. A missing Entity_experimental_src ends the first step with a
// ConverterExit.
class ProductionMethod : public ConverterFixture {};

struct MethodCase {
    const char* entity;
    const char* method;
    const char* why;
};

TEST_F(ProductionMethod, SetProductionMethodFromThePdbxInput) {
    // Entity 8 appears twice to show that the first row settles the matter: "bad" is an unknown
    // code and leads to the default, and the "syn" after it is not used.
    in.add(make_table("entity", {"id", "src_method"},
                      {{"1", "man"},
                       {"2", "nat"},
                       {"3", "?"},
                       {"4", "?"},
                       {"5", "syn"},
                       {"7", "xyz"},
                       {"8", "bad"},
                       {"8", "syn"}}));
    // Entity 1 is also listed as natural although its src_method says man, and entity 3 is in both
    // source tables. These overlaps fix the order of lookup: src_method, then entity_src_nat, then
    // pdbx_entity_src_syn.
    in.add(make_table("entity_src_nat", {"entity_id"}, {{"1"}, {"3"}}));
    in.add(make_table("pdbx_entity_src_syn", {"entity_id"}, {{"4"}, {"3"}}));
    // The order of rows matters. Entity 6 follows the synthetic entity 5, so a method carried over
    // from the previous row would show up as chemical synthesis instead of the default.
    const MethodCase cases[] = {
        {"1", "recombinant technology", "src_method man wins over entity_src_nat"},
        {"2", "purified from natural source", "src_method nat"},
        {"3", "purified from natural source", "entity_src_nat before pdbx_entity_src_syn"},
        {"4", "chemical synthesis", "listed only in pdbx_entity_src_syn"},
        {"5", "chemical synthesis", "src_method syn"},
        {"6", "recombinant technology", "found nowhere, after a synthetic one"},
        {"7", "recombinant technology", "unknown code"},
        {"8", "recombinant technology", "the first entity row decides"},
        {"?", "kept", "null entity id"},
        {"", "kept", "empty entity id"},
    };
    Cells rows;
    for (const MethodCase& c : cases) {
        rows.push_back({c.entity, "kept"});
    }
    out.add(make_table("Entity_experimental_src", {"Entity_ID", "Production_method"}, rows));
    testing::internal::CaptureStderr();
    set_production_method();
    const std::string err = testing::internal::GetCapturedStderr();
    const Cells after = rows_of(output("Entity_experimental_src"));
    // The loop below uses one index for both lists, so a different row count has to stop the test
    // before cases is read past its end.
    ASSERT_EQ(after.size(), std::size(cases));
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i][1], cases[i].method) << cases[i].why;
    }
    // rfind with position 0 matches only at the start of the text, which leaves whatever follows
    // "@ " unchecked.
    EXPECT_EQ(err.rfind("+ set_production_method\n++ Entity_exp.src is @ ", 0), 0u) << err;
    EXPECT_NE(err.find("\n++ set_production_method on entity 1\n++ set_production_method on "
                       "entity 2\n"),
              std::string::npos);
    // A row without an entity id is still traced, with nothing after "entity ", although its
    // method is kept.
    EXPECT_NE(err.find("\n++ set_production_method on entity \n"), std::string::npos);
}

TEST_F(ProductionMethod, NoInputTablesGiveRecombinantTechnology) {
    out.add(
        make_table("Entity_experimental_src", {"Entity_ID", "Production_method"}, {{"1", "?"}}));
    testing::internal::CaptureStderr();
    set_production_method();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rows_of(output("Entity_experimental_src")), (Cells{{"1", "recombinant technology"}}));
}

TEST_F(ProductionMethod, NoExperimentalSourceTableEndsTheRun) {
    testing::internal::CaptureStderr();
    // Stays 0 if nothing is thrown, so the check below fails both for a missing exit and for an
    // exit that reports success.
    int status = 0;
    try {
        set_production_method();
    } catch (const ConverterExit& stop) {
        status = stop.status;
    }
    EXPECT_NE(status, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "+ set_production_method\nNo table Entity_experimental_src\n");
}

struct SynthCase {
    const char* what;
    Cells experimental; // Entity_ID, Production_method
    Cells natural;      // Entity_ID, Nonexistent, Entity_natural_src_list_ID, Organism
    Cells naturalAfter;
};

// An added row gets "yes", list id 1 and "?" for the organism, whatever list id the existing rows
// use: next to entity 9 with list 4, entities 3 and 2 still get 1. The method is compared with
// case, so "Chemical synthesis" does not count.
const SynthCase SYNTH_CASES[] = {
    {"synthetic entity with a natural row",
     {{"1", "chemical synthesis"}},
     {{"1", "no", "1", "x"}, {"2", "no", "1", "y"}},
     {{"1", "yes", "1", "x"}, {"2", "no", "1", "y"}}},
    {"synthetic entity without: one new row, found again by its second row",
     {{"1", "chemical synthesis"}, {"1", "chemical synthesis"}},
     {{"2", "no", "1", "y"}},
     {{"2", "no", "1", "y"}, {"1", "yes", "1", "?"}}},
    {"two synthetic entities each get their own row, in order",
     {{"3", "enzymatic semisynthesis"}, {"2", "chemical synthesis"}},
     {{"9", "no", "4", "z"}},
     {{"9", "no", "4", "z"}, {"3", "yes", "1", "?"}, {"2", "yes", "1", "?"}}},
    {"other methods and null ids are not synthetic",
     {{"1", "recombinant technology"},
      {"2", "purified from natural source"},
      {"?", "chemical synthesis"},
      {"4", "Chemical synthesis"}},
     {{"1", "no", "1", "x"}},
     {{"1", "no", "1", "x"}}},
};

TEST_F(ProductionMethod, FixSynthEntitiesCases) {
    for (const SynthCase& c : SYNTH_CASES) {
        fresh();
        out.add(make_table("Entity_experimental_src", {"Entity_ID", "Production_method"},
                           c.experimental));
        out.add(make_table("Entity_natural_src",
                           {"Entity_ID", "Nonexistent", "Entity_natural_src_list_ID", "Organism"},
                           c.natural));
        fix_synth_entities();
        EXPECT_EQ(rows_of(output("Entity_natural_src")), c.naturalAfter) << c.what;
    }
}

TEST_F(ProductionMethod, FixSynthEntitiesFillsOnlyAnEmptyList) {
    struct Case {
        // An empty list gets one row with ID 1, the same list id that added natural-source rows
        // carry. A list that already has a row keeps its own ID, here 7. No
        // Entity_experimental_src is needed for this.
        Cells list;
        Cells after;
    } cases[] = {{{}, {{"?", "1"}}}, {{{"x", "7"}}, {{"x", "7"}}}};
    for (const Case& c : cases) {
        fresh();
        out.add(make_table("Entity_natural_src_list", {"Details", "ID"}, c.list));
        fix_synth_entities();
        EXPECT_EQ(rows_of(output("Entity_natural_src_list")), c.after);
    }
}

} // namespace
