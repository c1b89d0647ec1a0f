// Post-cooking of interface output; see NmrifPostCook.h. Each numbered repair is one named
// function below, run in a fixed order by postcook_nmrif_data. Tables are fetched by name at
// every step, since a join replaces its table.
#include "NmrifPostCook.h"

#include "ConverterClock.h"
#include "ConverterGlobals.h"
#include "EntitySources.h"
#include "ISTable.h"
#include "LetterCase.h"
#include "MappingDictionary.h"
#include "PostCooking.h"
#include "ProductionMethod.h"
#include "SaveFrameIds.h"
#include "SaveFrameLabels.h"
#include "TableCells.h"
#include "TableRepair.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The header declares this pointer extern, and that earlier declaration is what gives the const
// definition external linkage; without it the name would be local to this file.
// add_provenance_details writes the address into the Details of ligand components.
const char* const CHEM_COMP_DICTIONARY_DOWNLOADS_URL = "https://www.qox.org/ccd/downloads.html";

namespace {

constexpr const char* NULL_TABLE_TEXT =
    "Error: attempt to call populate_ordinal on a null table ptr.\n";
constexpr const char* NO_ENTITY_ASSEMBLY_TEXT = "No Entity_assembly table!\n";
// make_chem_comp_framecodes tests for this prefix before adding it, so a framecode that already
// carries it is not prefixed twice.
constexpr const char* CHEM_COMP_PREFIX = "chem_comp_";

// Used only to settle letter case: "Water" becomes "water", while a type outside the list is left
// as it stands.
constexpr const char* ALLOWED_CHEM_COMP_TYPES[] = {"non-polymer", "water", "other"};

// prune_polymer_sequences compares entity types with "polymer" as spelled here, so
// normalise_entity_types has to run before it.
constexpr const char* ENTITY_TYPES[] = {"non-polymer", "polymer"};

// Entity columns that a single ligand or non-standard residue always answers with "no".
constexpr const char* LIGAND_ENTITY_FLAGS[] = {"Ambiguous_conformational_states",
                                               "Ambiguous_chem_comp_sites", "Nstd_chirality",
                                               "Nstd_linkage"};

// Tables whose rows belong to a chemical component through their Sf_ID.
constexpr const char* DEPENDANT_TABLE_NAMES[] = {"Chem_comp_common_name",
                                                 "Chem_comp_bio_function",
                                                 "Chem_comp_descriptor",
                                                 "Chem_comp_identifier",
                                                 "Chem_comp_systematic_name",
                                                 "Chem_comp_SMILES",
                                                 "Chem_comp_keyword",
                                                 "PDBX_chem_comp_feature",
                                                 "Characteristic",
                                                 "Chem_comp_atom",
                                                 "Chem_comp_bond",
                                                 "Chem_comp_tor",
                                                 "Chem_comp_angle",
                                                 "Chem_comp_db_link",
                                                 "Chem_comp_citation"};

// A table and the column it is joined on. The arrays below are walked from front to back, so an
// entry's position decides when its join runs.
struct Join {
    const char* table;
    const char* column;
};

// Entity is joined twice, first on its framecode and then on its ID, so the second join works on
// the result of the first.
constexpr Join ENTITY_JOINS[] = {{"Entity", "Sf_framecode"},
                                 {"Entity", "ID"},
                                 {"Entity_common_name", "Name"},
                                 {"Entity_experimental_src_list", "ID"},
                                 {"Entity_experimental_src", "Entity_ID"}};

// These joins run after the natural source steps and before the save-frame ids, categories and
// framecodes are filled in.
constexpr Join FRAME_JOINS[] = {{"Citation", "Sf_framecode"},
                                {"Sample_component", "Mol_common_name"},
                                {"Conformer_stat_list", "ID"},
                                {"Assembly", "Sf_ID"},
                                {"Entry", "Sf_framecode"}};

// Tables whose Citation_ID follows the entry citation's new id.
constexpr const char* CITATION_CHILD_TABLES[] = {"Citation_author", "Citation_editor",
                                                 "Citation_keyword"};

// Units to put in for one condition type. A rule applies only where the units cell is null, so
// units already given stay.
struct UnitRule {
    const char* type;
    const char* units;
};
constexpr UnitRule SAMPLE_CONDITION_UNITS[] = {{"temperature", "K"}, {"pH", "pH"}};

// Looks the table up on each call instead of keeping a pointer, so fill_entry_ids gets the
// dictionary as it stands after make_index_for has added its search column.
ISTable* dictionary_table() {
    return g_dest_dict_fobj->GetTablePtr(g_dest_dict_blockId.Text(), g_dest_dict_tbl_name.Text());
}

// The entry of the list that equals value ignoring case, in the list's letter case; null when
// none does.
template <size_t N>
const char* spelled_as_in(const char* const (&list)[N], const CifString& value) {
    // The result points into the constant list, so the caller has nothing to free. Against
    // ENTITY_TYPES, "Non-Polymer" gives "non-polymer" and "water" gives null, which callers take
    // as leaving the cell alone.
    for (const char* entry : list) {
        if (same_name(value.Text(), entry)) {
            return entry;
        }
    }
    return nullptr;
}

// Row numbers of the rows not marked deleted, over every row slot.
std::vector<int> live_rows(ISTable* table) {
    std::vector<int> rows;
    // A negative answer from IsDelete ends the scan, and 0 means a live row. Marked rows are
    // stepped over and do not end the loop, so live rows behind them are still found.
    for (int row = 0; table->IsDelete(row) >= 0; ++row) {
        if (table->IsDelete(row) == 0) {
            rows.push_back(row);
        }
    }
    return rows;
}

// The column index must be valid; callers look it up or create the column first. Rows marked
// deleted keep their old cell.
void fill_column(ISTable* table, int col, const CifString& value) {
    for (int row : live_rows(table)) {
        write_cell(table, col, row, value);
    }
}

// The column's index; a missing column is appended first.
int column_or_appended(ISTable* table, const char* name) {
    int col = column_of(table, name);
    // The new column goes to the end, so column indices the caller already holds for this table
    // stay right.
    return col >= 0 ? col : table->AddColumn(name, static_cast<char>(ISTable::DEFAULT_OPTIONS));
}

// Removes the rows whose cell in the column is null.
void remove_rows_with_null(ISTable* table, const char* colName) {
    int col = column_of(table, colName);
    if (col < 0) {
        return;
    }
    std::vector<int> rows = live_rows(table);
    // Rows are marked from the last to the first and the table is compressed only after the loop,
    // so the row numbers collected above stay valid while they are in use.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (is_null_value(cell_text(table, col, *it))) {
            table->DeleteRow(*it);
        }
    }
    table->CompressTable();
}

