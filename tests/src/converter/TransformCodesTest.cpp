// Transform codes on in-memory output tables: each code's effect on one cell, the write rule,
// names, typed "varying" values, list codes and the sample-details text.
#include "TransformCodes.h"
#include "ConverterFixture.h"
#include "MemTableFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// One mapping into the cell "value" of a one-row table.
struct CodeCase {
    const char* what;
    int code;
    // Decides the spelling of flags, which way code 45 converts, and whether the save-frame id is
    // kept.
    DestEnum direction;
    const char* newVal;
    const char* existing;
    const char* expected;
    // The text used by the code itself: the separator for 11 and 12, the value written for 9.
    const char* srcVariableField = "; ";
    // Empty by default, so a case that doesn't set it requires a silent run.
    const char* err = "";
};

// For the copying codes "?", "." and the empty text never replace a value. Code 45 shifts by 64
// between numbers and ASCII letters: 3 + 64 = 67 is C, 26 + 64 = 90 is Z, and back, C gives 67 -
// 64 = 3 and "a" gives 97 - 64 = 33. The number 65 is already the code of A and is taken without
// the shift. Towards the interface a number is left as it is. Code 11 with x in the cell and y
// arriving gives "x; y", but with an empty cell it writes nothing.
const CodeCase CODE_CASES[] = {
    {"copy replaces", 1, NMRIF_TO_PDBX, "new", "old", "new"},
    {"copy of ? keeps the old value", 1, NMRIF_TO_PDBX, "?", "old", "old"},
    {"copy of . keeps the old value", 1, PDBX_TO_NMRIF, ".", "old", "old"},
    {"copy of empty keeps the old value", 4, NMRIF_TO_PDBX, "", "old", "old"},
    {"3 is a copy", 3, NMRIF_TO_PDBX, "new", "old", "new"},
    {"6 is a copy", 6, NMRIF_TO_PDBX, "new", "old", "new"},
    {"7 is a copy", 7, NMRIF_TO_PDBX, "new", "old", "new"},
    {"8 is a copy", 8, NMRIF_TO_PDBX, "new", "old", "new"},
    {"keep fills an empty cell", 2, NMRIF_TO_PDBX, "new", "", "new"},
    {"keep fills a ? cell", 2, NMRIF_TO_PDBX, "new", "?", "new"},
    {"keep leaves a value", 2, NMRIF_TO_PDBX, "new", "abc", "abc"},
    {"ordinal of the third row", 5, NMRIF_TO_PDBX, "x", "", "3"},
    {"row constant", 9, NMRIF_TO_PDBX, "x", "", "; "},
    {"no towards PDBx", 10, NMRIF_TO_PDBX, "False", "", "N"},
    {"no towards the interface", 10, PDBX_TO_NMRIF, "False", "", "no"},
    {"0 is no", 10, PDBX_TO_NMRIF, "0", "", "no"},
    {"yes towards PDBx", 10, NMRIF_TO_PDBX, "t", "", "Y"},
    {"yes towards the interface", 10, PDBX_TO_NMRIF, "TRUE", "", "yes"},
    {"other flag unchanged", 10, NMRIF_TO_PDBX, "maybe", "", "maybe"},
    {"flag compared exactly", 10, NMRIF_TO_PDBX, "nO", "", "nO"},
    {"append joins", 11, NMRIF_TO_PDBX, "y", "x", "x; y"},
    {"append to nothing writes nothing", 11, NMRIF_TO_PDBX, "y", "", ""},
    {"append of nothing keeps", 11, NMRIF_TO_PDBX, "?", "x", "x"},
    {"prepend joins", 12, NMRIF_TO_PDBX, "y", "x", "y; x"},
    {"number to letter towards PDBx", 45, NMRIF_TO_PDBX, "3", "", "C"},
    {"26 is Z", 45, NMRIF_TO_PDBX, "26", "", "Z"},
    {"65 stays A", 45, NMRIF_TO_PDBX, "65", "", "A"},
    {"letter to number", 45, PDBX_TO_NMRIF, "C", "", "3"},
    {"lower-case letter", 45, NMRIF_TO_PDBX, "a", "", "33"},
    {"number kept towards the interface", 45, PDBX_TO_NMRIF, "3", "", "3"},
    {"constant one", 50, NMRIF_TO_PDBX, "x", "old", "1"},
    {"not applicable is dropped", 55, NMRIF_TO_PDBX, "not applicable", "old", "old"},
    {"Not applicable is copied", 55, NMRIF_TO_PDBX, "Not applicable", "old", "Not applicable"},
    {"none writes nothing", 0, NMRIF_TO_PDBX, "new", "old", "old"},
    {"13 is unknown", 13, NMRIF_TO_PDBX, "new", "old", "old", "; ",
     "unknown transform code = 13 on src_dictionary row 4.\n"},
    {"56 is unknown", 56, NMRIF_TO_PDBX, "new", "old", "old", "; ",
     "unknown transform code = 56 on src_dictionary row 4.\n"},
};

