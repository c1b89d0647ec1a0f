// Exact bytes of written CIF: value quoting, line breaking at the maximum line length,
// the one-row and loop layouts with their column arithmetic, and the guards that
// refuse text the reader would give back differently.
#include "CifTextLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Line length limit given to each layout here. The cases sit on both sides of it: a 139-byte bare
// value is still written plain, a 140-byte one becomes a text field.
constexpr int M = 140;

// In-memory table source, filled row by row. The views it returns point into its own strings, so
// it must outlive any use of them.
class VectorTable : public CifTableSource {
public:
    VectorTable(std::vector<std::string> names, std::vector<std::vector<std::string>> rows)
        : _names(std::move(names)), _rows(std::move(rows)) {}
    int NumColumns() const override { return static_cast<int>(_names.size()); }
    std::string_view ColumnName(int c) const override { return _names[c]; }
    int NumRows() const override { return static_cast<int>(_rows.size()); }
    // The interface asks by column then row, while storage is row first, hence the swapped
    // indexes. Nothing is bounds checked: each row needs a cell for every column name.
    std::string_view Cell(int c, int r) const override { return _rows[r][c]; }

private:
    std::vector<std::string> _names;
    std::vector<std::vector<std::string>> _rows;
};

// Lays out one table named "t" into a fresh string, so item names come out as "_t." plus the
// column name. With emptyTable left at 0, a table without rows gives an empty string.
std::string TableText(const VectorTable& t, int emptyTable = 0) {
    std::string out;
    CifTextLayout layout(out, M, "?");
    layout.WriteTable("t", t, emptyTable);
    return out;
}

struct ValueCase {
    const char* name;
    std::string value;
    // Column the output is taken to have reached already. The output string itself starts empty,
    // so the expected text holds only what this one call appends.
    int colIn;
    std::string text;
    // Counts the quotes but not the blank after the value: "it's" is 4 bytes and gives 6. A text
    // field gives its length plus 2, so "a\nb" gives 5.
    int width;
    // Width plus the trailing blank, counted from the start of the current line: a null at column
    // 138 moves to a new line and ends at 2. After a text field it is 0.
    int colOut;
};

TEST(CifTextLayout, ValueRendering) {
    // The leading underscore forces quotes on u139, so its 139 bytes grow to 141, and to 142 with
    // the blank. It goes over the limit on a line of its own instead of becoming a text field.
    const std::string x139(139, 'x'), x140(140, 'x'), u139 = "_" + std::string(138, 'u');
    const ValueCase cases[] = {
        {"bare", "abc", 0, "abc ", 3, 4},
        {"null", "", 5, "? ", 1, 7},
        {"null at the line end", "", 138, "\n? ", 1, 2},
        {"quote without blank", "it's", 0, "'it's' ", 6, 7},
        {"both quotes", "a'b\"c", 0, "'a'b\"c' ", 7, 8},
        {"quote and blank", "a 'b", 3, "\n;a 'b\n;\n", 6, 0},
        {"quote and special start", "_a'b", 0, ";_a'b\n;\n", 6, 0},
        {"reserved word any case", "Data_x", 0, "'Data_x' ", 8, 9},
        {"global_ is quoted, whatever follows", "global_x", 0, "'global_x' ", 10, 11},
        {"global_ in any case", "GLOBAL_", 0, "'GLOBAL_' ", 9, 10},
        {"a frame code start is quoted", "$abc", 0, "'$abc' ", 6, 7},
        {"a lone dollar sign is quoted", "$", 0, "'$' ", 3, 4},
        {"a list start is quoted", "[x", 0, "'[x' ", 4, 5},
        {"a list end is quoted", "]x", 0, "']x' ", 4, 5},
        {"grammar characters inside stay bare", "x[$]", 0, "x[$] ", 4, 5},
        {"a grammar start with a quote is a text field", "$a'b", 0, ";$a'b\n;\n", 6, 0},
        {"newline", "a\nb", 0, ";a\nb\n;\n", 5, 0},
        {"ending in a newline", "abc\n", 0, ";abc\n\n;\n", 6, 0},
        {"M bytes is a text field", x140, 0, ";" + x140 + "\n;\n", 142, 0},
        {"M - 1 bytes at col 0 gets an empty line", x139, 0, "\n" + x139 + " ", 139, 140},
        {"quoted M - 1 bytes is a 142-byte line", u139, 0, "\n'" + u139 + "' ", 141, 142},
        // Values the reader would split or end early are protected.
        {"tab is quoted", "a\tb", 0, "'a\tb' ", 5, 6},
        {"a carriage return ends a line: a text field", "a\rb", 0, ";a\rb\n;\n", 5, 0},
        {"a control byte is quoted", "a\x01" "b", 0, "'a\x01" "b' ", 5, 6},
        {"delete is quoted", "a\x7f", 0, "'a\x7f' ", 4, 5},
        {"stop_ is quoted", "STOP_", 0, "'STOP_' ", 7, 8},
        {"stop_ with more is quoted", "stop_x", 0, "'stop_x' ", 8, 9},
        {"quote then tab is a text field", "a'\tb", 0, ";a'\tb\n;\n", 6, 0},
    };
    for (const auto& c : cases) {
        std::string out;
        CifTextLayout layout(out, M, "?");
        // Passed as a variable because the call updates it; the result is compared with colOut
        // below.
        int col = c.colIn;
        int width = layout.PrintItemValue(c.value, col);
        EXPECT_EQ(out, c.text) << c.name;
        EXPECT_EQ(width, c.width) << c.name;
        EXPECT_EQ(col, c.colOut) << c.name;
    }
}

