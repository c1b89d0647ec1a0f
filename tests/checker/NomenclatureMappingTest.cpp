// Shift-loop editing and atom-name mapping on parsed trees: cleaning, completion and renumbering,
// the map lookups and their row splits, methyl members, name clashes with their messages, the
// residue-code step, the result's blocks, and loops the editing must not break on.
#include "NomenclatureMapping.h"
#include "NomenclatureMap.h"
#include "ShiftStatistics.h"
#include "StarText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

using velk_test::TempDir;
using velk_test::write_file;

namespace {

// Builds small STAR texts with shift loops, runs mapNomenclature on the parsed tree and compares
// the result as plain strings. shift_file() and load_map() prepare the two inputs, map_text()
// parses and maps, and helpers such as row_summary() and messages() flatten the result into lists.
// Besides the tree it returns, the mapping works through globals: it looks names up in g_resMap
// and reports through g_nomenclature_changed and starErrReport. These have to be reset before a
// mapping whose findings are compared.
const std::vector<std::string> kTags = {"ID", "Comp_index_ID", "Comp_ID", "Atom_ID", "Val"};

// A file with one loop per entry of `loops`: "data_t" on line 1, then for each loop "loop_",
// its tags, an empty line and its rows. With the default tags the first rows are on line 9.
std::string shift_file(const std::vector<std::vector<std::string>>& loops,
                       const std::vector<std::string>& tags = kTags,
                       const std::string& prefix = "_Atom_chem_shift.") {
    std::string text = "data_t\n";
    for (const auto& rows : loops) {
        text += "loop_\n";
        for (const auto& tag : tags)
            text += prefix + tag + "\n";
        text += "\n";
        for (const auto& row : rows)
            text += row + "\n";
        text += "stop_\n";
    }
    return text;
}

// The map is read into g_resMap before the function returns, so the file may vanish with its
// directory. An empty text leaves an empty map.
void load_map(const std::string& text) {
    TempDir dir;
    write_file(dir.file("map.txt"), text);
    readNomenclatureMapFile(dir.file("map.txt").c_str());
}

// Column text of each row of a loop, by tag name.
std::vector<std::string> column(DataLoopNode* loop, const std::string& name) {
    int nest = -1, col = -1;
    loop->tagPositionDeep("_Atom_chem_shift." + name, &nest, &col);
    std::vector<std::string> values;
    for (LoopRowNode* row : loop->getVals())
        values.push_back(col < 0 ? "<none>" : row->stringAt(col));
    return values;
}

// One line per row: "ID seq res atom / authSeq authRes authAtom".
std::vector<std::string> row_summary(DataLoopNode* loop) {
    // Columns are found by name, so the summary doesn't depend on their order. Each list has one
    // entry per row, which is why the size of id can bound the loop for all seven.
    auto id = column(loop, "ID"), seq = column(loop, "Comp_index_ID"),
         res = column(loop, "Comp_ID"), atom = column(loop, "Atom_ID"),
         aseq = column(loop, "Auth_seq_ID"), ares = column(loop, "Auth_comp_ID"),
         aatom = column(loop, "Auth_atom_ID");
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < id.size(); ++i)
        rows.push_back(id[i] + " " + seq[i] + " " + res[i] + " " + atom[i] + " / " + aseq[i] + " " +
                       ares[i] + " " + aatom[i]);
    return rows;
}

// Gives one entry per row, so the list lines up with row_summary(); a row that was not mapped
// shows as an empty string.
std::vector<std::string> comments(DataLoopNode* loop) {
    std::vector<std::string> out;
    for (LoopRowNode* row : loop->getVals())
        out.push_back(row->getPreComment());
    return out;
}

std::vector<std::string> block_names(StarFileNode* tree) {
    std::vector<std::string> names;
    for (BlockNode* b : *tree->GiveMyDataBlockList())
        names.push_back(b->myName());
    return names;
}

// "code line token" of every message.
std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const StarErrEntry& e : starErrReport)
        out.push_back(std::to_string(e.errID) + " " + std::to_string(e.lineNum) + " " + e.tokenStr);
    return out;
}