// A pointer to this table taken before the call is stale afterwards and has to be fetched again
// with out_table.
void join(const Join& j) {
    join_on_column(g_out_fobj, out_table(j.table), CifString(j.column));
}

// Entry-id columns that the destination dictionary flags get the archive id in every row.
void fill_entry_ids() {
    // The copied flag column is compared exactly, so the search below finds "Y" but not "y".
    make_index_for(g_dest_dict_fobj, g_dest_dict_blockId.Text(), g_dest_dict_tbl_name.Text(),
                   "entryIdFlg", "idx_entryIdFlg");
    ISTable* dict = dictionary_table();
    int flagCol = column_of(dict, "idx_entryIdFlg");
    if (flagCol < 0) {
        return;
    }
    CifString yes("Y");
    int err = 0;
    // The unique_ptr frees the search result. The result may be null, which the loop condition
    // tests before it asks for a length.
    std::unique_ptr<ReVarPCifArray<int>> found(dict->SearchColumn(yes, flagCol, err));
    for (unsigned i = 0; found != nullptr && i < found->Length(); ++i) {
        std::string tag = cell_text(dict, "originaltag", (*found)[i]).Text();
        size_t dot = tag.find('.');
        if (dot == std::string::npos || dot == 0) {
            continue;
        }
        // For "_Entry.ID" the dot is at position 6, so substr(1, 5) gives the table "Entry" and
        // the text after the dot gives the column "ID". The first character is dropped without
        // being looked at.
        ISTable* table = out_table(tag.substr(1, dot - 1).c_str());
        if (table == nullptr) {
            continue;
        }
        std::string colName = tag.substr(dot + 1);
        int col = column_of(table, colName.c_str());
        if (col < 0) {
            // Inserting at position 0 shifts the other columns to the right, so indices taken
            // earlier for this table no longer hold.
            col = table->InsertColumn(colName.c_str(), 0);
        }
        fill_column(table, col, g_qox_id);
    }
}

