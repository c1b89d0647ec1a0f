// Tests of the item check against the site's dictionary and view (missing values, type
// patterns, range rows, the line breaks of items that name frames) and against a small
// dictionary whose numeric types carry no pattern.
#include <string>

#include <gtest/gtest.h>

#include "../dictionary/DictionaryTestUtil.h"
#include "../dictionary/ViewTestUtil.h"
#include "CifBuilder.h"
#include "ItemIntegrity.h"

namespace {

struct CheckCase {
    const char* item;
    const char* value;
    int mandatoryCode;
    int expected;
    const char* after; // the caller's buffer afterwards; null when it stays as given
    int formCode = 0;  // the view's form code of the item
};

void RunCases(CifBuilder& dict, CifViewObj* view, const CheckCase* begin, const CheckCase* end) {
    for (const CheckCase* c = begin; c != end; ++c) {
        std::string buffer = c->value;
        SCOPED_TRACE(std::string(c->item) + " '" + c->value + "' form code " + std::to_string(c->formCode));
        EXPECT_EQ(item_integrity_check(dict, c->item, buffer.data(), c->mandatoryCode, c->formCode, view), c->expected);
        EXPECT_EQ(std::string(buffer.c_str()), c->after != nullptr ? c->after : c->value);
    }
}

class SiteDictionary : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string odb = dir_.file("cif_qarn.dic.odb");
        dictionary_test::Compile({velk_test::source_path("site/config/cif_qarn.dic")}, odb);
        dict_ = std::make_unique<CifBuilder>(odb.c_str());
        ASSERT_EQ(dict_->BuildDictionaryList(), 0);
        ASSERT_EQ(dict_->SetContext("cif_qarn.dic"), 0);
        view_ = view_test::BuildAndOpen(velk_test::source_path("site/config/View-qarn.cif"), dir_.file("View-qarn.odb"),
                                        view_test::kSampleBlock);
    }
    velk_test::TempDir dir_;
    std::unique_ptr<CifBuilder> dict_;
    std::unique_ptr<CifViewObj> view_;
};

TEST_F(SiteDictionary, IntegrityCodes) {
    const CheckCase cases[] = {
        // missing values
        {"_Entry.Title", ".", 1, ITEM_MISSING_MANDATORY, nullptr},
        {"_Entry.Title", "?", 2, ITEM_MISSING_OPTIONAL, nullptr},
        {"_Entry.Title", "", 0, ITEM_MISSING_OPTIONAL, nullptr},
        // patterns: a text needs a match anywhere, other types the whole value
        {"_Entry.Title", "any title, with blanks", 1, ITEM_OK, nullptr},
        {"_Entry.ID", "ab12", 1, ITEM_OK, nullptr},
        {"_Entry.ID", "ab 12", 1, ITEM_BAD_PATTERN, nullptr},
        {"_Entry_interview.QOX_deposition", "maybe", 0, ITEM_BAD_PATTERN, nullptr},
        {"_Contact_person.Email_address", "a@b.org", 1, ITEM_OK, nullptr},
        // float rows (0,14) (273,373) (0,0): bounds are exclusive, equal bounds one value
        {"_Sample_condition_variable.Val", "0", 1, ITEM_OK, "0"},
        {"_Sample_condition_variable.Val", "7.5", 1, ITEM_OK, "7.5"},
        {"_Sample_condition_variable.Val", "298", 1, ITEM_OK, "298"},
        {"_Sample_condition_variable.Val", "14", 1, ITEM_OUT_OF_RANGE, "14"},
        {"_Sample_condition_variable.Val", "-1", 1, ITEM_OUT_OF_RANGE, "-1"},
        {"_Sample_condition_variable.Val", "500", 1, ITEM_OUT_OF_RANGE, "500"},
        {"_Sample_condition_variable.Val", "abc", 1, ITEM_BAD_PATTERN, nullptr},
        // float rows (0,1) (1,1)
        {"_Chem_shift_reference.Indirect_shift_ratio", "1", 0, ITEM_OK, "1"},
        {"_Chem_shift_reference.Indirect_shift_ratio", "0.25", 0, ITEM_OK, "0.25"},
        {"_Chem_shift_reference.Indirect_shift_ratio", "0", 0, ITEM_OUT_OF_RANGE, "0"},
        // float with a minimum only
        {"_Sample_component.Concentration_val", "3.5", 0, ITEM_OK, "3.5"},
        {"_Sample_component.Concentration_val", "-2", 0, ITEM_OUT_OF_RANGE, "-2"},
        // int rows (1950,2100)
        {"_Citation.Year", "2000", 0, ITEM_OK, "2000"},
        {"_Citation.Year", "2100", 0, ITEM_OUT_OF_RANGE, "2100"},
        {"_Citation.Year", "20x0", 0, ITEM_BAD_PATTERN, nullptr},
        // counts and positions start at one: the lower limit is inclusive
        {"_Entry_author.Ordinal", "1", 1, ITEM_OK, "1"},
        {"_Entry_author.Ordinal", "0", 1, ITEM_OUT_OF_RANGE, "0"},
        {"_Assembly.Number_of_components", "1", 0, ITEM_OK, "1"},
        {"_Entity.Number_of_monomers", "1", 0, ITEM_OK, "1"},
        // shifts on the borders of the adjoining rows belong to one of them
        {"_Atom_chem_shift.Val", "-5.0", 1, ITEM_OK, "-5.0"},
        {"_Atom_chem_shift.Val", "250", 1, ITEM_OK, "250"},
        {"_Atom_chem_shift.Val", "-50", 1, ITEM_OUT_OF_RANGE, "-50"},
        // an item the dictionary does not know
        {"_Nowhere.Item", "x", 1, ITEM_OK, nullptr},
    };
    RunCases(*dict_, view_.get(), std::begin(cases), std::end(cases));
}

