// The steps of the PDBx-side post-cooking that rewrite single tables, one small in-memory
// entry per case: scientific names, name types, spectrometer types, concentrations, joined
// software rows, project ids, the hacks, the software filter and refinement software, vectors,
// ensemble rows and the processing status.
#include "ConverterFixture.h"
#include "ISTable.h"
#include "PdbxPostCook.h"

#include <gtest/gtest.h>

namespace {

// Runs the whole post-cooking pass once per entry of STEP_CASES and compares chosen output tables
// afterwards. A case gives lookup tables, the tables to rewrite and the tables expected at the
// end; the loop puts the first group into in and the second into out, calls run_pdbx_postcook and
// reads the results back through output. Because the full pass runs for each case, a result also
// shows how the other steps treat the same table. Tables not listed under expected are not looked
// at, so a case says nothing about them.
class PdbxPostCookSteps : public ConverterFixture {};

// One in-memory table. The same shape serves for lookup input, starting output and expected
// result, so it can be handed to make_table and compared with columns_of and rows_of without
// conversion. Each row holds one cell per column, in the order of columns.
struct TableSpec {
    const char* name;
    std::vector<std::string> columns;
    Cells rows;
};

struct StepCase {
    const char* what;
    // Passed straight to run_pdbx_postcook. When set, the year of a citation whose journal is "To
    // be Published" becomes "?" and entity_poly_seq shrinks to a single row of "?"; when clear,
    // both tables stay as they were.
    bool hacks;
    // Tables the steps look values up in, empty where a step needs only the output. The vector
    // case needs Entity_experimental_src because the same pass drops entity_src_gen rows of
    // entities without a fitting production method.
    std::vector<TableSpec> input;
    std::vector<TableSpec> output;
    // Columns and rows are both compared in order. In the case of joined software rows
    // QARN_TEMP_SFID is absent here: it tells which rows belong together and is gone when the pass
    // ends.
    std::vector<TableSpec> expected;
};

// Used for both the starting and the expected table, so the column check also shows that nothing
// is added. An empty species keeps the name already present ("old" for Bos), unlike an empty
// spectrometer model, which still gives "Varian " with a trailing blank.
const std::vector<std::string> GEN_EXPRESS = {"entity_id", "host_org_genus", "host_org_species",
                                              "pdbx_host_org_scientific_name", "gene_src_genus"};

// In the refinement case "." is skipped and XPLOR already has a refinement row. CYANA has only a
// collection row, so it gets a new one with ordinal 8, one above 7; its second mention adds
// nothing and NEW gets 9. In the vendor and task case row 2 goes because its author is empty, and
// row 3 because its classification is refinement while the task is structure calculation.
const StepCase STEP_CASES[] = {
    {"scientific names from genus and species",
     false,
     {},
     {{"pdbx_entity_src_gen_express",
       GEN_EXPRESS,
       {{"1", "Escherichia", "coli", "?", "Homo"}, {"2", "Bos", "", "old", "Mus"}}}},
     {{"pdbx_entity_src_gen_express",
       GEN_EXPRESS,
       {{"1", "Escherichia", "coli", "Escherichia coli", "Homo"},
        {"2", "Bos", "", "old", "Mus"}}}}},
    {"name types outside the accepted eight become DOVY_NAME",
     false,
     {},
     {{"pdbx_entity_name",
       {"entity_id", "name", "name_type"},
       {{"1", "a", "SWS-NAME"},
        {"1", "b", "sws-name"},
        {"1", "c", "?"},
        {"1", "d", "GB-KEYWORD"}}}},
     {{"pdbx_entity_name",
       {"entity_id", "name", "name_type"},
       {{"1", "a", "SWS-NAME"},
        {"1", "b", "DOVY_NAME"},
        {"1", "c", "DOVY_NAME"},
        {"1", "d", "GB-KEYWORD"}}}}},
    {"spectrometer type from manufacturer and model",
     false,
     {},
     {{"pdbx_nmr_spectrometer",
       {"manufacturer", "model", "type"},
       {{"Bruker", "AVANCE", "?"}, {"Varian", "", "x"}}}},
     {{"pdbx_nmr_spectrometer",
       {"manufacturer", "model", "type"},
       {{"Bruker", "AVANCE", "Bruker AVANCE"}, {"Varian", "", "Varian "}}}}},
    {"a range stays a range, a single value a single value",
     false,
     {},
     {{"pdbx_nmr_exptl_sample",
       {"solution_id", "concentration", "concentration_range"},
       {{"1", "0.5", "0.2-0.8"}, {"2", "1", "5"}, {"3", "1-2", "x"}}}},
     {{"pdbx_nmr_exptl_sample",
       {"solution_id", "concentration", "concentration_range"},
       {{"1", "", "0.2-0.8"}, {"2", "1", ""}, {"3", "1-2", "x"}}}}},
    {"software rows of one save frame are joined",
     false,
     {},
     {{"pdbx_nmr_software",
       {"ordinal", "name", "classification", "QARN_TEMP_SFID"},
       {{"1", "X", "?", "5"}, {"?", "?", "refinement", "5"}, {"2", "Y", "?", "6"}}}},
     {{"pdbx_nmr_software",
       {"ordinal", "name", "classification"},
       {{"1", "X", "refinement"}, {"2", "Y", "?"}}}}},
    {"project ids for named projects",
     false,
     {},
     {{"pdbx_SG_project", {"id", "project_name"}, {{"?", "NESG"}, {"7", "PSI"}, {"", "JCSG"}}}},
     {{"pdbx_SG_project", {"id", "project_name"}, {{"1", "NESG"}, {"7", "PSI"}, {"3", "JCSG"}}}}},
    {"hacks blank unpublished citations and cut sequences to one row",
     true,
     {},
     {{"citation",
       {"id", "title", "journal_abbrev", "year"},
       {{"primary", "T", "To be Published", "2008"}, {"2", "U", "J. X", "2001"}}},
      {"entity_poly_seq",
       {"entity_id", "num", "mon_id"},
       {{"1", "1", "MET"}, {"1", "2", "ALA"}, {"1", "3", "GLY"}}}},
     {{"citation",
       {"id", "title", "journal_abbrev", "year"},
       {{"primary", "T", "To be Published", "?"}, {"2", "U", "J. X", "2001"}}},
      {"entity_poly_seq", {"entity_id", "num", "mon_id"}, {{"?", "?", "?"}}}}},
    {"without hacks citations and sequences stay",
     false,
     {},
     {{"citation", {"id", "journal_abbrev", "year"}, {{"primary", "To be Published", "2008"}}},
      {"entity_poly_seq", {"entity_id", "num"}, {{"1", "1"}, {"1", "2"}}}},
     {{"citation", {"id", "journal_abbrev", "year"}, {{"primary", "To be Published", "2008"}}},
      {"entity_poly_seq", {"entity_id", "num"}, {{"1", "1"}, {"1", "2"}}}}},
    {"software kept only with its vendor and task",
     false,
     {{"Vendor", {"Software_ID", "Name"}, {{"1", "Bruker"}, {"2", "Delaglio"}, {"3", "Guntert"}}},
      {"Task",
       {"Software_ID", "Task"},
       {{"1", "collection"}, {"2", "processing"}, {"3", "structure calculation"}}}},
     {{"pdbx_nmr_software",
       {"ordinal", "name", "authors", "classification"},
       {{"1", "A", "Bruker", "collection"},
        {"2", "B", "", "processing"},
        {"3", "C", "Guntert", "refinement"}}}},
     {{"pdbx_nmr_software",
       {"ordinal", "name", "authors", "classification"},
       {{"1", "A", "Bruker", "collection"}}}}},
    {"refinement software added once per missing label",
     false,
     {{"Conformer_family_refinement",
       {"Software_label"},
       {{"CYANA"}, {"."}, {"XPLOR"}, {"CYANA"}, {"NEW"}}}},
     {{"pdbx_nmr_software",
       {"ordinal", "name", "classification"},
       {{"3", "XPLOR", "refinement"}, {"7", "CYANA", "collection"}}}},
     {{"pdbx_nmr_software",
       {"ordinal", "name", "classification"},
       {{"3", "XPLOR", "refinement"},
        {"7", "CYANA", "collection"},
        {"8", "CYANA", "refinement"},
        {"9", "NEW", "refinement"}}}}},
    {"a vector that is no plasmid moves to the vector column",
     false,
     {{"Entity_experimental_src",
       {"Entity_ID", "Production_method"},
       {{"1", "recombinant technology"}, {"2", "cell free synthesis"}}}},
     {{"entity_src_gen",
       {"entity_id", "pdbx_host_org_vector_type", "plasmid_name", "pdbx_host_org_vector"},
       {{"1", "plasmid", "pET", "?"}, {"2", "cosmid", "pX", "?"}}}},
     {{"entity_src_gen",
       {"entity_id", "pdbx_host_org_vector_type", "plasmid_name", "pdbx_host_org_vector"},
       {{"1", "plasmid", "pET", "?"}, {"2", "cosmid", "?", "pX"}}}}},
    {"ensemble rows of the entry are joined",
     false,
     {},
     {{"pdbx_nmr_ensemble",
       {"entry_id", "conformers_calculated_total_number", "conformer_selection_criteria"},
       {{"X", "20", "?"}, {"X", "?", "lowest energy"}}}},
     {{"pdbx_nmr_ensemble",
       {"entry_id", "conformers_calculated_total_number", "conformer_selection_criteria"},
       {{"X", "20", "lowest energy"}}}}},
    {"the processing status is filled",
     false,
     {},
     {{"pdbx_database_status",
       {"pdbx_CASP_flag", "status_code", "deposit_site", "process_site"},
       {{"N", "?", "?", "?"}}}},
     {{"pdbx_database_status",
       {"pdbx_CASP_flag", "status_code", "deposit_site", "process_site"},
       {{"N", "PROC", "QARN", "DOVY"}}}}},
};

TEST_F(PdbxPostCookSteps, StepCases) {
    for (const StepCase& c : STEP_CASES) {
        // The cases share one test body and reuse table names such as pdbx_nmr_software, so each
        // has to start without the tables of the one before.
        fresh();
        for (const TableSpec& t : c.input) {
            in.add(make_table(t.name, t.columns, t.rows));
        }
        for (const TableSpec& t : c.output) {
            out.add(make_table(t.name, t.columns, t.rows));
        }
        // Googletest allows one stderr capture at a time, so each capture must be collected before
        // the next turn of the loop starts another.
        testing::internal::CaptureStderr();
        run_pdbx_postcook(c.hacks);
        const std::string err = testing::internal::GetCapturedStderr();
        for (const TableSpec& t : c.expected) {
            ISTable* table = output(t.name);
            // ASSERT leaves the test here because the next checks read through the pointer. The
            // EXPECT checks below let the remaining tables and cases run on.
            ASSERT_NE(table, nullptr) << c.what << ": " << t.name;
            EXPECT_EQ(columns_of(table), t.columns) << c.what << ": " << t.name;
            EXPECT_EQ(rows_of(table), t.rows) << c.what << ": " << t.name << "\n" << err;
        }
    }
}

} // namespace