void normalise_entity_types(bool ligand) {
    ISTable* entity = out_table("Entity");
    if (entity == nullptr) {
        return;
    }
    int typeCol = column_of(entity, "Type");
    // The column test sits in the loop condition, so a table without Type skips the loop but still
    // reaches the ligand flags below.
    for (int row = 0; typeCol >= 0 && row < entity->GetNumRows(); ++row) {
        if (const char* type = spelled_as_in(ENTITY_TYPES, cell_text(entity, typeCol, row))) {
            write_cell(entity, typeCol, row, CifString(type));
        }
    }
    if (!ligand) {
        return;
    }
    for (const char* flag : LIGAND_ENTITY_FLAGS) {
        fill_column(entity, column_or_appended(entity, flag), CifString("no"));
    }
}

// One atom whose flag starts with "y" or "Y" makes the whole component aromatic. The flags come
// from the input table, not the output. An empty flag has a terminating zero as its first
// character and so counts as no.
bool input_component_is_aromatic() {
    ISTable* atoms = in_table("chem_comp_atom");
    int col = column_of(atoms, "pdbx_aromatic_flag");
    for (int row = 0; col >= 0 && row < atoms->GetNumRows(); ++row) {
        char first = cell_text(atoms, col, row).Text()[0];
        if (first == 'y' || first == 'Y') {
            return true;
        }
    }
    return false;
}

void set_aromatic_flag() {
    ISTable* chemComp = out_table("Chem_comp");
    if (chemComp == nullptr) {
        return;
    }
    CifString aromatic(input_component_is_aromatic() ? "yes" : "no");
    fill_column(chemComp, column_or_appended(chemComp, "Aromatic"), aromatic);
}

void number_component_index() {
    ISTable* index = out_table("Entity_comp_index");
    int col = column_of(index, "ID");
    // Numbering starts at 1, so row 0 gets "1". IDs already present are overwritten.
    for (int row = 0; col >= 0 && row < index->GetNumRows(); ++row) {
        write_cell(index, col, row, CifString(std::to_string(row + 1).c_str()));
    }
}

// The keywords of a comma-separated text, the blanks and tabs after each comma left out; a
// null text has none, and empty pieces give no keyword.
std::vector<std::string> split_keywords(const CifString& text) {
    std::vector<std::string> pieces;
    if (is_null_value(text)) {
        return pieces;
    }
    const char* p = text.Text();
    // Traced for "a, b,,c": "a" is taken, the blank after the comma is skipped, "b" is taken, the
    // empty piece between the two commas is dropped, and "c" ends the loop because no comma
    // follows. Blanks before a comma stay, so "a ,b" gives "a " and "b".
    while (true) {
        const char* comma = std::strchr(p, ',');
        std::string piece = comma == nullptr ? std::string(p) : std::string(p, comma);
        if (!piece.empty()) {
            pieces.push_back(piece);
        }
        if (comma == nullptr) {
            return pieces;
        }
        p = comma + 1 + std::strspn(comma + 1, " \t");
    }
}

