// Save-frame labels; see SaveFrameLabels.h. Every finding goes to the standard error stream in
// the converter's fixed wording; none stops the conversion.
#include "SaveFrameLabels.h"

#include "ConverterGlobals.h"
#include "FrameNames.h"
#include "ISTable.h"
#include "TableCells.h"

#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using ParentRef = std::pair<ISTable*, int>;

ISTable* dictionary_table() {
    if (g_dest_dict_fobj == nullptr) {
        return nullptr;
    }
    return g_dest_dict_fobj->GetTablePtr(g_dest_dict_blockId.Text(), g_dest_dict_tbl_name.Text());
}

// Rows of the dictionary whose columns hold the values, through a temporary index that is
// dropped again; err receives the search's code.
std::vector<int> search_dictionary(ISTable* dict, const char* indexName,
                                   const std::vector<int>& cols,
                                   const std::vector<CifString>& values, int& err) {
    CifString index(indexName);
    ReVarPCifArray<int> colList;
    ReVarCifArray<CifString> targets;
    for (size_t i = 0; i < cols.size(); ++i) {
        colList.Add(cols[i]);
        targets.Add(values[i]);
    }
    dict->CreateIndex(index, colList);
    err = 0;
    std::unique_ptr<ReVarPCifArray<int>> found(dict->Search(index, targets, colList, err));
    dict->DeleteIndex(index);
    std::vector<int> rows;
    for (unsigned i = 0; found != nullptr && i < found->Length(); ++i) {
        rows.push_back((*found)[i]);
    }
    return rows;
}

// The id tag of a tag the mapping dictionary marks as a label: its last "_label", in any case,
// becomes "_ID", and text after it stays after the "ID" ("Entity_label_2" gives "Entity_ID_2").
// The dictionary's mark makes the tag a label, so its name may go on after "_label", as no
// column of the site's tables does; a name ending in "_label" gets the site's twin
// (FrameNames.h). nullopt for a name holding no "_label" after its first character.
std::optional<std::string> marked_label_id_tag(const std::string& label) {
    constexpr std::string_view word = "_label";
    for (size_t at = label.size(); at-- > 1;) {
        if (same_name(std::string_view(label).substr(at, word.size()), word)) {
            return label.substr(0, at + 1) + "ID" + label.substr(at + word.size());
        }
    }
    return std::nullopt;
}

// Copies the one parent row's value into every child row.
void fill_from_single_parent(ISTable* child, int labelCol, ParentRef parent) {
    CifString value = cell_text(parent.first, parent.second, 0);
    if (!is_usable(value)) {
        std::cerr << "fill_sf_labels(): parent value (SF name)  is |" << value.Text() << "\n";
        return;
    }
    for (int row = 0; row < child->GetNumRows(); ++row) {
        write_cell(child, labelCol, row, value);
    }
}

// Each child row takes the label of the first parent row whose id matches its own and whose
// label is usable.
void fill_from_parent_rows(const std::string& childName, ISTable* child, int labelCol,
                           const std::string& labelName, ParentRef labelParent) {
    const std::optional<std::string> twin = marked_label_id_tag(labelName);
    if (!twin) {
        std::cerr << "fill_sf_labels(): " << childName << ", " << labelName
                  << " is marked as SF label\n";
        return;
    }
    const std::string& idTag = *twin;
    int idCol = column_of(child, idTag.c_str());
    if (idCol < 0) {
        std::cerr << "fill_sf_labels(): no " << idTag << " in table " << childName << "\n";
        return;
    }
    ParentRef idParent = find_parent_tag(childName.c_str(), idTag.c_str());
    if (idParent.first == nullptr) {
        std::cerr << "fill_sf_labels(): no parent tag for " << childName << ", " << idTag << "\n";
        return;
    }
    int parentRows = idParent.first->GetNumRows();
    for (int row = 0; row < child->GetNumRows(); ++row) {
        CifString id = cell_text(child, idCol, row);
        for (int k = 0; k < parentRows; ++k) {
            if (std::strcmp(cell_text(idParent.first, idParent.second, k).Text(), id.Text()) != 0) {
                continue;
            }
            CifString value = cell_text(labelParent.first, labelParent.second, k);
            if (is_usable(value)) {
                write_cell(child, labelCol, row, value);
                break;
            }
            std::cerr << "fill_sf_labels(): parent value (SF name)  is |" << value.Text() << "\n";
        }
    }
}