// A one-row table with a context ready to write into it. ctx holds plain pointers to the table,
// row and tableState beside it, so a OneCell has to stay where it was built for as long as ctx is
// used.
struct OneCell {
    std::unique_ptr<ISTable> table;
    RowMappingState row;
    TableMappingState tableState;
    MappingContext ctx;

    OneCell(const char* existing, const char* column = "value") {
        // The second column takes the save-frame id and starts empty, so a test can see whether
        // the id was kept.
        table.reset(make_table("T", {"value", "QARN_TEMP_SFID"}, {{existing, ""}}));
        ctx.destTblName = "T";
        ctx.destColName = column;
        ctx.outputTbl = table.get();
        // A column the table lacks, such as "absent", leaves a negative index here, which is how
        // the tests set up a missing output column.
        ctx.outColIndex = table->GetColumnIndex(column);
        ctx.thisSfId = "7";
        ctx.row = &row;
        ctx.table = &tableState;
    }
    std::string cell(int col = 0, int r = 0) { return cell_text(table.get(), col, r).Text(); }
};

// Returns the messages of the call; its effect on the cells and flags is read from ctx and its
// table afterwards.
std::string run_code(int code, MappingContext& ctx) {
    testing::internal::CaptureStderr();
    apply_transform_code(code, ctx);
    return testing::internal::GetCapturedStderr();
}

TEST(TransformCodes, EachCodeOnOneCell) {
    for (const CodeCase& c : CODE_CASES) {
        OneCell one(c.existing);
        one.ctx.direction = c.direction;
        one.ctx.newVal = c.newVal;
        // Counted from zero, so code 5 writes 2 + 1 = 3.
        one.ctx.srcRowIdx = 2;
        // Appears as the row number in the messages about unknown codes.
        one.ctx.srcDictRow = 4;
        one.ctx.srcVariableField = c.srcVariableField;
        std::string err = run_code(c.code, one.ctx);
        EXPECT_EQ(one.cell(), c.expected) << c.what;
        EXPECT_EQ(err, c.err) << c.what;
        // These codes work on the row they are given and neither add nor remove one.
        EXPECT_EQ(one.table->GetNumRows(), 1) << c.what;
    }
}

TEST(TransformCodes, SaveFrameIdKeptOnlyTowardsPdbxAndOnlyWhenUnset) {
    struct Case {
        DestEnum direction;
        const char* existing;
        const char* expected;
    } cases[] = {
        {NMRIF_TO_PDBX, "", "7"},
        {NMRIF_TO_PDBX, "?", "7"},
        {NMRIF_TO_PDBX, "3", "3"},
        {PDBX_TO_NMRIF, "", ""},
    };
    for (const Case& c : cases) {
        OneCell one("");
        // Column 1 is QARN_TEMP_SFID. An empty cell and "?" both count as unset and take the 7
        // from thisSfId, whereas a 3 already there is respected.
        write_cell(one.table.get(), 1, 0, CifString(c.existing));
        one.ctx.direction = c.direction;
        one.ctx.newVal = "?"; // nothing written, the id is still kept
        run_code(1, one.ctx);
        EXPECT_EQ(one.cell(1), c.expected) << c.existing;
    }
}

