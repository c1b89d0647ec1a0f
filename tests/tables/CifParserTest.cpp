// The CIF parser over an in-memory file object: which tables, columns and rows come
// out of CIF text, the exact warning and error lines, recovery after syntax errors,
// the read filter, and the parse log.
#include "CifParser.h"
#include "CifMemoryTarget.h"
#include "ISTable.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using velk_test::MemoryTarget;

namespace {

// Gathers everything a read leaves behind, so that a test can compare the tables, the messages,
// the counts and the log of the same run.
struct ParseOutcome {
    int result = 0;
    std::string diags;
    int errors = 0;
    int warnings = 0;
    std::string tables;
    std::string log;
};

// storeOnly: the categories to store (null: all of them).
ParseOutcome ParseText(const std::string& text, MemoryTarget& target,
                       const CifFileReadDef& def = CifFileReadDef(), int verbose = 0,
                       const std::vector<std::string>* storeOnly = nullptr) {
    ParseOutcome out;
    std::string copy = text;
    // The length is passed explicitly, so zero bytes inside the text are part of the input and do
    // not end it.
    FILE* f = fmemopen(copy.data(), copy.size(), "r");
    {
        // The parser lives only in this scope: its messages are copied out first, and it is gone
        // before the stream is closed and the log is read.
        CifParser parser(f, target, verbose, def);
        if (storeOnly != nullptr) {
            // The restriction has to be set before Parse, since tables are stored while the text
            // is being read.
            parser.StoreOnly(*storeOnly);
        }
        out.result = parser.Parse();
        // Finish comes after Parse and before the messages and counts are collected, so whatever
        // it adds is included.
        parser.Finish();
        out.diags = parser.GetDiagnostics();
        out.errors = parser.GetNumErrors();
        out.warnings = parser.GetNumWarnings();
    }
    std::fclose(f);
    out.tables = target.Dump();
    out.log = velk_test::read_file("CifParser.log");
    return out;
}

// Uses a new store that compares names exactly, so that no case sees blocks from an earlier one.
ParseOutcome ParseText(const std::string& text) {
    MemoryTarget target;
    return ParseText(text, target);
}

// Each test parses in a folder of its own: the parse log goes to the working folder,
// and tests run side by side.
class CifParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        _home = std::filesystem::current_path();
        std::filesystem::current_path(_dir.path());
    }
    void TearDown() override { std::filesystem::current_path(_home); }

private:
    velk_test::TempDir _dir;
    std::filesystem::path _home;
};

// The messages are compared as whole text, so wording, order and line numbers are all fixed by the
// cases.
struct ParseCase {
    const char* name;
    std::string input;
    std::string tables;
    std::string diags;
    int errors;
    int warnings;
};

