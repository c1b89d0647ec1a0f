// The conversion engine on in-memory files: match identifiers and code lists, ligand codes,
// one output row per input row and table, template rows, the output stub, the dictionary
// preparation, typed "varying" values and the end of a run without dictionary tables.
#include "ConversionEngine.h"
#include "ConverterFixture.h"
#include "MappingDictionary.h"
#include "OutputStub.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The copy alone: the post-cooking of each direction has tests of its own.
class ConversionEngine : public ConverterFixture {
protected:
    // Runs the engine's copy step between capturing and releasing stderr and hands back what was
    // printed, so a test can compare messages exactly. Dictionaries, input tables and globals must
    // be set before the call, because the copy reads them from the fixture's run state.
    std::string convert(bool hacks = false) {
        testing::internal::CaptureStderr();
        copy_into_output(hacks);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(ConversionEngine, OneOutputRowPerInputRowAndTable) {
    in.add(make_table("Entity", {"ID", "Name"}, {{"1", "a"}, {"2", "b"}, {"3", "c"}}));
    // Source and destination rows meet through the match identifier: Entity.ID carries E1, the tag
    // _entity.id also carries E1, so "1", "2" and "3" land in column id. The destination codes are
    // blank here, which does not stop the copy.
    source_dictionary({{"Entity", "ID", "E1", "1", ""}, {"Entity", "Name", "E2", "1", ""}});
    destination_dictionary(
        {{"_entity.id", "E1", "", ""}, {"_entity.pdbx_description", "E2", "", ""}});
    EXPECT_EQ(convert(), "");
    EXPECT_EQ(columns_of(output("entity")), (std::vector<std::string>{"id", "pdbx_description"}));
    EXPECT_EQ(rows_of(output("entity")), (Cells{{"1", "a"}, {"2", "b"}, {"3", "c"}}));
}

TEST_F(ConversionEngine, IdentifierAndCodeLists) {
    // Each value is named after its column ("va" stands in a), so an output cell shows which
    // source column reached it.
    in.add(make_table("T", {"a", "b", "c", "d", "e", "f", "g", "h", "i"},
                      {{"va", "vb", "vc", "vd", "ve", "vf", "vg", "vh", "vi"}}));
    source_dictionary({
        {"T", "a", "A;B", "1", ""},  // two identifiers share the one code
        {"T", "b", "C", "1;5", ""},  // one identifier takes the first code
        {"T", "c", "D; E", "1", ""}, // pieces are not trimmed
        {"T", "d", "0", "1", ""},    // unusable identifiers
        {"T", "e", "-3", "1", ""},
        {"T", "f", "12", "1", ""}, // a positive number is usable
        {"T", "a", "G", "1", ""},  // a second row for tagField a is dropped
        {"T", "g", "H;I", "", ""}, // no code: 0, nothing written
        {"t", "h", "M", "1", ""},  // table names and identifiers compare exactly
        {"T", "i", "n", "1", ""},
    });
    // One probe tag per identifier under test. All of them name the table out, so the unmatched
    // ones show up as empty cells in the same row instead of as missing tables.
    destination_dictionary({
        {"_out.a", "A", "", ""},
        {"_out.b", "B", "", ""},
        {"_out.c", "C", "", ""},
        {"_out.d", "D", "", ""},
        {"_out.e_blank", " E", "", ""},
        {"_out.e", "E", "", ""},
        {"_out.zero", "0", "", ""},
        {"_out.minus", "-3", "", ""},
        {"_out.twelve", "12", "", ""},
        {"_out.g", "G", "", ""},
        {"_out.h", "H", "", ""},
        {"_out.i", "I", "", ""},
        {"_out.lower_table", "M", "", ""},
        {"_out.lower_id", "N", "", ""},
    });
    convert();
    ISTable* t = output("out");
    // The cell lambda below reads through t, so a missing table has to end the test here.
    ASSERT_NE(t, nullptr);
    auto cell = [&](const char* col) { return std::string(cell_text(t, col, 0).Text()); };
    // Several source columns deliver to out, yet they share one row, because rows are added per
    // input row and table and not per mapping.
    EXPECT_EQ(rows_of(t).size(), 1u);
    EXPECT_EQ(cell("a"), "va");
    // "A;B" has the single code "1", which serves both pieces, so the value of column a is written
    // to two output columns.
    EXPECT_EQ(cell("b"), "va");
    EXPECT_EQ(cell("c"), "vb");
    EXPECT_EQ(cell("d"), "vc");
    // Splitting "D; E" gives "D" and " E". The tag with the leading blank therefore matches and
    // the tag "E" below it does not.
    EXPECT_EQ(cell("e_blank"), "vc");
    EXPECT_EQ(cell("e"), "");
    EXPECT_EQ(cell("zero"), "");
    EXPECT_EQ(cell("minus"), "");
    EXPECT_EQ(cell("twelve"), "vf");
    // G stands in the second source row for T.a. The first row, with "A;B", has already claimed
    // that field, so G matches nothing.
    EXPECT_EQ(cell("g"), "");
    EXPECT_EQ(cell("h"), "");
    EXPECT_EQ(cell("i"), "");
    // The source row names table "t" while the input table is "T", so M delivers nothing. In the
    // same way "n" does not meet "N" in the next check.
    EXPECT_EQ(cell("lower_table"), "");
    EXPECT_EQ(cell("lower_id"), "");
}

TEST_F(ConversionEngine, LigandCodesActOnlyForLigandFiles) {
    for (bool ligandFile : {false, true}) {
        fresh();
        in.add(make_table("T", {"a", "b"}, {{"va", "vb"}}));
        // A source code above 999, or a destination code above 999, marks a ligand mapping.
        source_dictionary({{"T", "a", "A", "1001", ""}, {"T", "b", "B", "1", ""}});
        // The two mappings put the high code on opposite sides: A has 1001 in the source and a
        // blank destination code, B has 1 in the source and 1005 in the destination. Either side
        // alone has to be enough to mark a ligand mapping.
        destination_dictionary({{"_lig.a", "A", "", ""}, {"_lig2.b", "B", "1005", ""}});
        // Set after fresh(), which resets the globals through SetUp; set earlier, the value could
        // be lost.
        g_doing_ligand_or_nonstd_res = ligandFile;
        convert();
        // The output row is added whether the value is carried or not.
        EXPECT_EQ(rows_of(output("lig")), (Cells{{ligandFile ? "va" : ""}}));
        EXPECT_EQ(rows_of(output("lig2")), (Cells{{ligandFile ? "vb" : ""}}));
    }
}

TEST_F(ConversionEngine, TemplateRowsGoOnceWhenTheTableReceivesData) {
    g_new_flg = false;
    // Both output tables hold rows before the copy, as if read from a template. Only out has a
    // source mapping that delivers to it; the identifier K of kept has no counterpart in the
    // source dictionary.
    out.add(make_table("out", {"a"}, {{"template 1"}, {"template 2"}}));
    out.add(make_table("kept", {"k"}, {{"stays"}}));
    in.add(make_table("T", {"a"}, {{"x"}, {"y"}}));
    source_dictionary({{"T", "a", "A", "1", ""}});
    destination_dictionary({{"_out.a", "A", "", ""}, {"_kept.k", "K", "", ""}});
    // The message is expected once although two input rows deliver to out, and its count of 2 is
    // the number of template rows. Clearing again at the second input row would delete "x" and
    // leave just "y".
    EXPECT_EQ(convert(), "erasseme: The table 'out' in the starting template file has 2 rows and "
                         "also exists in the output file, so I'm clobbering it.\n");
    EXPECT_EQ(rows_of(output("out")), (Cells{{"x"}, {"y"}}));
    EXPECT_EQ(rows_of(output("kept")), (Cells{{"stays"}}));
}

TEST_F(ConversionEngine, HacksEmptyAtomSite) {
    for (bool hacks : {false, true}) {
        fresh();
        out.add(make_table("Atom_site", {"id"}, {{"1"}, {"2"}}));
        // With both dictionaries empty no mapping can touch the table, so a difference between the
        // two passes comes from the hacks argument alone.
        source_dictionary({});
        destination_dictionary({});
        convert(hacks);
        EXPECT_EQ(rows_of(output("Atom_site")).size(), hacks ? 0u : 2u);
    }
}

// A row removed because the output column is missing takes the table out of the tables that
// have a row for the input row: the next mapping of that row gets a row of its own.
TEST_F(ConversionEngine, RemovedRowDoesNotPassItsTableToOlderRows) {
    // For each input row the mapping of A adds a row to out, finds no column for it and takes the
    // row away again. The mapping of B then has to add a new row; if the table still counted as
    // having one, "b1" or "b2" would go to an older row or be lost.
    in.add(make_table("T", {"a", "b"}, {{"a1", "b1"}, {"a2", "b2"}}));
    source_dictionary({{"T", "a", "A", "1", ""}, {"T", "b", "B", "1", ""}});
    // "_out." names a column that no output table can have.
    destination_dictionary({{"_out.", "A", "", ""}, {"_out.b", "B", "", ""}});
    std::string err = convert();
    EXPECT_EQ(rows_of(output("out")), (Cells{{"b1"}, {"b2"}}));
    // One message per input row. The column name is empty, which leaves two blanks between
    // "column" and "in".
    EXPECT_EQ(err, "No ouptut column  in table out to recieve data.\n"
                   "No ouptut column  in table out to recieve data.\n");
}

TEST_F(ConversionEngine, OutputStubFromDestinationTags) {
    // In this direction each stub table also gets the column QARN_TEMP_SFID, which the expected
    // column lists below contain.
    g_dest_type = NMRIF_TO_PDBX;
    out.add(make_table("exists", {"old"}, {{"r"}}));
    source_dictionary({});
    destination_dictionary({
        {"_first.a", "", "", ""},
        {"_first.b", "", "", ""},
        {"_exists.new", "", "", ""},
        {"second", "", "", ""},   // no '.': table and column from the whole tag
        {"", "", "", ""},         // names nothing
        {"_first.c", "", "", ""}, // a table named again is fetched again
    });
    EXPECT_EQ(convert(), "");
    EXPECT_EQ(out.GetTableNames("OUT"), (std::vector<std::string>{"exists", "first", "second"}));
    // The temporary column stands between b and c: it was added once the tags moved on from first,
    // and the later tag _first.c was appended behind it. Coming back to the table does not add the
    // temporary column a second time.
    EXPECT_EQ(columns_of(output("first")),
              (std::vector<std::string>{"a", "b", "QARN_TEMP_SFID", "c"}));
    EXPECT_EQ(columns_of(output("exists")),
              (std::vector<std::string>{"old", "new", "QARN_TEMP_SFID"}));
    EXPECT_EQ(columns_of(output("second")), (std::vector<std::string>{"second", "QARN_TEMP_SFID"}));
    // The row that was there before the stub survives and is filled up with empty cells for the
    // two new columns.
    EXPECT_EQ(rows_of(output("exists")), (Cells{{"r", "", ""}}));
}

TEST_F(ConversionEngine, StubMessagesForAMissingTableOrColumn) {
    // The stub is called directly here, so the test itself supplies the table name under which the
    // destination dictionary is looked up.
    g_dest_dict_tbl_name = "mapping";
    testing::internal::CaptureStderr();
    make_stub_output();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Cannot find a table called 'mapping'in the block called 'dest_dict'\n");
    // Now the table is found but has no originaltag column, which moves the failure on to the
    // second check.
    dest.add(make_table("mapping", {"tag"}, {{"_a.b"}}));
    testing::internal::CaptureStderr();
    make_stub_output();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Cannot find a column called 'originaltag'in the table called 'mapping'\n");
    // Neither failed call may leave a half-made table in the output.
    EXPECT_TRUE(out.GetTableNames("OUT").empty());
}

TEST_F(ConversionEngine, SaveFrameIdOfTheInputRowTowardsPdbx) {
    g_dest_type = NMRIF_TO_PDBX;
    // T has a save-frame id per row and U has no such column, which gives one table for each way
    // of filling the temporary column.
    in.add(make_table("T", {"a", "Sf_ID"}, {{"x", "5"}, {"y", "6"}}));
    in.add(make_table("U", {"a"}, {{"z"}}));
    source_dictionary({{"T", "a", "A", "1", ""}, {"U", "a", "B", "1", ""}});
    destination_dictionary({{"_out.a", "A", "", ""}, {"_out2.a", "B", "", ""}});
    convert();
    // The second cell is the temporary save-frame column: it takes Sf_ID from the same input row,
    // "5" for x and "6" for y.
    EXPECT_EQ(rows_of(output("out")), (Cells{{"x", "5"}, {"y", "6"}}));
    // Without an Sf_ID column in the input table the cell gets "." instead of staying empty.
    EXPECT_EQ(rows_of(output("out2")), (Cells{{"z", "."}}));
}

// The whole conversion towards PDBx ends with the post-cooking: the temporary save-frame id
// column is gone and the entry's database references are added.
TEST_F(ConversionEngine, ConversionTowardsPdbxIsPostCooked) {
    g_dest_type = NMRIF_TO_PDBX;
    g_entry_qarn_id = "15000";
    in.add(make_table("T", {"a", "Sf_ID"}, {{"x", "5"}}));
    source_dictionary({{"T", "a", "A", "1", ""}});
    destination_dictionary({{"_out.a", "A", "", ""}});
    // The messages of the full run are captured just to keep them out of the test log; they are
    // not compared.
    testing::internal::CaptureStderr();
    do_the_conversion(false);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(columns_of(output("out")), (std::vector<std::string>{"a"}));
    EXPECT_EQ(rows_of(output("out")), (Cells{{"x"}}));
    // The entry id set in g_entry_qarn_id comes back as the first cell of the reference row.
    EXPECT_EQ(rows_of(output("database_2")), (Cells{{"15000", "QARN"}}));
}

TEST_F(ConversionEngine, SearchColumnsGoFirstInReverseOrder) {
    source_dictionary({{"T", "a", "A", "1", ""}});
    destination_dictionary({{"_out.a", "A", "", ""}});
    convert();
    std::vector<std::string> srcCols = columns_of(src.GetTablePtr("src_dict", "mapping"));
    // The search columns stand in front of the dictionary's own first column, tagCategory, which
    // has moved to the fourth place. Code that addresses these columns by position has to allow
    // for that shift.
    EXPECT_EQ(std::vector<std::string>(srcCols.begin(), srcCols.begin() + 4),
              (std::vector<std::string>{"idx_qarnQoxTransFunc", "idx_qarnQoxMatchId",
                                        "idx_tagCategory", "tagCategory"}));
    EXPECT_EQ(columns_of(dest.GetTablePtr("dest_dict", "mapping")).front(),
              "idx_destQarnQoxMatchId");
    // Position 2 is idx_tagCategory, so this checks that the search column has been filled from
    // the mapping row and not just created.
    EXPECT_EQ(rows_of(src.GetTablePtr("src_dict", "mapping")).front()[2], "T");
}

TEST_F(ConversionEngine, DictionaryWithoutTablesEndsTheRun) {
    struct Case {
        bool sourceHasTable;
        const char* message;
    } cases[] = {
        {false, "Can't find a table in the source dictionary file.  Cannot continue.\n"},
        {true, "Can't find a table in the destination dictionary file.  Cannot continue.\n"},
    };
    for (const Case& c : cases) {
        // Assigning a new file empties src but keeps the object at its address, so g_src_dict_fobj
        // still points to it. dest stays without tables in both cases, which lets the second case
        // get past the source check and stop at the destination.
        src = MemTableFile("src_dict");
        if (c.sourceHasTable) {
            source_dictionary({});
        }
        testing::internal::CaptureStderr();
        // Starts at 0 so that a run which returns without throwing ConverterExit fails the status
        // check below.
        int status = 0;
        try {
            do_the_conversion(false);
        } catch (const ConverterExit& e) {
            status = e.status;
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(status, 1);
    }
}

// Typed values: identifier, type, value and units of sample conditions go to the columns of
// the destination rows whose variableTypeMatch is the row's type; rows of one identifier meet
// in one output row; a temperature in Celsius becomes kelvin.
class VaryingValuesTest : public ConversionEngine {
protected:
    // Builds both mapping tables for the sample conditions. Codes 20 to 23 go to the identifier,
    // type, value and units columns in that order. The flag swaps just the last two source rows,
    // so the tests can show that the result does not depend on which of them is read first.
    void dictionaries(bool unitsBeforeValue) {
        Cells srcRows = {{"Cond", "ID", "V1", "20", ""}, {"Cond", "Type", "V2", "21", ""}};
        Cells value = {{"Cond", "Val", "V3", "22", ""}};
        Cells units = {{"Cond", "Val_units", "V4", "23", ""}};
        for (const Cells& part : unitsBeforeValue ? std::vector<Cells>{units, value}
                                                  : std::vector<Cells>{value, units}) {
            srcRows.insert(srcRows.end(), part.begin(), part.end());
        }
        source_dictionary(srcRows);
        // V2, V3 and V4 each have one row for temperature and one for pH, and the last field
        // chooses between them. An input row of type pH thus writes its value to _cond.pH and its
        // units to _cond.pH_units.
        destination_dictionary({
            {"_cond.id", "V1", "", ""},
            {"_cond.temperature", "V2", "", "temperature"},
            {"_cond.pH", "V2", "", "pH"},
            {"_cond.temperature", "V3", "", "temperature"},
            {"_cond.pH", "V3", "", "pH"},
            {"_cond.temperature_units", "V4", "", "temperature"},
            {"_cond.pH_units", "V4", "", "pH"},
        });
    }
};

TEST_F(VaryingValuesTest, ConditionsOfOneIdMeetInOneRow) {
    for (bool unitsFirst : {false, true}) {
        fresh();
        // Identifier 1 has two typed rows that must merge, 2 is already in kelvin, and 3 has an
        // unknown value with Celsius units.
        in.add(make_table("Cond", {"ID", "Type", "Val", "Val_units"},
                          {{"1", "temperature", "25.00", "C"},
                           {"1", "pH", "7.0", "pH"},
                           {"2", "temperature", "300", "K"},
                           {"3", "temperature", "?", "C"}}));
        dictionaries(unitsFirst);
        convert();
        EXPECT_EQ(
            columns_of(output("cond")),
            (std::vector<std::string>{"id", "temperature", "pH", "temperature_units", "pH_units"}));
        // 25.00 C becomes 25.00 + 273.15 = 298.15 and its unit becomes K. The 300 K row is left
        // alone. The "?" cannot be converted, so it keeps its unit C; writing K there would label
        // a value that was not changed. Conditions an identifier lacks stay empty.
        EXPECT_EQ(rows_of(output("cond")), (Cells{{"1", "298.15", "7.0", "K", "pH"},
                                                  {"2", "300", "", "K", ""},
                                                  {"3", "?", "", "C", ""}}))
            << (unitsFirst ? "units before value" : "value before units");
    }
}

// Covers the splitting rules the mapping relies on. A tag loses one leading underscore and is cut
// at its first dot, so "_Entry.a.b" gives Entry and "a.b". Without a dot, or with nothing before
// it, both parts come back empty.
TEST(MappingDictionary, SplitHelpers) {
    struct TagCase {
        const char* tag;
        const char* table;
        const char* column;
    } tags[] = {
        {"_Entry.ID", "Entry", "ID"},
        {"Entry.ID", "Entry", "ID"},
        {"_Entry.", "Entry", ""},
        {"_Entry.a.b", "Entry", "a.b"},
        {".ID", "", ""},
        {"_Entry", "", ""},
        {"__x.y", "_x", "y"},
    };
    for (const TagCase& c : tags) {
        // Both results start with a value, so a case that expects empty parts also proves that the
        // old text is cleared.
        CifString table("old");
        CifString column("old");
        split_tagname(CifString(c.tag), table, column);
        EXPECT_EQ(std::string(table.Text()), c.table) << c.tag;
        EXPECT_EQ(std::string(column.Text()), c.column) << c.tag;
    }
    // Empty pieces are kept at the front and in the middle, but a delimiter at the end adds none:
    // ";A" gives two pieces and "A;" gives one.
    struct ListCase {
        const char* text;
        std::vector<std::string> pieces;
    } lists[] = {
        {"A;B", {"A", "B"}},   {"A;;B", {"A", "", "B"}}, {";A", {"", "A"}}, {"A;", {"A"}}, {"", {}},
        {"A; B", {"A", " B"}},
    };
    for (const ListCase& c : lists) {
        ReVarCifArray<CifString> pieces;
        // The leftover piece shows that splitting replaces the contents of the array instead of
        // adding to them.
        pieces.Add(CifString("stale"));
        split_on_delimiter(pieces, c.text, ';');
        std::vector<std::string> got;
        for (unsigned i = 0; i < pieces.Length(); ++i) {
            got.emplace_back(pieces[i].Text());
        }
        EXPECT_EQ(got, c.pieces) << c.text;
    }
    // The test is not for pure numbers or pure letters: "1abc" is accepted, while "0A" in the list
    // below is refused.
    for (const char* usable : {"A", "x1", "12", "1abc"}) {
        EXPECT_TRUE(is_usable_match_id(CifString(usable))) << usable;
    }
    for (const char* unusable : {"", "0", "-3", " ", ";A", "0A"}) {
        EXPECT_FALSE(is_usable_match_id(CifString(unusable))) << unusable;
    }
}

// A row is split when identifier and code both hold a ';'. "A;B;C" with "1;2" pairs A with 1 and B
// with 2; C has no code and gets no row. The row for B comes before the row for A, and the other
// cells, such as "x", are repeated in both.
TEST_F(ConversionEngine, DestinationRowsWithSeveralTargetsAreSplit) {
    destination_dictionary({
        {"_t.a", "A;B;C", "1;2", "x"},
        {"_t.b", "D;E", "7", "y"}, // only one text holds ';': unchanged
        {"_t.c", "F", "1;2", "z"},
    });
    g_dest_dict_tbl_name = "mapping";
    explode_dest_dict_semicolon_targets();
    EXPECT_EQ(rows_of(dest.GetTablePtr("dest_dict", "mapping")),
              (Cells{{"_t.a", "B", "2", "x"},
                     {"_t.a", "A", "1", "x"},
                     {"_t.b", "D;E", "7", "y"},
                     {"_t.c", "F", "1;2", "z"}}));
}

} // namespace