TEST(TransformCodes, MissingOutputColumnRemovesOnlyTheRowAddedForTheMapping) {
    for (bool added : {true, false}) {
        // The copy, the name split and the two list codes share one rule for a missing output
        // column.
        for (int code : {1, -15, -20, -22}) {
            OneCell one("x", "absent");
            // Tells the code whether the row was made for this mapping. A row that was there
            // before may hold other data, so it must survive.
            one.ctx.newOutputRowAdded = added;
            one.ctx.newVal = "v";
            std::string err = run_code(code, one.ctx);
            EXPECT_EQ(err, "No ouptut column absent in table T to recieve data.\n") << code;
            EXPECT_EQ(one.table->GetNumRows(), added ? 0 : 1) << code;
            // The flag has to agree with the table, since after a removal the row in ctx no longer
            // exists.
            EXPECT_EQ(one.ctx.outputRowRemoved, added) << code;
        }
    }
    // A comma list skips a missing column silently.
    OneCell one("x", "absent");
    one.ctx.newOutputRowAdded = true;
    EXPECT_EQ(run_code(-40, one.ctx), "");
    EXPECT_EQ(one.table->GetNumRows(), 1);
}

// Source rows of one input row carry the parts of one name; each writes the name so far.
TEST(TransformCodes, NameAssemblyOverSeveralSourceColumns) {
    struct Part {
        const char* srcColName;
        const char* value;
        const char* written;
    };
    // Until a given name arrives the initial is a blank, which gives "Smith,  ." with two blanks
    // before the period. John is then cut to "J.", and a title follows after a comma. In the third
    // name the explicit initial "K." replaces the one taken from John, and a "?" for the middle
    // initial adds nothing.
    const std::vector<std::vector<Part>> names = {
        {{"Family_name", "Smith", "Smith,  ."},
         {"Given_name", "John", "Smith, J."},
         {"Middle_initial", "Q", "Smith, J.Q."}},
        {{"Family_name", "Smith", "Smith,  ."},
         {"Given_name", "John", "Smith, J."},
         {"Family_title", "Jr.", "Smith, J., Jr."}},
        {{"Family_name", "Smith", "Smith,  ."},
         {"Given_name", "John", "Smith, J."},
         {"First_initial", "K.", "Smith, K."},
         {"Middle_initial", "?", "Smith, K."}},
    };
    for (const auto& name : names) {
        // One OneCell serves a whole name, because the parts gathered by earlier calls must still
        // be there for the next. A new one for the next name keeps the old parts out.
        OneCell one("");
        for (const Part& p : name) {
            one.ctx.srcColName = p.srcColName;
            one.ctx.newVal = p.value;
            // Put back before every part, so that a value left by the call before can't influence
            // this one.
            one.ctx.isName = false;
            EXPECT_EQ(run_code(15, one.ctx), "");
            EXPECT_EQ(one.cell(), p.written) << p.srcColName;
        }
    }
}

TEST(TransformCodes, NameAssemblyOfALongNameIsNotCut) {
    NameParts parts;
    // Long enough to overrun a buffer of usual size; all 300 characters have to come back in front
    // of the initial.
    std::string family(300, 'x');
    parts.familyName = family.c_str();
    parts.givenName = "John";
    EXPECT_EQ(std::string(assemble_person_name(parts).Text()), family + ", J.");
}

TEST(TransformCodes, NameAssemblyOfAColumnThatIsNoNamePart) {
    OneCell one("x");
    one.ctx.srcColName = "Affiliation";
    // Marks the row as made for this mapping, so the unknown source column leads to its removal,
    // just as a missing output column does.
    one.ctx.newOutputRowAdded = true;
    EXPECT_EQ(run_code(15, one.ctx),
              "Don't know how to handle special case dest_dictping for Affiliation to value\n");
    EXPECT_EQ(one.table->GetNumRows(), 0);
    EXPECT_TRUE(one.ctx.outputRowRemoved);
}