// Each old row becomes one row per keyword of its Text; the old rows go.
void split_struct_keywords() {
    ISTable* keywords = out_table("Struct_keywords");
    if (keywords == nullptr) {
        return;
    }
    int textCol = column_of(keywords, "Text");
    int keywordsCol = column_of(keywords, "Keywords");
    if (textCol >= 0 && keywordsCol >= 0) {
        // The list is taken before anything is appended, so the new rows are neither split again
        // nor deleted below. A row whose Text is null gives no keywords and therefore leaves no
        // row behind.
        std::vector<int> oldRows = live_rows(keywords);
        for (int row : oldRows) {
            std::vector<CifString> cells = row_cells(keywords, row);
            // The other cells are repeated in every new row. Text is blanked to "?" because its
            // content moves to Keywords, one piece per row.
            cells[static_cast<size_t>(textCol)] = "?";
            for (const std::string& piece : split_keywords(cell_text(keywords, textCol, row))) {
                cells[static_cast<size_t>(keywordsCol)] = piece.c_str();
                append_row(keywords, cells);
            }
        }
        for (int row : oldRows) {
            keywords->DeleteRow(row);
        }
        keywords->CompressTable();
    }
    store_back(keywords);
}

// Builds framecodes from the ID for a ligand and from the Name otherwise, so ID "ATP" gives
// "chem_comp_ATP". It has to run before fill_nonpolymer_labels, which copies these framecodes into
// Entity. Both Name and Sf_framecode must exist for any framecode to change, even where the ID is
// the source.
void make_chem_comp_framecodes(bool ligand) {
    ISTable* chemComp = out_table("Chem_comp");
    if (chemComp == nullptr) {
        return;
    }
    int framecodeCol = column_of(chemComp, "Sf_framecode");
    if (column_of(chemComp, "Name") >= 0 && framecodeCol >= 0) {
        int sourceCol = column_of(chemComp, ligand ? "ID" : "Name");
        for (int row = 0; row < chemComp->GetNumRows(); ++row) {
            // A source cell that cannot be read leaves the current framecode in place.
            CifString value = cell_text(chemComp, framecodeCol, row);
            if (sourceCol >= 0) {
                chemComp->GetCell(value, sourceCol, row);
            }
            if (std::strncmp(value.Text(), CHEM_COMP_PREFIX, std::strlen(CHEM_COMP_PREFIX)) != 0) {
                value = (std::string(CHEM_COMP_PREFIX) + value.Text()).c_str();
            }
            write_cell(chemComp, framecodeCol, row, value);
        }
    }
    store_back(chemComp);
}

void fill_nonpolymer_labels() {
    ISTable* chemComp = out_table("Chem_comp");
    ISTable* entity = out_table("Entity");
    if (chemComp == nullptr || entity == nullptr) {
        return;
    }
    int compIdCol = column_of(entity, "Nonpolymer_comp_ID");
    int labelCol = column_of(entity, "Nonpolymer_comp_label");
    int idCol = column_of(chemComp, "ID");
    int framecodeCol = column_of(chemComp, "Sf_framecode");
    for (int row = 0; compIdCol >= 0 && row < entity->GetNumRows(); ++row) {
        CifString compId = cell_text(entity, compIdCol, row);
        if (is_null_value(compId)) {
            continue;
        }
        // The scan does not stop at a match, so if several components share the ID, the framecode
        // of the last one stays in the label.
        for (int comp = 0; idCol >= 0 && comp < chemComp->GetNumRows(); ++comp) {
            if (same_text(cell_text(chemComp, idCol, comp), compId.Text())) {
                write_cell(entity, labelCol, row, cell_text(chemComp, framecodeCol, comp));
            }
        }
    }
    store_back(entity);
}

bool is_standard_residue(const CifString& code) {
    for (const char* residue : g_stdResidues) {
        if (same_name(code.Text(), residue)) {
            return true;
        }
    }
    return false;
}

// Settles the letter case of the types and, with enable_hacks, drops standard residues. A row goes
// when either its QOX_code or its ID names such a residue, ignoring case.
void normalise_chem_comp_types(ISTable* chemComp, int typeCol, bool enable_hacks) {
    int qoxCodeCol = column_of(chemComp, "QOX_code");
    int idCol = column_of(chemComp, "ID");
    for (int row = chemComp->GetNumRows() - 1; row >= 0; --row) {
        if (const char* type =
                spelled_as_in(ALLOWED_CHEM_COMP_TYPES, cell_text(chemComp, typeCol, row))) {
            write_cell(chemComp, typeCol, row, CifString(type));
        }
        if (enable_hacks && (is_standard_residue(cell_text(chemComp, qoxCodeCol, row)) ||
                             is_standard_residue(cell_text(chemComp, idCol, row)))) {
            chemComp->DeleteRow(row);
        }
    }
    // Closes the gaps left by deleted rows before renumber_chem_comp_sf_ids runs, since that
    // function uses row numbers as ids.
    chemComp->CompressTable();
}

