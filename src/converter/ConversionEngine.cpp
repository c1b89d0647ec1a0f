// The conversion engine; see ConversionEngine.h. The mapping tables are read once per input
// table into plain lists, so each input row costs only its own cells.
#include "ConversionEngine.h"

#include "ConverterGlobals.h"
#include "ISTable.h"
#include "MappingDictionary.h"
#include "NmrifPrecook.h"
#include "OutputStub.h"
#include "PostCooking.h"
#include "TableCells.h"
#include "TransformCodes.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

constexpr const char* NO_SOURCE_TABLE_TEXT =
    "Can't find a table in the source dictionary file.  Cannot continue.\n";
constexpr const char* NO_DEST_TABLE_TEXT =
    "Can't find a table in the destination dictionary file.  Cannot continue.\n";
// The arguments must be passed in the order the format takes them: the table name as text, then
// the row count as an int.
constexpr const char* CLOBBER_TEXT =
    "erasseme: The table '%s' in the starting template file has %d rows and also exists in "
    "the output file, so I'm clobbering it.\n";

// One destination row reached through one match identifier.
struct DestinationMapping {
    CifString tblName, colName, variableTypeMatch, destTransCode;
    bool ligand = false;
    // Stays null only while the entry is being built; destinations_of keeps no entry without an
    // output table, so map_one_value uses it unchecked.
    ISTable* outputTbl = nullptr;
};

// One (identifier, code) pair of a source row.
struct SourcePair {
    int code = 0;
    bool ligand = false;
    std::vector<DestinationMapping> destinations;
};

// One kept source row of the input table.
struct SourceMapping {
    int srcDictRow = 0;
    CifString srcColName, srcVariableField;
    // Negative when the input table lacks the column. The mapping is kept even so, because it
    // still causes an output row to be added.
    int inputCol = -1;
    std::vector<SourcePair> pairs;
};

using RowList = std::unique_ptr<ReVarPCifArray<int>>;

// Returns the matching row numbers as a plain vector and frees the list that SearchColumn hands
// back. A null table, a negative column or a null search result all give an empty vector, so
// callers can pass on a failed column_of lookup without testing it.
std::vector<int> search_rows(ISTable* table, int col, const CifString& value) {
    std::vector<int> rows;
    if (table == nullptr || col < 0) {
        return rows;
    }
    CifString key(value);
    int err = 0;
    RowList found(table->SearchColumn(key, col, err));
    if (found != nullptr) {
        for (unsigned i = 0; i < found->Length(); ++i) {
            rows.push_back((*found)[i]);
        }
    }
    return rows;
}

// Names the first table of a mapping dictionary; ends the run when it has none.
CifString first_table_name(TableFile* dict, const CifString& block, const char* failureText) {
    std::vector<std::string> names = dict->GetTableNames(block.Text());
    // end_conversion_run must not return here, since front() on an empty vector is undefined. It
    // stops the run by way of ConverterExit.
    if (names.empty()) {
        std::fputs(failureText, stderr);
        end_conversion_run(1);
    }
    return CifString(names.front().c_str());
}

// Makes the index columns that is_mapped, mappings_for and destinations_of look up. It needs both
// dictionary table names to be set and has to run before the first convert_table, because a lookup
// on a missing index column finds no rows and the table would be skipped silently.
void create_search_columns() {
    const char* srcBlock = g_src_dict_blockId.Text();
    const char* srcName = g_src_dict_tbl_name.Text();
    make_index_for(g_src_dict_fobj, srcBlock, srcName, mapcol::TAG_CATEGORY,
                   mapcol::IDX_TAG_CATEGORY);
    make_index_for(g_src_dict_fobj, srcBlock, srcName, mapcol::MATCH_ID, mapcol::IDX_MATCH_ID);
    make_index_for(g_src_dict_fobj, srcBlock, srcName, mapcol::TRANS_FUNC, mapcol::IDX_TRANS_FUNC);
    make_index_for(g_dest_dict_fobj, g_dest_dict_blockId.Text(), g_dest_dict_tbl_name.Text(),
                   mapcol::MATCH_ID, mapcol::IDX_DEST_MATCH_ID);
}