// One marked label tag; false when the visit has to stop with `result`.
bool fill_one_label(ISTable* dict, int dictRow, int i, int categoryCol, int fieldCol, int& result) {
    CifString childName = cell_text(dict, categoryCol, dictRow);
    if (!is_usable(childName)) {
        std::cerr << "fill_sf_labels(): tagCategory is |" << childName.Text() << "|"
                  << " in row " << i << "\n";
        result = 3;
        return false;
    }
    CifString labelName = cell_text(dict, fieldCol, dictRow);
    if (!is_usable(labelName)) {
        std::cerr << "fill_sf_labels(): tagField is |" << labelName.Text() << "|"
                  << " in row " << i << "\n";
        result = 4;
        return false;
    }
    ParentRef parent = find_parent_tag(childName.Text(), labelName.Text());
    if (parent.first == nullptr) {
        std::cerr << "fill_sf_labels(): no parent tag for " << childName.Text() << ", "
                  << labelName.Text() << "\n";
        return true;
    }
    // An absent child table is passed over like a label column it lacks.
    ISTable* child = out_table(childName.Text());
    int labelCol = child == nullptr ? -207 : child->GetColumnIndex(labelName.Text());
    if (labelCol < 0) {
        std::cerr << "fill_sf_labels(): index of " << labelName.Text() << " in child table "
                  << childName.Text() << " is " << labelCol << "\n";
        return true;
    }
    int parentRows = parent.first->GetNumRows();
    if (parentRows == 0) {
        std::cerr << "No rows in parent table " << parent.first->GetName() << "\n";
    } else if (parentRows == 1) {
        fill_from_single_parent(child, labelCol, parent);
    } else {
        fill_from_parent_rows(childName.Text(), child, labelCol, labelName.Text(), parent);
    }
    return true;
}

} // namespace

std::pair<ISTable*, int> find_parent_tag(const char* table, const char* tag) {
    ISTable* dict = dictionary_table();
    int categoryCol = column_of(dict, "tagCategory");
    int fieldCol = column_of(dict, "tagField");
    int foreignTableCol = column_of(dict, "foreigntable");
    int foreignColumnCol = column_of(dict, "foreigncolumn");
    if (categoryCol < 0 || fieldCol < 0 || foreignTableCol < 0 || foreignColumnCol < 0) {
        std::cerr << "find_parent_tag(): no tagCategory, tagField,or foreign key column(s) in the "
                     "dictionary! Quitting\n";
        return {nullptr, -1};
    }
    int err = 0;
    std::vector<int> rows = search_dictionary(dict, "tagidx", {categoryCol, fieldCol},
                                              {CifString(table), CifString(tag)}, err);
    if (rows.empty()) {
        std::cerr << "find_parent_tag(): parent tag not found for " << table << ", " << tag << "\n";
        return {nullptr, -1};
    }
    if (rows.size() > 1) {
        std::cerr << "find_parent_tag(): found " << rows.size() << " tags " << table << ", " << tag
                  << "\n";
    }
    CifString foreignTable = cell_text(dict, foreignTableCol, rows.front());
    if (!is_usable(foreignTable)) {
        return {nullptr, -1};
    }
    ISTable* parent = out_table(foreignTable.Text());
    CifString foreignColumn = cell_text(dict, foreignColumnCol, rows.front());
    if (!is_usable(foreignColumn) || parent == nullptr) {
        return {nullptr, -1};
    }
    int col = parent->GetColumnIndex(foreignColumn.Text());
    if (col < 0) {
        return {nullptr, col};
    }
    return {parent, col};
}

int fill_sf_labels() {
    ISTable* dict = dictionary_table();
    int categoryCol = column_of(dict, "tagCategory");
    int fieldCol = column_of(dict, "tagField");
    int pointerCol = column_of(dict, "sfPointerFlg");
    if (categoryCol < 0 || fieldCol < 0 || pointerCol < 0) {
        std::cerr << "fill_sf_labels(): no tagCategory, tagField, or autoinsert column(s) in the "
                     "dictionary! Quitting\n";
        return 1;
    }
    int err = 0;
    std::vector<int> marked =
        search_dictionary(dict, "sfPointerFlgIdx", {pointerCol}, {CifString("Y")}, err);
    if (marked.empty()) {
        std::cerr << "fill_sf_labels(): search failed, err = " << err << "\n";
        return 2;
    }
    int result = 0;
    for (size_t i = 0; i < marked.size(); ++i) {
        if (!fill_one_label(dict, marked[i], static_cast<int>(i), categoryCol, fieldCol, result)) {
            return result;
        }
    }
    return 0;
}