class NomenclatureMapping : public testing::Test {
protected:
    static void SetUpTestSuite() { populate_resData(); }
    void SetUp() override {
        starErrReport.clear();
        g_nomenclature_changed = false;
        load_map("");
    }
    void TearDown() override { g_resMap.clear(); }

    // Parses `text`, maps it as the input "/x/y/upload.txt" and keeps the result.
    StarFileNode* map_text(const std::string& text, const char* name = "/x/y/upload.txt") {
        input_ = parse_star(text);
        EXPECT_TRUE(input_) << text;
        // EXPECT_TRUE does not stop the function, so a failed parse has to leave here; callers
        // assert on the null result.
        if (!input_)
            return nullptr;
        // Drops what the parser reported, so messages() shows only the findings of the mapping.
        starErrReport.clear();
        // result_ takes ownership. A second call in the same test frees the tree returned by the
        // first, so a test must be done with that one before it maps again.
        result_.reset(mapNomenclature(input_.get(), name));
        return result_.get();
    }

    // Declared before result_ and so destroyed after it: nodes of the result may still refer to
    // nodes of the input.
    std::unique_ptr<StarFileNode> input_;
    std::unique_ptr<StarFileNode> result_;
};

TEST_F(NomenclatureMapping, TableOfMappingCases) {
    // Ends the comment of each row that came from a split; the wording is the same for two targets
    // as for three.
    const std::string split3 = "(splitting 1 row).";
    struct Case {
        const char* what;
        // Keys match exactly, with two detours. H1 in the first residue looks up H, and that
        // residue need not be number 1: in the second case it is number 3. A one-letter code uses
        // the entry of its three-letter name if the atom belongs to that amino acid, so "A HB" is
        // taken as ALA but "A H8" stays A.
        std::string map;
        // Rows whose value is 999, also written 999.0 or 999.000, or one of ".", "?" and "@" are
        // dropped. In the first case nine rows go in, and those with the IDs 5, 12 and 13 come out
        // as 1, 2 and 3; the value 999.5 is kept.
        std::vector<std::string> rows;
        std::vector<std::string> expected;
        std::vector<std::string> expectedComments;
        // Set as soon as an entry is applied, even from N to N. Dropping rows, renumbering and
        // upper-casing residues leave it false, as the first case shows.
        bool changed;
        std::vector<std::string> expectedMessages;
    };
    const Case cases[] = {
        {"no map: empty shifts dropped, IDs renumbered, residue upper-cased, author columns",
         "",
         {"5 1 ala H 8.1", "6 1 ALA HA 999", "7 1 ALA HB 999.0", "8 1 ALA CA 999.000",
          "9 2 GLY H .", "10 2 GLY HA ?", "11 2 GLY HA2 @", "12 2 GLY N 999.5", "13 3 SER H 8.2"},
         {"1 1 ALA H / 1 ala H", "2 2 GLY N / 2 GLY N", "3 3 SER H / 3 SER H"},
         {"", "", ""},
         false,
         {}},
        {"H1 takes the H entry on the first residue only",
         "ALA,H,HN\nGLY,H,HN\n",
         {"1 3 ALA H1 8.1", "2 4 GLY H1 8.2"},
         {"1 3 ALA HN / 3 ALA H1", "2 4 GLY H1 / 4 GLY H1"},
         {"# ATOM NOMENCLATURE MAPPED: FROM H1 to HN  .", ""},
         true,
         {}},
        {"three targets make three adjacent rows, later IDs move up by two",
         "GLY,HA,HA1\nGLY,HA,HA2\nGLY,HA,HA3\n",
         {"1 1 GLY HA 4.0", "2 1 GLY N 110.0"},
         {"1 1 GLY HA1 / 1 GLY HA", "2 1 GLY HA2 / 1 GLY HA", "3 1 GLY HA3 / 1 GLY HA",
          "4 1 GLY N / 1 GLY N"},
         {"# ATOM NOMENCLATURE MAPPED: FROM HA to HA1  ." + split3,
          "# ATOM NOMENCLATURE MAPPED: FROM HA to HA2  ." + split3,
          "# ATOM NOMENCLATURE MAPPED: FROM HA to HA3  ." + split3, ""},
         true,
         {}},
        {"one target equal to the source still counts as a change",
         "GLY,N,N\n",
         {"1 1 GLY N 110.0"},
         {"1 1 GLY N / 1 GLY N"},
         {"# ATOM NOMENCLATURE MAPPED: FROM N to N  ."},
         true,
         {}},
        {"methyl members that clash are skipped without a message",
         "ALA,HB,@HB1\nALA,HB,@HB2\nALA,HB,@HB3\n",
         {"1 1 ALA HB 1.3", "2 1 ALA HB2 1.4"},
         {"1 1 ALA HB1 / 1 ALA HB", "2 1 ALA HB3 / 1 ALA HB", "3 1 ALA HB2 / 1 ALA HB2"},
         {"# ATOM NOMENCLATURE MAPPED: FROM HB to HB1  ." + split3,
          "# ATOM NOMENCLATURE MAPPED: FROM HB to HB3  ." + split3, ""},
         true,
         {}},
        {"a swap of two names clashes once and both names are applied",
         "SER,HB2,HB3\nSER,HB3,HB2\n",
         {"1 3 SER HB2 3.8", "2 3 SER HB3 3.9"},
         {"1 3 SER HB3 / 3 SER HB2", "2 3 SER HB2 / 3 SER HB3"},
         {"# ATOM NOMENCLATURE MAPPED: FROM HB2 to HB3  .",
          "# ATOM NOMENCLATURE MAPPED: FROM HB3 to HB2  ."},
         true,
         {"493 9 Clash #1", "492 10 Clash #1"}},
        {"an unreported methyl clash still counts: the next clash is number 2",
         "ALA,HB,@HB1\nALA,HB,@HB2\nALA,HB,@HB3\nSER,HB2,HB3\nSER,HB3,HB2\n",
         {"1 1 ALA HB2 1.4", "2 1 ALA HB 1.3", "3 2 SER HB2 3.8", "4 2 SER HB3 3.9"},
         {"1 1 ALA HB2 / 1 ALA HB2", "2 1 ALA HB1 / 1 ALA HB", "3 1 ALA HB3 / 1 ALA HB",
          "4 2 SER HB3 / 2 SER HB2", "5 2 SER HB2 / 2 SER HB3"},
         {"", "# ATOM NOMENCLATURE MAPPED: FROM HB to HB1  ." + split3,
          "# ATOM NOMENCLATURE MAPPED: FROM HB to HB3  ." + split3,
          "# ATOM NOMENCLATURE MAPPED: FROM HB2 to HB3  .",
          "# ATOM NOMENCLATURE MAPPED: FROM HB3 to HB2  ."},
         true,
         {"493 11 Clash #2", "492 12 Clash #2"}},
        {"a clash within another residue number is none",
         "SER,HB2,HB3\n",
         {"1 3 SER HB2 3.8", "2 4 SER HB3 3.9"},
         {"1 3 SER HB3 / 3 SER HB2", "2 4 SER HB3 / 4 SER HB3"},
         {"# ATOM NOMENCLATURE MAPPED: FROM HB2 to HB3  .", ""},
         true,
         {}},
        {"one-letter codes: three-letter name only for an atom of that amino acid",
         "",
         {"1 1 A HB 1.3", "2 2 A H8 8.1", "3 3 a CA 52.0"},
         {"1 1 ALA HB / 1 A HB", "2 2 A H8 / 2 A H8", "3 3 ALA CA / 3 a CA"},
         {"", "", ""},
         false,
         {}},
        {"a one-letter code finds the entry of its three-letter name, split rows included",
         "ALA,HB,@HB1\nALA,HB,@HB2\n",
         {"1 1 A HB 1.3"},
         {"1 1 ALA HB1 / 1 A HB", "2 1 ALA HB2 / 1 A HB"},
         {"# ATOM NOMENCLATURE MAPPED: FROM HB to HB1  ." + split3,
          "# ATOM NOMENCLATURE MAPPED: FROM HB to HB2  ." + split3},
         true,
         {}},
        {"map keys are exact: a lower-case key or a blank in a key matches nothing",
         "ala,HB,HB1\nALA, HB,HB1\nALA,hb,HB1\n",
         {"1 1 ALA HB 1.3"},
         {"1 1 ALA HB / 1 ALA HB"},
         {""},
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp ran once for the whole table, so the list and the flag are cleared by hand for
        // each case.
        starErrReport.clear();
        g_nomenclature_changed = false;
        load_map(c.map);
        StarFileNode* result = map_text(shift_file({c.rows}));
        ASSERT_TRUE(result);
        auto loops = loops_of(result);
        ASSERT_EQ(loops.size(), 1u);
        EXPECT_EQ(row_summary(loops[0]), c.expected);
        EXPECT_EQ(comments(loops[0]), c.expectedComments);
        EXPECT_EQ(g_nomenclature_changed, c.changed);
        EXPECT_EQ(messages(), c.expectedMessages);
    }
}

TEST_F(NomenclatureMapping, ClashMessagesCarryTheResidueAndNumbersRunOverLoops) {
    load_map("SER,HB2,HB3\nSER,HB3,HB2\n");
    // Rows of the first loop on lines 9 and 10, stop_ on 11, rows of the second on 19 and 20.
    StarFileNode* result = map_text(shift_file(
        {{"1 3 SER HB2 3.8", "2 3 SER HB3 3.9"}, {"1 7 ser HB2 3.8", "2 7 ser HB3 3.9"}}));
    ASSERT_TRUE(result);
    // The clash number is not restarted for the second loop. In each pair, 493 stands on the row
    // to be renamed and 492 on the row that already has the wanted name.
    EXPECT_EQ(messages(), (std::vector<std::string>{"493 9 Clash #1", "492 10 Clash #1",
                                                    "493 19 Clash #2", "492 20 Clash #2"}));
    // Entry 2 is the first message of the second loop. It quotes the residue as "7 ser", the way
    // the input spells it, not in the upper case of the result.
    EXPECT_STREQ(starErrReport[2].errStr,
                 "Error: Atom nomenclature clash discovered when attempting to convert to "
                 "standard nomenclature. This residue [7 ser] contains both an atom called HB2 "
                 "and an atom called HB3 which creates a conflict when the atom called HB2 is "
                 "converted to standard nomenclature.");
    // The partner message only points to the full text by its number, so the two numbers must
    // agree.
    EXPECT_STREQ(starErrReport[3].errStr,
                 "(See nearby error message for Clash #2 in this residue.)");
    // Two shift loops give two numbered blocks; a single loop gives a block name without a number.
    EXPECT_EQ(block_names(result),
              (std::vector<std::string>{"data_upload.txt_1", "data_upload.txt_2"}));
}

TEST_F(NomenclatureMapping, AuthorColumnsAreKeptWhereFilled) {
    StarFileNode* result = map_text(shift_file(
        {{"1 1 10 ALA ALA HB 1.3", "2 2 . GLY xx HA 4.0", "3 3 ? SER SER H 8.0"}},
        {"ID", "Comp_index_ID", "Auth_seq_ID", "Comp_ID", "Auth_comp_ID", "Atom_ID", "Val"}));
    ASSERT_TRUE(result);
    auto loops = loops_of(result);
    ASSERT_EQ(loops.size(), 1u);
    // The filled author number 10 stays although the row's own number is 1, while "." and "?"
    // count as unfilled and take 2 and 3. In the second row the author residue xx is replaced by
    // GLY as well, although it was filled.
    EXPECT_EQ(row_summary(loops[0]),
              (std::vector<std::string>{"1 1 ALA HB / 10 ALA HB", "2 2 GLY HA / 2 GLY HA",
                                        "3 3 SER H / 3 SER H"}));
}

TEST_F(NomenclatureMapping, ResultHasOneBlockPerShiftLoopAndNothingElse) {
    // substr(7) cuts the seven characters of "data_t\n" from the generated text, so the entry tag
    // and both loops share one block.
    const std::string text = "data_t\n_Entry.ID 15000\n" +
                             shift_file({{"1 1 ALA H 8.1"}}).substr(7) +
                             "loop_\n_Other.X\n_Other.Y\n1 2\nstop_\n";
    StarFileNode* result = map_text(text, "/dir/my upload\tfile.str");
    ASSERT_TRUE(result);
    // The block is named after the file without its directory; the blank and the tab each become
    // an underscore.
    EXPECT_EQ(block_names(result), (std::vector<std::string>{"data_my_upload_file.str"}));
    const std::string out = unparse_star(result);
    EXPECT_EQ(out.find("_Entry.ID"), std::string::npos) << out;
    EXPECT_EQ(out.find("_Other.X"), std::string::npos) << out;
    // The loop is written without its closing stop_, although the input had one.
    EXPECT_EQ(out.find("stop_"), std::string::npos) << out;

    // Without a shift loop the result is a tree with no blocks, not a null pointer.
    StarFileNode* none = map_text("data_t\nloop_\n_Other.X\n1\nstop_\n");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->GiveMyDataBlockList()->empty());
}