// In the loop of 3 names and 7 values, the 7th value opens a third row that is padded with two
// empty cells. In the faulty loop header, names 2, 3 and 4 are dropped together with their values,
// so 1 2 3 4 5 leaves 1 and 5. A pair added to a category that was read as a loop fills its value
// into each row, giving 1,5 and 2,5.
TEST_F(CifParserTest, TablesAndMessages) {
    const ParseCase cases[] = {
        {"pairs and a loop in one block",
         "data_b\n_a.x 1\n_a.yy 'two words'\nloop_\n_t.c1\n_t.c2\n1 .\n? ''\n",
         "data_b\na[x,yy] 1,two words\nt[c1,c2] 1,.;?,?\n", "", 0, 0},
        {"items before the first heading go to the current block", "_a.x 1\ndata_b\n_a.x 2\n",
         "data_ # 1\na[x] 1\ndata_b\na[x] 2\n", "", 0, 0},
        {"text fields, empty ones stored as ?", "_a.x\n;first\nsecond\n;\n_a.y\n;\n;\n",
         "data_ # 1\na[x,y] first\nsecond,?\n", "", 0, 0},
        {"loop of 3 names and 7 values", "loop_\n_t.a\n_t.b\n_t.c\n1 2 3\n4 5 6\n7\n\n_u.x 1\n",
         "data_ # 1\nt[a,b,c] 1,2,3;4,5,6;7,,\nu[x] 1\n",
         "Warning - Number of data values is not exact multiples of the number of data names"
         "   (look above line 9)\n",
         0, 1},
        {"item directly after item", "_a.x\n_a.y 2\n", "data_ # 1\na[y] 2\n",
         "ERROR - syntax error at line 2\n", 1, 0},
        {"duplicate heading", "data_x\n_a.b 1\ndata_x\n_a.b 2\n",
         "data_x\na[b] 1\ndata_x # 2\na[b] 2\n",
         "Warning - Duplicate datablock name x at line 3 replaced with x # 2\n", 0, 1},
        {"empty heading", "data_\n_a.b 1\n", "data_ # 1\na[b] 1\n",
         "Warning - Empty datablock name at line 1 replaced with  # 1\n", 0, 1},
        {"category met again after another", "_a.x 1\n_b.y 2\n_a.z 3\n_a.w 4\n",
         "data_ # 1\na[x,z,w] 1,3,4\nb[y] 2\n",
         "Warning - Duplicate category name a at line 3\n"
         "Warning - Duplicate category name a at line 4\n",
         0, 2},
        {"loop of a stored category is ignored", "_a.x 1\n_b.y 2\nloop_\n_a.z\n1\n2\n_c.v 3\n",
         "data_ # 1\na[x] 1\nb[y] 2\nc[v] 3\n", "Warning - Duplicate category name a at line 4\n",
         0, 1},
        {"pair after a loop of its category", "loop_\n_a.x\n1\n2\n_a.y 5\n",
         "data_ # 1\na[x,y] 1,5;2,5\n", "Warning - Duplicate category name a at line 5\n", 0, 1},
        {"loop names repeated or of another category",
         "loop_\n_a.x\n_a.x\n_b.z\n_a\n_a.y\n1 2 3 4 5\n6 7 8 9 10\n",
         "data_ # 1\na[x,y] 1,5;6,10\n",
         "Warning - Duplicate item name _a.x at line 3\n"
         "Warning - Wrong category at line 4 item _b.z\n"
         "Warning - Syntax error at line 5 item _a\n",
         0, 3},
        {"pair without keyword", "_abc 1\n_a.b 2\n", "data_ # 1\na[b] 2\n",
         "Warning - Syntax error at line 1 item _abc\n", 0, 1},
        {"duplicate item in pairs", "_a.x 1\n_a.x 2\n", "data_ # 1\na[x] 2\n",
         "Warning - Duplicate item name _a.x at line 2\n", 0, 1},
        {"heading skipped after an error", "_a.x\ndata_q\n_b.y 1\n", "data_ # 1\nb[y] 1\n",
         "ERROR - syntax error at line 2\n", 1, 0},
        {"open text field at the end", "_a.b 1\n_c.d\n;abc\n", "data_ # 1\na[b] 1\n",
         "ERROR - syntax error at line 4\n", 1, 0},
        {"names of any length", "_" + std::string(300, 'c') + "." + std::string(300, 'k') + " v\n",
         "data_ # 1\n" + std::string(300, 'c') + "[" + std::string(300, 'k') + "] v\n", "", 0, 0},
    };
    for (const auto& c : cases) {
        ParseOutcome out = ParseText(c.input);
        EXPECT_EQ(out.tables, c.tables) << c.name;
        EXPECT_EQ(out.diags, c.diags) << c.name;
        EXPECT_EQ(out.errors, c.errors) << c.name;
        EXPECT_EQ(out.warnings, c.warnings) << c.name;
    }
}

TEST_F(CifParserTest, MalformedInput) {
    std::string binary;
    // All 256 byte values occur once, the zero byte first, to show that arbitrary bytes end in an
    // ordinary syntax error.
    for (int i = 0; i < 256; ++i) {
        binary += static_cast<char>(i);
    }
    struct Malformed {
        const char* name;
        std::string input;
        std::string diags;
        std::string tables;
    };
    // Two cases are easily confused. An unterminated quote is no error: the value is kept with its
    // opening quote. An unterminated text field is an error, and its item is not stored. After the
    // other syntax errors, reading resumes at the next item.
    const Malformed cases[] = {
        {"empty file", "", "", ""},
        {"only comments", "# a\n#b\n   # c", "", ""},
        {"unterminated quote", "_a.x 'open\n", "", "data_ # 1\na[x] 'open\n"},
        {"unterminated text field", "_a.x\n;open\n", "ERROR - syntax error at line 3\n", ""},
        {"stray loop_", "_a.x 1\nloop_\n", "ERROR - syntax error at line 3\n",
         "data_ # 1\na[x] 1\n"},
        {"loop_ without names", "loop_\n1 2\n_a.x 1\n", "ERROR - syntax error at line 2\n",
         "data_ # 1\na[x] 1\n"},
        {"value without item", "1\n_a.x 1\n", "ERROR - syntax error at line 1\n",
         "data_ # 1\na[x] 1\n"},
        {"binary bytes", binary, "ERROR - syntax error at line 1\n", ""},
        {"1 MB token", "_a.x " + std::string(1 << 20, 'v') + "\n", "",
         "data_ # 1\na[x] " + std::string(1 << 20, 'v') + "\n"},
    };
    for (const auto& c : cases) {
        ParseOutcome out = ParseText(c.input);
        EXPECT_EQ(out.diags, c.diags) << c.name;
        EXPECT_EQ(out.tables, c.tables) << c.name;
    }
}

