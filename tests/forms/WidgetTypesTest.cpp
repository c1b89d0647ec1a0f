// Widget type codes of dictionary types and view form codes, the wording of types, the
// permitted values of an item and rows of dictionary defaults.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../dictionary/DictionaryTestUtil.h"
#include "WidgetTypes.h"

namespace {

// The type may be null, in which case the form code alone has to give the answer.
struct TypeCodeCase {
    const char* type;
    int formCode;
    int expected;
};

TEST(WidgetTypeCodes, FormCodeDecidesFirstThenTheTypeNameWithoutRegardToCase) {
    // With int, form code 5 gives 17, while 0, 1, -1 and 7 fall back to the name and give 5. A
    // null type with form code 4 still gives 10, but with 0 it gives 0, as an unknown name does.
    // The name must match whole: "int " with its trailing blank yields 0.
    const TypeCodeCase cases[] = {
        {"int", 5, 17},  {"int", 0, 5},  {"int", 1, 5},   {"int", -1, 5},  {"int", 7, 5},
        {"text", 2, 1},  {"code", 3, 9}, {"code", 4, 10}, {"code", 6, 11}, {nullptr, 4, 10},
        {nullptr, 0, 0}, {"INTEGER", 0, 5}, {"Text", -1, 1}, {"uline", 0, 2},
        {"symop", 0, 3}, {"any", 0, 16}, {"float-range", 0, 4}, {"phone", 0, 18},
        {"email", 0, 16}, {"time", 0, 7}, {"yyyy-mm-dd:hh:mm", 0, 7}, {"datetime", 0, 6},
        {"date:yyyy-mm-dd", 0, 6}, {"varchar(3)", 0, 13}, {"uchar3", 0, 13},
        {"char(12)", 0, 14}, {"15_characters_or_less", 0, 15}, {"uchar1", 0, 12},
        {"varchar(2)", 0, 12}, {"code30", 0, 18}, {"varchar(127)", 0, 16},
        {"varchar(255)", 0, 1}, {"binary", 0, 1}, {"yes_no", 0, 0}, {"", 0, 0},
        {"int ", 0, 0},
    };
    for (const TypeCodeCase& c : cases)
        EXPECT_EQ(get_item_type_code(c.type, c.formCode), c.expected)
            << (c.type ? c.type : "(null)") << " form code " << c.formCode;
}

// Unlike the type codes, where INTEGER counts as an integer, the wording lookup respects case: Int
// comes back as Int. A name without a wording is returned unchanged.
TEST(WidgetTypeCodes, WordingsCompareTypeNamesExactly) {
    const std::pair<const char*, const char*> cases[] = {
        {"int", "integer"},
        {"INTEGER", "INTEGER"},
        {"Int", "Int"},
        {"symop", "of the form n_klm"},
        {"fax", "phone number format (letters/numbers/dashes, no spaces)"},
        {"uchar1", "a 1-character code, with optional preceeding '+'"},
        {"yyyy-mm-dd:hh:mm", "date with optional timestamp: format is yyyy-mm-dd:hh:mm"},
        {"yyyy-mm-ddL:hh:mm", "date with optional timestamp: format is yyyy-mm-dd:hh:mm"},
        {"no-such-type", "no-such-type"},
        {"", ""},
    };
    for (const auto& [type, wording] : cases)
        EXPECT_STREQ(humanReadableTypeCode(type).Text(), wording) << type;
    // EXPECT_STREQ tells a null pointer from an empty string, so a null type must yield real empty
    // text.
    EXPECT_STREQ(humanReadableTypeCode(nullptr).Text(), "");
}

// Both carries a default and the two kinds of value list, Plain only the plain list, None neither.
// The values stand out of alphabetical order, b before a and west before east, so a result sorted
// by text would fail the tests.
constexpr const char* kDictionary = R"(data_forms.dic
_dictionary.title forms.dic
loop_
_item_type_list.code
_item_type_list.primitive_code
_item_type_list.construct
 code char '[A-Za-z0-9_]+'
save_T
  _category.id T
  _category.mandatory_code no
save_
save__T.Both
  _item.name '_T.Both'
  _item.category_id T
  _item_type.code code
  _item_default.value zeta
  loop_
  _item_enumeration.value
   plain1
   plain2
  loop_
  _item_enumeration_jeq.value
  _item_enumeration_jeq.detail
   west  'first in the dictionary'
   east  .
   north .
save_
save__T.Plain
  _item.name '_T.Plain'
  _item.category_id T
  _item_type.code code
  loop_
  _item_enumeration.value
   b
   a
save_
save__T.None
  _item.name '_T.None'
  _item.category_id T
  _item_type.code code
save_
)";