TEST_F(NomenclatureMapping, InputTreeIsLeftAsItWasAndResultStandsAlone) {
    load_map("GLY,HA,HA2\nGLY,HA,HA3\n");
    // Each edit has work to do here: gly is upper-cased, HA is split in two and the row with 999
    // is dropped. An edit made on the input tree itself would therefore show in its text.
    const std::string text = shift_file({{"1 1 gly HA 4.0 ", "2 1 GLY N 999"}});
    // A second parse that is never mapped serves as the reference. Comparing two written trees
    // keeps differences between the source text and the writer out of the test.
    auto before = parse_star(text);
    StarFileNode* result = map_text(text);
    ASSERT_TRUE(result);
    EXPECT_EQ(unparse_star(input_.get()), unparse_star(before.get()));
    // The working copy is gone: no input node refers to it, and result nodes refer at most
    // to input nodes.
    std::unique_ptr<List<ASTnode*>> inputNodes(input_->searchForType(ASTnode::ASTNODE));
    std::set<ASTnode*> inputSet(inputNodes->begin(), inputNodes->end());
    for (ASTnode* n : *inputNodes)
        EXPECT_EQ(n->myParallelCopy(), nullptr);
    std::unique_ptr<List<ASTnode*>> resultNodes(result->searchForType(ASTnode::ASTNODE));
    for (ASTnode* n : *resultNodes) {
        // A peer outside the set would point into the deleted working copy. Only its address is
        // looked up, so the check never reads through a dangling pointer.
        if (ASTnode* peer = n->myParallelCopy()) {
            EXPECT_TRUE(inputSet.count(peer));
        }
    }
    // Copying and writing the result works on its own.
    StarFileNode copy(false, *result);
    EXPECT_EQ(unparse_star(&copy), unparse_star(result));
}

