// Mapping-table preparation and the tag and list helpers of the converter.
#include "MappingDictionary.h"

#include "ConverterGlobals.h"
#include "ISTable.h"
#include "TableCells.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The table is looked up again on each call from the file, block name and table name globals, so
// all three must be set before the mapping is used.
ISTable* source_mapping_table() {
    return g_src_dict_fobj == nullptr ? nullptr
                                      : g_src_dict_fobj->GetTablePtr(g_src_dict_blockId.Text(),
                                                                     g_src_dict_tbl_name.Text());
}

ISTable* destination_mapping_table() {
    return g_dest_dict_fobj == nullptr ? nullptr
                                       : g_dest_dict_fobj->GetTablePtr(g_dest_dict_blockId.Text(),
                                                                       g_dest_dict_tbl_name.Text());
}

// A match id is usable when it starts with a letter or with a number above zero: "12" and "A7"
// pass, while "0", "-3", "?" and the empty text do not.
bool is_usable_match_id(const CifString& id) {
    if (id.Length() == 0) {
        return false;
    }
    // The cast matters because isalpha is undefined for negative char values, which bytes above
    // 127 can have.
    if (std::isalpha(static_cast<unsigned char>(id.Text()[0]))) {
        return true;
    }
    return std::atoi(id.Text()) > 0;
}

// Codes above 999 carry the ligand mark in their thousands: "1005" gives code 5 with ligand set,
// and the caller's text becomes "5". "999" stays as it is, and text that does not start with a
// number gives code 0.
TransformCodeText read_transform_code(CifString& codeText) {
    TransformCodeText result{std::atoi(codeText.Text()), false};
    if (result.code > 999) {
        result.code %= 1000;
        result.ligand = true;
        codeText = std::to_string(result.code).c_str();
    }
    return result;
}

// Copies the cells of colName, one per row in row order, into a second column named idxColName. A
// missing table is passed over.
void make_index_for(TableFile* obj, const char* blockName, const char* tblName, const char* colName,
                    const char* idxColName) {
    ISTable* table = obj->GetTablePtr(blockName, tblName);
    if (table == nullptr) {
        return;
    }
    ReVarCifArray<CifString> values;
    int col = column_of(table, colName);
    int rows = table->GetNumRows();
    for (int row = 0; row < rows; ++row) {
        values.Add(cell_text(table, col, row));
    }
    // Option byte 1 is stored as a plain string column compared exactly.
    table->InsertColumn(values, idxColName, 0, 1);
}

// Splits at the first dot and drops one leading underscore: "_Entry.ID" gives "Entry" and "ID",
// and "Entry.a.b" gives "Entry" and "a.b". Without a dot, or with nothing before it, both results
// are empty. The tag is taken by value, so a caller may pass the same string as input and as
// result.
void split_tagname(CifString tagToSplit, CifString& tblName, CifString& colName) {
    tblName = "";
    colName = "";
    const char* tag = tagToSplit.Text();
    const char* dot = std::strchr(tag, '.');
    if (dot == nullptr || dot == tag) {
        return;
    }
    const char* start = tag[0] == '_' ? tag + 1 : tag;
    tblName = std::string(start, static_cast<size_t>(dot - start)).c_str();
    colName = dot + 1;
}

void split_on_delimiter(ReVarCifArray<CifString>& retVal, const char* rawString, char delimChar) {
    retVal.Clear();
    std::string piece;
    for (const char* p = rawString; *p != '\0'; ++p) {
        if (*p == delimChar) {
            retVal.Add(CifString(piece.c_str()));
            piece.clear();
        } else {
            piece += *p;
        }
    }
    // Empty pieces between delimiters are kept but one at the end is dropped: "a;;b" gives "a", ""
    // and "b", while "a;" gives only "a".
    if (!piece.empty()) {
        retVal.Add(CifString(piece.c_str()));
    }
}

void update_sf_id_if_needed(ISTable* tbl, int rowNum, CifString sfId) {
    int col = column_of(tbl, g_tempSfIdColName.Text());
    if (col < 0 || rowNum < 0) {
        return;
    }
    // Only a null cell is filled, so an id already in the row is not replaced by a later call.
    if (is_null_value(cell_text(tbl, col, rowNum))) {
        write_cell(tbl, col, rowNum, sfId);
    }
}

int remove_atom_site() {
    ISTable* atomSite = out_table("Atom_site");
    if (atomSite != nullptr) {
        // The rows go from last to first and the table is compressed once afterwards; the emptied
        // table itself stays in the output.
        for (int row = atomSite->GetNumRows() - 1; row >= 0; --row) {
            atomSite->DeleteRow(row);
        }
        atomSite->CompressTable();
    }
    return 0;
}

namespace {

// Replaces row `row` by one copy per (identifier, code) pair, the pieces in reverse order.
void explode_row(ISTable* table, int row, int idCol, int codeCol,
                 const ReVarCifArray<CifString>& ids, const ReVarCifArray<CifString>& codes) {
    std::vector<CifString> cells = row_cells(table, row);
    // Identifiers and codes are paired by position, and the surplus of the longer list is ignored.
    unsigned pairs = std::min(ids.Length(), codes.Length());
    for (unsigned k = 0; k < pairs; ++k) {
        cells[static_cast<size_t>(idCol)] = ids[k];
        cells[static_cast<size_t>(codeCol)] = codes[k];
        ReVarCifArray<CifString> list;
        for (const CifString& c : cells) {
            list.Add(c);
        }
        // Each copy goes directly below the original and pushes earlier copies down. With row 7,
        // ids "12;15" and codes "1;4", the pair (12, 1) enters at 8, then (15, 4) enters at 8 and
        // moves the first to 9. Removing row 7 leaves (15, 4) at 7 and (12, 1) at 8.
        table->InsertRow(list, row + 1);
    }
    table->RemoveRow(row);
}

} // namespace

void explode_dest_dict_semicolon_targets() {
    ISTable* table = destination_mapping_table();
    int idCol = column_of(table, mapcol::MATCH_ID);
    int codeCol = column_of(table, mapcol::TRANS_FUNC);
    if (idCol < 0 || codeCol < 0) {
        return;
    }
    ReVarCifArray<CifString> ids;
    ReVarCifArray<CifString> codes;
    // Going upwards keeps the indices of rows still to be visited valid, because a split only
    // shifts the rows below it.
    for (int row = table->GetNumRows() - 1; row >= 0; --row) {
        CifString idText = cell_text(table, idCol, row);
        CifString codeText = cell_text(table, codeCol, row);
        // Both cells must hold a list; a row with a semicolon in only one of them stays whole.
        if (!contains(idText, ";") || !contains(codeText, ";")) {
            continue;
        }
        split_on_delimiter(ids, idText.Text(), ';');
        split_on_delimiter(codes, codeText.Text(), ';');
        explode_row(table, row, idCol, codeCol, ids, codes);
    }
}

void strip_dest_dict_ignore_rows() {
    ISTable* table = destination_mapping_table();
    int col = column_of(table, mapcol::OUTPUT_MAP_EXISTS);
    if (col < 0) {
        return;
    }
    // The flag is read in every row and deliberately left without effect.
    for (int row = table->GetNumRows() - 1; row >= 0; --row) {
        (void)cell_text(table, col, row);
    }
}
