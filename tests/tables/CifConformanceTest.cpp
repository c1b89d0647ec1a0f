// Dictionary conformance checks on a small DDL2-style dictionary: mandatory categories
// and items, parent values, patterns, ranges, enumerations, duplicate keys, the exact
// log lines, and a result that is success only when nothing was found.
#include "CifConformance.h"
#include "CifMemoryTarget.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using velk_test::MemoryTarget;

namespace {

const char* const DICTIONARY = R"(data_dict
loop_
_category.id
_category.mandatory_code
entry yes
sample no
loop_
_category_key.id
_category_key.name
sample '_sample.id'
loop_
_item.name
_item.category_id
_item.mandatory_code
'_entry.id' entry yes
'_sample.id' sample yes
'_sample.entry_id' sample no
loop_
_item_linked.child_name
_item_linked.parent_name
'_sample.entry_id' '_entry.id'
'_sample.ref' '_ref.id'
loop_
_item_type.name
_item_type.code
'_sample.temp' float
'_sample.count' int
'_sample.kind' code
'_sample.note' text
'_sample.word' code
'_sample.level' int
'_sample.exact' float
loop_
_item_type_list.code
_item_type_list.construct
float '-?[0-9]+(\.[0-9]*)?'
int   '-?[0-9]+'
code  '[A-Za-z]+'
text  '[a-z]+'
loop_
_item_range.name
_item_range.minimum
_item_range.maximum
'_sample.temp' 0 10
'_sample.count' 1 3
'_sample.count' 5 9
'_sample.zero' 0.0 0.0
'_sample.level' ? 100
'_sample.exact' 0.0 0.0
loop_
_item_enumeration.name
_item_enumeration.value
'_sample.kind' alpha
'_sample.kind' beta
'_sample.level' 7
'_sample.level' 50
'_sample.word' abc
)";

// Each test gets a freshly parsed dictionary and a working folder of its own, because the checks
// write Diagnostics.log under a relative name.
class CifConformanceTest : public ::testing::Test {
protected:
    // The folder change comes before the dictionary is read, so that files written under relative
    // names while parsing land in the temporary folder too.
    void SetUp() override {
        _home = std::filesystem::current_path();
        std::filesystem::current_path(_dir.path());
        Read(DICTIONARY, _dictionary);
    }
    // TearDown runs before the members are destroyed, so the process has left the temporary folder
    // by the time _dir goes away.
    void TearDown() override { std::filesystem::current_path(_home); }

    // Returns void because ASSERT_EQ can only be used in such a function. Dictionary and data both
    // come through here and must parse without any message, so a typing error in a test's CIF text
    // shows up as a parse failure and not as a strange finding.
    static void Read(const std::string& text, MemoryTarget& store) {
        std::string copy = text;
        // fmemopen takes a writable buffer, hence the copy. The copy has to outlive the stream.
        FILE* f = fmemopen(copy.data(), copy.size(), "r");
        {
            // The inner scope ends the parser before its stream is closed. It also frees the place
            // for the next read, since a second parser is refused while one is alive.
            CifParser parser(f, store, 0, CifFileReadDef());
            parser.Parse();
            parser.Finish();
            ASSERT_EQ(parser.GetDiagnostics(), "");
        }
        std::fclose(f);
    }

    // Runs the checks on data given as CIF text; returns the result, log lines in `log`.
    int Check(const std::string& data, std::string& log) {
        // A new store per call keeps the blocks of one case out of the next; only the dictionary
        // is shared.
        MemoryTarget store;
        Read(data, store);
        // With the old log gone, the text read back below can only come from this check.
        std::filesystem::remove("Diagnostics.log");
        int result = CifConformance::DataChecking(store, _dictionary);
        log = velk_test::read_file("Diagnostics.log");
        return result;
    }

    MemoryTarget _dictionary;

private:
    velk_test::TempDir _dir;
    std::filesystem::path _home;
};

// The result and the log are expected separately because they can disagree: duplicate key rows are
// logged, yet the result stays 1.
struct CheckCase {
    const char* name;
    std::string data;
    int result;
    std::string log;
};