TEST_F(NomenclatureMapping, LowerCaseTagsAreFoundAndReported) {
    StarFileNode* result = map_text(shift_file({{"1 1 ala H 8.1"}},
                                               {"id", "comp_index_id", "comp_id", "atom_id", "val"},
                                               "_atom_chem_shift."));
    ASSERT_TRUE(result);
    auto loops = loops_of(result);
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(row_summary(loops[0]), (std::vector<std::string>{"1 1 ALA H / 1 ala H"}));
    // The columns are found and ala becomes ALA despite the lower-case tags, yet each of the five
    // tags is reported once, on its own line from 3 to 7.
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "490 3 _atom_chem_shift.id", "490 4 _atom_chem_shift.comp_index_id",
                              "490 5 _atom_chem_shift.comp_id", "490 6 _atom_chem_shift.atom_id",
                              "490 7 _atom_chem_shift.val"}));
    EXPECT_STREQ(starErrReport[0].errStr,
                 "All tag names in the chemical shift loop header must begin with "
                 "'_Atom_chem_shift.' The tag called '_atom_chem_shift.id' does not.\n");
}

TEST_F(NomenclatureMapping, LoopsLackingARequiredColumnStayUnedited) {
    struct Case {
        std::vector<std::string> tags;
        std::string line;
    };
    const Case cases[] = {
        {{"Comp_index_ID", "Comp_ID", "Atom_ID", "Val"},
         "Can't find _Atom_chem_shift.ID column in assigned chemical shift loop.\n"},
        {{"ID", "Comp_ID", "Atom_ID", "Val"},
         "Can't find Chem comp index column (_Atom_chem_shift.Comp_index_ID) in assigned "
         "chemical shift loop.\n"},
        {{"ID", "Comp_index_ID", "Comp_ID", "Val"},
         "Can't find _Atom_chem_shift.Atom_ID column in assigned chemical shift loop.\n"},
        {{"ID", "Comp_index_ID", "Atom_ID", "Val"},
         "Can't find _Atom_chem_shift.Comp_ID column in assigned chemical shift loop.\n"},
    };
    // This entry would turn H into HN and set the flag if the loop were edited, so a flag that
    // stays false has meaning.
    load_map("ALA,H,HN\n");
    for (const Case& c : cases) {
        std::string row;
        // Fills the row in the order of the case's tags. In an edited loop the value 999 would get
        // the row dropped, and the ID 7 would become 1.
        for (const auto& tag : c.tags)
            row += tag == "ID"              ? "7 "
                   : tag == "Comp_index_ID" ? "1 "
                   : tag == "Comp_ID"       ? "ala "
                   : tag == "Atom_ID"       ? "H "
                                            : "999 ";
        // A lacking column is announced on standard output and not in the message list, which is
        // checked to be empty below.
        testing::internal::CaptureStdout();
        StarFileNode* result = map_text(shift_file({{row}}, c.tags));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        ASSERT_TRUE(result);
        auto loops = loops_of(result);
        ASSERT_EQ(loops.size(), 1u);
        // The row is neither dropped, renumbered nor mapped; the appended columns are there.
        EXPECT_EQ(loops[0]->getVals().size(), 1u);
        EXPECT_EQ(column(loops[0], "Val")[0], "999");
        // The author columns are appended but not filled, so the cell still holds ".".
        EXPECT_EQ(column(loops[0], "Auth_atom_ID")[0], ".");
        // Ten columns are appended even to a loop that is not edited: four tags become 14.
        EXPECT_EQ(loops[0]->getNames()[0]->size(), c.tags.size() + 10);
        EXPECT_FALSE(g_nomenclature_changed);
        EXPECT_TRUE(starErrReport.empty());
        // The closing stop_ is removed even though the rows were left alone.
        EXPECT_EQ(unparse_star(result).find("stop_"), std::string::npos);
    }
}

