// The mapping dictionaries: the mapping table's columns, the test for usable match
// identifiers, the preparation of the destination table, its search columns, and the small
// tag and list helpers the conversion steps share.
#pragma once

#include "CifString.h"
#include "ReVarCifArray.h"

class ISTable;
class TableFile;

// Columns of a mapping table.
namespace mapcol {
constexpr const char* TAG_CATEGORY = "tagCategory";
constexpr const char* TAG_FIELD = "tagField";
constexpr const char* ORIGINAL_TAG = "originaltag";
constexpr const char* MATCH_ID = "qarnQoxMatchId";
constexpr const char* TRANS_FUNC = "qarnQoxTransFunc";
constexpr const char* SRC_SF_ID_FLAG = "sfIdFlg";
constexpr const char* VARIABLE_TYPE_MATCH = "variableTypeMatch";
constexpr const char* OUTPUT_MAP_EXISTS = "outputMapExistsFlg";
// Search columns: copies inserted as the first column of the mapping tables.
constexpr const char* IDX_TAG_CATEGORY = "idx_tagCategory";
constexpr const char* IDX_MATCH_ID = "idx_qarnQoxMatchId";
constexpr const char* IDX_TRANS_FUNC = "idx_qarnQoxTransFunc";
constexpr const char* IDX_DEST_MATCH_ID = "idx_destQarnQoxMatchId";
} // namespace mapcol

// The two mapping tables (first table of each dictionary); null when absent.
ISTable* source_mapping_table();
ISTable* destination_mapping_table();

// Non-empty and either starting with a letter or reading as a leading integer above 0.
bool is_usable_match_id(const CifString& id);

// A transform code text read as an integer; codes above 999 are ligand mappings and are
// reduced modulo 1000 (the text is rewritten in decimal).
struct TransformCodeText {
    int code;
    bool ligand;
};
TransformCodeText read_transform_code(CifString& codeText);

// Inserts a copy of column colName (empty cells when the table lacks it) before the first
// column under idxColName, as a plain string column compared exactly.
void make_index_for(TableFile* obj, const char* blockName, const char* tblName, const char* colName,
                    const char* idxColName);

// "_Table.Column" into "Table" and "Column"; both empty when there is no '.' or it comes first.
void split_tagname(CifString tagToSplit, CifString& tblName, CifString& colName);

// The pieces between delimiters, empty pieces included; a trailing delimiter adds none.
void split_on_delimiter(ReVarCifArray<CifString>& retVal, const char* rawString, char delimChar);

// Writes sfId into the row's save-frame id column when that cell holds no value.
void update_sf_id_if_needed(ISTable* tbl, int rowNum, CifString sfId);

// Empties the output table Atom_site; returns 0.
int remove_atom_site();

// Splits every destination row whose match identifier and code both list several entries.
void explode_dest_dict_semicolon_targets();

// Reads the outputMapExistsFlg column and changes nothing.
void strip_dest_dict_ignore_rows();
