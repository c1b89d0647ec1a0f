// Completes an entry converted towards PDBx: entry ids, scientific names, vocabulary, merged
// and filtered source and software rows, database references, processing status, and the
// removal of duplicate rows and empty tables.
#include "PdbxPostCook.h"

#include "ConverterGlobals.h"
#include "ISTable.h"
#include "ReleaseDetails.h"
#include "TableCells.h"
#include "TableRepair.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Finishes the output block in place after the copy towards PDBx. run_pdbx_postcook holds the
// order: null rows go first, cells are completed, rows are joined, merged, filtered and added, and
// at the end duplicates and empty tables are dropped. The steps pass no results to each other;
// they meet in the output tables, fetched by name, while input tables such as
// Entity_experimental_src, Vendor and Task decide which rows stay. The temporary save-frame id
// column must last until the software rows are joined on it and be gone before rows are merged or
// compared.
std::vector<std::string> column_names(ISTable* table) {
    std::vector<std::string> names;
    std::unique_ptr<ReVarCifArray<CifString>> list(table->GetColumnNames());
    for (unsigned c = 0; list && c < list->Length(); ++c) {
        names.emplace_back((*list)[c].Text());
    }
    return names;
}

// Rows after the deleted one move up by one, so a caller that deletes in a loop walks from the
// last row to the first or looks at the same index again. Deleting row 2 of 5 turns the old rows 3
// and 4 into rows 2 and 3.
void delete_and_compress(ISTable* table, int row) {
    table->DeleteRow(row);
    table->CompressTable();
}

// Every column named by a flagged entry-id tag of the destination mapping holds g_qox_id.
void stamp_entry_ids() {
    if (g_dest_dict_fobj == nullptr) {
        return;
    }
    ISTable* dict =
        g_dest_dict_fobj->GetTablePtr(g_dest_dict_blockId.Text(), g_dest_dict_tbl_name.Text());
    for (int row = 0; row <= last_row(dict); ++row) {
        if (!same_text(cell_text(dict, "entryIdFlg", row), "Y")) {
            continue;
        }
        const std::string tag(cell_text(dict, "originaltag", row).Text());
        // In "_struct.entry_id" the dot is at index 7, so the table is the 6 characters from index
        // 1, "struct", and the column is "entry_id". The first character is dropped without a
        // look. A dot at index 0 is refused because dot - 1 would wrap round to a huge length.
        const size_t dot = tag.find('.');
        if (dot == std::string::npos || dot == 0) {
            continue;
        }
        const std::string tableName = tag.substr(1, dot - 1);
        const std::string colName = tag.substr(dot + 1);
        ISTable* table = out_table(tableName.c_str());
        if (table == nullptr) {
            continue;
        }
        int col = column_of(table, colName.c_str());
        // A missing column is created with one value for each row, already stamped. An existing
        // column has its cells overwritten, whatever they held.
        if (col < 0) {
            ReVarCifArray<CifString> values;
            for (int r = 0; r < table->GetNumRows(); ++r) {
                values.Add(g_qox_id);
            }
            table->InsertColumn(values, colName.c_str(), 0);
            continue;
        }
        for (int r = 0; r < table->GetNumRows(); ++r) {
            write_cell(table, col, r, g_qox_id);
        }
    }
}

// One naming rule: the two columns that are read and the column that takes the joined name.
struct ScientificNameLine {
    const char* genus;
    const char* species;
    const char* target;
};

constexpr ScientificNameLine kScientificNames[] = {
    {"genus", "species", "pdbx_organism_scientific"},
    {"gene_src_genus", "gene_src_species", "pdbx_gene_src_scientific_name"},
    {"host_org_genus", "host_org_species", "pdbx_host_org_scientific_name"},
};

constexpr const char* kSrcCats[] = {"entity_src_gen", "entity_src_nat",
                                    "pdbx_entity_src_gen_express"};

// Tries each rule on each row of the three source tables, so a single row can receive up to three
// names. Genus "Homo" and species "sapiens" give "Homo sapiens".
void build_scientific_names() {
    for (const char* name : kSrcCats) {
        ISTable* table = out_table(name);
        for (int row = 0; row <= last_row(table); ++row) {
            for (const ScientificNameLine& line : kScientificNames) {
                const CifString species = cell_text(table, line.species, row);
                // An empty species ends this rule for the row: the target keeps its text, and a
                // genus alone builds no name.
                if (species.Text()[0] == '\0') {
                    continue;
                }
                const std::string full =
                    std::string(cell_text(table, line.genus, row).Text()) + " " + species.Text();
                write_cell(table, line.target, row, CifString(full.c_str()));
            }
        }
    }
}