// GoogleTest builds a new fixture object for each test, so every test compiles and opens its own
// dictionary.
class DictionaryFixture : public ::testing::Test {
protected:
    // The order matters: the compiled path must exist before the builder opens it, and the list is
    // built before a context is chosen. The context name is the title given in the dictionary
    // text. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        path_ = dictionary_test::CompileText(dir_, kDictionary, "forms");
        dict_ = std::make_unique<CifBuilder>(path_.c_str());
        ASSERT_EQ(dict_->BuildDictionaryList(), 0);
        ASSERT_EQ(dict_->SetContext("forms.dic"), 0);
    }
    // Members are destroyed in reverse order, so the builder goes before the directory holding its
    // file.
    velk_test::TempDir dir_;
    std::string path_;
    std::unique_ptr<CifBuilder> dict_;
};

using PermittedValues = DictionaryFixture;

// When an item has both lists, only the extended one is returned: Both yields west, east, north
// and neither plain1 nor plain2. An item without values and an unknown item both give an empty
// list.
TEST_F(PermittedValues, ExtendedListFirstThenPlainInDictionaryOrder) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"_T.Both", {"west", "east", "north"}},
        {"_T.Plain", {"b", "a"}},
        {"_T.None", {}},
        {"_T.Unknown", {}},
    };
    for (const auto& [item, expected] : cases) {
        // Starting at 99, a count the call failed to set would show up even where zero is
        // expected.
        uWord n = 99;
        DictList list(get_sorted_enumeration_list(dict_.get(), item, n), n);
        EXPECT_EQ(dictionary_test::Texts(list), expected) << item;
        EXPECT_EQ(n, expected.size()) << item;
        EXPECT_EQ(list.empty(), expected.empty()) << item;
    }
}

// The record starts zeroed, and snprintf cuts a name too long for its field while still ending it
// with a null.
CIFVIEWOBJITEM Record(const char* category, const char* item) {
    CIFVIEWOBJITEM r{};
    std::snprintf(r.category, sizeof r.category, "%s", category);
    std::snprintf(r.item, sizeof r.item, "%s", item);
    return r;
}

using BlankRows = DictionaryFixture;

TEST_F(BlankRows, DefaultsOfTheItemsThenQuestionMarksUpToTheRowLength) {
    // The view hands out full item names; a bare column name is completed with its
    // category.
    const CIFVIEWOBJITEM items[] = {Record("T", "_T.Both"), Record("T", "_T.Plain"),
                                    Record("T", "Both"), Record("T", "_T.Unknown")};
    struct Case {
        int nItems;
        int nCols;
        std::vector<std::string> expected;
    };
    // The column count fixes the row length. Two items over five columns give zeta and ? from the
    // items, then three more ?; four items over two columns keep just the first two.
    const Case cases[] = {
        {4, 4, {"zeta", "?", "zeta", "?"}},
        {2, 5, {"zeta", "?", "?", "?", "?"}},
        {0, 3, {"?", "?", "?"}},
        {4, 2, {"zeta", "?"}},
        {4, 0, {}},
    };
    for (const Case& c : cases) {
        const uWord n = static_cast<uWord>(c.nCols);
        DictList row(get_blank_row_with_defaults(dict_.get(), items, c.nItems, c.nCols), n);
        // This holds for zero columns too: the row has no texts, yet it must not report itself
        // empty, unlike the value list of an item without values.
        ASSERT_FALSE(row.empty());
        EXPECT_EQ(dictionary_test::Texts(row), c.expected) << c.nItems << " items, " << c.nCols;
    }
}

// A null dictionary is accepted, and the row still gets its full length.
TEST(BlankRowsWithoutDictionary, ThreeItemsWithoutDefaultsAreQuestionMarks) {
    const CIFVIEWOBJITEM items[] = {Record("A", "_A.x"), Record("A", "_A.y"), Record("A", "_A.z")};
    DictList row(get_blank_row_with_defaults(nullptr, items, 3, 3), 3);
    EXPECT_EQ(dictionary_test::Texts(row), (std::vector<std::string>{"?", "?", "?"}));
}

}  // namespace
