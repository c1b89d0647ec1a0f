// Whatever the CIF writer's layout puts out, the CIF parser reads back unchanged: every
// class of value in both layouts, many blocks and tables, and the real mmCIF entry and
// chemical components of the shared test data.
#include "CifMemoryTarget.h"
#include "CifParser.h"
#include "CifTextLayout.h"
#include "ISTable.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using velk_test::MemoryTarget;

namespace {

// A test of this fixture runs with a fresh temporary directory as its working directory, so a file
// opened by a relative name lands there and not beside the test binary.
class CifRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        // The old directory has to be noted before the change; the working directory belongs to
        // the whole process, so without the way back later tests would start in the wrong place.
        _home = std::filesystem::current_path();
        std::filesystem::current_path(_dir.path());
    }
    // TearDown runs before the fixture's members are destroyed, so the process has left the
    // temporary directory by the time _dir goes.
    void TearDown() override { std::filesystem::current_path(_home); }

private:
    velk_test::TempDir _dir;
    std::filesystem::path _home;
};

// Writes every block and table of the target as the CIF writer lays them out.
std::string WriteCif(MemoryTarget& target) {
    std::string out;
    CifTextLayout layout(out, 140, "?");
    for (const std::string& block : target.BlockNames()) {
        layout.WriteBlockHeading(block);
        for (const std::string& name : target.TableNames(block)) {
            // A separator stands before each table and one more closes the block: two tables give
            // separator, table, separator, table, separator.
            layout.WriteSeparator();
            CifISTableSource source(*target.Table(block.c_str(), name.c_str()));
            // A fatal ASSERT needs a function returning void, so a refused table is only reported
            // here, with its name, and the writing goes on.
            EXPECT_TRUE(layout.IsWritableTable(name, source)) << name;
            layout.WriteTable(name, source, 0);
        }
        layout.WriteSeparator();
    }
    return out;
}

// Parses CIF text into the target; returns the diagnostics text.
std::string ReadCif(const std::string& text, MemoryTarget& target) {
    // fmemopen wants a buffer it may write to, hence the copy, which has to outlive the stream.
    std::string copy = text;
    FILE* f = fmemopen(copy.data(), copy.size(), "r");
    std::string diags;
    {
        // The inner scope destroys the parser while its stream is still open; fclose comes after.
        // The diagnostics are copied out after Finish, so what Finish adds is in them too.
        CifParser parser(f, target, 0, CifFileReadDef());
        parser.Parse();
        parser.Finish();
        diags = parser.GetDiagnostics();
    }
    std::fclose(f);
    return diags;
}

std::string Cell(ISTable& t, int c, int r) {
    // Starting from "" gives an empty string, not a null pointer, should the call leave v alone.
    const char* v = "";
    t.GetCell(&v, c, r);
    return v;
}

// Every block, table, column and value of `a` is in `b` in the same order; an empty
// value of `a` reads back as "?".
void ExpectSameTables(MemoryTarget& a, MemoryTarget& b) {
    // A fatal failure here returns from this helper alone, not from the test. It does keep the
    // lookups and loops below from running on blocks, tables, columns or rows that only one side
    // has.
    ASSERT_EQ(a.BlockNames(), b.BlockNames());
    for (const std::string& block : a.BlockNames()) {
        ASSERT_EQ(a.TableNames(block), b.TableNames(block)) << block;
        for (const std::string& name : a.TableNames(block)) {
            ISTable& ta = *a.Table(block.c_str(), name.c_str());
            ISTable& tb = *b.Table(block.c_str(), name.c_str());
            ASSERT_EQ(ta.GetNumColumns(), tb.GetNumColumns()) << name;
            ASSERT_EQ(ta.GetNumRows(), tb.GetNumRows()) << name;
            // The name arrays belong to the caller and are deleted after the loops. The fatal
            // checks all stand above this line, so an early return leaks neither array.
            ReVarCifArray<CifString>* na = ta.GetColumnNames();
            ReVarCifArray<CifString>* nb = tb.GetColumnNames();
            for (int c = 0; c < ta.GetNumColumns(); ++c) {
                EXPECT_STREQ((*na)[c].Text(), (*nb)[c].Text()) << name;
                for (int r = 0; r < ta.GetNumRows(); ++r) {
                    std::string va = Cell(ta, c, r);
                    // "" and "?" in the first target both expect "?", so the read-back side cannot
                    // tell the two apart.
                    EXPECT_EQ(va.empty() ? "?" : va, Cell(tb, c, r))
                        << block << " " << name << "." << (*na)[c].Text() << " row " << r;
                }
            }
            delete na;
            delete nb;
        }
    }
}