// The values name_type may keep. A type that is not listed here is replaced by DOVY_NAME in
// normalise_entity_names, so a new type has to be added here to survive.
constexpr const char* kNameTypes[] = {"DOVY_NAME",   "DOVY_SYNONYM", "SWS-NAME",   "SWS-SYNONYM",
                                      "SWS-KEYWORD", "GB-NAME",      "GB-SYNONYM", "GB-KEYWORD"};

void normalise_entity_names() {
    ISTable* table = out_table("pdbx_entity_name");
    if (table == nullptr) {
        return;
    }
    const int col = column_of(table, "name_type");
    for (int row = 0; col >= 0 && row <= last_row(table); ++row) {
        const CifString type = cell_text(table, col, row);
        bool accepted = false;
        for (const char* known : kNameTypes) {
            accepted = accepted || same_text(type, known);
        }
        if (!accepted) {
            write_cell(table, col, row, CifString("DOVY_NAME"));
        }
    }
    store_back(table);
}

// The joined text replaces a type that is already there; manufacturer "A" and model "B" give "A
// B".
void build_spectrometer_types() {
    ISTable* table = out_table("pdbx_nmr_spectrometer");
    for (int row = 0; row <= last_row(table); ++row) {
        const std::string type = std::string(cell_text(table, "manufacturer", row).Text()) + " " +
                                 cell_text(table, "model", row).Text();
        write_cell(table, "type", row, CifString(type.c_str()));
    }
}

// Decides by the dash which of the two columns speaks for the sample. Range "1-2" empties the
// concentration; range "5" with concentration "5" empties the range. When the dash is in the
// concentration alone, both cells stay as they are.
void split_concentrations() {
    ISTable* table = out_table("pdbx_nmr_exptl_sample");
    for (int row = 0; row <= last_row(table); ++row) {
        if (contains(cell_text(table, "concentration_range", row), "-")) {
            write_cell(table, "concentration", row, CifString(""));
        } else if (!contains(cell_text(table, "concentration", row), "-")) {
            write_cell(table, "concentration_range", row, CifString(""));
        }
    }
}

// A table that the output lacks is passed over, so the chain can name its joins without checking
// first.
void join_output_table(const char* name, const char* column) {
    if (ISTable* table = out_table(name)) {
        join_on_column(g_out_fobj, table, CifString(column));
    }
}

// Gives a named project without an id its row position counted from 1, so row 2 gets "3". Ids
// already present stay, and rows without a project name get none.
void number_projects() {
    ISTable* table = out_table("pdbx_SG_project");
    if (table == nullptr) {
        return;
    }
    for (int row = last_row(table); row >= 0; --row) {
        if (!is_null_value(cell_text(table, "project_name", row)) &&
            is_null_value(cell_text(table, "id", row))) {
            write_cell(table, "id", row, CifString(std::to_string(row + 1).c_str()));
        }
    }
    store_back(table);
}

// Replaces the cells of a "To be Published" citation with "?", except its journal, id and title.
// The journal cell has to stay because it is what marks the citation as unpublished.
void blank_unpublished_citations() {
    ISTable* table = out_table("citation");
    if (table == nullptr || column_of(table, "journal_abbrev") < 0) {
        return;
    }
    const std::vector<std::string> names = column_names(table);
    for (int row = 0; row <= last_row(table); ++row) {
        if (!same_text(cell_text(table, "journal_abbrev", row), "To be Published")) {
            continue;
        }
        for (const std::string& name : names) {
            if (name != "journal_abbrev" && name != "id" && name != "title") {
                write_cell(table, name.c_str(), row, CifString("?"));
            }
        }
    }
    store_back(table);
}

// Shrinks each of these tables to a single row of "?" as a placeholder. A table without rows gets
// none, and entry ids stamped earlier are overwritten like other cells.
void reduce_sequence_tables() {
    for (const char* name : {"entity_poly_seq", "pdbx_poly_seq_scheme", "pdbx_nonpoly_scheme"}) {
        ISTable* table = out_table(name);
        if (table == nullptr) {
            continue;
        }
        // Deleting from the end keeps the remaining indices valid, so one compression after the
        // loop is enough. Row 0 is spared.
        for (int row = last_row(table); row >= 1; --row) {
            table->DeleteRow(row);
        }
        table->CompressTable();
        for (int col = 0; table->GetNumRows() > 0 && col < table->GetNumColumns(); ++col) {
            write_cell(table, col, 0, CifString("?"));
        }
        store_back(table);
    }
}