TEST_F(CifParserTest, ParseLogHoldsTheMessages) {
    ParseOutcome out = ParseText("loop_\n_a.x\n_b.z\n1 2\n_c.d\n;open\n");
    EXPECT_EQ(out.diags, "Warning - Wrong category at line 3 item _b.z\n"
                         "ERROR - syntax error at line 7\n");
    // The log is not a plain copy of the messages: its warning says "at item", and it has an extra
    // line for the open text field.
    EXPECT_EQ(out.log, "Warning - Wrong category at line 3 at item _b.z\n"
                       "String is not not finish at line 7\n"
                       "ERROR - syntax error at line 7\n");
    // The open text field cannot be recovered from, so the parse itself gives 1 and not just an
    // error count.
    EXPECT_EQ(out.result, 1);

    MemoryTarget target;
    // With verbose set to 1, each stored category is logged. The two spaces before # 1 are right,
    // because the block's name starts with a space.
    out = ParseText("_a.x 1\ndata_b\n", target, CifFileReadDef(), 1);
    EXPECT_EQ(out.log, " Save category a in  # 1\n");
}

TEST_F(CifParserTest, RefusedTableIsAnError) {
    MemoryTarget target;
    // The number is arbitrary; what matters is that the same status shows up in the message.
    target.refuse = -177;
    ParseOutcome out = ParseText("_a.x 1\n_b.y 2\n", target);
    EXPECT_EQ(out.diags,
              "ERROR - Table a could not be stored in datablock  # 1 (status -177) at line 2\n"
              "ERROR - Table b could not be stored in datablock  # 1 (status -177) at line 3\n");
    EXPECT_EQ(out.errors, 2);
    EXPECT_EQ(out.tables, "");

    // A table the file object held before the read stays as it was when the changed
    // table cannot be stored.
    MemoryTarget held;
    ParseText("_a.x 1\n", held);
    // Refusal is switched on only after the first read has stored its table, so the second read
    // fails while changing a table that already exists.
    held.refuse = -177;
    out = ParseText("_a.y 2\n", held);
    EXPECT_EQ(out.tables, "data_ # 1\na[x] 1\n");
    EXPECT_EQ(out.errors, 1);
}

TEST_F(CifParserTest, CategoriesMetAgainAndAgain) {
    std::string text, columnsA, columnsB, valuesA, valuesB;
    // Each turn goes back to both categories, so 300 turns add 300 columns to each table, still in
    // a single row.
    const int turns = 300;
    for (int i = 0; i < turns; ++i) {
        std::string n = std::to_string(i);
        text += "_a.x" + n + " " + n + "\n_b.y" + n + " v" + n + "\n";
        columnsA += (i ? "," : "") + ("x" + n);
        columnsB += (i ? "," : "") + ("y" + n);
        valuesA += (i ? "," : "") + n;
        valuesB += (i ? "," : "") + ("v" + n);
    }
    ParseOutcome out = ParseText(text);
    EXPECT_EQ(out.tables, "data_ # 1\na[" + columnsA + "] " + valuesA + "\nb[" + columnsB + "] " +
                              valuesB + "\n");
    // The first time each category is met is no repeat, which leaves 299 warnings per category and
    // 598 in all.
    EXPECT_EQ(out.warnings, 2 * (turns - 1));
}

// Loop values reach the table in runs: a loop far longer than one run keeps every value
// in its row, and a short last row is still padded.
TEST_F(CifParserTest, LongLoopKeepsEveryValueInOrder) {
    // The counts lie just below, at and above 1024, with one tiny loop and one that is far longer,
    // so a value lost or moved at the edge of a run would show.
    for (int rows : {1, 1023, 1024, 1025, 2500}) {
        std::string text = "loop_\n_t.a\n_t.b\n";
        std::string expected = "data_ # 1\nt[a,b] ";
        for (int i = 0; i < rows; ++i) {
            std::string n = std::to_string(i);
            text += n + " v" + n + "\n";
            expected += (i ? ";" : "") + n + ",v" + n;
        }
        // One value for two names: the last row is padded with an empty cell, and the loop gives
        // exactly one warning.
        text += "last\n";
        expected += ";last,\n";
        ParseOutcome out = ParseText(text);
        EXPECT_EQ(out.tables, expected) << rows;
        EXPECT_EQ(out.warnings, 1) << rows;
    }
}

