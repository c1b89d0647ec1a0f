// Column rearrangement of the preserved output: the fixed 33-column order, values and their
// delimiters carried over, unknown columns dropped, loops without atom names left alone.
#include "PreservedOutput.h"
#include "StarText.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

const char kPrefix[] = "_Atom_chem_shift.";

// Reads the first level of names only, which is enough for the flat loops used here.
std::vector<std::string> tags_of(DataLoopNode* loop) {
    std::vector<std::string> tags;
    for (DataNameNode* n : *loop->getNames()[0])
        tags.push_back(n->myName());
    return tags;
}

// "text/delimiter" of every value of a row.
std::vector<std::string> row_values(DataLoopNode* loop, std::size_t r) {
    // The delimiter number tells how a value was quoted in the text. In the tests below 1 goes
    // with a bare word, 2 with double quotes, 3 with single quotes and 4 with a semicolon text
    // block.
    std::vector<std::string> out;
    LoopRowNode* row = loop->getVals()[r];
    for (std::size_t c = 0; c < row->size(); ++c)
        out.push_back((*row)[c]->myValue() + "/" + std::to_string((*row)[c]->myDelimType()));
    // Flushed only after every value has been put into a string of its own in out.
    ValCache::flushValCache();
    return out;
}

// The expected header of a rearranged loop, made from the same column table that the first test
// pins at five places.
std::vector<std::string> full_tags() {
    std::vector<std::string> tags;
    for (std::size_t i = 0; i < shiftColumnCount; ++i)
        tags.push_back(kPrefix + std::string(shiftColumns[i]));
    return tags;
}

// A row string is written as it stands, so it may hold line breaks of its own; a semicolon text
// block needs them, since its semicolons must begin a line.
std::string loop_text(const std::vector<std::string>& tags, const std::vector<std::string>& rows) {
    std::string text = "loop_\n";
    for (const auto& t : tags)
        text += t + "\n";
    text += "\n";
    for (const auto& r : rows)
        text += r + "\n";
    return text + "stop_\n";
}

// The other tests use fixed indexes such as 6, 9, 30 and 32 into this table, so a shifted column
// would show here first.
TEST(PreservedOutput, ColumnListIsTheNmrStar31Order) {
    ASSERT_EQ(shiftColumnCount, 33u);
    EXPECT_STREQ(shiftColumns[0], "ID");
    EXPECT_STREQ(shiftColumns[9], "Val");
    EXPECT_STREQ(shiftColumns[16], "Auth_asym_ID");
    EXPECT_STREQ(shiftColumns[22], "PDB_ins_code");
    EXPECT_STREQ(shiftColumns[32], "Assigned_chem_shift_list_ID");
}

// The input has eight of the 33 columns in another order. The rearranged loop has all 33, and a
// column the input did not have holds a bare question mark in each row.
TEST(PreservedOutput, EightColumnsMoveToTheirPlacesAndTheRestHoldQuestionMarks) {
    const std::vector<std::string> tags = {"ID",      "Comp_index_ID", "Comp_ID",
                                           "Atom_ID", "Atom_type",     "Val",
                                           "Val_err", "Ambiguity_code"};
    std::vector<std::string> full;
    for (const auto& t : tags)
        full.push_back(kPrefix + t);
    auto tree = parse_star(
        "data_x\n" + loop_text(full, {"1 5 ALA HB2 H 1.3 0.01 2", "2 6 'GLY A' HA H 4.0 . 1"}));
    ASSERT_TRUE(tree);
    reorder_atom_chem_shift(tree.get());
    auto loops = loops_of(tree.get());
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(tags_of(loops[0]), full_tags());
    // Positions 1, 4, 6, 7, 8, 10, 11 and 13 carry the old values.
    std::vector<std::string> expected(33, "?/1");
    // Positions count from 1 as in the column list, hence the pos - 1 below. For example
    // Comp_index_ID is column 2 of the input with value 6 and lands at position 4, and 'GLY A'
    // arrives at position 6 with its single quotes, delimiter 3.
    const std::pair<int, const char*> moved[] = {{1, "2/1"},  {4, "6/1"}, {6, "GLY A/3"},
                                                 {7, "HA/1"}, {8, "H/1"}, {10, "4.0/1"},
                                                 {11, "./1"}, {13, "1/1"}};
    for (auto [pos, value] : moved)
        expected[static_cast<std::size_t>(pos - 1)] = value;
    ASSERT_EQ(loops[0]->getVals().size(), 2u);
    // The second row is the one compared, so values taken from the wrong row would show.
    EXPECT_EQ(row_values(loops[0], 1), expected);
}

