// Tests of the plain table: column names and slots, ragged columns, the row and
// cell edge cases, refused compound operations, copies and the printed layout.
#include "STable.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

namespace {

using Cells = std::vector<std::string>;

// Exposes the row count and slot count, which the plain table keeps to itself.
struct Table : STable {
    // Zero compares column names exactly; the tests pass 1 for a table that ignores case.
    explicit Table(int caseSense = 0) : STable(caseSense) {}
    unsigned Rows() const { return _numRows; }
    int Slots() const { return _colAlloc; }
    // This is the number of cells the column really stores, which may be less than the row count.
    // The index is used unchecked, so it must name an existing column.
    unsigned Length(int col) const { return _columns[col].Length(); }
};

ReVarCifArray<CifString> list(std::initializer_list<const char*> items) {
    ReVarCifArray<CifString> a;
    for (const char* s : items) {
        a.Add(CifString(s));
    }
    return a;
}

// A null array gives an empty list, so null and empty look alike here. Tests that must tell them
// apart check the pointer as well.
Cells texts(const ReVarCifArray<CifString>* a) {
    Cells out;
    for (unsigned i = 0; a != nullptr && i < a->Length(); ++i) {
        out.emplace_back((*a)[i].Text());
    }
    return out;
}

// GetColumn hands over an array that the caller must delete; the unique_ptr does so after the
// texts are copied out.
Cells column(STable& t, int col) {
    std::unique_ptr<ReVarCifArray<CifString>> cells(t.GetColumn(col));
    return texts(cells.get());
}

Cells row(STable& t, int r) {
    std::unique_ptr<ReVarCifArray<CifString>> cells(t.GetRow(r));
    return texts(cells.get());
}

// A table with columns a, b, c and the rows given (each row's cells in column order).
void fill(Table& t, std::initializer_list<std::initializer_list<const char*>> rows) {
    for (const char* name : {"a", "b", "c"}) {
        t.AddColumn(name);
    }
    for (auto r : rows) {
        auto values = list(r);
        // AddRow returns the index of the row it appends, so the row exists before FillRow writes
        // to it. With no rows given, the table just gets its three columns.
        t.FillRow(values, t.AddRow());
    }
}

// ---- column names ----------------------------------------------------------

TEST(STableColumns, NamesAreUniqueUnderTheTableCaseMode) {
    // The same steps run in both case modes. In the exact table "x" and "X" are two columns, 0 and
    // 1; in the folded one the second is a duplicate and is refused with -1.
    Table exact(0);
    Table folded(1);
    EXPECT_EQ(exact.AddColumn("x"), 0);
    EXPECT_EQ(exact.AddColumn("x"), -1);
    EXPECT_EQ(exact.AddColumn("X"), 1);
    EXPECT_EQ(exact.GetColumnIndex("X"), 1);
    EXPECT_EQ(exact.AddColumn(nullptr), -1);
    EXPECT_EQ(exact.GetColumnIndex("y"), COLUMN_NAME_NOT_FOUND);

    EXPECT_EQ(folded.AddColumn("x"), 0);
    EXPECT_EQ(folded.AddColumn("X"), -1);
    EXPECT_EQ(folded.GetColumnIndex("X"), 0);
    // The old name is looked up under the table's case mode too, so "X" finds the column added as
    // "x".
    EXPECT_EQ(folded.RenameColumn("X", "Y"), 0);
    EXPECT_EQ(folded.GetColumnIndex("y"), 0);
}

// All cases share one table, so their order matters. The successful rename of b to z comes last:
// had it come earlier, q to z would be refused for a taken name and no longer show that a missing
// source is refused. Success returns the column's index, here 1.
TEST(STableColumns, RenameRefusals) {
    Table t;
    fill(t, {});
    struct Case {
        const char* from;
        const char* to;
        int result;
    };
    const Case cases[] = {
        {"a", nullptr, -1}, {nullptr, "z", -1}, {"a", "b", -1}, {"q", "z", -1}, {"b", "z", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(t.RenameColumn(c.from, c.to), c.result) << (c.from ? c.from : "null");
    }
    // Reading the names back shows that the four refused renames changed nothing.
    std::unique_ptr<ReVarCifArray<CifString>> names(t.GetColumnNames());
    EXPECT_EQ(texts(names.get()), (Cells{"a", "z", "c"}));
}

TEST(STableColumns, SixthColumnGrowsTheSlotsAndKeepsCells) {
    Table t;
    for (const char* name : {"c0", "c1", "c2", "c3", "c4"}) {
        t.AddColumn(name);
    }
    CifString v("kept");
    // The table has no rows yet, so row 0 is the one just after the last, and UpdateCell appends
    // it.
    t.UpdateCell(v, 4, 0);
    EXPECT_EQ(t.Slots(), 5);
    // Five columns fill the five slots, so this addition must enlarge the storage to 10. The cell
    // written to column 4 beforehand shows that the contents survive the move.
    EXPECT_EQ(t.AddColumn("c5"), 5);
    EXPECT_EQ(t.Slots(), 10);
    EXPECT_EQ(column(t, 4), (Cells{"kept"}));
}

TEST(STableColumns, InsertAndDeleteMoveTheLaterColumns) {
    Table t;
    fill(t, {{"1", "2", "3"}});
    // Positions from 0 up to the column count are valid, the count itself meaning the end. With
    // four columns after this call, 5 is refused and 4 accepted. The new columns show as empty
    // cells in the existing row.
    EXPECT_EQ(t.InsertColumn("n", 1), 1);
    EXPECT_EQ(t.InsertColumn("m", 5), -1);
    EXPECT_EQ(t.InsertColumn("m", -1), -1);
    EXPECT_EQ(t.InsertColumn("end", 4), 4);
    EXPECT_EQ(row(t, 0), (Cells{"1", "", "2", "3", ""}));
    EXPECT_EQ(t.DeleteColumn(0), 0);
    // One deletion has left four columns, so index 4, valid a moment ago, is now out of range.
    EXPECT_EQ(t.DeleteColumn(4), COLUMN_OUT_OF_BOUNDS);
    std::unique_ptr<ReVarCifArray<CifString>> names(t.GetColumnNames());
    EXPECT_EQ(texts(names.get()), (Cells{"n", "b", "c", "end"}));
    EXPECT_EQ(column(t, 1), (Cells{"2"}));
    EXPECT_EQ(t.GetNumColumns(), 4);
}

// Inserting with values is two steps, insert then fill, and the fill must not run after a refusal.
// Otherwise the refused insertion of "b" at 1 would overwrite the cells "2" and "5" of the column
// already there.
TEST(STableColumns, RefusedInsertionWithValuesFillsNothing) {
    Table t;
    fill(t, {{"1", "2", "3"}, {"4", "5", "6"}});
    auto values = list({"x", "y"});
    EXPECT_EQ(t.InsertColumn(values, "b", 1), -1); // name present: column b keeps its cells
    EXPECT_EQ(t.InsertColumn(values, "new", 7), -1);
    EXPECT_EQ(column(t, 1), (Cells{"2", "5"}));
    EXPECT_EQ(t.GetNumColumns(), 3);
    EXPECT_EQ(t.InsertColumn(values, "new", 1), 1);
    EXPECT_EQ(column(t, 1), (Cells{"x", "y"}));
    EXPECT_EQ(column(t, 2), (Cells{"2", "5"}));
}

TEST(STableColumns, FillAppendAndClear) {
    Table t;
    fill(t, {{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}});
    auto one = list({"x"});
    auto four = list({"p", "q", "r", "s"});
    auto none = list({});
    // The steps build on each other, so the row counts below depend on the order. Filling
    // overwrites from row 0 and never shortens a column; four values in a three-row table raise
    // the row count to 4.
    EXPECT_EQ(t.FillColumn(one, 0), 0);
    EXPECT_EQ(column(t, 0), (Cells{"x", "4", "7"})); // longer column keeps its tail
    EXPECT_EQ(t.FillColumn(four, 1), 0);
    EXPECT_EQ(column(t, 1), (Cells{"p", "q", "r", "s"}));
    EXPECT_EQ(t.Rows(), 4u);
    EXPECT_EQ(t.FillColumn(none, 0), ADD_UPDATE_NULL);
    EXPECT_EQ(t.FillColumn(one, 3), COLUMN_OUT_OF_BOUNDS);

    CifString missing("nope");
    CifString c("c");
    EXPECT_EQ(t.AppendToColumn(one, missing), COLUMN_OUT_OF_BOUNDS);
    EXPECT_EQ(t.AppendToColumn(none, 2), ADD_UPDATE_NULL);
    // Appending starts at the column's own end and not at the table's row count: c holds 3 cells,
    // so 4 more make 7 rows although the table had 4.
    EXPECT_EQ(t.AppendToColumn(four, c), 0);
    EXPECT_EQ(t.Rows(), 7u);
    CifString v("v");
    EXPECT_EQ(t.AddElementToColumn(v, 2), 0);
    EXPECT_EQ(t.Rows(), 8u);
    EXPECT_EQ(t.AddElementToColumn(v, 0), 0); // a shorter column: no new row
    EXPECT_EQ(t.Rows(), 8u);

    // Clearing empties the cells but keeps their number, so the column still reads as 8 empty
    // texts.
    EXPECT_EQ(t.ClearColumn(2), 0);
    EXPECT_EQ(column(t, 2), Cells(8, ""));
    EXPECT_EQ(t.ClearColumn(-1), COLUMN_OUT_OF_BOUNDS);
}

// An upper bound past the end is cut to the last row, so 1 to 9 gives two cells. A negative start,
// a start past the last row, a reversed range or an unknown column gives null instead of an empty
// array.
TEST(STableColumns, SubColumnSelections) {
    Table t;
    fill(t, {{"r0", "", ""}, {"r1", "", ""}, {"r2", "", ""}});
    struct Case {
        int col, from, to;
        bool null;
        Cells cells;
    };
    const Case cases[] = {
        {0, 1, 9, false, {"r1", "r2"}}, {0, 0, 0, false, {"r0"}}, {0, 2, 1, true, {}},
        {0, -1, 1, true, {}},           {0, 3, 4, true, {}},      {3, 0, 1, true, {}},
    };
    for (const auto& c : cases) {
        std::unique_ptr<ReVarCifArray<CifString>> cells(t.GetSubColumn(c.col, c.from, c.to));
        EXPECT_EQ(cells == nullptr, c.null) << c.col << " " << c.from << " " << c.to;
        EXPECT_EQ(texts(cells.get()), c.cells);
    }
    ReVarPCifArray<int> rows;
    // The selection follows the order of the index list and skips indexes outside the table: 2, 0,
    // 7, -1 gives r2 and then r0.
    for (int r : {2, 0, 7, -1}) {
        rows.Add(r);
    }
    std::unique_ptr<ReVarCifArray<CifString>> picked(t.GetSubColumnByIndex(0, &rows));
    EXPECT_EQ(texts(picked.get()), (Cells{"r2", "r0"}));
    EXPECT_EQ(t.GetSubColumnByIndex(5, &rows), nullptr);
}

TEST(STableColumns, ItemNamesJoinTableAndColumn) {
    Table t;
    t.Rename("atom_site");
    t.AddColumn("id");
    t.AddColumn("type_symbol");
    // Renaming to null is ignored and the earlier name stays, which the item names below rely on.
    t.Rename(nullptr);
    EXPECT_STREQ(t.GetName(), "atom_site");
    std::unique_ptr<ReVarCifArray<CifString>> items(t.GetItemNames());
    EXPECT_EQ(texts(items.get()), (Cells{"_atom_site.id", "_atom_site.type_symbol"}));
}

// ---- rows and cells ----------------------------------------------------------

TEST(STableRows, ColumnAddedLateIsRaggedUntilWritten) {
    Table t;
    fill(t, {{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}});
    // Adding a column to a table that has rows stores no cells in it. Reading a whole row supplies
    // an empty text for the gap, while GetCell refuses the position and leaves its output argument
    // as it was.
    int late = t.AddColumn("late");
    EXPECT_EQ(t.Length(late), 0u);
    EXPECT_EQ(column(t, late), Cells{});
    EXPECT_EQ(row(t, 1), (Cells{"4", "5", "6", ""}));
    CifString v("v");
    CifString got("unchanged");
    EXPECT_EQ(t.GetCell(got, late, 0), ROW_OUT_OF_BOUNDS);
    EXPECT_EQ(std::string(got.Text()), "unchanged");
    // Writing at row 2 first pads rows 0 and 1 with empty cells, so the column then has its full
    // length of 3.
    EXPECT_EQ(t.UpdateCell(v, late, 2), 0);
    EXPECT_EQ(column(t, late), (Cells{"", "", "v"}));
}

TEST(STableRows, UpdateCellMayAppendOneRow) {
    Table t;
    fill(t, {{"1", "2", "3"}});
    CifString v("v");
    // Row 1 of a one-row table is the single position past the end that UpdateCell accepts.
    // Afterwards the table has two rows, so 3 leaves a gap and is refused, and no refused call
    // adds a row.
    EXPECT_EQ(t.UpdateCell(v, 0, 1), 0);
    EXPECT_EQ(t.Rows(), 2u);
    EXPECT_EQ(row(t, 1), (Cells{"v", "", ""}));
    EXPECT_EQ(t.UpdateCell(v, 0, 3), ROW_OUT_OF_BOUNDS);
    EXPECT_EQ(t.UpdateCell(v, 0, -1), ROW_OUT_OF_BOUNDS);
    EXPECT_EQ(t.UpdateCell(v, 3, 0), COLUMN_OUT_OF_BOUNDS);
    EXPECT_EQ(t.Rows(), 2u);
}

TEST(STableRows, InsertAndDeleteShiftEveryColumn) {
    Table t;
    fill(t, {{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}});
    // The value returned by InsertRow here and by DeleteRow below is the row count before the
    // change, not the row's position: inserting at 1 into three rows gives 3, and deleting row 0
    // of five gives 5.
    EXPECT_EQ(t.InsertRow(1), 3);
    EXPECT_EQ(t.Rows(), 4u);
    EXPECT_EQ(column(t, 0), (Cells{"1", "", "4", "7"}));
    EXPECT_EQ(t.InsertRow(5), ROW_OUT_OF_BOUNDS);
    EXPECT_EQ(t.InsertRow(4), 4); // at the end: AddRow
    EXPECT_EQ(t.DeleteRow(0), 5);
    EXPECT_EQ(t.Rows(), 4u);
    EXPECT_EQ(column(t, 2), (Cells{"", "6", "9", ""}));
    EXPECT_EQ(t.DeleteRow(4), ROW_OUT_OF_BOUNDS);
}

TEST(STableRows, RefusedCompoundInsertionsReportTheWarning) {
    Table t;
    fill(t, {{"1", "2", "3"}, {"4", "5", "6"}});
    auto values = list({"x", "y", "z"});
    // With two rows, position 3 is refused. The insertion's own error must come back, and no row
    // may be added or filled.
    EXPECT_EQ(t.FillRowAt(values, 3), ROW_OUT_OF_BOUNDS);
    EXPECT_EQ(t.InsertRow(values, -1), ROW_OUT_OF_BOUNDS);
    EXPECT_EQ(t.Rows(), 2u);
    // The two calls report success differently, so a caller can't swap one for the other. The
    // column goes from 1, 4 to 1, x, 4 and then to x, 1, x, 4.
    EXPECT_EQ(t.FillRowAt(values, 1), 3); // the new row count
    EXPECT_EQ(t.InsertRow(values, 0), 0); // the row
    EXPECT_EQ(column(t, 0), (Cells{"x", "1", "x", "4"}));
}

TEST(STableRows, FillRowReachesTheRowAfterTheLast) {
    Table t;
    fill(t, {{"1", "2", "3"}});
    auto values = list({"x", "y", "z", "extra"});
    EXPECT_EQ(t.FillRow(values, 2), ROW_OUT_OF_BOUNDS);
    // FillRow may write one row past the end but leaves the row count alone. The next AddRow takes
    // that row over without clearing it. The fourth value has no column and is dropped without an
    // error.
    EXPECT_EQ(t.FillRow(values, 1), 0);
    EXPECT_EQ(t.Rows(), 1u); // the cells wait for the next AddRow
    EXPECT_EQ(t.AddRow(), 1);
    EXPECT_EQ(row(t, 1), (Cells{"x", "y", "z"}));
}

// Successive calls fill the row from left to right. Once the three cells are taken, the fourth
// call returns the row error although the row itself exists.
TEST(STableRows, AddElementToRowTakesTheFirstFreeCell) {
    Table t;
    fill(t, {});
    t.AddRow();
    const char* inputs[] = {"p", "q", "r", "s"};
    const int results[] = {0, 0, 0, ROW_OUT_OF_BOUNDS};
    for (int i = 0; i < 4; ++i) {
        CifString v(inputs[i]);
        EXPECT_EQ(t.AddElementToRow(v, 0), results[i]) << inputs[i];
    }
    EXPECT_EQ(row(t, 0), (Cells{"p", "q", "r"}));
    CifString v("v");
    EXPECT_EQ(t.AddElementToRow(v, 2), ROW_OUT_OF_BOUNDS);
}

// The start is found from the last non-empty cell, so earlier gaps stay empty. Values that run
// past the last column are dropped and the call still returns 0: with "1", "2" in place, x and y
// land in c and d and z is lost. When d is filled, nothing can be added at all.
TEST(STableRows, AppendToRowStartsAfterTheLastNonEmptyCell) {
    struct Case {
        const char* name;
        std::initializer_list<const char*> cells; // the row before, columns a b c d
        std::initializer_list<const char*> values;
        Cells after;
    };
    const Case cases[] = {
        {"all empty: from the first column", {"", "", "", ""}, {"x", "y"}, {"x", "y", "", ""}},
        {"second is the last non-empty", {"1", "2", "", ""}, {"x", "y", "z"}, {"1", "2", "x", "y"}},
        {"gap before the last non-empty", {"", "2", "", "4"}, {"x"}, {"", "2", "", "4"}},
    };
    for (const auto& c : cases) {
        Table t;
        for (const char* name : {"a", "b", "c", "d"}) {
            t.AddColumn(name);
        }
        auto before = list(c.cells);
        t.FillRow(before, t.AddRow());
        auto values = list(c.values);
        EXPECT_EQ(t.AppendToRow(values, 0), 0) << c.name;
        EXPECT_EQ(row(t, 0), c.after) << c.name;
    }
    Table t;
    fill(t, {{"1", "", ""}});
    auto none = list({});
    auto one = list({"x"});
    EXPECT_EQ(t.AppendToRow(none, 0), ADD_UPDATE_NULL);
    EXPECT_EQ(t.AppendToRow(one, 2), ROW_OUT_OF_BOUNDS);
}

TEST(STableRows, GetSubRowSelections) {
    Table t;
    fill(t, {{"1", "2", "3"}});
    struct Case {
        int row, from, to;
        bool null;
        Cells cells;
    };
    const Case cases[] = {
        {0, 1, 9, false, {"2", "3"}}, {0, 2, 2, false, {"3"}}, {1, 0, 2, true, {}},
        {-1, 0, 2, true, {}},         {0, 2, 1, true, {}},     {0, 3, 3, true, {}},
    };
    for (const auto& c : cases) {
        std::unique_ptr<ReVarCifArray<CifString>> cells(t.GetSubRow(c.row, c.from, c.to));
        // texts turns null into an empty list, so the pointer is compared separately; otherwise a
        // null result and an empty array would both pass.
        EXPECT_EQ(cells == nullptr, c.null) << c.row << " " << c.from << " " << c.to;
        EXPECT_EQ(texts(cells.get()), c.cells);
    }
}

TEST(STableRows, ClearRowKeepsTheRow) {
    Table t;
    fill(t, {{"1", "2", "3"}, {"4", "5", "6"}});
    // The row count stays at 2, which is why row 2 is refused next and row 1 still holds its own
    // cells.
    EXPECT_EQ(t.ClearRow(0), 0);
    EXPECT_EQ(t.ClearRow(2), ROW_OUT_OF_BOUNDS);
    EXPECT_EQ(row(t, 0), (Cells{"", "", ""}));
    EXPECT_EQ(row(t, 1), (Cells{"4", "5", "6"}));
}

// ---- name lookup on wide tables ----------------------------------------------

// The lookup rule written out plainly: the first column whose name equals, byte for
// byte or (when the table ignores case) as strcasecmp compares.
struct NameModel {
    int ignoreCase;
    std::vector<std::string> names;
    // The scan runs in column order and is kept simple on purpose of comparison: the table's
    // lookup is judged against it.
    int Find(const std::string& name) const {
        for (size_t i = 0; i < names.size(); ++i) {
            if ((ignoreCase ? strcasecmp(names[i].c_str(), name.c_str())
                            : std::strcmp(names[i].c_str(), name.c_str())) == 0) {
                return static_cast<int>(i);
            }
        }
        // The edit run below tests results with >= 0 and < 0, so it needs this constant to be
        // negative.
        return COLUMN_NAME_NOT_FOUND;
    }
};

// Letters change case while digits and underscores stay, so "B_iso3" becomes "b_ISO3". In a table
// that ignores case both must find the same column; in an exact one they are different names.
std::string flip_case(std::string s) {
    for (char& c : s) {
        c = std::isupper(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c))
                                                        : static_cast<char>(std::toupper(c));
    }
    return s;
}

// Every name the model holds, its case-flipped form, its prefixes and some absent
// names are looked up in the table and in the model alike.
void ExpectLookupsAgree(const STable& t, const NameModel& m, const std::string& step) {
    std::vector<std::string> probes = {"", "absent", "Absent_Name_That_Is_Long", "c", "C"};
    for (const std::string& n : m.names) {
        probes.push_back(n);
        probes.push_back(flip_case(n));
        // Half names and names with an added letter catch a lookup that compares only part of the
        // text. Should such a probe equal another column's name, the model gives the right answer
        // for that too.
        probes.push_back(n.substr(0, n.size() / 2));
        probes.push_back(n + "x");
    }
    // A failed ASSERT leaves only this function, so the calling test goes on to its next step; the
    // step label tells which edit was the first to go wrong.
    ASSERT_EQ(t.GetNumColumns(), static_cast<int>(m.names.size())) << step;
    for (const std::string& p : probes) {
        ASSERT_EQ(t.GetColumnIndex(p.c_str()), m.Find(p)) << step << " probe '" << p << "'";
    }
}

// A long, fixed run of column edits on tables that grow far past the narrow-table
// scan: every result and every lookup must match the plain rule after each step, in
// both case modes, and a copy must look names up like its source.
TEST(STableNameLookup, WideTablesFollowThePlainRuleThroughEveryEdit) {
    enum Op { ADD, INSERT, RENAME, DELETE, COPY };
    for (int ignoreCase : {0, 1}) {
        Table t(ignoreCase);
        NameModel m{ignoreCase, {}};
        unsigned seed = 12345u + static_cast<unsigned>(ignoreCase);
        auto next = [&seed](unsigned n) {
            // The generator is a fixed formula on unsigned arithmetic, which wraps by definition,
            // so each run repeats the same edits. The result is taken from the upper bits because
            // the low bits of such a generator repeat after short cycles.
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) % n;
        };
        // Names drawn from a small pool, so that duplicates and case variants recur.
        auto pick_name = [&]() {
            static const char* const stems[] = {
                "id",        "Name",  "type_symbol", "label_atom", "LABEL_ATOM",
                "occupancy", "B_iso", "b_ISO",       "x",          "X"};
            std::string n = stems[next(10)];
            // Ten stems with twelve endings give 120 spellings, but only 84 names when case is
            // ignored, since three pairs of stems differ only in case.
            n += std::to_string(next(12));
            return next(4) == 0 ? flip_case(n) : n;
        };
        for (int step = 0; step < 600; ++step) {
            std::string label =
                "mode " + std::to_string(ignoreCase) + " step " + std::to_string(step);
            // The first 40 steps only add, so that the table is wide before the mixed edits start.
            // A deletion drawn with fewer than 12 columns becomes an addition, so deletions can't
            // take the table below 11.
            Op op = step < 40 ? ADD : static_cast<Op>(next(5));
            if (op == ADD || (op == DELETE && m.names.size() < 12)) {
                std::string n = pick_name();
                // A new column goes to the end, so its index is the old column count; a name
                // already held gives -1. The model changes only where success is expected, which
                // keeps both sides in step.
                int expect = m.Find(n) >= 0 ? -1 : static_cast<int>(m.names.size());
                ASSERT_EQ(t.AddColumn(n.c_str()), expect) << label << " add " << n;
                if (expect >= 0) {
                    m.names.push_back(n);
                }
            } else if (op == INSERT) {
                std::string n = pick_name();
                // The draw covers every valid position and one beyond: with 12 names it gives 0 to
                // 13, where 12 appends and 13 must be refused.
                int at = static_cast<int>(next(static_cast<unsigned>(m.names.size()) + 2));
                bool ok = m.Find(n) < 0 && at <= static_cast<int>(m.names.size());
                ASSERT_EQ(t.InsertColumn(n.c_str(), at), ok ? at : -1) << label << " insert";
                if (ok) {
                    m.names.insert(m.names.begin() + at, n);
                }
            } else if (op == RENAME && !m.names.empty()) {
                std::string from = m.names[next(static_cast<unsigned>(m.names.size()))];
                if (next(2) == 0) {
                    from = flip_case(from);
                }
                std::string to = pick_name();
                int col = m.Find(from);
                // A target name that is already held is refused even if it belongs to the column
                // being renamed, so when case is ignored a column can't be renamed to a case
                // variant of itself.
                int expect = (m.Find(to) >= 0 || col < 0) ? -1 : col;
                ASSERT_EQ(t.RenameColumn(from.c_str(), to.c_str()), expect) << label << " rename";
                if (expect >= 0) {
                    m.names[static_cast<size_t>(col)] = to;
                }
            } else if (op == DELETE) {
                // The draw includes the column count itself, one past the last column, so that the
                // refusal is exercised as well.
                int col = static_cast<int>(next(static_cast<unsigned>(m.names.size()) + 1));
                bool ok = col < static_cast<int>(m.names.size());
                ASSERT_EQ(t.DeleteColumn(col), ok ? NO_TABLE_ERROR : COLUMN_OUT_OF_BOUNDS)
                    << label << " delete";
                if (ok) {
                    m.names.erase(m.names.begin() + col);
                }
            } else if (op == COPY) {
                Table copy(1 - ignoreCase); // the copy takes the source's case mode
                // This column makes Copy replace existing contents; if it were left behind, the
                // column count check would fail.
                copy.AddColumn("stale");
                copy.Copy(&t);
                ExpectLookupsAgree(copy, m, label + " copy");
            }
            // The check follows refused edits too, so a refusal that still altered a name or a
            // position is caught at that step.
            ExpectLookupsAgree(t, m, label);
        }
        EXPECT_GT(m.names.size(), 8u) << "the run must end on a wide table";
    }
}

