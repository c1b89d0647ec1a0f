// Cell names of the form pages and the matrices rebuilt from a posted form: check boxes,
// free-text twins, cleaning, and rows or columns a forged request puts out of range.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "FormFieldNames.h"
#include "VelkGlobals.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Puts fields into the parameter table as the request decoder would, for one test.
class PostedForm {
public:
    explicit PostedForm(Fields fields) : fields_(std::move(fields))
    {
        nentries = 0;
        for (auto& [name, value] : fields_) {
            entries[nentries].name = name.data();
            entries[nentries].val = value.data();
            entries[nentries].file = nullptr;
            entries[nentries].isFile = 0;
            ++nentries;
        }
    }
    ~PostedForm() { nentries = 0; }

private:
    Fields fields_;
};

// A translated group table as texts, with its shape checked.
struct Matrix {
    int rows = -1, cols = -1;
    std::vector<std::vector<std::string>> cells;

    explicit Matrix(int table)
    {
        char*** m = velk_translate_group_form(table, rows, cols);
        EXPECT_NE(m, nullptr);
        for (int r = 0; r < rows; ++r) {
            std::vector<std::string> row;
            for (int c = 0; c < cols; ++c) {
                EXPECT_NE(m[r][c], nullptr) << r << "," << c;
                row.emplace_back(m[r][c] ? m[r][c] : "(null)");
            }
            EXPECT_EQ(m[r][cols], nullptr);
            cells.push_back(std::move(row));
        }
        EXPECT_EQ(m[rows], nullptr);
        free_form_matrix(m, cols);
    }
};

