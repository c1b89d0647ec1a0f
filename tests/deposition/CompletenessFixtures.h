// A small session for the completeness, category table and menu tests: a view of three
// groups in two classes (a replicable group of two categories with a saveframe-name item
// and a row-dependent override, a non-replicable group, a group with a hidden category),
// a dictionary with patterns and defaults, the flag store and the tables given by a test.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../dictionary/DictionaryTestUtil.h"
#include "../dictionary/ViewTestUtil.h"
#include "CifBuilder.h"
#include "DepositionFixtures.h"
#include "QarnUtils.h"

namespace completeness_test {

// Builds a complete working session from text: the view and the dictionary are compiled into a
// temporary directory and opened, and the tables of a test are written to a file beside them. Item
// names tie the three together, so a renamed item has to change in the view text, the dictionary
// text and the table helpers alike. A test makes a Session, calls Tables with its rows and passes
// the returned file on with the view, dictionary and flags. Tables may be called repeatedly, but
// each call ends the life of the file returned before.
inline constexpr const char* kBlock = "entry";

// The tests depend on details of this text: the category order A to D, the hidden category Hid
// that shares a group with D, and the display code T7 of B, under which blank rows are left out.
// The override at the end makes the optional _B.Opt mandatory in rows whose Val is 9. The three
// replicable codes Y, No and N are spelled differently on purpose of coverage.
inline const char* kViewText = R"(data_v
loop_
_jeq_view_category_group.view_group_id
_jeq_view_category_group.group_view_name
_jeq_view_category_group.group_view_mandatory_code
_jeq_view_category_group.group_view_class
_jeq_view_category_group.group_view_display_code
_jeq_view_category_group.group_view_help_text
_jeq_view_category_group.group_replicable
_jeq_view_category_group.description
 frames 'Frames of A and B' Y 'Class one' G0 . Y .
 plain  'Plain group'       Y 'Class one' G0 . No .
 other  'Other group'       Y Second      G0 . N .
loop_
_jeq_view_category.view_group_id
_jeq_view_category.category_id
_jeq_view_category.category_view_name
_jeq_view_category.category_view_mandatory_code
_jeq_view_category.category_view_display_code
_jeq_view_category.category_view_initial_rows
 frames A   'Table A' Y R  1
 frames B   'Table B' Y T7 1
 plain  C   'Table C' Y R  1
 other  D   'Table D' Y T7 1
 other  Hid 'Hidden'  H R  1
loop_
_jeq_view_item.category_id
_jeq_view_item.item_name
_jeq_view_item.item_view_name
_jeq_view_item.item_view_mandatory_code
_jeq_view_item.item_view_allow_alternate_value
_jeq_view_item.item_view_form_code
_jeq_view_item.item_sf_name_flag
_jeq_view_item.item_sf_id_flag
 A   '_A.Sf_framecode' 'Saveframe name' Y . 1 Y N
 A   '_A.Sf_ID'        'Saveframe id'   H . 1 N Y
 A   '_A.Name'         'Name'           Y . 1 N N
 A   '_A.Note'         'Note'           N . 1 N N
 B   '_B.Sf_ID'        'Saveframe id'   H . 1 N Y
 B   '_B.Val'          'Value'          Y . 1 N N
 B   '_B.Opt'          'Option'         N . 1 N N
 B   '_B.Flag'         'Flag'           N . 5 N N
 C   '_C.Sf_ID'        'Saveframe id'   H . 1 N Y
 C   '_C.Remark'       'Remark'         N . 1 N N
 D   '_D.Sf_ID'        'Saveframe id'   H . 1 N Y
 D   '_D.Count'        'Count'          Y . 1 N N
 Hid '_Hid.Sf_ID'      'Saveframe id'   H . 1 N Y
 Hid '_Hid.X'          'X'              Y . 1 N N
loop_
_mandatory_code_override.group
_mandatory_code_override.category_id
_mandatory_code_override.item_name
_mandatory_code_override.new_view_mandatory_code
_mandatory_code_override.conditional_category_id
_mandatory_code_override.conditional_item_name
_mandatory_code_override.conditional_item_value
 frames B '_B.Opt' Y B '_B.Val' '^9$'
)";

