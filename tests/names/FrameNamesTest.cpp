// The rule that pairs a label with its twin, asked as every program asks it: which columns are
// labels and of which category, which column holds the ID beside a label, and names compared
// without regard to letter case.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "FrameNames.h"

namespace {

// One rule for both questions: a column is a label exactly when its name ends in "_label" (in
// any case, after at least one character), and only a label has a twin. A name holding
// "_label" anywhere else is a column of its own.
TEST(LabelTwins, ALabelNamesItsCategoryAndItsTwinInAnyLetterCase) {
    const struct {
        const char* column;
        std::optional<std::string> category;
        std::optional<std::string> twin;
        const char* notTwin; // a column beside it that is not its twin
    } cases[] = {
        {"Sample_label", "Sample", "Sample_ID", "Sample_IDs"},
        {"SAMPLE_LABEL", "SAMPLE", "SAMPLE_ID", "Sample_label"},
        {"Sample_condition_list_Label", "Sample_condition_list", "Sample_condition_list_ID", "Sample_ID"},
        {"Isotope_labeling", std::nullopt, std::nullopt, "Isotope_IDing"},
        {"Isotopic_labeling", std::nullopt, std::nullopt, "Isotopic_IDing"},
        {"Isotopic_labeling_details", std::nullopt, std::nullopt, "Isotopic_IDing_details"},
        {"Isotope_labeling_label", "Isotope_labeling", "Isotope_labeling_ID", "Isotope_IDing_label"},
        {"Entity_label_2", std::nullopt, std::nullopt, "Entity_ID_2"},
        {"Sample_labels", std::nullopt, std::nullopt, "Sample_IDs"},
        {"Sample_ID", std::nullopt, std::nullopt, "Sample_ID"},
        {"X_label", "X", "X_ID", "_ID"},
        {"_label", std::nullopt, std::nullopt, "_ID"},
        {"label", std::nullopt, std::nullopt, "ID"},
        {"", std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(label_category(c.column), c.category);
        EXPECT_EQ(label_id_column(c.column), c.twin);
        if (c.twin) {
            EXPECT_TRUE(is_label_id_column(c.column, *c.twin));
            EXPECT_TRUE(is_label_id_column(c.column, lower_case(*c.twin)));
        }
        EXPECT_FALSE(is_label_id_column(c.column, c.notTwin));
    }
}

TEST(LetterCase, NamesAreTheSameOnceInLowerCase) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"Sample_ID", "SAMPLE_ID", true}, {"sample_1", "Sample_1", true}, {"", "", true},
        {"sample_1", "sample_2", false},  {"sample", "sample_", false},   {"\xc3\x89", "\xc3\xa9", false},
        {"[", "{", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(same_name(c.a, c.b), c.same);
        EXPECT_EQ(lower_case(c.a) == lower_case(c.b), c.same);
    }
}

} // namespace