TEST(FormFieldNames, EncodeAndDecode)
{
    char name[4096];
    encode_group_param_name(name, 2, 0, 3, 0);
    EXPECT_STREQ(name, "_R0_C3_T2");
    encode_group_param_name(name, 2, 0, 3, 1);
    EXPECT_STREQ(name, "ALT_R0_C3_T2");
    encode_table_param_name(name, 12, 7, 0);
    EXPECT_STREQ(name, "_R12_C7");
    encode_table_param_name(name, 12, 7, 1);
    EXPECT_STREQ(name, "ALT_R12_C7");

    struct Case {
        const char* name;
        int alt;
        bool ok;
        int table, row, col;
    };
    const Case cases[] = {
        {"_R0_C3_T2", 0, true, 2, 0, 3},
        {"ALT_R15_C4_T1", 1, true, 1, 15, 4},
        {"ALT_R15_C4_T1", 0, false, 0, 0, 0},
        {"_R0_C3_T2", 1, false, 0, 0, 0},
        {"R0_C3_T2", 0, false, 0, 0, 0},
        {"_R0_3_T2", 0, false, 0, 0, 0},
        {"_R0_C3", 0, false, 0, 0, 0},
        {"_Rx_C3_T2", 0, false, 0, 0, 0},
        {"_R0_C2147483648_T0", 0, false, 0, 0, 0},
        {"_R00000000000000000001_C0_T0", 0, false, 0, 0, 0},
        {"email", 0, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::string n = c.name;
        int t = -9, r = -9, k = -9;
        EXPECT_EQ(decode_group_param_name(n.data(), t, r, k, c.alt), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(t, c.table) << c.name;
            EXPECT_EQ(r, c.row) << c.name;
            EXPECT_EQ(k, c.col) << c.name;
        }
    }
    std::string n = "ALT_R3_C9";
    int r = -1, k = -1;
    EXPECT_TRUE(decode_table_param_name(n.data(), r, k, 1));
    EXPECT_EQ(r, 3);
    EXPECT_EQ(k, 9);
}

TEST(GroupForm, MatrixIsSizedFromThisTablesFields)
{
    PostedForm form({{"_R0_C0_T1", "a"}, {"_R2_C1_T1", "b"}, {"_R0_C0_T2", "other"},
                     {"ALT_R7_C7_T1", "twin outside"}, {"ufid", "x"}});
    Matrix m(1);
    ASSERT_EQ(m.rows, 3);
    ASSERT_EQ(m.cols, 2);
    EXPECT_EQ(m.cells, (std::vector<std::vector<std::string>>{{"a", ""}, {"", ""}, {"", "b"}}));

    Matrix none(5);
    EXPECT_EQ(none.rows, 0);
    EXPECT_EQ(none.cols, 0);
}

TEST(GroupForm, CheckBoxesTwinsAndCleaning)
{
    struct Case {
        Fields fields;
        const char* cell;  // row 0, column 0 of table 0
    };
    const Case cases[] = {
        {{{"_R0_C0_T0", "CHKBOX_SELECT,yes"}}, "yes"},
        {{{"_R0_C0_T0", "CHKBOX_SELECT"}}, "no"},
        {{{"_R0_C0_T0", "listed"}, {"ALT_R0_C0_T0", "typed"}}, "typed"},
        {{{"_R0_C0_T0", "listed"}, {"ALT_R0_C0_T0", ""}}, "listed"},
        {{{"_R0_C0_T0", "listed"}, {"ALT_R0_C0_T0", "?"}}, "listed"},
        {{{"_R0_C0_T0", "listed"}, {"ALT_R0_C0_T0", "  \t "}}, "listed"},
        {{{"_R0_C0_T0", "?"}, {"ALT_R0_C0_T0", ""}}, ""},
        {{{"_R0_C0_T0", "x"}, {"ALT_R0_C0_T0", "CHKBOX_SELECT,yes"}}, "yes"},
        {{{"_R0_C0_T0", "x"}, {"ALT_R0_C0_T0", "CHKBOX_SELECT"}}, "no"},
        {{{"_R0_C0_T0", "  a\tb \r\n"}}, "a b"},
        {{{"_R0_C0_T0", "x"}, {"ALT_R0_C0_T0", " typed\x01 text "}}, "typed text"},
        {{{"_R0_C0_T0", "x"}, {"_R0_C1_T0", "y"}, {"ALT_R0_C0_T0", "  ?"}}, "x"},
    };
    for (const Case& c : cases) {
        PostedForm form(c.fields);
        Matrix m(0);
        ASSERT_GE(m.rows, 1);
        EXPECT_EQ(m.cells[0][0], c.cell) << c.fields.front().second;
    }
}

TEST(GroupForm, ForgedRowsAndColumnsCannotSizeTheMatrix)
{
    struct Case {
        Fields fields;
        int rows, cols;
    };
    const Case cases[] = {
        {{{"_R0_C0_T0", "a"}, {"_R99999999_C99999999_T0", "x"}}, 1, 1},
        {{{"_R0_C0_T0", "a"}, {"_R10000_C0_T0", "x"}, {"_R0_C10000_T0", "x"}}, 1, 1},
        {{{"_R0_C0_T0", "a"}, {"_R-1_C0_T0", "x"}, {"_R0_C-5_T0", "x"}}, 1, 1},
        {{{"_R0_C0_T0", "a"}, {"_R2147483647_C2147483647_T0", "x"}}, 1, 1},
        {{{"_R0_C0_T0", "a"}, {"_R9999_C0_T0", "last"}}, 10000, 1},
    };
    for (const Case& c : cases) {
        PostedForm form(c.fields);
        Matrix m(0);
        EXPECT_EQ(m.rows, c.rows) << c.fields.back().first;
        EXPECT_EQ(m.cols, c.cols) << c.fields.back().first;
        EXPECT_EQ(m.cells[0][0], "a");
    }
    // Fields at the far corner of the allowed range: the matrix stays within a fixed
    // number of cells however sparse the request.
    PostedForm sparse({{"_R0_C0_T0", "a"}, {"_R9999_C9999_T0", "x"}});
    int rows = 0, cols = 0;
    char*** m = velk_translate_group_form(0, rows, cols);
    EXPECT_LE(static_cast<long>(rows) * cols, 1000000L);
    EXPECT_STREQ(m[0][0], "a");
    free_form_matrix(m, cols);
}

TEST(CategoryForm, CellsOfTheGivenSize)
{
    PostedForm form({{"_R0_C0", "list"}, {"ALT_R0_C0", "typed"}, {"_R1_C1", " x\t"},
                     {"ALT_R1_C1", "?"}, {"_R5_C5", "outside"}, {"ALT_R-1_C0", "y"}});
    char*** m = velk_translate_category_form(2, 2);
    EXPECT_STREQ(m[0][0], "typed");
    EXPECT_EQ(m[0][1], nullptr);
    EXPECT_STREQ(m[1][1], "x");
    EXPECT_EQ(m[2], nullptr);
    free_form_matrix(m, 2);
}

} // namespace