// One identifier can match several destination rows, and each becomes its own entry, so a single
// input cell can fill several output columns. The column numbers are looked up once, before the
// row loop.
std::vector<DestinationMapping> destinations_of(ISTable* dest, const CifString& id) {
    int idxCol = column_of(dest, mapcol::IDX_DEST_MATCH_ID);
    int tagCol = column_of(dest, mapcol::ORIGINAL_TAG);
    int typeCol = column_of(dest, mapcol::VARIABLE_TYPE_MATCH);
    int codeCol = column_of(dest, mapcol::TRANS_FUNC);
    std::vector<DestinationMapping> result;
    for (int row : search_rows(dest, idxCol, id)) {
        DestinationMapping d;
        d.variableTypeMatch = cell_text(dest, typeCol, row);
        d.destTransCode = cell_text(dest, codeCol, row);
        // Only the ligand mark is read from the destination code here. The transform that runs is
        // chosen by the source code, while the destination code travels on as text in the
        // MappingContext.
        d.ligand = read_transform_code(d.destTransCode).ligand;
        split_tagname(cell_text(dest, tagCol, row), d.tblName, d.colName);
        // A tag that yields no table name has nowhere to go, so the row is dropped before
        // out_table is asked for a table.
        if (d.tblName.Length() == 0) {
            continue;
        }
        d.outputTbl = out_table(d.tblName.Text());
        if (d.outputTbl != nullptr) {
            result.push_back(d);
        }
    }
    return result;
}

// Pairs the k-th identifier with the k-th code. When there are fewer codes than identifiers the
// last code is repeated: identifiers "7;8;9" with codes "1;5" give 7 with 1, 8 with 5 and 9 with
// 5. When the split yields no codes at all, every identifier gets "0".
std::vector<SourcePair> pairs_of(ISTable* dest, const CifString& idText,
                                 const CifString& codeText) {
    ReVarCifArray<CifString> ids;
    ReVarCifArray<CifString> codes;
    split_on_delimiter(ids, idText.Text(), ';');
    split_on_delimiter(codes, codeText.Text(), ';');
    std::vector<SourcePair> pairs;
    for (unsigned k = 0; k < ids.Length(); ++k) {
        CifString code("0");
        if (k < codes.Length()) {
            code = codes[k];
        } else if (codes.Length() > 0) {
            code = codes[codes.Length() - 1];
        }
        TransformCodeText read = read_transform_code(code);
        std::vector<DestinationMapping> destinations = destinations_of(dest, ids[k]);
        // An identifier without destinations is left out of the result, but k still advances, so
        // the later identifiers keep their own codes.
        if (!destinations.empty()) {
            pairs.push_back({read.code, read.ligand, std::move(destinations)});
        }
    }
    return pairs;
}

// The kept source rows of an input table: the first row for each tagField.
std::vector<SourceMapping> mappings_for(ISTable* input, const char* tableName) {
    ISTable* src = source_mapping_table();
    ISTable* dest = destination_mapping_table();
    int categoryCol = column_of(src, mapcol::IDX_TAG_CATEGORY);
    int fieldCol = column_of(src, mapcol::TAG_FIELD);
    int idCol = column_of(src, mapcol::IDX_MATCH_ID);
    int codeCol = column_of(src, mapcol::IDX_TRANS_FUNC);
    int typeCol = column_of(src, mapcol::VARIABLE_TYPE_MATCH);
    std::vector<SourceMapping> mappings;
    std::unordered_set<std::string> fieldsSeen;
    for (int row : search_rows(src, categoryCol, CifString(tableName))) {
        CifString field = cell_text(src, fieldCol, row);
        // The field counts as seen even if its row is dropped further down for an unusable
        // identifier or for lack of destinations; a later row with the same field is not tried in
        // its place.
        if (!fieldsSeen.insert(field.Text()).second) {
            continue;
        }
        CifString idText = cell_text(src, idCol, row);
        if (!is_usable_match_id(idText)) {
            continue;
        }
        SourceMapping m;
        m.srcDictRow = row;
        m.srcColName = field;
        m.srcVariableField = cell_text(src, typeCol, row);
        m.inputCol = column_of(input, field.Text());
        m.pairs = pairs_of(dest, idText, cell_text(src, codeCol, row));
        if (!m.pairs.empty()) {
            mappings.push_back(std::move(m));
        }
    }
    return mappings;
}