// Free text (the types text and line) keeps its line breaks, each line judged by the pattern on
// its own, however its field is drawn. A framecode, a label that names a frame, codes, numbers,
// addresses and the values of fixed-value controls take none: a break is a finding there.
TEST_F(SiteDictionary, LineBreaksOnlyInFreeText) {
    const char* address = "Dept. of NMR\n12 Main Street\nSpringfield";
    const CheckCase cases[] = {
        // a one-line type drawn as a text area by its form code, and drawn on one line
        {"_Vendor.Address", address, 0, ITEM_OK, nullptr, 2},
        {"_Vendor.Address", address, 0, ITEM_OK, nullptr, 1},
        {"_Vendor.Address", "\nDept. of NMR\n\nSpringfield\n", 0, ITEM_OK, nullptr, 2},
        // each line is still judged: a line the pattern refuses is a finding
        {"_Vendor.Address", "Dept. of NMR\n12 Main Street \x01", 0, ITEM_BAD_PATTERN, nullptr, 2},
        // codes take none, whatever the field they are drawn in
        {"_Entry.ID", "ab12\ncd34", 0, ITEM_BAD_PATTERN, nullptr, 1},
        {"_Entry.ID", "ab12\ncd34", 0, ITEM_BAD_PATTERN, nullptr, 2},
        {"_Entry.ID", "ab12\ncd 34", 0, ITEM_BAD_PATTERN, nullptr, 1},
        {"_Citation.Journal_volume", "12\nsecond_word", 0, ITEM_BAD_PATTERN, nullptr, 1},
        {"_Contact_person.Email_address", "ada@example.org\nBcc: eve@example.org", 0, ITEM_BAD_PATTERN, nullptr, 1},
        // a frame's name is one word: a framecode and a label that names a frame, both of type line
        {"_Entity.Sf_framecode", "entity_1\nsecond_line", 0, ITEM_BAD_PATTERN, nullptr, 1},
        {"_Entity.Sf_framecode", "entity_1", 0, ITEM_OK, nullptr, 1},
        {"_Experiment.Sample_label", "sample_1\nsample_2", 0, ITEM_BAD_PATTERN, nullptr, 1},
        {"_Experiment.NMR_spectrometer_label", "spectrometer_1\n", 0, ITEM_BAD_PATTERN, nullptr, 1},
        // a spectrometer's name, its frame's name in the archive
        {"_NMR_spectrometer_view.Name", "spectrometer_1\nsecond_line", 0, ITEM_BAD_PATTERN, nullptr, 1},
        {"_NMR_spectrometer_view.Manufacturer", "Bruker\nBioSpin", 0, ITEM_OK, nullptr, 1},
        // controls that post fixed values
        {"_Vendor.Address", address, 0, ITEM_BAD_PATTERN, nullptr, 4},
        {"_Entry_interview.QOX_deposition", "yes\nno", 0, ITEM_BAD_PATTERN, nullptr, 5},
        {"_Vendor.Address", address, 0, ITEM_BAD_PATTERN, nullptr, 6},
        // a number is one number, and is not cut to its first line
        {"_Citation.Year", "2001\n2002", 0, ITEM_BAD_PATTERN, nullptr, 1},
        {"_Entity.Formula_weight", "3.5\n4", 0, ITEM_BAD_PATTERN, nullptr, 2},
        // text, such as a sequence as uploads give it
        {"_Entry.Title", "A title\nof two lines", 1, ITEM_OK, nullptr, 2},
        {"_Entity.Polymer_seq_one_letter_code", "MLSDEDFKAV\nFGMTRSAFAN\nLPLWKQQNLK\n", 0, ITEM_OK, nullptr, 2},
    };
    RunCases(*dict_, view_.get(), std::begin(cases), std::end(cases));
}