// Each value is named after the column it belongs to: tags and values both run from 32 down to 0,
// so column i must end up holding v followed by i. A header moved without its values, or the
// reverse, cannot pass.
TEST(PreservedOutput, FullLoopInAnotherOrderIsPutInOrderAndStaysSo) {
    auto tags = full_tags();
    std::vector<std::string> reversed(tags.rbegin(), tags.rend());
    std::string row;
    // The test comes before the decrement, so the body sees 32 down to 0 although the index is
    // unsigned.
    for (std::size_t i = 33; i-- > 0;)
        row += "v" + std::to_string(i) + " ";
    auto tree = parse_star("data_x\n" + loop_text(reversed, {row}));
    ASSERT_TRUE(tree);
    reorder_atom_chem_shift(tree.get());
    const std::string once = unparse_star(tree.get());
    auto loops = loops_of(tree.get());
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(tags_of(loops[0]), tags);
    std::vector<std::string> expected;
    for (int i = 0; i < 33; ++i)
        expected.push_back("v" + std::to_string(i) + "/1");
    EXPECT_EQ(row_values(loops[0], 0), expected);
    // A second pass over a loop already in order must leave the written text unchanged.
    reorder_atom_chem_shift(tree.get());
    EXPECT_EQ(unparse_star(tree.get()), once);
}

// Covers three things in one loop: _atom_chem_shift.atom_id is recognised in lower case and
// written in the table's spelling, Extra is not in the table and goes with its values, and the
// kept values hold their quoting.
TEST(PreservedOutput, UnknownColumnsGoCaseIsMendedAndDelimitersStay) {
    auto tree = parse_star(
        "data_x\n" +
        loop_text({"_atom_chem_shift.atom_id", "_Atom_chem_shift.Extra", "_Atom_chem_shift.Details",
                   "_Atom_chem_shift.Val", "_Atom_chem_shift.Assigned_chem_shift_list_ID"},
                  {"HA gone\n;\nsemi colon text\n;\n 4.0 7", "\"H'x\" gone 'a b' 8.0 7"}));
    ASSERT_TRUE(tree);
    reorder_atom_chem_shift(tree.get());
    auto loops = loops_of(tree.get());
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(tags_of(loops[0]), full_tags());
    auto first = row_values(loops[0], 0);
    auto second = row_values(loops[0], 1);
    EXPECT_EQ(first[6], "HA/1");
    // The text block keeps the line feed before its closing semicolon as part of the value.
    EXPECT_EQ(first[30], "semi colon text\n/4");
    EXPECT_EQ(first[32], "7/1");
    // The value holds a single quote, so losing its double quotes would change how it reads back.
    EXPECT_EQ(second[6], "H'x/2");
    EXPECT_EQ(second[30], "a b/3");
    const std::string out = unparse_star(tree.get());
    // Both rows carry the word gone in the Extra column, so finding it would mean that the values
    // outlived their tag.
    EXPECT_EQ(out.find("gone"), std::string::npos) << out;
    EXPECT_EQ(out.find("Extra"), std::string::npos) << out;
    EXPECT_NE(out.find("_Atom_chem_shift.Atom_ID"), std::string::npos) << out;
    // The output parses back with the same values.
    auto back = parse_star(out);
    ASSERT_TRUE(back) << out;
    // Writing and parsing again must give the same texts and the same delimiters, padding columns
    // included.
    EXPECT_EQ(row_values(loops_of(back.get())[0], 0), first);
}

// The loop without Atom_ID stands between two that have it. It must keep its two columns, and it
// must not stop the walk before the third loop is reached.
TEST(PreservedOutput, OnlyLoopsWithAtomNamesAreRearranged) {
    const std::string noAtom =
        loop_text({"_Atom_chem_shift.ID", "_Atom_chem_shift.Val"}, {"1 4.0"});
    const std::string withAtom =
        loop_text({"_Atom_chem_shift.Atom_ID", "_Atom_chem_shift.Val"}, {"HA 4.0"});
    auto tree = parse_star("data_x\n" + withAtom + noAtom + withAtom);
    ASSERT_TRUE(tree);
    reorder_atom_chem_shift(tree.get());
    auto loops = loops_of(tree.get());
    ASSERT_EQ(loops.size(), 3u);
    EXPECT_EQ(tags_of(loops[0]), full_tags());
    EXPECT_EQ(tags_of(loops[1]),
              (std::vector<std::string>{"_Atom_chem_shift.ID", "_Atom_chem_shift.Val"}));
    EXPECT_EQ(tags_of(loops[2]), full_tags());
    EXPECT_EQ(row_values(loops[2], 0)[9], "4.0/1");
}

// Both Atom_ID columns match the same place in the table. The first one wins: the second row has N
// and CA, and N is what index 6 holds. The value 120 must still come from the third input column,
// so skipping the double may not shift what follows.
TEST(PreservedOutput, LoopHoldingATagTwiceKeepsTheFirstColumnOnce) {
    auto tree =
        parse_star("data_x\n" + loop_text({"_Atom_chem_shift.Atom_ID", "_Atom_chem_shift.Atom_ID",
                                           "_Atom_chem_shift.Val"},
                                          {"HA HB 4.0", "N CA 120"}));
    ASSERT_TRUE(tree);
    reorder_atom_chem_shift(tree.get());
    auto loops = loops_of(tree.get());
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(tags_of(loops[0]), full_tags());
    ASSERT_EQ(loops[0]->getVals().size(), 2u);
    EXPECT_EQ(row_values(loops[0], 1)[6], "N/1");
    EXPECT_EQ(row_values(loops[0], 1)[9], "120/1");
}

} // namespace