// Component row n gets Sf_ID n. The whole old-to-new map is made first and each dependent row
// is rewritten once, so ids that trade places cannot pull rows under the wrong component.
void renumber_chem_comp_sf_ids(ISTable* chemComp) {
    int sfIdCol = column_of(chemComp, "Sf_ID");
    if (sfIdCol < 0) {
        return;
    }
    std::unordered_map<std::string, std::string> newIdOf;
    for (int row = chemComp->GetNumRows() - 1; row >= 0; --row) {
        std::string newId = std::to_string(row);
        // try_emplace keeps the first entry for an id, and the loop runs from the bottom, so if
        // two components share an old id, its dependent rows follow the one with the higher row
        // number.
        newIdOf.try_emplace(cell_text(chemComp, sfIdCol, row).Text(), newId);
        write_cell(chemComp, sfIdCol, row, CifString(newId.c_str()));
    }
    for (const char* name : DEPENDANT_TABLE_NAMES) {
        ISTable* dependant = out_table(name);
        int col = column_of(dependant, "Sf_ID");
        if (col < 0) {
            continue;
        }
        // Suppose row 0 had id "1" and row 1 had id "0": the map holds "1" to "0" and "0" to "1".
        // A dependent row with "1" is looked up once, becomes "0" and is not looked up again. Ids
        // that no component had are left unchanged.
        for (int row : live_rows(dependant)) {
            auto it = newIdOf.find(cell_text(dependant, col, row).Text());
            if (it != newIdOf.end()) {
                write_cell(dependant, col, row, CifString(it->second.c_str()));
            }
        }
    }
}

// ctime_r ends its text with a newline, and the fallback is a bare newline, so the provenance text
// ends the same way whether or not the time can be converted. The buffer exceeds the 26 bytes that
// ctime_r requires.
std::string local_ctime(std::time_t when) {
    char text[64] = "";
    if (ctime_r(&when, text) == nullptr) {
        return "\n";
    }
    return text;
}

void add_provenance_details(ISTable* chemComp) {
    int detailsCol = column_of(chemComp, "Details");
    if (detailsCol < 0) {
        return;
    }
    // Built once before the loop, so all rows carry the same download time.
    std::string provenance =
        std::string("Information obtained from Qox's Chemical Component Dictionary\nat ") +
        CHEM_COMP_DICTIONARY_DOWNLOADS_URL + "\nDownloaded on " + local_ctime(converter_now());
    for (int row = chemComp->GetNumRows() - 1; row >= 0; --row) {
        std::string details = cell_text(chemComp, detailsCol, row).Text();
        // Details already present are kept above a "---" line, and an empty cell gets the
        // provenance without a separator. Running this twice on the same table would append the
        // text twice.
        if (!details.empty()) {
            details += "\n---\n";
        }
        details += provenance;
        write_cell(chemComp, detailsCol, row, CifString(details.c_str()));
    }
}

// Deletes and compresses first and renumbers afterwards, because the new Sf_ID is the row number
// after deletion. Both steps depend on a Type column, while the provenance of a ligand is added
// with or without one.
void repair_chem_comps(bool enable_hacks, bool ligand) {
    ISTable* chemComp = out_table("Chem_comp");
    if (chemComp == nullptr) {
        return;
    }
    int typeCol = column_of(chemComp, "Type");
    if (typeCol >= 0) {
        normalise_chem_comp_types(chemComp, typeCol, enable_hacks);
        renumber_chem_comp_sf_ids(chemComp);
    }
    if (ligand) {
        add_provenance_details(chemComp);
    }
}

void join_natural_sources() {
    join({"Entity_natural_src", "Entity_ID"});
    // Fetched only after the join, which replaces the table. Rows without an entity are dropped
    // before the list table is joined.
    if (ISTable* natural = out_table("Entity_natural_src")) {
        remove_rows_with_null(natural, "Entity_ID");
    }
    join({"Entity_natural_src_list", "ID"});
}