TEST_F(NomenclatureMapping, LoopHoldingATagTwiceIsEditedOnce) {
    load_map("GLY,HA,HA2\nGLY,HA,HA3\n");
    StarFileNode* result = map_text(shift_file(
        {{"1 1 GLY HA 4.0 4.0"}}, {"ID", "Comp_index_ID", "Comp_ID", "Atom_ID", "Val", "Val"}));
    ASSERT_TRUE(result);
    // The tag Val occurs twice in one loop. Handling the loop once per occurrence could show as a
    // second block here or as further split rows below.
    EXPECT_EQ(block_names(result), (std::vector<std::string>{"data_upload.txt"}));
    auto loops = loops_of(result);
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(row_summary(loops[0]),
              (std::vector<std::string>{"1 1 GLY HA2 / 1 GLY HA", "2 1 GLY HA3 / 1 GLY HA"}));
}

TEST_F(NomenclatureMapping, NmrStar21LoopIsEditedUnderItsOwnTags) {
    StarFileNode* result = map_text(
        "data_t\nloop_\n_Atom_shift_assign_ID\n_Residue_seq_code\n_Residue_label\n_Atom_name\n"
        "_Chem_shift_value\n\n4 1 ala H 8.1\n5 1 ALA HA 999\nstop_\n");
    ASSERT_TRUE(result);
    auto loops = loops_of(result);
    ASSERT_EQ(loops.size(), 1u);
    ASSERT_EQ(loops[0]->getVals().size(), 1u);
    // Cells are read by position because column() looks only for tags that begin with
    // "_Atom_chem_shift."; position 0 is the ID, renumbered from 4 to 1, and position 2 the
    // residue label.
    EXPECT_EQ(loops[0]->getVals()[0]->stringAt(0), "1");
    EXPECT_EQ(loops[0]->getVals()[0]->stringAt(2), "ALA");
    // Five tags give five messages, as none of them begins with "_Atom_chem_shift."
    EXPECT_EQ(messages().size(), 5u);
}

} // namespace
