// Save-frame ids, categories and framecodes of interface output; see SaveFrameIds.h. The
// dictionary's column numbers are looked up after every search column is added, since each
// one is inserted in front.
#include "SaveFrameIds.h"

#include "ConverterGlobals.h"
#include "ISTable.h"
#include "LetterCase.h"
#include "MappingDictionary.h"
#include "TableCells.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Completes the save-frame columns of the output tables, steered by rows of the destination
// mapping dictionary. Each public function walks dictionary rows, takes the output table's name
// from tagCategory and the column's name from tagField, and changes that table in place. Ids and
// framecodes are written only over null cells, whereas the category replaces whatever is there.
// Renaming the id columns has to come after the ids are made, because make_sf_ids_from_local_ids
// finds those columns under their dictionary names.
constexpr const char* BEGIN_TEXT = "{ BEGIN make_sf_ids_from_local_ids( void )\n";
constexpr const char* END_TEXT = "} END make_sf_ids_from_local_ids( void )\n";
constexpr const char* NO_FRAMECODE_ROWS_TEXT =
    "Cannot find tagField column of output dictionary file.\n";

// The dictionary columns make_sf_ids_from_local_ids needs, in the order they are looked up,
// with the message that names a missing one.
struct RequiredColumn {
    const char* name;
    const char* missingText;
};
// Order matters: make_sf_ids_from_local_ids stores the column numbers by position and unpacks them
// as local flag, id flag, category and field, so a reordered or inserted entry would shift their
// meaning. When several columns are missing, only the first in this order is reported.
constexpr RequiredColumn SF_ID_COLUMNS[] = {
    {"lclSfIDFlg",
     "Error: no 'lclSfIDflg' field on the destination dictionary.  Cannot build SFID's\n"},
    {"sfIDFlg", "Error: no 'sfIDflg' field on the destination dictionary.  Cannot build SFID's\n"},
    {"tagCategory",
     "Error: no 'tagCategory' field on the destination dictionary.  Cannot build SFID's\n"},
    {"tagField",
     "Error: no 'tagField' field on the destination dictionary.  Cannot build SFID's\n"},
};

// Null when no dictionary file object is set. Callers either test for that or pass the result to
// column_of, which turns a null table into -1.
ISTable* dictionary_table() {
    if (g_dest_dict_fobj == nullptr) {
        return nullptr;
    }
    return g_dest_dict_fobj->GetTablePtr(g_dest_dict_blockId.Text(), g_dest_dict_tbl_name.Text());
}

bool is_yes_flag(const CifString& flag) {
    return std::strcmp(flag.Text(), "Y") == 0 || std::strcmp(flag.Text(), "y") == 0;
}

// Adds the search column over colName and returns the dictionary rows whose colName is value,
// in ascending order.
std::vector<int> flagged_rows(ISTable* dict, const char* colName, const char* idxColName,
                              const char* value) {
    make_index_for(g_dest_dict_fobj, g_dest_dict_blockId.Text(), g_dest_dict_tbl_name.Text(),
                   colName, idxColName);
    std::vector<int> rows;
    int col = column_of(dict, idxColName);
    if (col < 0) {
        return rows;
    }
    CifString key(value);
    int err = 0;
    // The search result is owned here and freed on return; a null result counts as no match, hence
    // the test in the loop condition.
    std::unique_ptr<ReVarPCifArray<int>> found(dict->SearchColumn(key, col, err));
    for (unsigned i = 0; found != nullptr && i < found->Length(); ++i) {
        rows.push_back((*found)[i]);
    }
    return rows;
}

// The text is numeric when its leading run of digits and blanks reaches the terminator: "12" and "
// 7 " pass, "1A" stops at the "A". An empty string passes too, and fill_table_sf_ids relies on
// that to reach its "1" default.
bool is_numeric_local_id(const char* text) {
    return text[std::strspn(text, "0123456789 \t\n\r")] == '\0';
}

// Textual local ids met so far in this run, lower-cased for the comparison; an id's number is
// its position.
class TextualIds {
public:
    // The ids "A", "b", "a" give 0, 1, 0. Entries are only ever appended, so a number once handed
    // out stays valid for the object's life.
    size_t number_of(const char* id) {
        std::string key = lower_case(id);
        for (size_t i = 0; i < _lowered.size(); ++i) {
            if (_lowered[i] == key) {
                return i;
            }
        }
        _lowered.push_back(key);
        return _lowered.size() - 1;
    }

private:
    std::vector<std::string> _lowered;
};

void fill_table_sf_ids(ISTable* table, const CifString& localIdTag, const CifString& sfIdTag,
                       TextualIds& textualIds) {
    int localCol = column_of(table, localIdTag.Text());
    int sfIdCol = column_of(table, sfIdTag.Text());
    for (int row = 0; row < table->GetNumRows(); ++row) {
        // An id already present is kept, and its row's local id is not looked up, so it uses up no
        // textual number.
        if (!is_null_value(cell_text(table, sfIdCol, row))) {
            continue;
        }
        CifString localId = cell_text(table, localCol, row);
        if (!is_numeric_local_id(localId.Text())) {
            localId = std::to_string(textualIds.number_of(localId.Text())).c_str();
        } else if (localId.Length() == 0) {
            localId = "1";
        }
        write_cell(table, sfIdCol, row, localId);
    }
}

} // namespace