// Values repeat down their columns and across a file, and the parser shares their strings:
// sharing must never change a cell, whatever kind of value comes next.
TEST_F(CifParserTest, LoopValuesOfEveryKindKeepTheirText) {
    // The two texts have the same length and differ only in their last character, so sharing by
    // length or by a common start would mix them up.
    const std::string longA = "LONGVALUE_ABCDEFGHIJ", longB = "LONGVALUE_ABCDEFGHIK";
    // Rows mix bare, quoted, empty and special values. Quoted 'x' and bare x give the same cell,
    // '' is stored as "?", and a text field can sit in a row like any other value.
    std::string text = "loop_\n_t.a\n_t.b\n_t.c\n"
                       "A 1 x\nA 2 x\nB 1 'x'\n"
                       "A '' .\n"
                       "'.' ? \"?\"\n" +
                       longA + " " + longA + " " + longB + "\n" +
                       "sixteen_chars_xy sixteen_chars_xy x\n"
                       "# a comment between rows\n"
                       "same same same\n"
                       ";text\nfield\n;\n. ?\n"
                       "loop_\n_u.a\n_w.b\n_u.c\n1 2 3\n4 5 6\n";
    // The length of 8 keeps the zero byte in the string. The first value is cut there and stored
    // as A, C belongs to the dropped _w.b, and D ends up in column c.
    text += std::string("A\0B C D\n", 8);
    ParseOutcome out = ParseText(text);
    EXPECT_EQ(out.tables,
              "data_ # 1\n"
              "t[a,b,c] A,1,x;A,2,x;B,1,x;A,?,.;.,?,?;" +
                  longA + "," + longA + "," + longB +
                  ";sixteen_chars_xy,sixteen_chars_xy,x;same,same,same;text\nfield,.,?\n"
                  "u[a,c] 1,3;4,6;A,D\n");
    EXPECT_EQ(out.diags, "Warning - Wrong category at line 20 item _w.b\n");
}

TEST_F(CifParserTest, ReadFilter) {
    const std::string text = "data_x\n_a.q 0\n_b.y 1\n_b.z 2\nloop_\n_a.r\n1\n_c.w 3\n";
    ReVarCifArray<CifString> one;
    one.Add(CifString("b"));
    ReVarCifArray<CifString> block;
    // The capital X is meant to match the block data_x, which shows that the filter ignores case
    // even though the store compares exactly.
    block.Add(CifString("X"));
    {
        // Accept lists set one by one stop the read at the first category start after
        // the wanted one.
        CifFileReadDef def;
        def.SetCategoryList(one, CifFileReadDef::A);
        def.SetDataBlockList(block, CifFileReadDef::A);
        MemoryTarget target;
        ParseOutcome out = ParseText(text, target, def);
        EXPECT_EQ(out.tables, "data_x\nb[y,z] 1,2\n");
        // The result is 1 because the filter ended the read early: once b is complete, _c.w is
        // never reached.
        EXPECT_EQ(out.result, 1);
    }
    {
        CifFileReadDef def;
        def.SetCategoryList(one, CifFileReadDef::D);
        MemoryTarget target;
        ParseOutcome out = ParseText(text, target, def);
        // Nothing ends this read early, so c is reached. The later loop _a.r adds nothing, because
        // a loop of an already stored category is ignored.
        EXPECT_EQ(out.tables, "data_x\na[q] 0\nc[w] 3\n");
        EXPECT_EQ(out.result, 0);
    }
}

// The lines of a table dump that belong to blocks or to the named tables (any case).
std::string OnlyTables(const std::string& dump, const std::vector<std::string>& names) {
    std::string kept;
    size_t start = 0;
    while (start < dump.size()) {
        // Each line of a dump ends in a line break, so this is the start of the next line. The
        // function works line by line and so suits only tables whose values contain no line
        // breaks.
        size_t end = dump.find('\n', start) + 1;
        std::string line = dump.substr(start, end - start);
        std::string table = line.substr(0, line.find('['));
        // Headings are kept even when none of their tables are, because blocks must exist whatever
        // is stored.
        bool wanted = line.rfind("data_", 0) == 0;
        for (const std::string& name : names) {
            // Case is ignored so that a table dumped as A is kept when the list names a, just as
            // the parser's own restriction treats it.
            wanted = wanted || strcasecmp(table.c_str(), name.c_str()) == 0;
        }
        if (wanted) {
            kept += line;
        }
        start = end;
    }
    return kept;
}