// A leading integer as atoi reads it; 0 when there is none.
long long leading_integer(const CifString& text) {
    // Text after the digits is ignored, so "12a" gives 12. A value too large for the type is
    // clamped to LLONG_MAX, which renumber_primary_citation allows for.
    return std::strtoll(text.Text(), nullptr, 10);
}

void replace_primary(ISTable* table, const char* colName, const CifString& newId) {
    int col = column_of(table, colName);
    if (col < 0) {
        return;
    }
    for (int row : live_rows(table)) {
        if (same_text(cell_text(table, col, row), "primary")) {
            write_cell(table, col, row, newId);
        }
    }
}

// The entry citation ("primary") gets the id after the largest numeric one, and its class.
void renumber_primary_citation() {
    ISTable* citation = out_table("Citation");
    int idCol = column_of(citation, "ID");
    if (idCol < 0) {
        return;
    }
    int classCol = column_of(citation, "Class");
    long long largest = 0;
    // The maximum must be known before "primary" can be replaced, so this pass only classifies and
    // compares. With the ids "primary", "1" and "3" the largest is 3 and the entry citation
    // becomes "4"; with "primary" alone it becomes "1".
    for (int row : live_rows(citation)) {
        CifString id = cell_text(citation, idCol, row);
        bool primary = same_text(id, "primary");
        write_cell(citation, classCol, row,
                   CifString(primary ? "entry citation" : "reference citation"));
        if (!primary && leading_integer(id) > largest) {
            largest = leading_integer(id);
        }
    }
    // Adding 1 to LLONG_MAX would be signed overflow, which is undefined, so a clamped maximum is
    // used unchanged.
    CifString newId(std::to_string(largest == LLONG_MAX ? largest : largest + 1).c_str());
    replace_primary(citation, "ID", newId);
    // The child tables still refer to the entry citation as "primary" and must get the same id, or
    // their rows would lose their citation.
    for (const char* name : CITATION_CHILD_TABLES) {
        replace_primary(out_table(name), "Citation_ID", newId);
    }
}

void number_ordinals_and_initials(bool ligand) {
    for (const char* name : {"Entry_author", "Citation_author"}) {
        ISTable* authors = out_table(name);
        // Called before the null test on purpose of the report: populate_ordinal itself writes the
        // message for a missing author table, and the test below only guards the initials.
        populate_ordinal(authors, "Ordinal", "Sf_ID");
        if (authors != nullptr) {
            int col = column_of(authors, "First_initial");
            if (col >= 0) {
                fill_column(authors, col, CifString(""));
            }
        }
    }
    populate_ordinal(out_table("Sample_component"), "ID", "Sf_ID");
    // The null test comes before the call here, so a missing bond table is passed over without the
    // message that populate_ordinal would print.
    if (ISTable* bonds = out_table("Chem_comp_bond"); ligand && bonds != nullptr) {
        populate_ordinal(bonds, "ID", "Sf_ID");
    }
}

// Sequence rows of entities that are not polymers are marked deleted. Every row slot is
// looked at, also past the rows already marked.
void prune_polymer_sequences() {
    ISTable* entity = out_table("Entity");
    ISTable* sequence = out_table("Entity_poly_seq");
    int typeCol = column_of(entity, "Type");
    int entitySfIdCol = column_of(entity, "Sf_ID");
    int sequenceSfIdCol = column_of(sequence, "Sf_ID");
    if (typeCol < 0 || entitySfIdCol < 0 || sequenceSfIdCol < 0) {
        return;
    }
    // Collects the save-frame ids of entities with any type other than "polymer", an empty type
    // included. A sequence row whose id matches no entity at all is not in the set and stays.
    std::unordered_set<std::string> nonPolymers;
    for (int row : live_rows(entity)) {
        if (!same_text(cell_text(entity, typeCol, row), "polymer")) {
            nonPolymers.insert(cell_text(entity, entitySfIdCol, row).Text());
        }
    }
    for (int row : live_rows(sequence)) {
        if (nonPolymers.count(cell_text(sequence, sequenceSfIdCol, row).Text()) > 0) {
            sequence->DeleteRow(row);
        }
    }
}