void make_sf_ids_from_local_ids() {
    std::fputs(BEGIN_TEXT, stderr);
    ISTable* dict = dictionary_table();
    if (dict == nullptr) {
        std::fputs(END_TEXT, stderr);
        return;
    }
    int cols[4];
    for (size_t i = 0; i < 4; ++i) {
        cols[i] = column_of(dict, SF_ID_COLUMNS[i].name);
        if (cols[i] < 0) {
            std::fputs(SF_ID_COLUMNS[i].missingText, stderr);
            return;
        }
    }
    const int localFlagCol = cols[0], sfIdFlagCol = cols[1], categoryCol = cols[2],
              fieldCol = cols[3];
    std::string previousCategory;
    CifString localIdTag(""), sfIdTag("");
    bool skipping = false;
    // Declared outside the loop so that numbering runs on across tables: a textual id gets the
    // same number in each table where it is looked up.
    TextualIds textualIds;
    for (int row = 0; row < dict->GetNumRows(); ++row) {
        CifString category = cell_text(dict, categoryCol, row);
        // Rows of one category are expected to stand together. A change of category drops both
        // tags, so a column name found for one table is not applied to the next.
        if (previousCategory != category.Text()) {
            localIdTag = "";
            sfIdTag = "";
            skipping = false;
        }
        previousCategory = category.Text();
        if (skipping) {
            continue;
        }
        // The two flags may turn up in either order on different rows; a row carrying both counts
        // as the local id column only.
        if (is_yes_flag(cell_text(dict, localFlagCol, row))) {
            localIdTag = cell_text(dict, fieldCol, row);
        } else if (is_yes_flag(cell_text(dict, sfIdFlagCol, row))) {
            sfIdTag = cell_text(dict, fieldCol, row);
        }
        if (localIdTag.Length() > 0 && sfIdTag.Length() > 0) {
            ISTable* table = out_table(category.Text());
            if (table != nullptr && table->GetNumRows() > 0) {
                fill_table_sf_ids(table, localIdTag, sfIdTag, textualIds);
            }
            // The first complete pair settles the category, even when its table is absent or
            // empty; its remaining rows are passed over.
            skipping = true;
        }
    }
    std::fputs(END_TEXT, stderr);
}

void fill_sf_category_tags() {
    ISTable* dict = dictionary_table();
    if (dict == nullptr) {
        return;
    }
    std::vector<int> rows = flagged_rows(dict, "sfCategoryFlg", "idx_sfCategoryFlg", "Y");
    // These lookups must stay below flagged_rows, which puts its search column in front: a number
    // taken earlier, say 5, would now name the column that used to be 4.
    int originalCol = column_of(dict, "originalcategory");
    int categoryCol = column_of(dict, "tagCategory");
    int fieldCol = column_of(dict, "tagField");
    for (int dictRow : rows) {
        ISTable* table = out_table(cell_text(dict, categoryCol, dictRow).Text());
        // A null table also gives -1 here, so the one test below covers an absent table and an
        // absent column before the table is dereferenced.
        int col = column_of(table, cell_text(dict, fieldCol, dictRow).Text());
        if (col < 0) {
            continue;
        }
        CifString category = cell_text(dict, originalCol, dictRow);
        for (int row = 0; row < table->GetNumRows(); ++row) {
            write_cell(table, col, row, category);
        }
    }
}

void fill_sf_framecode_tags() {
    ISTable* dict = dictionary_table();
    if (dict == nullptr) {
        return;
    }
    std::vector<int> rows = flagged_rows(dict, "tagField", "idx_tagfield", "Sf_framecode");
    if (rows.empty()) {
        std::fputs(NO_FRAMECODE_ROWS_TEXT, stderr);
        return;
    }
    int originalCol = column_of(dict, "originalcategory");
    int categoryCol = column_of(dict, "tagCategory");
    for (int dictRow : rows) {
        ISTable* table = out_table(cell_text(dict, categoryCol, dictRow).Text());
        if (table == nullptr) {
            continue;
        }
        int col = column_of(table, "Sf_framecode");
        int n = table->GetNumRows();
        // Copied into a std::string because the CifString from cell_text is a temporary that ends
        // with this statement; a kept Text() pointer would dangle.
        std::string category = cell_text(dict, originalCol, dictRow).Text();
        for (int row = 0; row < n; ++row) {
            if (!is_null_value(cell_text(table, col, row))) {
                continue;
            }
            // The number is the row's position, not a count of the cells filled: with three rows
            // and a framecode already in the first, the others get "_2" and "_3".
            std::string label = n == 1 ? category : category + "_" + std::to_string(row + 1);
            write_cell(table, col, row, CifString(label.c_str()));
        }
    }
}

void rename_sf_ids_to_saveframeids() {
    ISTable* dict = dictionary_table();
    // A null dictionary needs no test of its own: column_of gives -1 and the function returns
    // before using it.
    int flagCol = column_of(dict, "sfIDFlg");
    int categoryCol = column_of(dict, "tagCategory");
    int fieldCol = column_of(dict, "tagField");
    if (flagCol < 0 || categoryCol < 0 || fieldCol < 0) {
        return;
    }
    for (int row = dict->GetNumRows() - 1; row >= 0; --row) {
        if (!is_yes_flag(cell_text(dict, flagCol, row))) {
            continue;
        }
        ISTable* table = out_table(cell_text(dict, categoryCol, row).Text());
        if (table != nullptr) {
            table->RenameColumn(cell_text(dict, fieldCol, row).Text(), "Sf_ID");
        }
    }
}
