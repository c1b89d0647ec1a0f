// The CIF writer over a table file: block and table order in its three orders, the
// empty-table switch, live rows only, and failures that are reported instead of
// leaving a short, empty or unreadable file behind.
#include "CifTextWriter.h"
#include "CifFileObj.h"
#include "CifMemoryTarget.h"
#include "CifTextLayout.h"
#include "ISTable.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

using velk_test::MemoryTarget;

namespace {

ISTable* OneColumn(const char* name, const std::vector<std::string>& values) {
    auto* t = new ISTable(name, 0);
    t->AddColumn("v");
    for (const auto& v : values) {
        int r = t->AddRow() - 1;
        CifString cell(v.c_str());
        t->UpdateCell(cell, 0, r);
    }
    return t;
}

std::string WriteText(CifTableStore& store, int sortFlag, int emptyTable = 0,
                      const char* nullString = "?") {
    CifTextWriter writer(store, 140, nullString);
    std::ostringstream out;
    EXPECT_EQ(writer.Write(out, sortFlag, emptyTable), CifTextWriter::WRITTEN);
    return out.str();
}

// Block "z" added before block "a"; z holds t2 then t1, a holds T0.
void FillTwoBlocks(MemoryTarget& store) {
    store.AddDataBlock("z");
    store.WriteTable(OneColumn("t2", {"2"}), "z", "t2");
    store.WriteTable(OneColumn("t1", {"1"}), "z", "t1");
    store.AddDataBlock("a");
    store.WriteTable(OneColumn("T0", {"0"}), "a", "T0");
}

TEST(CifTextWriter, BlockWithoutTables) {
    MemoryTarget store;
    store.AddDataBlock("b");
    EXPECT_EQ(WriteText(store, 0), "data_b\n# \n");
    EXPECT_EQ(WriteText(store, 1), "data_b\n# \n");
}

TEST(CifTextWriter, InsertionSortedAndCategoryOrder) {
    MemoryTarget store;
    FillTwoBlocks(store);
    EXPECT_EQ(WriteText(store, 0),
              "data_z\n# \n_t2.v   2 \n# \n_t1.v   1 \n# \ndata_a\n# \n_T0.v   0 \n# \n");
    EXPECT_EQ(WriteText(store, 1),
              "data_a\n# \n_T0.v   0 \n# \ndata_z\n# \n_t1.v   1 \n# \n_t2.v   2 \n# \n");

    ReVarCifArray<CifString> order;
    for (const char* name : {"t1", "T1", "none", "t1"}) {
        order.Add(CifString(name));
    }
    CifTextWriter writer(store, 140, "?");
    std::ostringstream out;
    EXPECT_EQ(writer.Write(out, order, 0), CifTextWriter::WRITTEN);
    EXPECT_EQ(out.str(), "data_a\n# \n_T0.v   0 \n# \ndata_z\n# \n_t1.v   1 \n# \n_t1.v   1 \n"
                         "# \n_t2.v   2 \n# \n");
}

TEST(CifTextWriter, SortedOrderFollowsTheCaseFlag) {
    struct CaseOrder {
        int caseSense;
        const char* text;
    };
    const CaseOrder cases[] = {
        {0, "data_B\n# \ndata_a\n# \n"},
        {1, "data_a\n# \ndata_B\n# \n"},
    };
    for (const auto& c : cases) {
        MemoryTarget store(c.caseSense);
        store.AddDataBlock("B");
        store.AddDataBlock("a");
        EXPECT_EQ(WriteText(store, 1), c.text) << c.caseSense;
    }
}

TEST(CifTextWriter, LiveRowsEmptyTablesAndNullString) {
    MemoryTarget store;
    store.AddDataBlock("b");
    ISTable* t = OneColumn("one", {"gone", "kept"});
    t->DeleteRow(0);
    store.WriteTable(t, "b", "one");
    store.WriteTable(OneColumn("none", {}), "b", "none");
    store.WriteTable(OneColumn("nulls", {"", "x"}), "b", "nulls");
    EXPECT_EQ(WriteText(store, 0, 0),
              "data_b\n# \n_one.v   kept \n# \n# \nloop_\n_nulls.v \n? \nx \n# \n");
    EXPECT_EQ(WriteText(store, 0, 1, nullptr),
              "data_b\n# \n_one.v   kept \n# \n_none.v   ?\n# \nloop_\n_nulls.v \n? \nx \n# \n");
}

// Cells are read in place from the table: a NUL byte still ends a cell's text, deleted
// rows stay out, and a cell a ragged column lacks is null.
TEST(CifTextWriter, CellsReadInPlace) {
    MemoryTarget store;
    store.AddDataBlock("b");
    auto* t = new ISTable("t", 0);
    t->AddColumn("a");
    t->AddColumn("b");
    for (const char* v : {"1", "gone", "22"}) {
        CifString cell(v);
        t->AddElementToColumn(cell, 0);
    }
    CifString withNul("x\0y", 3u);
    CifString gone("gone");
    t->AddElementToColumn(withNul, 1);
    t->AddElementToColumn(gone, 1);
    t->DeleteRow(1);
    store.WriteTable(t, "b", "t");
    EXPECT_EQ(WriteText(store, 0), "data_b\n# \nloop_\n_t.a \n_t.b \n1  x \n22 ? \n# \n");
}

// The reader gives cells of the same short text one shared string, and the writer takes a
// cell holding its column's string of the row before for a copy of that cell: a table whose
// cells share their strings is written, or refused, as the same table of strings of their own.
TEST(CifTextWriter, CellsSharingAStringAreWrittenAsCellsOfTheirOwn) {
    const std::vector<std::string> values = {"plain", "it's", "a b", "two\nlines", "",
                                             std::string("x\0y", 3), std::string(150, 'w')};
    auto table = [&](bool shared, const std::string& last) {
        auto* t = new ISTable("t", 0);
        t->AddColumn("a");
        t->AddColumn("b");
        std::vector<std::string> column = values;
        column.push_back(last);
        int row = 0;
        for (const std::string& v : column) {
            CifString one(v.data(), static_cast<unsigned>(v.size()));
            for (int k = 0; k < 3; ++k, ++row) {
                t->AddRow();
                CifString own(v.data(), static_cast<unsigned>(v.size()));
                t->UpdateCell(shared ? one : own, 0, row);
                CifString other(std::to_string(row).c_str());
                t->UpdateCell(other, 1, row);
            }
        }
        return t;
    };
    for (const char* last : {"end", "first\n;second"}) {
        SCOPED_TRACE(last);
        std::string texts[2];
        int results[2] = {0, 0};
        for (int shared = 0; shared < 2; ++shared) {
            MemoryTarget store;
            store.AddDataBlock("b");
            store.WriteTable(table(shared == 1, last), "b", "t");
            CifTextWriter writer(store, 140, "?");
            std::ostringstream out;
            results[shared] = writer.Write(out, 0, 0);
            texts[shared] = out.str();
        }
        EXPECT_EQ(results[1], results[0]);
        EXPECT_EQ(texts[1], texts[0]);
    }
}

// One table source serves every table of a write: a table after one with deleted rows
// is read through its own rows, and one after a wider table through its own columns.
TEST(CifTextWriter, EachTableReadThroughItsOwnRowsAndColumns) {
    MemoryTarget store;
    store.AddDataBlock("b");
    ISTable* gaps = OneColumn("gaps", {"g0", "g1", "g2", "g3"});
    gaps->DeleteRow(0);
    gaps->DeleteRow(2);
    store.WriteTable(gaps, "b", "gaps");
    auto* wide = new ISTable("wide", 0);
    for (const char* name : {"a", "b", "c"}) {
        wide->AddColumn(name);
    }
    wide->AddRow();
    for (int c = 0; c < 3; ++c) {
        CifString cell(std::to_string(c).c_str());
        wide->UpdateCell(cell, c, 0);
    }
    store.WriteTable(wide, "b", "wide");
    store.WriteTable(OneColumn("full", {"f0", "f1", "f2"}), "b", "full");
    EXPECT_EQ(WriteText(store, 0), "data_b\n# \nloop_\n_gaps.v \ng1 \ng3 \n"
                                   "# \n_wide.a   0 \n_wide.b   1 \n_wide.c   2 \n"
                                   "# \nloop_\n_full.v \nf0 \nf1 \nf2 \n# \n");
}

// Every value is checked before the first byte goes out, and the form each cell is written
// in is kept from that check, four cells a byte, table after table. Tables whose cell counts
// do not fill whole bytes, with values of every form at varied places, one-row and loop
// tables, a table without live rows and one listed twice: each comes out as it does when it
// is written alone.
TEST(CifTextWriter, FormsKeptFromTheCheckFollowEachTable) {
    const std::string withNul("x\0y", 3);
    const std::vector<std::vector<std::string>> columns[] = {
        {{"a", "it's", "", "b c"}, {"line\nend", "1", withNul, "22"}, {"_u", "3", "4", "5"}},
        {{"one"}, {"two words"}, {"d'x"}},
        {{"p", "q", "r", "s", "t"}, {"data_x", "", "'q'", "v", std::string(140, 'm')}},
        {{"solo"}},
        {{"gone"}},
        {{"x y", "z"}},
    };
    MemoryTarget store;
    store.AddDataBlock("b");
    std::vector<std::string> names;
    std::string alone;
    for (const auto& table : columns) {
        const std::string name = "t" + std::to_string(names.size());
        auto* t = new ISTable(name.c_str(), 0);
        for (size_t c = 0; c < table.size(); ++c) {
            t->AddColumn(("c" + std::to_string(c)).c_str());
            for (const std::string& value : table[c]) {
                CifString cell(value.c_str(), static_cast<unsigned>(value.size()));
                t->AddElementToColumn(cell, static_cast<int>(c));
            }
        }
        if (name == "t4") {
            t->DeleteRow(0);
        }
        CifTextLayout layout(alone, 140, "?");
        alone += "# \n";
        layout.WriteTable(name, CifISTableSource(*t), 0);
        store.WriteTable(t, "b", name.c_str());
        names.push_back(name);
    }
    EXPECT_EQ(WriteText(store, 0), "data_b\n" + alone + "# \n");

    // Listed twice, a table is checked twice and written twice.
    ReVarCifArray<CifString> order;
    order.Add(CifString("t2"));
    order.Add(CifString("t2"));
    std::string t2;
    CifTextLayout layout(t2, 140, "?");
    layout.WriteTable("t2", CifISTableSource(*store.GetTablePtr("b", "t2")), 0);
    CifTextWriter writer(store, 140, "?");
    std::ostringstream out;
    ASSERT_EQ(writer.Write(out, order, 0), CifTextWriter::WRITTEN);
    const std::string others =
        alone.substr(0, alone.find("# \nloop_\n_t2")) + alone.substr(alone.find("# \n_t3"));
    EXPECT_EQ(out.str(), "data_b\n# \n" + t2 + "# \n" + t2 + others + "# \n");
}

// Text goes out in blocks of fixed size: a file far larger than a block, holding a value
// larger than a block, comes out whole and in order, through a file and through a stream.
TEST(CifTextWriter, TextLargerThanTheOutputBlock) {
    constexpr int ROWS = 60000;
    std::vector<std::string> values;
    std::string expected = "data_b\n# \nloop_\n_t.v \n";
    const std::string big = "first line\n" + std::string(700000, 'x');
    for (int i = 0; i < ROWS; ++i) {
        char v[16];
        std::snprintf(v, sizeof v, "x%06d", i);
        values.push_back(i == ROWS / 2 ? big : v);
        // After the text field col is 0; a plain row is its value and the blank after it
        // (its alignment blanks would pass the line length).
        expected += i == ROWS / 2 ? ";" + big + "\n;\n" : std::string(v) + " \n";
    }
    expected += "# \n";
    MemoryTarget store;
    store.AddDataBlock("b");
    store.WriteTable(OneColumn("t", values), "b", "t");

    EXPECT_EQ(WriteText(store, 0), expected);
    velk_test::TempDir dir;
    CifTextWriter writer(store, 140, "?");
    ASSERT_EQ(writer.Write(dir.file("big.cif").c_str(), 0, 0), CifTextWriter::WRITTEN);
    EXPECT_TRUE(velk_test::read_file(dir.file("big.cif")) == expected);
}

// Through the table file: blocks without tables keep their places before, between and
// after blocks with tables, in both orders.
TEST(CifTextWriter, TableFileBlocksWithoutTables) {
    velk_test::TempDir dir;
    CifFileObj file(dir.file("t.odb").c_str(), 2, 140, "?", 0, 0);
    for (const char* block : {"e1", "z", "e2", "a", "e3"}) {
        file.AddDataBlock(block);
    }
    file.WriteTable(OneColumn("t", {"1"}), "z", "t");
    file.WriteTable(OneColumn("t", {"2"}), "a", "t");
    struct OrderCase {
        int sortFlag;
        const char* text;
    };
    const OrderCase cases[] = {
        {0, "data_e1\n# \ndata_z\n# \n_t.v   1 \n# \ndata_e2\n# \ndata_a\n# \n_t.v   2 \n# \n"
            "data_e3\n# \n"},
        {1, "data_a\n# \n_t.v   2 \n# \ndata_e1\n# \ndata_e2\n# \ndata_e3\n# \ndata_z\n# \n"
            "_t.v   1 \n# \n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WriteText(static_cast<CifFileObjBase&>(file).Store(), c.sortFlag), c.text)
            << c.sortFlag;
    }
}

TEST(CifTextWriter, FailuresAreReported) {
    velk_test::TempDir dir;
    MemoryTarget store;
    store.AddDataBlock("b");
    store.WriteTable(OneColumn("t", {"1"}), "b", "t");
    CifTextWriter writer(store, 140, "?");

    EXPECT_EQ(writer.Write(dir.file("missing/x.cif").c_str(), 0, 0), CifTextWriter::WRITE_FAILED);
    EXPECT_FALSE(velk_test::file_exists(dir.file("missing/x.cif")));
    // A full disk shows only when the written text is flushed.
    EXPECT_EQ(writer.Write("/dev/full", 0, 0), CifTextWriter::WRITE_FAILED);
    EXPECT_EQ(writer.Write(dir.file("ok.cif").c_str(), 0, 0), CifTextWriter::WRITTEN);
    EXPECT_EQ(velk_test::read_file(dir.file("ok.cif")), "data_b\n# \n_t.v   1 \n# \n");
}

TEST(CifTextWriter, TextWithoutLosslessFormIsRefusedBeforeWriting) {
    velk_test::TempDir dir;
    std::string path = dir.file("old.cif");
    struct Refused {
        const char* name;
        const char* block;
        std::string value;
    };
    const Refused cases[] = {
        {"block name with a blank", " # 1", "x"},
        {"block name with a tab", "a\tb", "x"},
        {"text-field line starting with a semicolon", "b", "first\n;second"},
        {"CR LF inside a text field", "b", "first\r\nsecond"},
    };
    for (const auto& c : cases) {
        velk_test::write_file(path, "old text\n");
        MemoryTarget store;
        store.AddDataBlock("fine");
        store.WriteTable(OneColumn("t", {"1"}), "fine", "t");
        store.AddDataBlock(c.block);
        store.WriteTable(OneColumn("t", {c.value}), c.block, "t");
        CifTextWriter writer(store, 140, "?");
        EXPECT_EQ(writer.Write(path.c_str(), 0, 0), CifTextWriter::NOT_WRITABLE) << c.name;
        EXPECT_EQ(velk_test::read_file(path), "old text\n") << c.name;
        std::ostringstream out;
        EXPECT_EQ(writer.Write(out, 1, 0), CifTextWriter::NOT_WRITABLE) << c.name;
        EXPECT_EQ(out.str(), "") << c.name;
    }
}

// Names are looked at several bytes at a time: white space is found wherever it lies in a name,
// short or long, and bytes below or above it that are no white space are no reason to refuse.
TEST(CifTextWriter, NamesAreRefusedForWhiteSpaceWhereverItLies) {
    struct Named {
        const char* table;
        std::string column;
        int result;
    };
    const Named cases[] = {
        {"t", " lead", CifTextWriter::NOT_WRITABLE},
        {"t", "ab\rc", CifTextWriter::NOT_WRITABLE},
        {"t", "a_long_column_name_x\tz", CifTextWriter::NOT_WRITABLE},
        {"t", "abcdefghijkl ", CifTextWriter::NOT_WRITABLE},
        {"t", "abcdefghijklmnop\n", CifTextWriter::NOT_WRITABLE},
        {"long_table_name with_blank", "v", CifTextWriter::NOT_WRITABLE},
        {"t\n", "v", CifTextWriter::NOT_WRITABLE},
        {"t", "\x01control_but_no_white\x7f", CifTextWriter::WRITTEN},
        {"t", "caf\xc3\xa9_!\"#name_longer", CifTextWriter::WRITTEN},
        {"t", std::string("nul\0inside", 11), CifTextWriter::WRITTEN},
    };
    for (const auto& c : cases) {
        MemoryTarget store;
        store.AddDataBlock("b");
        auto* t = new ISTable(c.table, 0);
        t->AddColumn(c.column.c_str());
        t->AddColumn("other_column_name");
        for (int r = 0; r < 2; ++r) {
            t->AddRow();
            CifString cell("1");
            t->UpdateCell(cell, 0, r);
            t->UpdateCell(cell, 1, r);
        }
        store.WriteTable(t, "b", c.table);
        CifTextWriter writer(store, 140, "?");
        std::ostringstream out;
        EXPECT_EQ(writer.Write(out, 0, 0), c.result) << c.table << " " << c.column;
    }
}

} // namespace