// Repeated labels get "_1", "_2", ...; the number of rows is the assembly's component count.
int name_entity_assemblies() {
    ISTable* assembly = out_table("Entity_assembly");
    int labelCol = column_of(assembly, "Entity_label");
    int nameCol = column_of(assembly, "Entity_assembly_name");
    if (labelCol < 0 || nameCol < 0) {
        return 0;
    }
    struct Seen {
        int firstRow;
        int times;
    };
    // Labels A, B, A, A end up as A_1, B, A_2, A_3. A label's first row gets the bare name, since
    // a repeat is not known yet, and is renamed when the second one turns up. The count returned
    // is 4, one for each live row.
    std::unordered_map<std::string, Seen> seen;
    int count = 0;
    for (int row : live_rows(assembly)) {
        ++count;
        std::string label = cell_text(assembly, labelCol, row).Text();
        auto [it, first] = seen.try_emplace(label, Seen{row, 0});
        // k is the number of earlier rows with this label, so the second occurrence has k = 1 and
        // gets "_2".
        int k = it->second.times++;
        if (first) {
            write_cell(assembly, nameCol, row, CifString(label.c_str()));
            continue;
        }
        write_cell(assembly, nameCol, row,
                   CifString((label + "_" + std::to_string(k + 1)).c_str()));
        // True only for the second occurrence, so the first row gets its "_1" once and further
        // repeats leave it alone.
        if (k == 1) {
            int earlier = it->second.firstRow;
            std::string name = cell_text(assembly, nameCol, earlier).Text();
            write_cell(assembly, nameCol, earlier, CifString((name + "_1").c_str()));
        }
    }
    return count;
}

void set_component_count(int count) {
    ISTable* assembly = out_table("Assembly");
    int col = column_of(assembly, "Number_of_components");
    if (col >= 0) {
        fill_column(assembly, col, CifString(std::to_string(count).c_str()));
    }
}

// Has to follow the steps that remove rows and the compression, so that tables emptied by them are
// dropped as well.
void delete_empty_tables() {
    for (const std::string& name : g_out_fobj->GetTableNames(g_out_blockId.Text())) {
        ISTable* table = out_table(name.c_str());
        if (table != nullptr && table->GetNumRows() == 0) {
            g_out_fobj->DeleteTable(g_out_blockId.Text(), name.c_str());
        }
    }
}

void mark_experimental_data_reported() {
    ISTable* assembly = out_table("Entity_assembly");
    // An Entity_assembly table without rows has just been dropped by delete_empty_tables, so it is
    // reported here in the same way as one that was absent from the start.
    if (assembly == nullptr) {
        std::fputs(NO_ENTITY_ASSEMBLY_TEXT, stderr);
        return;
    }
    int col = column_of(assembly, "Experimental_data_reported");
    if (col >= 0) {
        fill_column(assembly, col, CifString("yes"));
    }
}

// Ordinals a group already uses, read as whole numbers.
void note_used_ordinal(const CifString& ordinal, std::unordered_set<long long>& used) {
    char* end = nullptr;
    long long value = std::strtoll(ordinal.Text(), &end, 10);
    // The whole text must be a number: "2" and "02" both reserve 2, while "2a" and an empty text
    // reserve nothing. Such a cell still keeps its text, as only null ordinals are written.
    if (end != ordinal.Text() && *end == '\0') {
        used.insert(value);
    }
}

} // namespace

