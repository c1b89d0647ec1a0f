// Helpers of the view and state tests: views built from CIF text (the sample view or a small
// one written by the test), data files read from CIF text, a probe that reaches the view's
// protected operations, and the lists the view hands out taken into plain vectors.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CifFileObj.h"
#include "CifViewObj.h"
#include "TestSupport.h"

namespace view_test {

inline std::string SampleViewPath() {
    return velk_test::source_path("data/sample/View-qarn.cif");
}
inline constexpr const char* kSampleBlock = "viewqarn";

// The view's protected operations and tables, for the tests.
class ViewProbe : public CifViewObj {
public:
    using CifViewObj::_GetIsDataGroup;
    using CifViewObj::_GetKeywordFromItemName;
    using CifViewObj::_SetCategoryMandatoryCode;
    using CifViewObj::_SetGroupMandatoryCode;
    using CifViewObj::_SetItemMandatoryCode;
    using CifViewObj::CifViewObj;
    ISTable* Items() { return _items; }
    ISTable* Rules() { return _manCodeOver; }
    int FirstDataGroup() const { return _firstDataGroup; }
};

// Builds the view table file `odb` from the CIF file and opens it read-only.
inline std::unique_ptr<ViewProbe> BuildAndOpen(const std::string& cif, const std::string& odb,
                                               const char* block) {
    {
        CifViewObj builder(cif.c_str(), odb.c_str(), block, 0);
        EXPECT_EQ(builder.Close(), 0);
    }
    return std::make_unique<ViewProbe>(odb.c_str(), block, 0);
}

inline std::unique_ptr<ViewProbe> SampleView(const velk_test::TempDir& dir) {
    return BuildAndOpen(SampleViewPath(), dir.file("View-db.odb"), kSampleBlock);
}

// A view from CIF text written into dir.
inline std::unique_ptr<ViewProbe> ViewFromText(const velk_test::TempDir& dir,
                                               const std::string& text, const char* block = "v") {
    const std::string cif = dir.file(std::string(block) + ".cif");
    velk_test::write_file(cif, text);
    return BuildAndOpen(cif, dir.file(std::string(block) + ".odb"), block);
}

// The items of a small view: one loop row per item, "category item name code alternate
// form sfname sfid"; groups and categories are filled in from the item rows. The one category
// row names the category and its view name (a CIF value, quoted as needed).
inline std::string ViewText(const std::string& itemRows, const std::string& extra = "",
                            const std::string& categoryRow = "T 'Table T'") {
    return "data_v\n"
           "loop_\n_jeq_view_category_group.view_group_id\n"
           "_jeq_view_category_group.group_view_name\n"
           "_jeq_view_category_group.group_view_mandatory_code\n"
           "g 'Group' Y\n"
           "loop_\n_jeq_view_category.view_group_id\n_jeq_view_category.category_id\n"
           "_jeq_view_category.category_view_name\n"
           "_jeq_view_category.category_view_mandatory_code\n"
           "_jeq_view_category.category_view_display_code\n"
           "_jeq_view_category.category_view_initial_rows\n"
           "g " + categoryRow + " Y R 1\n"
           "loop_\n_jeq_view_item.category_id\n_jeq_view_item.item_name\n"
           "_jeq_view_item.item_view_name\n_jeq_view_item.item_view_mandatory_code\n"
           "_jeq_view_item.item_view_allow_alternate_value\n_jeq_view_item.item_view_form_code\n"
           "_jeq_view_item.item_sf_name_flag\n_jeq_view_item.item_sf_id_flag\n" +
           itemRows + extra;
}

// A table file in create mode holding what the CIF text holds; nothing is on disk until it
// is closed with the write request.
inline std::unique_ptr<CifFileObj>
DataInMemory(const velk_test::TempDir& dir, const std::string& text, const std::string& odb = "") {
    velk_test::write_file(dir.file("data.cif"), text);
    const std::string name = odb.empty() ? dir.file("data.odb") : odb;
    auto file = std::make_unique<CifFileObj>(name.c_str(), 2, 140, "?", 0, 0);
    char* diags = nullptr;
    EXPECT_EQ(file->Read(dir.file("data.cif").c_str(), diags), 0);
    EXPECT_EQ(diags, nullptr) << diags;
    delete[] diags;
    return file;
}

// Writes the CIF text as the table file `odb`.
inline void WriteTableFile(const velk_test::TempDir& dir, const std::string& text,
                           const std::string& odb) {
    std::unique_ptr<CifFileObj> file = DataInMemory(dir, text, odb);
    file->CloseFile(TblFileObj::MAKE_BIN, 0);
}

// A list the view handed out, as strings; a null list as {"(null)"}.
inline std::vector<std::string> Strings(ReVarCifArray<CifString>* list) {
    std::unique_ptr<ReVarCifArray<CifString>> held(list);
    if (held == nullptr) {
        return {"(null)"};
    }
    std::vector<std::string> out;
    for (unsigned i = 0; i < held->Length(); ++i) {
        out.emplace_back((*held)[i].Text());
    }
    return out;
}

inline std::vector<std::string> Strings(const ReVarCifArray<CifString>& list) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < list.Length(); ++i) {
        out.emplace_back(list[i].Text());
    }
    return out;
}

inline std::string Text(const CifString* value) {
    return value != nullptr ? std::string(value->Text()) : std::string("(null)");
}

// The text of a cell of a data table, "(none)" for a missing table or cell.
inline std::string CellOf(ISTable* table, const char* column, int row) {
    if (table == nullptr) {
        return "(none)";
    }
    CifString value;
    if (table->GetCell(value, table->GetColumnIndex(column), row) != 0) {
        return "(none)";
    }
    return value.Text();
}

} // namespace view_test