// Output tables the run has reached, and those that have a row for the current input row.
struct OutputBookkeeping {
    // The set lasts for the whole run, while the list is emptied by convert_row for each input
    // row.
    std::unordered_set<ISTable*> tablesSeenGlobally;
    std::vector<ISTable*> tablesSeen;

    // On a table's first reach, rows it brought from the starting template are removed.
    void reach(ISTable* table) {
        if (!tablesSeenGlobally.insert(table).second) {
            return;
        }
        int rows = table->GetNumRows();
        if (rows == 0) {
            return;
        }
        std::fprintf(stderr, CLOBBER_TEXT, table->GetName(), rows);
        // Deletes from the last row to the first, so a removal cannot shift a row still to be
        // deleted: with 3 rows the order is 2, 1, 0.
        for (int row = rows - 1; row >= 0; --row) {
            table->DeleteRow(row);
        }
        table->CompressTable();
    }

    // True when the table got a new row for the current input row just now.
    bool ensure_row(ISTable* table) {
        if (std::find(tablesSeen.begin(), tablesSeen.end(), table) != tablesSeen.end()) {
            return false;
        }
        table->AddRow();
        tablesSeen.push_back(table);
        return true;
    }

    // Used when a transform has removed the output row. The next mapping that reaches this table
    // for the same input row then gets a new row from ensure_row.
    void forget_row(ISTable* table) {
        tablesSeen.erase(std::remove(tablesSeen.begin(), tablesSeen.end(), table),
                         tablesSeen.end());
    }
};

struct InputRow {
    ISTable* table;
    int row;
    CifString sfId;
};

// Carries one input cell to one output column. The context gathers the cell, both sides of the
// mapping and the shared state, and the transform reports back through it, for example by setting
// outputRowRemoved.
void map_one_value(const InputRow& in, const SourceMapping& m, const SourcePair& pair,
                   const DestinationMapping& d, RowMappingState& rowState,
                   TableMappingState& tableState, OutputBookkeeping& books) {
    // Must come before ensure_row: clearing the template rows afterwards would also delete the row
    // just added.
    books.reach(d.outputTbl);
    bool added = books.ensure_row(d.outputTbl);
    // Without an input column there is no value to transform, but the output row has already been
    // added and stays.
    if (m.inputCol < 0) {
        return;
    }
    MappingContext ctx;
    ctx.direction = g_dest_type;
    ctx.newVal = cell_text(in.table, m.inputCol, in.row);
    ctx.srcRowIdx = in.row;
    ctx.thisSfId = in.sfId;
    ctx.inputTbl = in.table;
    ctx.srcDictRow = m.srcDictRow;
    ctx.srcColName = m.srcColName;
    ctx.srcVariableField = m.srcVariableField;
    ctx.destTblName = d.tblName;
    ctx.destColName = d.colName;
    ctx.variableTypeMatch = d.variableTypeMatch;
    ctx.destTransCode = d.destTransCode;
    ctx.outputTbl = d.outputTbl;
    ctx.outColIndex = column_of(d.outputTbl, d.colName.Text());
    ctx.newOutputRowAdded = added;
    ctx.row = &rowState;
    ctx.table = &tableState;
    // Reset for each value, since rowState is shared by all mappings of the input row and a mark
    // left by an earlier one would otherwise still be set.
    rowState.varying.possibleVaryingMap = false;
    // Ligand mappings carry nothing unless a ligand or non-standard residue is converted.
    if (!((pair.ligand || d.ligand) && !g_doing_ligand_or_nonstd_res)) {
        apply_transform_code(pair.code, ctx);
    }
    if (ctx.outputRowRemoved) {
        books.forget_row(d.outputTbl);
    }
    run_varying_value_step(ctx);
}