TEST_F(CifConformanceTest, Findings) {
    const CheckCase cases[] = {
        {"clean data", "data_d\n_entry.id E1\n_sample.id 1\n_sample.entry_id E1\n", 1, ""},
        {"mandatory category missing from two blocks",
         "data_a\n_sample.id 1\ndata_b\n_sample.id 2\n", 0,
         "ERROR - table entry is mandatory, but is missing\n"
         "ERROR - table entry is mandatory, but is missing\n"},
        {"mandatory item missing", "data_d\n_entry.id E1\n_sample.temp 1\n", 0,
         "ERROR - key column not found in table sample - id\n"
         "ERROR - Mandatory item _sample.id is not in datablock d\n"},
        {"parent value not defined, missing parent table warned once",
         "data_d\n_entry.id E1\nloop_\n_sample.id\n_sample.entry_id\n_sample.ref\n"
         "1 E1 x\n2 E9 y\n",
         0,
         "ERROR - Value E9 for _sample.entry_id is NOT defined in parent item _entry.id\n"
         "WARNING - Item _sample.ref has parent item _ref.id but table ref is NOT present in "
         "the file\n"},
        {"absent values are not checked",
         "data_d\n_entry.id E1\nloop_\n_sample.id\n_sample.entry_id\n_sample.temp\n"
         "_sample.count\n_sample.kind\n1 ? . ? .\n2 . ? . ?\n",
         1, ""},
        {"float range: bounds excluded",
         "data_d\n_entry.id E1\nloop_\n_sample.id\n_sample.temp\n1 0\n2 5\n3 10\n", 0,
         "ERROR - for _sample.temp 0 is NOT in a range (row 0)\n"
         "ERROR - for _sample.temp 10 is NOT in a range (row 2)\n"},
        {"int ranges 1 to 3 and 5 to 9",
         "data_d\n_entry.id E1\nloop_\n_sample.id\n_sample.count\n1 2\n2 6\n3 4\n4 5\n5 9\n", 0,
         "ERROR - for _sample.count 4 is NOT in a range (row 2)\n"
         "ERROR - for _sample.count 5 is NOT in a range (row 3)\n"
         "ERROR - for _sample.count 9 is NOT in a range (row 4)\n"},
        {"only a maximum; int enumeration compares numbers",
         "data_d\n_entry.id E1\nloop_\n_sample.id\n_sample.level\n1 007\n2 50\n3 8\n", 0,
         "ERROR - for _sample.level 8 is NOT defined in the enumeration list (row 2)\n"},
        {"text enumeration compares text",
         "data_d\n_entry.id E1\n_sample.id 1\n_sample.kind gamma\n", 0,
         "ERROR - for _sample.kind gamma is NOT defined in the enumeration list (row 0)\n"},
        {"partial pattern match",
         "data_d\n_entry.id E1\nloop_\n_sample.id\n_sample.note\n_sample.word\n1 note1 ab1\n", 0,
         "ERROR - value ab1 for _sample.word does not match the pattern (row 0)\n"
         "ERROR - for _sample.word only ab is matched (row 0)\n"
         "ERROR - for _sample.word ab1 is NOT defined in the enumeration list (row 0)\n"},
        {"no match at all; a text without a number counts as 0",
         "data_d\n_entry.id E1\n_sample.id 1\n_sample.count x\n", 0,
         "ERROR - value x for _sample.count does not match the pattern (row 0)\n"
         "ERROR - for _sample.count x is NOT in a range (row 0)\n"},
        {"equal bounds accept that value only",
         "data_d\n_entry.id E1\nloop_\n_sample.id\n_sample.exact\n1 0\n2 0.0\n3 1\n", 0,
         "ERROR - for _sample.exact 1 is NOT in a range (row 2)\n"},
        {"untyped item gets no range check", "data_d\n_entry.id E1\n_sample.id 1\n_sample.zero 5\n",
         1, ""},
        {"duplicate key rows are reported but pass",
         "data_d\n_entry.id E1\nloop_\n_sample.id\n1\n2\n1\n", 1,
         "ERROR - duplicate row in table sample. Row 2 is duplicate of row 0\n"},
    };
    for (const auto& c : cases) {
        std::string log;
        // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the case
        // name tells them apart.
        EXPECT_EQ(Check(c.data, log), c.result) << c.name;
        EXPECT_EQ(log, c.log) << c.name;
    }
}

TEST_F(CifConformanceTest, WithoutMandatoryCategoriesOrTables) {
    MemoryTarget dictionary;
    // The entry category is listed with the code "no", so its absence from the data is no finding.
    // The dictionary has an item table but none of the other tables that the item checks ask for.
    Read("data_d\n_category.id entry\n_category.mandatory_code no\n_item.name '_x.y'\n",
         dictionary);
    MemoryTarget data;
    Read("data_x\n_x.y 1\n", data);
    std::filesystem::remove("Diagnostics.log");
    std::ofstream log("Diagnostics.log");
    // The two checks are called directly on one open stream, so their lines would appear together.
    // The first adds none; the second returns 0 and names each dictionary table it could not find.
    EXPECT_EQ(CifConformance::MandatoryCategoryChecking(data, dictionary, log), 1);
    EXPECT_EQ(CifConformance::ItemsChecking(data, dictionary, log), 0);
    // The stream is buffered, so it has to be closed before the file is read back.
    log.close();
    EXPECT_EQ(velk_test::read_file("Diagnostics.log"),
              "ERROR - dictionary has no table item_linked\n"
              "ERROR - dictionary has no table item_type\n"
              "ERROR - dictionary has no table item_type_list\n"
              "ERROR - dictionary has no table item_range\n"
              "ERROR - dictionary has no table item_enumeration\n"
              "ERROR - dictionary has no table category_key\n");
}

TEST(CifConformance, ConvertEscapedString) {
    struct EscapeCase {
        const char* in;
        const char* out;
    };
    // The doubled backslashes belong to C++: "a\\nb" is the four characters a, \, n, b and becomes
    // three with a real line break. An unknown escape such as \. keeps its backslash, which
    // patterns like the float one depend on, and a lone backslash at the end stays.
    const EscapeCase cases[] = {
        {"a\\nb", "a\nb"},  {"t\\tx", "t\tx"},  {"b\\\\s", "b\\s"},
        {"k\\.x", "k\\.x"}, {"end\\", "end\\"},
    };
    for (const auto& c : cases) {
        CifString out;
        CifConformance::ConvertEscapedString(CifString(c.in), out);
        EXPECT_STREQ(out.Text(), c.out) << c.in;
    }
}

} // namespace