// ---- whole table -------------------------------------------------------------

TEST(STableWhole, CopyIsIndependent) {
    Table src;
    src.Rename("t");
    fill(src, {{"1", "2", "3"}, {"4", "5", "6"}});
    Table copy;
    copy.AddColumn("old"); // replaced, not leaked
    copy.Copy(&src);
    CifString v("changed");
    // The source is changed only after the copy, so a cell shared by the two tables would show up
    // in the copy's first row.
    src.UpdateCell(v, 0, 0);
    EXPECT_STREQ(copy.GetName(), "t");
    EXPECT_EQ(copy.GetNumColumns(), 3);
    EXPECT_EQ(copy.Rows(), 2u);
    EXPECT_EQ(row(copy, 0), (Cells{"1", "2", "3"}));
    // The copy must also remain usable as a table of its own: a fourth column goes in at index 3.
    EXPECT_EQ(copy.AddColumn("d"), 3);
}

TEST(STableWhole, PrintTableLayout) {
    Table t;
    t.Rename("demo");
    t.AddColumn("id");
    t.AddColumn("name");
    t.AddRow();
    CifString v("ala");
    t.UpdateCell(v, 1, 0);
    // This column comes after the row and so stores no cell, yet the printout must still give it
    // blanks. Every cell is set to the right in ten characters and followed by one blank, so the
    // heading and the row are each 33 characters long.
    t.AddColumn("late");
    testing::internal::CaptureStdout();
    t.PrintTable();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nTable demo  Columns: 3  Rows: 1\n\n"
                                                      "        id       name       late \n"
                                                      "                  ala            \n");
}

} // namespace