// Clearing tablesSeen makes each output table get a new row on its first mapping for this input
// row; further mappings to that table fill the same row. rowState starts afresh here, whereas
// tableState carries over from row to row of the input table.
void convert_row(const InputRow& in, const std::vector<SourceMapping>& mappings,
                 TableMappingState& tableState, OutputBookkeeping& books) {
    RowMappingState rowState;
    books.tablesSeen.clear();
    for (const SourceMapping& m : mappings) {
        for (const SourcePair& pair : m.pairs) {
            for (const DestinationMapping& d : pair.destinations) {
                map_one_value(in, m, pair, d, rowState, tableState, books);
            }
        }
    }
    // Runs after the last mapping, when rowState holds what the whole row has collected.
    finish_varying_values(rowState, g_dest_type, in.sfId);
}

// Whether the source mapping names the input table at all: the table is loaded only then,
// so that unmapped tables (coordinates above all) never leave the table file.
bool is_mapped(const char* tableName) {
    ISTable* src = source_mapping_table();
    return !search_rows(src, column_of(src, mapcol::IDX_TAG_CATEGORY), CifString(tableName))
                .empty();
}

// The bookkeeping is shared by all input tables, because two of them may feed the same output
// table; the second must not clear the rows written from the first.
void convert_table(const char* tableName, OutputBookkeeping& books) {
    if (!is_mapped(tableName)) {
        return;
    }
    ISTable* input = in_table(tableName);
    if (input == nullptr) {
        return;
    }
    std::vector<SourceMapping> mappings = mappings_for(input, tableName);
    if (mappings.empty()) {
        return;
    }
    TableMappingState tableState;
    int sfIdCol = column_of(input, "Sf_ID");
    int rows = input->GetNumRows();
    for (int row = 0; row < rows; ++row) {
        // An input table without an Sf_ID column uses "." as the identifier for each of its rows.
        InputRow in{input, row, sfIdCol < 0 ? CifString(".") : cell_text(input, sfIdCol, row)};
        convert_row(in, mappings, tableState, books);
    }
}

} // namespace

// The order matters: the table names are set before the index columns are made from them, and the
// destination dictionary is stripped and exploded before its match identifiers are indexed.
void copy_into_output(bool enable_hacks) {
    g_src_dict_tbl_name =
        first_table_name(g_src_dict_fobj, g_src_dict_blockId, NO_SOURCE_TABLE_TEXT);
    g_dest_dict_tbl_name =
        first_table_name(g_dest_dict_fobj, g_dest_dict_blockId, NO_DEST_TABLE_TEXT);
    strip_dest_dict_ignore_rows();
    make_stub_output();
    explode_dest_dict_semicolon_targets();
    if (enable_hacks) {
        remove_atom_site();
    }
    create_search_columns();
    if (g_dest_type == NMRIF_TO_PDBX) {
        precook_nmrif_data();
    }
    OutputBookkeeping books;
    // The names are listed after the pre-cooking, so the loop sees the input tables as that step
    // left them. The list is a copy and does not change while tables are converted.
    for (const std::string& name : g_in_fobj->GetTableNames(g_in_blockId.Text())) {
        convert_table(name.c_str(), books);
    }
}

void do_the_conversion(bool enable_hacks) {
    copy_into_output(enable_hacks);
    if (g_dest_type == NMRIF_TO_PDBX) {
        postcook_pdbx_data(enable_hacks);
    } else {
        postcook_nmrif_data(enable_hacks);
    }
}