// Returns one item definition as a save frame. Type and default are inserted without quotes, so
// they must be single words.
inline std::string DictItem(const std::string& name, const std::string& category,
                            const std::string& type, const std::string& def = "") {
    std::string text = "save_" + name + "\n  _item.name '" + name + "'\n  _item.category_id " +
                       category + "\n  _item.mandatory_code no\n  _item_type.code " + type + "\n";
    // An empty def leaves the default out altogether, so that item's record carries a null
    // default.
    if (!def.empty()) text += "  _item_default.value " + def + "\n";
    return text + "save_\n";
}

inline std::string DictionaryText() {
    std::string text = R"(data_small.dic
_dictionary.title small.dic
loop_
_item_type_list.code
_item_type_list.primitive_code
_item_type_list.construct
_item_type_list.detail
 code  char '[A-Za-z0-9_]+' 'Code word.'
 int   numb '[+-]?[0-9]+'   'Whole number.'
 text  char '[a-z]'         'Text with a small letter somewhere.'
 yes_no char '[Yy][Ee][Ss]|[Nn][Oo]' 'yes or no.'
)";
    // Category definitions are written ahead of the items that refer to them by id.
    for (const char* category : {"A", "B", "C", "D", "Hid"})
        text += std::string("save_") + category + "\n  _category.id " + category +
                "\n  _category.mandatory_code no\nsave_\n";
    // Just _B.Opt and _B.Flag carry defaults. The Sf_ID items and _Hid.X have no definition here,
    // although the view lists them.
    text += DictItem("_A.Sf_framecode", "A", "text") + DictItem("_A.Name", "A", "text") +
            DictItem("_A.Note", "A", "code") + DictItem("_B.Val", "B", "int") +
            DictItem("_B.Opt", "B", "int", "0") + DictItem("_B.Flag", "B", "yes_no", "no") +
            DictItem("_C.Remark", "C", "code") + DictItem("_D.Count", "D", "int");
    return text;
}

// The view, dictionary and flag store of one test, and the session's table file.
class Session {
public:
    // Failures are recorded with EXPECT because the fatal ASSERT forms return from the function,
    // which a constructor does not allow. Construction therefore goes on after a failed step. The
    // dictionary list must be built before a context is chosen from it.
    explicit Session(const std::string& viewText = kViewText) {
        view_ = view_test::ViewFromText(dir_, viewText.c_str());
        dict_ = std::make_unique<CifBuilder>(
            dictionary_test::CompileText(dir_, DictionaryText(), "small").c_str());
        EXPECT_EQ(dict_->BuildDictionaryList(), 0);
        EXPECT_EQ(dict_->SetContext("small.dic"), 0);
        flags_ = std::make_unique<QarnUtils>(dir_.file("QarnUtils.odb").c_str());
    }
    // Writes the tables (replacing any earlier file) and opens the file for reading.
    CifFileObj* Tables(const std::vector<deposition_test::TableSpec>& tables) {
        // Closes the previous file first; a pointer from an earlier call is invalid from here on.
        file_.reset();
        // The counter gives a new name per call, Table-db1.odb and then Table-db2.odb, so tables
        // of an earlier call cannot show through.
        const std::string path = dir_.file("Table-db" + std::to_string(++files_) + ".odb");
        deposition_test::WriteTables(path, kBlock, tables);
        file_ = deposition_test::OpenFile(path, READ_MODE);
        // The session keeps ownership, so callers must not delete the file.
        return file_.get();
    }
    CifViewObj* view() { return view_.get(); }
    CifBuilder& dict() { return *dict_; }
    QarnUtils* flags() { return flags_.get(); }
    const velk_test::TempDir& dir() const { return dir_; }

private:
    // Declared first and so destroyed last: the view, dictionary, flag store and table file, which
    // live in this directory, are released before it.
    velk_test::TempDir dir_;
    std::unique_ptr<view_test::ViewProbe> view_;
    std::unique_ptr<CifBuilder> dict_;
    std::unique_ptr<QarnUtils> flags_;
    std::unique_ptr<CifFileObj> file_;
    int files_ = 0;
};

// Tables A and B with the given rows ("Sf_ID" first in each).
inline deposition_test::TableSpec TableA(deposition_test::Rows rows) {
    // Sf_ID comes first here, while the view lists Sf_framecode first. Rows must follow this
    // column order, not the view's.
    return {"A", {"Sf_ID", "Sf_framecode", "Name", "Note"}, std::move(rows)};
}
inline deposition_test::TableSpec TableB(deposition_test::Rows rows) {
    return {"B", {"Sf_ID", "Val", "Opt", "Flag"}, std::move(rows)};
}

} // namespace completeness_test
