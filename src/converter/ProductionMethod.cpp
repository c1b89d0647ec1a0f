// Production methods of the experimental-source rows, derived from the PDBx input's entity
// source method and source tables, and the marking of chemically synthesised entities as having
// no natural source.
#include "ProductionMethod.h"

#include "ConverterGlobals.h"
#include "ISTable.h"
#include "TableCells.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Fills Production_method in the interface output from the PDBx input, then uses it to mark
// synthetic entities as having no natural source. set_production_method has to run before
// fix_synth_entities, which reads the methods back from the output table. The entity's own source
// code decides first, then its presence in a source table, and recombinant technology is the last
// resort. Entities are matched by id between the input's tables and the output's.
constexpr const char* FROM_NATURAL_SOURCE = "purified from natural source";
constexpr const char* RECOMBINANT = "recombinant technology";
constexpr const char* CHEMICAL_SYNTHESIS = "chemical synthesis";

// The PDBx entity's source-method codes and the production method each stands for.
struct SourceMethodCode {
    const char* code;
    const char* method;
};

// A code outside this table is no error: the lookup yields an empty text and the source tables
// decide instead.
constexpr SourceMethodCode SOURCE_METHOD_CODES[] = {
    {"nat", FROM_NATURAL_SOURCE},
    {"man", RECOMBINANT},
    {"syn", CHEMICAL_SYNTHESIS},
};

// Production methods of entities that exist only through synthesis.
constexpr const char* SYNTHETIC_METHODS[] = {"chemical synthesis", "enzymatic semisynthesis"};

// First row of the input table whose column holds the value; -1 when there is none.
int first_input_row_with(const char* tableName, const char* colName, const CifString& value) {
    ISTable* table = in_table(tableName);
    // A missing column gives a negative index, which keeps the loop from starting and leads to the
    // same -1 as a value that is not found.
    const int col = column_of(table, colName);
    for (int row = 0; col >= 0 && row <= last_row(table); ++row) {
        if (cell_text(table, col, row) == value) {
            return row;
        }
    }
    return -1;
}

// The method named by the first input entity row of that id; empty when it names none.
const char* method_from_source_code(const CifString& entityId) {
    const int row = first_input_row_with("entity", "id", entityId);
    if (row < 0) {
        return "";
    }
    // A row was found, so the entity table is known to exist here.
    const CifString code = cell_text(in_table("entity"), "src_method", row);
    for (const SourceMethodCode& known : SOURCE_METHOD_CODES) {
        if (same_text(code, known.code)) {
            return known.method;
        }
    }
    return "";
}

// Tries the sources from the most to the least direct. An entity with no known code but a row in
// pdbx_entity_src_syn becomes "chemical synthesis"; one listed in both source tables counts as
// natural, because that table is asked first. The result points to a constant and is not to be
// freed.
const char* production_method_of(const CifString& entityId) {
    const char* method = method_from_source_code(entityId);
    if (method[0] != '\0') {
        return method;
    }
    if (first_input_row_with("entity_src_nat", "entity_id", entityId) >= 0) {
        return FROM_NATURAL_SOURCE;
    }
    if (first_input_row_with("pdbx_entity_src_syn", "entity_id", entityId) >= 0) {
        return CHEMICAL_SYNTHESIS;
    }
    return RECOMBINANT;
}

bool is_synthetic(const CifString& method) {
    for (const char* synthetic : SYNTHETIC_METHODS) {
        if (same_text(method, synthetic)) {
            return true;
        }
    }
    return false;
}

// Marks every natural-source row of the entity as nonexistent, or appends one such row.
void mark_without_natural_source(ISTable* natural, const CifString& entityId) {
    const int entityCol = column_of(natural, "Entity_ID");
    const int nonexistentCol = column_of(natural, "Nonexistent");
    bool found = false;
    for (int row = 0; row <= last_row(natural); ++row) {
        if (entityCol >= 0 && cell_text(natural, entityCol, row) == entityId) {
            write_cell(natural, nonexistentCol, row, CifString("yes"));
            // The loop goes on after a match, since an entity may have several natural-source
            // rows.
            found = true;
        }
    }
    if (found) {
        return;
    }
    // The new row starts as "?" throughout, so columns not set below read as unknown. Each index
    // is checked before use because -1 turned into size_t would point far outside the vector.
    std::vector<CifString> values(static_cast<size_t>(natural->GetNumColumns()), CifString("?"));
    const int listCol = column_of(natural, "Entity_natural_src_list_ID");
    if (nonexistentCol >= 0) {
        values[static_cast<size_t>(nonexistentCol)] = "yes";
    }
    if (entityCol >= 0) {
        values[static_cast<size_t>(entityCol)] = entityId;
    }
    if (listCol >= 0) {
        // This is the ID of the row that fix_synth_entities adds to an empty
        // Entity_natural_src_list, so the new row refers to it.
        values[static_cast<size_t>(listCol)] = "1";
    }
    // A second experimental row of the same entity finds this row on the next call and adds no
    // further one, provided the Entity_ID column exists.
    append_row(natural, values);
}

} // namespace

void set_production_method() {
    std::fprintf(stderr, "+ set_production_method\n");
    ISTable* experimental = out_table("Entity_experimental_src");
    if (experimental == nullptr) {
        std::fprintf(stderr, "No table Entity_experimental_src\n");
        // Without the table there is nowhere to write the methods, so the run ends here with code
        // 1 and the loop below can rely on the pointer.
        end_conversion_run(1);
    }
    std::fprintf(stderr, "++ Entity_exp.src is @ %p\n", static_cast<void*>(experimental));
    const int methodCol = column_of(experimental, "Production_method");
    const int entityCol = column_of(experimental, "Entity_ID");
    for (int row = 0; row <= last_row(experimental); ++row) {
        const CifString entityId = cell_text(experimental, entityCol, row);
        std::fprintf(stderr, "++ set_production_method on entity %s\n", entityId.Text());
        // A row without an entity id keeps the method it had, as there is nothing to look up.
        if (is_null_value(entityId)) {
            continue;
        }
        write_cell(experimental, methodCol, row, CifString(production_method_of(entityId)));
    }
}

// Marks natural sources only when both tables exist, and looks after the list table separately.
void fix_synth_entities() {
    ISTable* experimental = out_table("Entity_experimental_src");
    ISTable* natural = out_table("Entity_natural_src");
    if (experimental != nullptr && natural != nullptr) {
        for (int row = 0; row <= last_row(experimental); ++row) {
            const CifString entityId = cell_text(experimental, "Entity_ID", row);
            if (!is_null_value(entityId) &&
                is_synthetic(cell_text(experimental, "Production_method", row))) {
                mark_without_natural_source(natural, entityId);
            }
        }
    }
    // This part does not depend on a synthetic entity being found. An empty list gets one row with
    // ID "1" and "?" elsewhere; a list that has rows is left as it is.
    ISTable* list = out_table("Entity_natural_src_list");
    if (list != nullptr && list->GetNumRows() == 0) {
        std::vector<CifString> values(static_cast<size_t>(list->GetNumColumns()), CifString("?"));
        const int idCol = column_of(list, "ID");
        if (idCol >= 0) {
            values[static_cast<size_t>(idCol)] = "1";
        }
        append_row(list, values);
    }
}