// Storing only some categories must not change what a read reports: the others are read and
// checked in full (duplicate names, misaligned loops, faulty loop headers, syntax errors), and
// the stored tables come out as a full read stores them.
TEST_F(CifParserTest, StoringSomeCategoriesKeepsEveryMessage) {
    // Each input mixes the stored category a with others whose faults must still be reported. Some
    // faults also depend on the order of the two, such as a category that is met again only
    // because an unstored one came between.
    const struct {
        const char* name;
        std::string input;
    } cases[] = {
        {"an unstored pair category with a duplicate item, met again",
         "data_x\n_a.p 1\n_b.y 1\n_b.y 2\n_b.z 3\n_c.w 0\n_b.v 4\n_a.q 2\n"},
        {"an unstored loop misaligned, then repeated",
         "data_x\nloop_\n_b.x\n_b.y\n1 2 3\nloop_\n_b.z\n4\n_a.p 1\n"},
        {"faults in an unstored loop header, before any heading",
         "loop_\n_b.x\n_c.y\n_b.x\n1 2 3\n_a.p 1\n"},
        {"a stored loop met again after an unstored pair",
         "data_x\nloop_\n_a.p\n1\n2\n_b.y 5\n_a.q 3\n"},
        {"a stored pair met again by an unstored one's loop",
         "data_x\n_a.p 1\nloop_\n_b.y\n5\nloop_\n_a.q\n3\n"},
        {"an unstored category in a later and in a duplicate block",
         "data_x\n_b.y 1\ndata_z\n_b.y 2\ndata_x\n_b.y 3\n_a.p 1\n"},
        {"a stored category named in another case", "data_x\n_A.p 1\n_B.y 1\n_A.q 2\n"},
        {"a syntax error inside an unstored loop",
         "data_x\nloop_\n_b.x\n1\nloop_\n2\n_b.z 3\n_a.p 1\n"},
    };
    for (const auto& c : cases) {
        // The full read serves as the reference, so the expected messages and tables need not be
        // written out by hand.
        MemoryTarget fullTarget;
        ParseOutcome full = ParseText(c.input, fullTarget);
        MemoryTarget someTarget;
        const std::vector<std::string> stored = {"a"};
        // Each read gets its own store; sharing one would make the second read see the blocks of
        // the first as duplicates.
        ParseOutcome some = ParseText(c.input, someTarget, CifFileReadDef(), 0, &stored);
        EXPECT_EQ(some.diags, full.diags) << c.name;
        EXPECT_EQ(some.result, full.result) << c.name;
        EXPECT_EQ(some.errors, full.errors) << c.name;
        EXPECT_EQ(some.warnings, full.warnings) << c.name;
        EXPECT_EQ(some.tables, OnlyTables(full.tables, stored)) << c.name;
        // Guards the test itself: were the two dumps equal, the case would have had nothing to
        // leave out.
        EXPECT_NE(full.tables, some.tables) << c.name; // b was there
    }
}

TEST_F(CifParserTest, CaseFlagDecidesCategoryAndColumnNames) {
    const std::string text = "_A.x 1\n_a.X 2\n";
    // With exact names, A and a are two categories, so there is neither a merge nor a warning.
    MemoryTarget exact(0);
    EXPECT_EQ(ParseText(text, exact).tables, "data_ # 1\nA[x] 1\na[X] 2\n");
    MemoryTarget folded(1);
    ParseOutcome out = ParseText(text, folded);
    // With case ignored, _a.X is the same item as _A.x. The first spelling stays for both table
    // and column, and the later value 2 replaces 1.
    EXPECT_EQ(out.tables, "data_ # 1\nA[x] 2\n");
    EXPECT_EQ(out.diags, "Warning - Duplicate item name _a.X at line 2\n");
}

TEST_F(CifParserTest, OneLiveParserPerProcess) {
    MemoryTarget target;
    std::string text = "_a.x 1\n";
    FILE* f = fmemopen(text.data(), text.size(), "r");
    CifParser first(f, target, 0, CifFileReadDef());
    // The second parser is constructed without harm but is marked as refused, and its Parse gives
    // -1.
    CifParser second(f, target, 0, CifFileReadDef());
    EXPECT_EQ(first.IsRefused(), 0);
    EXPECT_EQ(second.IsRefused(), 1);
    EXPECT_EQ(second.Parse(), -1);
    // The process-wide pointer must still name the first parser; a refused one may not take its
    // place, or the first could not go on to parse.
    EXPECT_EQ(CifParserP.load(), &first);
    EXPECT_EQ(first.Parse(), 0);
    first.Finish();
    std::fclose(f);
}

} // namespace
