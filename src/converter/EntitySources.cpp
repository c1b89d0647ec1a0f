// Entity source and entry identifier repairs after a conversion to the interface format: the
// placeholder entry id, one natural and one experimental source row for every entity with
// their list tables, and no natural source for entities that are not polymers.
#include "EntitySources.h"

#include "ConverterGlobals.h"
#include "ISTable.h"
#include "MappingDictionary.h"
#include "TableCells.h"
#include "TableRepair.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// One of the two source tables and its list table, with the texts that differ between them.
struct SourceKind {
    const char* table;
    const char* listIdColumn;
    const char* listTable;
    const char* noEntityIdText;
    const char* noListTableText;
};

constexpr SourceKind NATURAL_SOURCE = {
    "Entity_natural_src", "Entity_natural_src_list_ID", "Entity_natural_src_list",
    "create_nat_exp_source(): no entity IDs in natl. src.!",
    "create_nat_exp_source(): cannot create natural source list table!"};

constexpr SourceKind EXPERIMENTAL_SOURCE = {
    "Entity_experimental_src", "Entity_experimental_src_list_ID", "Entity_experimental_src_list",
    "create_nat_exp_source(): no entity IDs in extl. src.!",
    "create_nat_exp_source(): cannot create experiment source list table!"};

// Tables whose rows are reset to a single row of "?".
constexpr const char* RESET_TABLES[] = {"Related_entries", "Entity_db_link"};

constexpr const char* DUMMY_ENTRY_ID = "DummyEntryId";

void message(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
}

// The table from the output, or made from the destination dictionary; null when neither works.
ISTable* fetch_or_create(const char* name, bool makerow) {
    if (ISTable* table = out_table(name)) {
        return table;
    }
    ISTable* dict = destination_mapping_table();
    if (dict == nullptr) {
        return nullptr;
    }
    return create_table(dict, g_out_fobj, g_out_blockId.Text(), name, makerow);
}

// Appends a row for every id left in idsToAdd: "?" everywhere, the id in its column and "1" in
// the list-id column when the table has that column.
void add_source_rows(ISTable* table, int entityIdCol, int listIdCol,
                     const std::vector<CifString>& idsToAdd) {
    std::vector<CifString> templateRow(static_cast<size_t>(table->GetNumColumns()), CifString("?"));
    if (listIdCol >= 0) {
        templateRow[static_cast<size_t>(listIdCol)] = "1";
    }
    for (const CifString& id : idsToAdd) {
        if (id.Text()[0] == '\0') {
            continue;
        }
        templateRow[static_cast<size_t>(entityIdCol)] = id;
        append_row(table, templateRow);
    }
}

// Completes one source table; false when an existing table lacks its entity-id column.
bool complete_source_table(const SourceKind& kind, const std::vector<CifString>& entityIds) {
    std::vector<CifString> idsToAdd = entityIds;
    int listIdCol = -1;
    int entityIdCol = -1;
    ISTable* table = out_table(kind.table);
    if (table != nullptr) {
        entityIdCol = column_of(table, "Entity_ID");
        listIdCol = column_of(table, kind.listIdColumn);
        if (entityIdCol < 0) {
            message(kind.noEntityIdText);
            return false;
        }
        // Each existing row accounts for one entity of that id.
        for (int row = 0; row <= last_row(table); ++row) {
            const CifString id = cell_text(table, entityIdCol, row);
            for (CifString& toAdd : idsToAdd) {
                if (toAdd == id) {
                    toAdd = "";
                    break;
                }
            }
        }
    } else {
        ISTable* dict = destination_mapping_table();
        table = dict == nullptr
                    ? nullptr
                    : create_table(dict, g_out_fobj, g_out_blockId.Text(), kind.table, false);
        entityIdCol = column_of(table, "Entity_ID");
    }
    // Rows that could not carry their entity's id would say nothing; none are added then.
    if (table != nullptr && entityIdCol >= 0) {
        add_source_rows(table, entityIdCol, listIdCol, idsToAdd);
        store_back(table);
    }
    return true;
}

// Makes sure the list table exists with the id "1" in its first row; false when it can be
// neither fetched nor created.
bool complete_list_table(const SourceKind& kind) {
    ISTable* list = fetch_or_create(kind.listTable, true);
    if (list == nullptr) {
        message(kind.noListTableText);
        return false;
    }
    write_cell(list, "ID", 0, CifString("1"));
    store_back(list);
    return true;
}

