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
        // A twin that was typed into wins, even with nothing but blanks or "?" in it: the
        // value is then empty, or "?".
        {{{"_R0_C0_T0", "listed"}, {"ALT_R0_C0_T0", "  \t "}}, ""},
        {{{"_R0_C0_T0", "listed"}, {"ALT_R0_C0_T0", "?  "}}, "listed"},
        {{{"_R0_C0_T0", "?"}, {"ALT_R0_C0_T0", ""}}, ""},
        {{{"_R0_C0_T0", "x"}, {"ALT_R0_C0_T0", "CHKBOX_SELECT,yes"}}, "yes"},
        {{{"_R0_C0_T0", "x"}, {"ALT_R0_C0_T0", "CHKBOX_SELECT"}}, "no"},
        {{{"_R0_C0_T0", "  a\tb \r\n"}}, "a b"},
        {{{"_R0_C0_T0", "x"}, {"ALT_R0_C0_T0", " typed\x01 text "}}, "typed text"},
        {{{"_R0_C0_T0", "x"}, {"_R0_C1_T0", "y"}, {"ALT_R0_C0_T0", "  ?"}}, "?"},
    };
    for (const Case& c : cases) {
        PostedForm form(c.fields);
        Matrix m(0);
        ASSERT_GE(m.rows, 1);
        EXPECT_EQ(m.cells[0][0], c.cell) << c.fields.front().second;
    }
}

// A table is as large as its posted row and column numbers say, however many rows that is,
// as long as the numbers fit what was posted for it: a few cells per posted field, or a
// small table. A table beyond that cannot come from a drawn form and is refused whole.
TEST(GroupForm, TheMatrixFollowsWhatWasPosted)
{
    struct Case {
        const char* what;
        Fields fields;
        int rows, cols;     // -1: refused
        const char* corner; // the last cell of the last row
    };
    Fields longList;
    for (int r = 0; r < 10880; ++r)
        for (int c = 0; c < 2; ++c)
            longList.emplace_back("_R" + std::to_string(r) + "_C" + std::to_string(c) + "_T0", r == 0 && c == 0 ? "a" : "v");
    Fields wide = {{"_R0_C0_T0", "a"}};
    for (int c = 1; c < 70000; c += 8)
        wide.emplace_back("_R0_C" + std::to_string(c) + "_T0", "v");
    const Case cases[] = {
        {"a list of 10,880 rows", longList, 10880, 2, "v"},
        {"a sparse table within the small bound", {{"_R0_C0_T0", "a"}, {"_R9999_C0_T0", "last"}}, 10000, 1, "last"},
        {"gaps of up to eight cells a field", wide, 1, 69994, "v"},
        {"rows far beyond the posted fields", {{"_R0_C0_T0", "a"}, {"_R99999999_C0_T0", "x"}}, -1, -1, ""},
        {"a corner far off", {{"_R0_C0_T0", "a"}, {"_R10000_C0_T0", "x"}, {"_R0_C10000_T0", "x"}}, -1, -1, ""},
        {"the largest numbers", {{"_R0_C0_T0", "a"}, {"_R2147483647_C2147483647_T0", "x"}}, -1, -1, ""},
        {"negative numbers are no cells", {{"_R0_C0_T0", "a"}, {"_R-1_C0_T0", "x"}, {"_R0_C-5_T0", "x"}}, 1, 1, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PostedForm form(c.fields);
        if (c.rows < 0) {
            int rows = -1, cols = -1;
            EXPECT_EQ(velk_translate_group_form(0, rows, cols), nullptr);
            EXPECT_EQ(rows, 0);
            EXPECT_EQ(cols, 0);
            continue;
        }
        Matrix m(0);
        EXPECT_EQ(m.rows, c.rows);
        EXPECT_EQ(m.cols, c.cols);
        ASSERT_EQ(static_cast<int>(m.cells.size()), c.rows);
        EXPECT_EQ(m.cells[0][0], "a");
        EXPECT_EQ(m.cells.back().back(), c.corner);
    }
}

// The cells whose value the request decoder had to blank bytes of are told apart, for the
// diagnostics of the save: a typed twin gives its own mark, an untyped one leaves the list's.
TEST(GroupForm, CellsOfReplacedBytesAreMarked)
{
    PostedForm form({{"_R0_C0_T0", "M  ller"}, {"_R0_C1_T0", "plain"}, {"_R1_C0_T0", "listed"},
                     {"ALT_R1_C0_T0", "typed  "}, {"_R1_C1_T0", "list  "}, {"ALT_R1_C1_T0", ""}});
    entries[0].replaced = 1;
    entries[3].replaced = 1;
    entries[4].replaced = 1;
    int rows = 0, cols = 0;
    std::vector<bool> replaced;
    char*** m = GroupFormFields(entries, nentries).Translate(0, rows, cols, &replaced);
    ASSERT_NE(m, nullptr);
    free_form_matrix(m, cols);
    for (int i = 0; i < nentries; ++i) entries[i].replaced = 0;
    EXPECT_EQ(replaced, (std::vector<bool>{true, false, true, true}));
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