// These steps throw away converted data, so they run only when the caller of run_pdbx_postcook
// enables them.
void apply_hacks() {
    blank_unpublished_citations();
    reduce_sequence_tables();
}

bool method_is_one_of(const CifString& method, std::initializer_list<const char*> kept) {
    for (const char* k : kept) {
        if (same_text(method, k)) {
            return true;
        }
    }
    return false;
}

// Leaves one row for each entity made by recombinant or cell free means, as far as the cells
// agree. With entity 1 in rows 0, 1 and 2, row 2 merges into row 1 and then row 1 into row 0. Rows
// that clash both stay.
void merge_engineered_sources(ISTable* table) {
    for (int row = last_row(table); row >= 0; --row) {
        const CifString entity = cell_text(table, "entity_id", row);
        const CifString method = get_prod_meth_from_entity_id(entity);
        // The method depends on the entity id alone, so an earlier row of the same entity passes
        // this test too and is a lasting target for the merge below.
        if (!method_is_one_of(method, {"recombinant technology", "cell free synthesis"})) {
            delete_and_compress(table, row);
            continue;
        }
        for (int other = row - 1; other >= 0; --other) {
            if (same_text(cell_text(table, "entity_id", other), entity.Text())) {
                merge_one_row_into_another(table, row, other);
                // The nearest earlier row is the only one tried. After a merge this row no longer
                // exists, so the search must not go on with its index.
                break;
            }
        }
    }
}

// For vector types other than "plasmid", plasmid_name is taken as the name of the vector and moves
// to pdbx_host_org_vector, replacing what was there. Nothing moves unless all three columns exist,
// since the name could otherwise be blanked without having a new home.
void move_non_plasmid_vectors(ISTable* table) {
    if (column_of(table, "pdbx_host_org_vector_type") < 0 || column_of(table, "plasmid_name") < 0 ||
        column_of(table, "pdbx_host_org_vector") < 0) {
        return;
    }
    for (int row = 0; row <= last_row(table); ++row) {
        if (same_text(cell_text(table, "pdbx_host_org_vector_type", row), "plasmid")) {
            continue;
        }
        // The copy has to come before the blanking, which destroys the source cell.
        write_cell(table, "pdbx_host_org_vector", row, cell_text(table, "plasmid_name", row));
        write_cell(table, "plasmid_name", row, CifString("?"));
    }
}

// Drops the rows whose entity was made in a way not listed. An entity without a row in
// Entity_experimental_src yields "none", which is on neither caller's list, so its rows go as
// well.
void keep_sources_made_by(const char* name, std::initializer_list<const char*> kept) {
    ISTable* table = out_table(name);
    for (int row = last_row(table); row >= 0; --row) {
        if (!method_is_one_of(get_prod_meth_from_entity_id(cell_text(table, "entity_id", row)),
                              kept)) {
            delete_and_compress(table, row);
        }
    }
}

// The engineered sources are merged before vectors move, so the move works on combined rows in
// which type and plasmid name may have come from different ones.
void filter_sources() {
    if (ISTable* table = out_table("entity_src_gen")) {
        merge_engineered_sources(table);
        move_non_plasmid_vectors(table);
    }
    keep_sources_made_by("pdbx_entity_src_syn", {"chemical synthesis", "enzymatic semisynthesis"});
    keep_sources_made_by("entity_src_nat", {"purified from the natural source"});
}

// Both values must stand in the same row; a key in one row and the value in another do not count.
bool has_matching_row(ISTable* table, const char* keyCol, const CifString& key, const char* valCol,
                      const CifString& value) {
    for (int row = 0; row <= last_row(table); ++row) {
        if (same_text(cell_text(table, keyCol, row), key.Text()) &&
            same_text(cell_text(table, valCol, row), value.Text())) {
            return true;
        }
    }
    return false;
}