TEST_F(SiteDictionary, DictionarySpellingOfAnItemName) {
    const struct {
        const char* asked;
        const char* expected;
    } cases[] = {{"_ENTRY.TITLE", "_Entry.Title"},
                 {"_entry_interview.qox_deposition", "_Entry_interview.QOX_deposition"},
                 {"_Entry.Nothing", "(null)"}};
    for (const auto& c : cases) {
        char* name = get_dictionary_item_name(*dict_, c.asked);
        EXPECT_EQ(name != nullptr ? std::string(name) : "(null)", c.expected) << c.asked;
        delete[] name;
    }
}

// Numeric types without a pattern: the value is trimmed and read as its leading number.
const char* kNoPatternDictionary = R"(data_plain.dic
_dictionary.title plain.dic
save_T
  _category.id             T
  _category.mandatory_code no
save_
save__T.f
  _item.name               '_T.f'
  _item.category_id        T
  _item_type.code          float
  loop_
  _item_range.minimum
  _item_range.maximum
   0 .
save_
save__T.i
  _item.name               '_T.i'
  _item.category_id        T
  _item_type.code          int
  loop_
  _item_range.minimum
  _item_range.maximum
   1 9
save_
save__T.u
  _item.name               '_T.u'
  _item.category_id        T
  _item_type.code          float
  loop_
  _item_range.minimum
   0
   1
save_
)";

TEST(PlainNumericTypes, TrimmedAndReadAsLeadingNumber) {
    velk_test::TempDir dir;
    CifBuilder dict(dictionary_test::CompileText(dir, kNoPatternDictionary, "plain").c_str());
    ASSERT_EQ(dict.BuildDictionaryList(), 0);
    ASSERT_EQ(dict.SetContext("plain.dic"), 0);
    const CheckCase cases[] = {
        {"_T.f", "  3.5  ", 0, ITEM_OK, "3.5"},
        {"_T.f", "-2", 0, ITEM_OUT_OF_RANGE, "-2"},
        {"_T.f", "1 000", 0, ITEM_OK, "1"},
        {"_T.i", "5", 0, ITEM_OK, "5"},
        {"_T.i", "9", 0, ITEM_OUT_OF_RANGE, "9"},
        {"_T.i", "0", 0, ITEM_OUT_OF_RANGE, "0"},
        {"_T.i", "4.9", 0, ITEM_OK, "4.9"},
        {"_T.u", "-5", 0, ITEM_OK, "-5"}, // minima without maxima: no range test
    };
    RunCases(dict, nullptr, std::begin(cases), std::end(cases));
}

} // namespace