// The destination column picks the part of the name. Everything before the comma is the family
// name, extra commas and blanks are skipped, and "J.R." is split even without a blank. A first
// initial is built from the given name plus a period, so "Smith" alone yields just "."; a column
// that is no name part yields an empty text.
TEST(TransformCodes, NameSplitByDestinationColumn) {
    struct Case {
        const char* name;
        const char* column;
        const char* expected;
    } cases[] = {
        {"Smith, John Q.", "Family_name", "Smith"},
        {"Smith, John Q.", "Given_name", "John"},
        {"Smith, John Q.", "Middle_initial", "Q."},
        {"Smith, John Q.", "First_initial", "J."},
        {"Smith, John Q.", "Affiliation", ""},
        {"Smith", "Family_name", "Smith"},
        {"Smith", "Given_name", ""},
        {"Smith", "First_initial", "."},
        {"Smith,,  J. R.", "Given_name", "J."},
        {"Smith,,  J. R.", "Middle_initial", "R."},
        {"Smith, J.R.", "Middle_initial", "R."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(split_person_name(CifString(c.name), CifString(c.column)).Text()),
                  c.expected)
            << c.name << " / " << c.column;
    }
    OneCell one("old", "value");
    // The split follows destColName while the write follows outColIndex, so the family name lands
    // in the column "value" and replaces "old".
    one.ctx.destColName = "Family_name";
    one.ctx.outColIndex = 0;
    one.ctx.newVal = "Smith, John";
    run_code(-15, one.ctx);
    EXPECT_EQ(one.cell(), "Smith");
}

// Adds 273.15 and rounds to the decimals of the input: 25.05 gives 298.20 with its zero kept, and
// 25 gives 298, not 298.15. Long fractions don't keep their length: five decimals come back as
// four, and nine as none. Text around the number, a leading blank included, makes the value
// unusable, and so does "nan".
TEST(TransformCodes, CelsiusToKelvinDecimals) {
    struct Case {
        const char* celsius;
        const char* kelvin; // empty: not a number
    } cases[] = {
        {"25.00", "298.15"},
        {"25", "298"},
        {"25.05", "298.20"},
        {"-273.150", "0.000"},
        {"25.12344", "298.2734"},
        {"1.123456789", "274"},
        {"?", ""},
        {"", ""},
        {"25C", ""},
        {" 25", ""},
        {"nan", ""},
    };
    for (const Case& c : cases) {
        // Starts as false, so a true seen afterwards was set by the call.
        bool ok = false;
        CifString k = celsius_to_kelvin(CifString(c.celsius), ok);
        // On failure ok is false and the returned text is empty, so both are checked against the
        // same empty expectation.
        EXPECT_EQ(ok, c.kelvin[0] != '\0') << c.celsius;
        EXPECT_EQ(std::string(k.Text()), c.kelvin) << c.celsius;
    }
}

// The first item goes into the present row and each further one into a copy of it, which is how
// the 9 in "id" reaches all three rows. Blanks after a comma are dropped, and the copies carry the
// save-frame id 4 as well.
TEST(TransformCodes, CommaListSpreadsOverCopiedRows) {
    std::unique_ptr<ISTable> t(make_table("T", {"id", "value", "QARN_TEMP_SFID"}, {{"9", "", ""}}));
    RowMappingState row;
    TableMappingState tableState;
    MappingContext ctx;
    ctx.direction = NMRIF_TO_PDBX;
    ctx.outputTbl = t.get();
    ctx.outColIndex = 1;
    ctx.thisSfId = "4";
    ctx.row = &row;
    ctx.table = &tableState;
    ctx.newVal = "a, b,c";
    run_code(-40, ctx);
    EXPECT_EQ(rows_of(t.get()), (Cells{{"9", "a", "4"}, {"9", "b", "4"}, {"9", "c", "4"}}));
}

TEST(TransformCodes, ListIdAndListValuesMakeOneRowPerValue) {
    std::unique_ptr<ISTable> t(make_table("T", {"list_id", "value"}, {{"", ""}}));
    // Both state objects live through all the calls, as one input row's list is worked off over
    // several of them.
    RowMappingState row;
    TableMappingState tableState;
    MappingContext ctx;
    ctx.outputTbl = t.get();
    ctx.row = &row;
    ctx.table = &tableState;
    ctx.outColIndex = 0;
    ctx.newVal = "L1";
    // The list id has to be written first: the rows added later for further values repeat it.
    run_code(-20, ctx);
    ctx.outColIndex = 1;
    for (const char* v : {"x", "y", "z"}) {
        ctx.newVal = v;
        // x fills the row that already holds L1; y and z each add a row with the same list id.
        run_code(-22, ctx);
    }
    // With the destination code 21 the row's constant is written instead of the value.
    ctx.destTransCode = "21";
    // newVal still holds "z" from the loop, so the "const" in the last row can't have come from
    // it.
    ctx.srcVariableField = "const";
    run_code(-22, ctx);
    EXPECT_EQ(rows_of(t.get()), (Cells{{"L1", "x"}, {"L1", "y"}, {"L1", "z"}, {"L1", "const"}}));
}