// Keeps a software row only if the input backs both its authors and its classification under the
// same Software_ID. Ordinal 2 with authors "X" and classification "refinement" needs a Vendor row
// (2, "X") and a Task row (2, "refinement"). If one of the three tables is absent, nothing is
// filtered.
void filter_software() {
    ISTable* software = out_table("pdbx_nmr_software");
    ISTable* vendor = in_table("Vendor");
    ISTable* task = in_table("Task");
    if (software == nullptr || vendor == nullptr || task == nullptr) {
        return;
    }
    for (int row = last_row(software); row >= 0; --row) {
        const CifString ordinal = cell_text(software, "ordinal", row);
        const CifString authors = cell_text(software, "authors", row);
        const CifString classification = cell_text(software, "classification", row);
        const bool keep = authors.Text()[0] != '\0' &&
                          has_matching_row(vendor, "Software_ID", ordinal, "Name", authors) &&
                          classification.Text()[0] != '\0' &&
                          has_matching_row(task, "Software_ID", ordinal, "Task", classification);
        if (!keep) {
            delete_and_compress(software, row);
        }
    }
    store_back(software);
}

// Makes sure each program named by a refinement row appears in the output as refinement software.
// Labels that are empty, a space or a dot name no program and are skipped.
void add_refinement_software() {
    ISTable* refinement = in_table("Conformer_family_refinement");
    ISTable* software = out_table("pdbx_nmr_software");
    if (refinement == nullptr || software == nullptr) {
        return;
    }
    for (int row = 0; row <= last_row(refinement); ++row) {
        const CifString label = cell_text(refinement, "Software_label", row);
        if (label.Text()[0] == '\0' || same_text(label, " ") || same_text(label, ".")) {
            continue;
        }
        // Starting at -1 gives the first row of an empty table the ordinal 0; ordinals 1 and 4
        // lead to 5. The scan is repeated for each label and sees rows added before, so a label
        // listed twice is added once.
        int largest = -1;
        bool found = false;
        for (int s = 0; s <= last_row(software); ++s) {
            largest = std::max(largest, std::atoi(cell_text(software, "ordinal", s).Text()));
            found = found || (same_text(cell_text(software, "name", s), label.Text()) &&
                              same_text(cell_text(software, "classification", s), "refinement"));
        }
        if (found) {
            continue;
        }
        const int added = append_row(software, {});
        write_cell(software, "ordinal", added, CifString(std::to_string(largest + 1).c_str()));
        write_cell(software, "name", added, label);
        write_cell(software, "classification", added, CifString("refinement"));
    }
    store_back(software);
}

// Builds the row by column name, so the order of the columns does not matter and columns other
// than the two known ones stay empty. Insertion is at row 0: QARN, QOX and DOVY added in that
// order end up as DOVY, QOX, QARN.
void insert_reference(ISTable* table, const std::string& code, const char* id) {
    ReVarCifArray<CifString> values;
    for (const std::string& name : column_names(table)) {
        values.Add(CifString(name == "database_code" ? code.c_str()
                             : name == "database_id" ? id
                                                     : ""));
    }
    table->InsertRow(values, 0);
}

// Lists the identifiers the entry holds, skipping empty ones. Small molecule entries get at most
// the QARN row. If no identifier is set, a new table is stored without rows and
// delete_empty_tables removes it again.
void add_database_references() {
    ISTable* table = out_table("database_2");
    const bool created = table == nullptr;
    if (created) {
        table = new ISTable("database_2", 0); // column names compared case-sensitively
    }
    if (table->GetNumColumns() == 0) {
        table->AddColumn("database_id");
        table->InsertColumn("database_code", 0);
    }
    const std::string qarn(g_entry_qarn_id.Text());
    if (!g_doing_small_mol) {
        if (!qarn.empty()) {
            insert_reference(table, qarn, "QARN");
        }
        if (g_entry_qox_id.Text()[0] != '\0') {
            insert_reference(table, g_entry_qox_id.Text(), "QOX");
        }
        if (g_entry_qox_dep_num.Text()[0] != '\0') {
            insert_reference(table, g_entry_qox_dep_num.Text(), "DOVY");
        }
    } else if (!qarn.empty()) {
        // An identifier that starts with a digit gets a prefix: "20001" becomes "SMS20001", while
        // "ab1" stays. The cast is needed because isdigit is undefined for negative char values.
        const bool digit = std::isdigit(static_cast<unsigned char>(qarn[0])) != 0;
        insert_reference(table, digit ? "SMS" + qarn : qarn, "QARN");
    }
    // Once stored, the table belongs to the output. It is freed here only if it was created above
    // and the store failed; a table fetched from the output must not be deleted.
    if (g_out_fobj->WriteTable(table, g_out_blockId.Text(), "database_2") < 0 && created) {
        delete table;
    }
}