void populate_ordinal(ISTable* tbl, const char* ordinalColName, const char* sfIdColName) {
    if (tbl == nullptr) {
        std::fputs(NULL_TABLE_TEXT, stderr);
        return;
    }
    int ordinalCol = column_of(tbl, ordinalColName);
    if (ordinalCol < 0) {
        return;
    }
    int sfIdCol = column_of(tbl, sfIdColName);
    struct Group {
        std::vector<int> nullRows;
        std::unordered_set<long long> used;
    };
    std::unordered_map<std::string, Group> groups;
    // Pointers to the values of an unordered_map stay valid when it rehashes, so they can be kept
    // while further groups are added. Iterators would not survive that.
    std::vector<Group*> order;
    for (int row : live_rows(tbl)) {
        auto [it, isNew] = groups.try_emplace(cell_text(tbl, sfIdCol, row).Text());
        if (isNew) {
            order.push_back(&it->second);
        }
        CifString ordinal = cell_text(tbl, ordinalCol, row);
        if (is_null_value(ordinal)) {
            it->second.nullRows.push_back(row);
        } else {
            note_used_ordinal(ordinal, it->second.used);
        }
    }
    // Numbers are given out only after the whole table has been read, because a used ordinal may
    // stand below a null one. For the ordinals null, 2, null in one group, the first null gets 1,
    // then 1 and 2 are skipped and the other gets 3.
    for (Group* group : order) {
        long long next = 1;
        for (int row : group->nullRows) {
            while (group->used.count(next) > 0) {
                ++next;
            }
            write_cell(tbl, ordinalCol, row, CifString(std::to_string(next).c_str()));
            group->used.insert(next);
        }
    }
}

void fill_sample_condition_units() {
    ISTable* conditions = out_table("Sample_condition_variable");
    int unitsCol = column_of(conditions, "Val_units");
    if (unitsCol < 0) {
        return;
    }
    int typeCol = column_of(conditions, "Type");
    for (int row : live_rows(conditions)) {
        CifString units = cell_text(conditions, unitsCol, row);
        // Only null units are looked up by type. If no rule matches, units keeps the text that was
        // read and is written back unchanged.
        if (is_null_value(units)) {
            CifString type = cell_text(conditions, typeCol, row);
            for (const UnitRule& rule : SAMPLE_CONDITION_UNITS) {
                if (same_text(type, rule.type)) {
                    units = rule.units;
                }
            }
        }
        write_cell(conditions, unitsCol, row, units);
    }
}

// Runs the repairs in an order they depend on: types and framecodes are settled before other
// tables copy or compare them, joins come before the steps that use the joined tables, and rows
// are pruned before empty tables are dropped. Each step finds its tables by name and hands results
// on through the output tables, so moving a call can change what later ones see.
void postcook_nmrif_data(bool enable_hacks) {
    // Read once, so all ligand decisions in this run agree.
    const bool ligand = g_doing_ligand_or_nonstd_res;
    remove_null_rows(PDBX_TO_NMRIF);
    if (enable_hacks) {
        fix_dovy_ids();
    }
    fill_entry_ids();
    normalise_entity_types(ligand);
    if (ligand) {
        set_aromatic_flag();
        number_component_index();
    }
    split_struct_keywords();
    make_chem_comp_framecodes(ligand);
    fill_nonpolymer_labels();
    repair_chem_comps(enable_hacks, ligand);
    for (const Join& j : ENTITY_JOINS) {
        join(j);
    }
    // Must be fetched after the loop above, because the last of those joins replaces this table.
    if (ISTable* sources = out_table("Entity_experimental_src")) {
        remove_rows_with_null(sources, "Entity_ID");
    }
    set_production_method();
    if (!ligand) {
        fix_synth_entities();
    }
    join_natural_sources();
    if (enable_hacks) {
        create_nat_exp_source();
        remove_nonpoly_natsrc();
    }
    for (const Join& j : FRAME_JOINS) {
        join(j);
    }
    make_sf_ids_from_local_ids();
    fill_sf_category_tags();
    fill_sf_framecode_tags();
    // Comes after the Citation join, and handles the "primary" marker in Citation and its child
    // tables in one go.
    renumber_primary_citation();
    number_ordinals_and_initials(ligand);
    rename_sf_ids_to_saveframeids();
    if (enable_hacks) {
        fill_sf_labels();
    }
    prune_polymer_sequences();
    // The argument is evaluated first, so the assemblies are named and counted before the count is
    // written to Assembly.
    set_component_count(name_entity_assemblies());
    compress_all_tables();
    fill_sample_condition_units();
    delete_empty_tables();
    mark_experimental_data_reported();
}