// These tests need the fixture for its input file in, where the Sample_component table is looked
// up.
class SampleDetails : public ConverterFixture {};

TEST_F(SampleDetails, ComponentsOfOneSample) {
    in.add(make_table("Sample_component",
                      {"Sample_ID", "Concentration_val", "Concentration_min_val",
                       "Concentration_max_val", "Concentration_val_units", "Mol_common_name",
                       "Isotopic_labeling"},
                      {{"1", "0.5", "", "", "mM", "protein", "[U-15N; U-13C]"},
                       {"2", "9", "", "", "mM", "other", "."},
                       {"1", "?", "1", "2", "mM", "DTT", "?"},
                       {"1", ".", ".", "", "%", "D2O", ""}}));
    // Components are joined by "; " in row order, passing over sample 2. To keep that separator
    // unambiguous, the "[U-15N; U-13C]" of the first loses its brackets and its semicolon becomes
    // a comma. DTT has no single value, so its limits 1 and 2 form "between 1 and 2". D2O has
    // neither, so its text begins with the unit. A null labeling adds nothing, but the blank
    // before it stays.
    EXPECT_EQ(std::string(ad_hoc_sample_detail_contents(&in, "entry", CifString("1")).Text()),
              "0.5 mM protein U-15N, U-13C; between 1 and 2 mM DTT ; % D2O ");
    EXPECT_EQ(std::string(ad_hoc_sample_detail_contents(&in, "entry", CifString("3")).Text()), "");
}

TEST_F(SampleDetails, CodeThirtyWritesTheDetailsOfTheInputRowsSample) {
    in.add(
        make_table("Sample_component",
                   {"Sample_ID", "Concentration_val", "Concentration_val_units", "Mol_common_name"},
                   {{"5", "1", "mM", "protein"}}));
    std::unique_ptr<ISTable> input(make_table("Sample", {"ID"}, {{"4"}, {"5"}}));
    for (const char* column : {"details", "absent"}) {
        OneCell one("old", column);
        one.ctx.inputTbl = input.get();
        // Row 1 of the Sample table has ID 5, the sample with a component; row 0 has ID 4 and
        // would give an empty text.
        one.ctx.srcRowIdx = 1;
        // Unlike the copy code, code 30 leaves even a row added for the mapping in place when its
        // column is missing, and does so without a message.
        one.ctx.newOutputRowAdded = true;
        if (std::string(column) == "details") {
            one.table->AddColumn("details");
            // The constructor looked the column up before it was added, so the index has to be set
            // by hand.
            one.ctx.outColIndex = 2;
        }
        EXPECT_EQ(run_code(30, one.ctx), "");
        EXPECT_EQ(rows_of(one.table.get()).size(), 1u);
        // With the column missing, the cell "value" is read instead, to show that the text did not
        // go astray into it.
        EXPECT_EQ(one.cell(one.ctx.outColIndex < 0 ? 0 : 2),
                  one.ctx.outColIndex < 0 ? "old" : "1 mM protein ");
    }
}

TEST_F(SampleDetails, MissingTableOrSampleColumn) {
    // Comes before the table is added: a missing table gives an empty text, not an error.
    EXPECT_EQ(std::string(ad_hoc_sample_detail_contents(&in, "entry", CifString("1")).Text()), "");
    in.add(make_table("Sample_component", {"Mol_common_name"}, {{"x"}}));
    // The error is returned as the details text itself, so a caller that doesn't compare the text
    // can't tell it from real details.
    EXPECT_EQ(std::string(ad_hoc_sample_detail_contents(&in, "entry", CifString("1")).Text()),
              "Error: Sample_ID column missing from Sample_component table");
}

} // namespace