TEST(CifTextLayout, OneRowLayout) {
    // Values start three blanks after the longest item name: "_t.bb" has 5 characters, so both
    // values begin at column 8 and "_t.a" gets four blanks.
    EXPECT_EQ(TableText(VectorTable({"a", "bb"}, {{"1", "2"}})), "_t.a    1 \n_t.bb   2 \n");
    // A text field follows the line of its name, which ends in the alignment blanks.
    EXPECT_EQ(TableText(VectorTable({"a", "b"}, {{"l1\nl2", "x"}})),
              "_t.a   \n;l1\nl2\n;\n_t.b   x \n");
}

TEST(CifTextLayout, EmptyTable) {
    VectorTable t({"a", "bbb"}, {});
    EXPECT_EQ(TableText(t, 0), "");
    // Same alignment as a one-row table, but no blank follows the null string.
    EXPECT_EQ(TableText(t, 1), "_t.a     ?\n_t.bbb   ?\n");
}

TEST(CifTextLayout, LoopLayout) {
    struct LoopCase {
        const char* name;
        VectorTable table;
        std::string text;
    };
    const std::string a139(139, 'a'), v137(137, 'v');
    // A column is as wide as its widest written value, quotes included: 'x y' makes it 5, so abc
    // gets its blank and two more. A text field counts too: "l1\nl2" has width 7, so y is followed
    // by seven blanks. In the last case b ends at column 2 and would need 138 more blanks, which
    // reaches 140, so none are written and c starts a new line.
    const LoopCase cases[] = {
        {"aligned columns", VectorTable({"id", "name"}, {{"1", "abc"}, {"22", "x y"}}),
         "loop_\n_t.id \n_t.name \n1  abc   \n22 'x y' \n"},
        {"text field starts at column 0, next value on the following line",
         VectorTable({"a", "b"}, {{"l1\nl2", "x"}, {"y", "z"}}),
         "loop_\n_t.a \n_t.b \n;l1\nl2\n;\nx \ny       z \n"},
        {"all-null column runs col one short", VectorTable({"a", "b"}, {{"", v137}, {"", "q"}}),
         "loop_\n_t.a \n_t.b \n? " + v137 + " \n? q " + std::string(136, ' ') + "\n"},
        {"no padding once col + d reaches M", VectorTable({"x", "y"}, {{a139, "c"}, {"b", "c"}}),
         "loop_\n_t.x \n_t.y \n\n" + a139 + " \nc \nb \nc \n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TableText(c.table), c.text) << c.name;
    }
}

TEST(CifTextLayout, RefusesTextWithoutLosslessForm) {
    struct WritableCase {
        std::string value;
        bool ok;
    };
    std::string out;
    CifTextLayout layout(out, M, "?");
    // A semicolon is refused only right after a line end, where it would close the text field. A
    // leading one passes because it follows the field's own opening semicolon.
    const WritableCase values[] = {
        {"plain", true},    {"x\r", false},    {";first line\nsecond", true},
        {"a\rb\nc", true},  {"a\n;b", false},  {"a\r\nb", false},
        {"a\nb\r", false},  {"", true},        {"a\rb", true},
        {"a\r;b", false},   {"a\r\r;b", false}, {"a;\rb;", true},
    };
    for (const auto& c : values) {
        EXPECT_EQ(layout.IsWritableValue(c.value), c.ok) << c.value;
        EXPECT_EQ(layout.FaultOf(c.value) == CifTextLayout::ValueFault::NONE, c.ok) << c.value;
    }
    // Why a value has no lossless form.
    EXPECT_EQ(layout.FaultOf("a\r;b"), CifTextLayout::ValueFault::SEMICOLON_LINE);
    // Holds both faults; the semicolon line is the one reported.
    EXPECT_EQ(layout.FaultOf("a\n;b\r\n"), CifTextLayout::ValueFault::SEMICOLON_LINE);
    EXPECT_EQ(layout.FaultOf("a\r\nb"), CifTextLayout::ValueFault::CR_LF);
    // No line feed in the value itself, but the newline that closes a text field would follow the
    // carriage return and form the pair.
    EXPECT_EQ(layout.FaultOf("ab\r"), CifTextLayout::ValueFault::CR_LF);
    const WritableCase blocks[] = {{"b", true}, {" # 1", false}, {"", false}, {"a\tb", false}};
    for (const auto& c : blocks) {
        EXPECT_EQ(CifTextLayout::IsWritableBlockName(c.value), c.ok) << c.value;
    }
    // The dot separates table from column in an item name, so one inside the table name would make
    // the split ambiguous.
    EXPECT_FALSE(CifTextLayout::IsWritableTableName("a.b"));
    EXPECT_FALSE(layout.IsWritableTable("t", VectorTable({"a b"}, {{"1"}})));
    // The bad cell is in the second row, so the check has to go past the first. The next line
    // drops only the semicolon, and the table is accepted.
    EXPECT_FALSE(layout.IsWritableTable("t", VectorTable({"a"}, {{"1"}, {"x\n;y"}})));
    EXPECT_TRUE(layout.IsWritableTable("t", VectorTable({"a"}, {{"1"}, {"x\ny"}})));
}

} // namespace