void delete_empty_tables() {
    for (const std::string& name : g_out_fobj->GetTableNames(g_out_blockId.Text())) {
        ISTable* table = out_table(name.c_str());
        if (table != nullptr && table->GetNumRows() == 0) {
            g_out_fobj->DeleteTable(g_out_blockId.Text(), name.c_str());
        }
    }
}

bool rows_equal(ISTable* table, int a, int b) {
    return row_cells(table, a) == row_cells(table, b);
}

} // namespace

CifString get_prod_meth_from_entity_id(CifString entId) {
    ISTable* table = in_table("Entity_experimental_src");
    for (int row = last_row(table); row >= 0; --row) {
        if (same_text(cell_text(table, "Entity_ID", row), entId.Text())) {
            // The scan runs backwards, so the first match found is the later row when an entity
            // has several.
            return cell_text(table, "Production_method", row);
        }
    }
    return CifString("none");
}

// Fills intoRow column by column; equal values and nulls on either side are no clash. From ("1",
// "?", "x") and into ("1", "y", "?") the result is ("1", "y", "x"). fromRow goes only after the
// last column has passed.
void merge_one_row_into_another(ISTable* tbl, int fromRow, int intoRow) {
    const std::vector<std::string> names = column_names(tbl);
    for (int col = 0; col < static_cast<int>(names.size()); ++col) {
        const CifString from = cell_text(tbl, col, fromRow);
        if (is_null_value(from)) {
            continue;
        }
        const CifString into = cell_text(tbl, col, intoRow);
        if (!is_null_value(into) && !same_text(into, from.Text())) {
            std::fprintf(stderr,
                         "In table '%s', the value for '%s' clashes between two rows, no merge "
                         "attempted.\n",
                         tbl->GetName(), names[col].c_str());
            return;
        }
        write_cell(tbl, col, intoRow, from);
    }
    delete_and_compress(tbl, fromRow);
}

void remove_temp_sfid_cols() {
    for (const std::string& name : g_out_fobj->GetTableNames(g_out_blockId.Text())) {
        ISTable* table = out_table(name.c_str());
        const int col = column_of(table, g_tempSfIdColName.Text());
        if (col >= 0) {
            table->RemoveColumn(col);
        }
        if (table != nullptr) {
            table->CompressTable();
        }
    }
}

// After a deletion the row is compared again with its new neighbour, so a run of any length
// ends as one row.
void remove_duplicate_rows() {
    for (const std::string& name : g_out_fobj->GetTableNames(g_out_blockId.Text())) {
        ISTable* table = out_table(name.c_str());
        int row = 0;
        while (table != nullptr && row + 1 < table->GetNumRows()) {
            if (rows_equal(table, row, row + 1)) {
                delete_and_compress(table, row + 1);
            } else {
                ++row;
            }
        }
    }
}

void run_pdbx_postcook(bool enable_hacks) {
    remove_null_rows(NMRIF_TO_PDBX);
    stamp_entry_ids();
    build_scientific_names();
    normalise_entity_names();
    build_spectrometer_types();
    split_concentrations();
    // Must precede remove_temp_sfid_cols, which takes away the column this join is made on.
    join_output_table("pdbx_nmr_software", g_tempSfIdColName.Text());
    number_projects();
    if (enable_hacks) {
        apply_hacks();
    }
    // Has to come before the merging and the duplicate check: two rows of one entity with
    // different save-frame ids would clash in the merge and would not compare as equal.
    remove_temp_sfid_cols();
    join_output_table("pdbx_nmr_ensemble", "entry_id");
    join_output_table("struct", "entry_id");
    filter_sources();
    filter_software();
    // Has to follow filter_software, which demands authors backed by the Vendor table; the rows
    // added here are given no authors.
    add_refinement_software();
    add_database_references();
    if (ISTable* status = out_table("pdbx_database_status")) {
        fill_release_details(status);
    }
    // Comes after the steps that add or change rows, as those can make neighbours equal.
    remove_duplicate_rows();
    compress_all_tables();
    // Runs last because the filters above can leave a table without rows.
    delete_empty_tables();
}
