// The CIF writer over a table file: block and table order in its three orders, the
// empty-table switch, live rows only, and failures that are reported instead of
// leaving a short, empty or unreadable file behind.
#include "CifTextWriter.h"
#include "CifMemoryTarget.h"
#include "ISTable.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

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

std::string WriteText(MemoryTarget& store, int sortFlag, int emptyTable = 0,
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

} // namespace