void reset_to_one_unknown_row(ISTable* table) {
    for (int row = last_row(table); row >= 0; --row) {
        table->DeleteRow(row);
    }
    table->CompressTable();
    append_row(table,
               std::vector<CifString>(static_cast<size_t>(table->GetNumColumns()), CifString("?")));
}

std::vector<int> rows_flagged_as_entry_ids(ISTable* dict, int flagCol) {
    const CifString indexName("eididx");
    ReVarPCifArray<int> cols;
    cols.Add(flagCol);
    dict->CreateIndex(indexName, cols);
    ReVarCifArray<CifString> targets;
    targets.Add(CifString("Y"));
    int err = 0;
    std::unique_ptr<ReVarPCifArray<int>> found(dict->Search(indexName, targets, cols, err));
    dict->DeleteIndex(indexName);
    std::vector<int> rows;
    for (unsigned i = 0; found != nullptr && i < found->Length(); ++i) {
        rows.push_back((*found)[i]);
    }
    return rows;
}

} // namespace

int create_nat_exp_source() {
    ISTable* entity = out_table("Entity");
    const int idCol = column_of(entity, "ID");
    if (idCol < 0) {
        message("create_nat_exp_source(): no entity IDs!");
        return -1;
    }
    std::vector<CifString> entityIds;
    for (int row = 0; row <= last_row(entity); ++row) {
        entityIds.push_back(cell_text(entity, idCol, row));
    }
    complete_source_table(NATURAL_SOURCE, entityIds);
    complete_list_table(NATURAL_SOURCE);
    if (!complete_source_table(EXPERIMENTAL_SOURCE, entityIds)) {
        return -2;
    }
    if (!complete_list_table(EXPERIMENTAL_SOURCE)) {
        return 3;
    }
    return 0;
}

int remove_nonpoly_natsrc() {
    ISTable* entity = out_table("Entity");
    const int idCol = column_of(entity, "ID");
    if (idCol < 0) {
        message("remove_nonpoly_natsrc(): no entity IDs!");
        return -1;
    }
    const int typeCol = column_of(entity, "Type");
    if (typeCol < 0) {
        message("remove_nonpoly_natsrc(): no entity Types!");
        return -2;
    }
    ISTable* natural = out_table("Entity_natural_src");
    const int entityIdCol = column_of(natural, "Entity_ID");
    if (entityIdCol < 0) {
        message("remove_nonpoly_natsrc(): no entity IDs in natl. src.!");
        return -3;
    }
    for (int row = last_row(entity); row >= 0; --row) {
        const CifString type = cell_text(entity, typeCol, row);
        if (!is_usable(type) || std::strcmp(type.Text(), "polymer") == 0) {
            continue;
        }
        const CifString id = cell_text(entity, idCol, row);
        for (int src = last_row(natural); src >= 0; --src) {
            if (cell_text(natural, entityIdCol, src) == id) {
                natural->RemoveRow(src);
            }
        }
        natural->CompressTable();
    }
    return 0;
}

int fix_dovy_ids() {
    ISTable* dict = destination_mapping_table();
    const int flagCol = column_of(dict, "entryIdFlg");
    const int fieldCol = column_of(dict, "tagField");
    const int categoryCol = column_of(dict, "tagCategory");
    if (flagCol < 0 || fieldCol < 0 || categoryCol < 0) {
        message("fix_dovy_ids(): no entryIdFlg, tagCategory or tagField in the dictionary! "
                "Quitting");
        return 1;
    }
    for (int row : rows_flagged_as_entry_ids(dict, flagCol)) {
        const CifString category = cell_text(dict, categoryCol, row);
        if (!is_usable(category)) {
            message(std::string("fix_dovy_ids(): tagCategory is ") + category.Text() + " in row " +
                    std::to_string(row));
        }
        const CifString field = cell_text(dict, fieldCol, row);
        if (!is_usable(field)) {
            message(std::string("fix_dovy_ids(): tagField is ") + field.Text() + " in row " +
                    std::to_string(row));
        }
        ISTable* table = out_table(category.Text());
        const int col = column_of(table, field.Text());
        for (int r = 0; col >= 0 && r <= last_row(table); ++r) {
            write_cell(table, col, r, CifString(DUMMY_ENTRY_ID));
        }
    }
    for (const char* name : RESET_TABLES) {
        if (ISTable* table = out_table(name)) {
            reset_to_one_unknown_row(table);
        }
    }
    return 0;
}