ISTable* MakeTable(const char* name, const std::vector<std::string>& columns,
                   const std::vector<std::vector<std::string>>& rows) {
    auto* t = new ISTable(name, 0);
    for (const auto& c : columns) {
        t->AddColumn(c.c_str());
    }
    for (const auto& row : rows) {
        // AddRow's result is one more than the index of the new row: 1 for the first row, which
        // UpdateCell then addresses as 0.
        int r = t->AddRow() - 1;
        for (size_t c = 0; c < row.size(); ++c) {
            CifString v(row[c].data(), static_cast<unsigned>(row[c].size()));
            t->UpdateCell(v, static_cast<int>(c), r);
        }
    }
    return t;
}

// Values of every kind the writer distinguishes, including those that need its
// protection to read back unchanged.
const std::vector<std::string> VALUE_CLASSES = {
    "plain",
    "1.5e-3",
    ".",
    "?",
    ".5",
    "?x",
    "with blank",
    "  lead",
    "trail ",
    "it's",
    "x'",
    "'",
    "\"",
    "a'b\"c",
    "\"q\" w",
    "_under",
    "_",
    ";semi",
    ";",
    "#hash",
    "#",
    "data_x",
    "DATA_",
    "loop_",
    "save_frame",
    "global_",
    "stop_",
    "Stop_",
    "stop_x",
    "tab\there",
    "\t",
    "cr\rhere",
    "a'\tb",
    "a' b",
    "' ",
    "two\nlines",
    "ends\n",
    "\nstarts",
    "a\rb\nc",
    ";x\ny",
    "quote 'in' text\nfield",
    std::string(139, 'x'),
    std::string(140, 'y'),
    std::string(300, 'z') + " and more",
    "\xc3\xa9t\xc3\xa9",
    "[bracket",
    "$dollar",
    "",
};

TEST_F(CifRoundTrip, EveryValueClassInBothLayouts) {
    MemoryTarget written;
    written.AddDataBlock("values");
    std::vector<std::vector<std::string>> rows;
    for (size_t i = 0; i < VALUE_CLASSES.size(); ++i) {
        // A value is tried alone in a one-row table and twice in a row of the big table, once with
        // another value after it and once as the last of its row. Value 9, it's, is in table one9
        // and in row 9 of loop, so a failure message leads back to the list.
        rows.push_back({std::to_string(i), VALUE_CLASSES[i], VALUE_CLASSES[i]});
        std::string name = "one" + std::to_string(i);
        written.WriteTable(MakeTable(name.c_str(), {"v"}, {{VALUE_CLASSES[i]}}), "values",
                           name.c_str());
    }
    written.WriteTable(MakeTable("loop", {"n", "v", "w"}, rows), "values", "loop");

    std::string text = WriteCif(written);
    MemoryTarget read;
    // Empty diagnostics matter as much as equal tables: a value that needed protection must not
    // draw a complaint either.
    EXPECT_EQ(ReadCif(text, read), "");
    ExpectSameTables(written, read);
}

TEST_F(CifRoundTrip, ManyBlocksAndTables) {
    MemoryTarget written;
    // The three blocks use the same two table names, so tables have to be kept apart by block. The
    // rows table has empty cells in its first row's last column and its second row's first, where
    // a lost value would shift its neighbours.
    for (int b = 0; b < 3; ++b) {
        std::string block = "block" + std::to_string(b);
        written.AddDataBlock(block.c_str());
        written.WriteTable(MakeTable("pairs", {"id", "name"}, {{"1", "x y"}}), block.c_str(),
                           "pairs");
        written.WriteTable(MakeTable("rows", {"a", "b"}, {{"1", ""}, {"", "2"}, {"3", "4"}}),
                           block.c_str(), "rows");
    }
    MemoryTarget read;
    EXPECT_EQ(ReadCif(WriteCif(written), read), "");
    ExpectSameTables(written, read);
}

TEST_F(CifRoundTrip, RealFilesReadWriteAndReadAgain) {
    const char* files[] = {"mmcif-5i55.cif", "chem-comp/ALA.cif", "chem-comp/ATP.cif",
                           "chem-comp/HEM.cif", "chem-comp/TYR.cif"};
    for (const char* name : files) {
        std::string original = velk_test::read_file(velk_test::testdata_path(name));
        MemoryTarget first;
        EXPECT_EQ(ReadCif(original, first), "") << name;
        // Fatal, because the next line takes the first block name. The table count then rules out
        // a read that finds next to nothing, for which the comparisons below would pass trivially.
        ASSERT_EQ(first.BlockNames().size(), 1u) << name;
        EXPECT_GT(first.TableNames(first.BlockNames()[0]).size(), 3u) << name;

        std::string written = WriteCif(first);
        MemoryTarget second;
        EXPECT_EQ(ReadCif(written, second), "") << name;
        ExpectSameTables(first, second);
        // The original's own layout need not match the writer's, so the text is compared one step
        // later: writing what was read from the writer's output must give the same bytes again.
        EXPECT_EQ(WriteCif(second), written) << name;
    }
}

} // namespace
