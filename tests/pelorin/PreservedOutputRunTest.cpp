// pelorin as a real process with a nomenclature map and "--preserve-output": the exit bit of a
// changed name, the clash messages, the preserved output against expected files and read back
// with the STAR library, and a real entry whose every shift row must reach the preserved output.
#include "../checker/StarText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

using velk_test::program_path;
using velk_test::read_file;
using velk_test::run_program;
using velk_test::RunResult;
using velk_test::source_path;
using velk_test::TempDir;
using velk_test::testdata_path;
using velk_test::write_file;

namespace {

// A shift list in a save frame: the rows start on line 11.
std::string shift_input(const std::vector<std::string>& rows) {
    std::string text = "data_test\n"
                       "save_shifts\n"
                       "   _Assigned_chem_shift_list.Sf_category assigned_chemical_shifts\n"
                       "   loop_\n"
                       "      _Atom_chem_shift.ID\n"
                       "      _Atom_chem_shift.Comp_index_ID\n"
                       "      _Atom_chem_shift.Comp_ID\n"
                       "      _Atom_chem_shift.Atom_ID\n"
                       "      _Atom_chem_shift.Val\n"
                       "\n";
    for (const auto& row : rows)
        text += "      " + row + "\n";
    return text + "   stop_\nsave_\n";
}

struct MappedRun {
    RunResult result;
    std::string preserved;
};

// Runs pelorin on `input` (written as shifts.str) with the map text and the preserved output.
MappedRun run_mapped(const std::string& input, const std::string& map,
                     std::vector<std::string> extra = {}) {
    TempDir dir;
    write_file(dir.file("shifts.str"), input);
    write_file(dir.file("map.txt"), map);
    std::vector<std::string> args = std::move(extra);
    for (const std::string& a :
         {std::string("--nomenclature-mapper"), dir.file("map.txt"),
          std::string("--preserve-output"), dir.file(".proc.shifts.str"), dir.file("shifts.str")})
        args.push_back(a);
    MappedRun run{run_program(program_path("pelorin"), args), ""};
    run.preserved = read_file(dir.file(".proc.shifts.str"));
    return run;
}

// The texts of one column of a loop, by tag name.
std::vector<std::string> column(DataLoopNode* loop, const std::string& tag) {
    int nest = -1, col = -1;
    loop->tagPositionDeep(tag, &nest, &col);
    std::vector<std::string> values;
    for (LoopRowNode* row : loop->getVals())
        values.push_back(col < 0 ? "<none>" : row->stringAt(col));
    return values;
}

TEST(PreservedOutputRun, MappingCasesExitBitsAndMessages) {
    const std::string clash493 =
        "error: (line 11): [Clash #1]:Error: Atom nomenclature clash discovered when attempting "
        "to convert to standard nomenclature. This residue [3 SER] contains both an atom called "
        "HB2 and an atom called HB3 which creates a conflict when the atom called HB2 is "
        "converted to standard nomenclature.\n";
    struct Case {
        const char* what;
        std::string map;
        std::vector<std::string> rows;
        int status;
        std::vector<std::string> atoms; // Atom_ID of the preserved rows
        std::string inReport;
    };
    const Case cases[] = {
        {"no entry: names stay, no bit",
         "GLY,HA,HA2\n",
         {"1 1 ALA H 8.19", "2 1 ALA HA 4.26"},
         0,
         {"H", "HA"},
         ""},
        {"split into two rows",
         "GLY,HA,HA2\nGLY,HA,HA3\n",
         {"1 1 GLY HA 3.97", "2 1 GLY N 109.7"},
         1,
         {"HA2", "HA3", "N"},
         ""},
        {"methyl member already present is skipped",
         "ALA,HB,@HB1\nALA,HB,@HB2\nALA,HB,@HB3\n",
         {"1 1 ALA HB 1.36", "2 1 ALA HB2 1.36"},
         1,
         {"HB1", "HB3", "HB2"},
         ""},
        // The second residue's H1 keeps its name, an unknown atom of a standard residue.
        {"H1 of the first residue takes the H entry",
         "ALA,H,H\n",
         {"1 1 ALA H1 8.19", "2 2 ALA H1 8.19"},
         5,
         {"H", "H1"},
         ""},
        {"swapped names clash: error and changed",
         "SER,HB2,HB3\nSER,HB3,HB2\n",
         {"1 3 SER HB2 3.87", "2 3 SER HB3 3.87"},
         5,
         {"HB3", "HB2"},
         clash493},
        {"empty and 999 shifts are dropped without a map",
         "",
         {"1 1 ALA H 999", "2 1 ALA HA .", "3 1 ALA HB 1.36"},
         0,
         {"HB"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MappedRun run = run_mapped(shift_input(c.rows), c.map);
        EXPECT_EQ(run.result.status, c.status) << run.result.out << run.result.err;
        if (!c.inReport.empty()) {
            EXPECT_NE(run.result.out.find(c.inReport), std::string::npos) << run.result.out;
        }
        auto tree = parse_star(run.preserved);
        ASSERT_TRUE(tree) << run.preserved;
        auto loops = loops_of(tree.get());
        ASSERT_EQ(loops.size(), 1u);
        EXPECT_EQ(column(loops[0], "_Atom_chem_shift.Atom_ID"), c.atoms);
    }
}

TEST(PreservedOutputRun, MissingMapFileLeavesNamesAndRunsOn) {
    TempDir dir;
    write_file(dir.file("shifts.str"), shift_input({"1 1 ala H 8.19"}));
    const std::string map = dir.file("absent.txt");
    RunResult r =
        run_program(program_path("pelorin"), {"--nomenclature-mapper", map, "--preserve-output",
                                              dir.file("out.str"), dir.file("shifts.str")});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.err.find("Can't open '" + map + "' for reading: No such file or directory\n"),
              std::string::npos)
        << r.err;
    auto tree = parse_star(read_file(dir.file("out.str")));
    ASSERT_TRUE(tree);
    auto loops = loops_of(tree.get());
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(column(loops[0], "_Atom_chem_shift.Comp_ID"), std::vector<std::string>{"ALA"});
    EXPECT_EQ(column(loops[0], "_Atom_chem_shift.Auth_comp_ID"), std::vector<std::string>{"ala"});
}

// Splits, a methyl skip, a clash, a dropped row, a lower-case residue, a quoted value and an
// extra column in one input; with the map and with "--skip-editing".
const std::string kRichInput = shift_input({
    "11 1 ala H1 8.19",
    "12 1 ALA HB 1.36",
    "13 1 ALA HB2 1.36",
    "14 2 GLY HA 3.97",
    "15 2 GLY N 999.0",
    "16 3 SER HB2 3.87",
    "17 3 SER HB3 '3.88'",
});
const std::string kRichMap = "ALA,H,H\nALA,HB,@HB1\nALA,HB,@HB2\nALA,HB,@HB3\n"
                             "GLY,HA,HA2\nGLY,HA,HA3\nSER,HB2,HB3\nSER,HB3,HB2\n";

TEST(PreservedOutputRun, PreservedOutputMatchesExpectedFiles) {
    struct Case {
        const char* expectedFile;
        std::vector<std::string> options;
        int status;
        std::size_t rows;
    };
    const Case cases[] = {
        {"tests/pelorin/expected/mapped-shifts.str", {}, 5, 8},
        // Unedited, the loop lacks the author columns the checks require.
        {"tests/pelorin/expected/unedited-shifts.str", {"--skip-editing"}, 4, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedFile);
        MappedRun run = run_mapped(kRichInput, kRichMap, c.options);
        EXPECT_EQ(run.result.status, c.status) << run.result.out;
        EXPECT_EQ(run.preserved, read_file(source_path(c.expectedFile)));
        auto tree = parse_star(run.preserved);
        ASSERT_TRUE(tree) << run.preserved;
        auto loops = loops_of(tree.get());
        ASSERT_EQ(loops.size(), 1u);
        EXPECT_EQ(loops[0]->getNames()[0]->size(), 33u);
        EXPECT_EQ(loops[0]->getVals().size(), c.rows);
    }
}

// (Comp_index_ID, atom name, shift) of every row, counted; `doubled` counts a row twice when its
// residue and atom name are those given.
using ShiftKeys = std::map<std::string, int>;

ShiftKeys shift_keys(DataLoopNode* loop, const std::string& atomTag,
                     const std::pair<std::string, std::string>& doubled = {}) {
    ShiftKeys keys;
    auto seq = column(loop, "_Atom_chem_shift.Comp_index_ID");
    auto res = column(loop, "_Atom_chem_shift.Comp_ID");
    auto atom = column(loop, atomTag);
    auto val = column(loop, "_Atom_chem_shift.Val");
    for (std::size_t i = 0; i < seq.size(); ++i)
        keys[seq[i] + " " + atom[i] + " " + val[i]] +=
            res[i] == doubled.first && atom[i] == doubled.second ? 2 : 1;
    return keys;
}

TEST(PreservedOutputRun, RealEntryKeepsEveryShiftRow) {
    const std::string input = read_file(testdata_path("entry-15000-v3.str"));
    auto source = parse_star(input);
    ASSERT_TRUE(source);
    DataLoopNode* shifts = nullptr;
    for (DataLoopNode* loop : loops_of(source.get()))
        if (!loop->getVals().empty() && column(loop, "_Atom_chem_shift.Val")[0] != "<none>")
            shifts = loop;
    ASSERT_TRUE(shifts);

    // Phenylalanine's HD1 becomes the pair HD1 and HD2 (three residues); every other name stays.
    MappedRun run = run_mapped(input, "PHE,HD1,@HD1\nPHE,HD1,@HD2\n");
    EXPECT_EQ(run.result.status & 5, 1) << run.result.out;
    auto tree = parse_star(run.preserved);
    ASSERT_TRUE(tree);
    auto loops = loops_of(tree.get());
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops[0]->getNames()[0]->size(), 33u);
    EXPECT_EQ(shift_keys(loops[0], "_Atom_chem_shift.Auth_atom_ID"),
              shift_keys(shifts, "_Atom_chem_shift.Atom_ID", {"PHE", "HD1"}));
    EXPECT_EQ(loops[0]->getVals().size(), shifts->getVals().size() + 3);
    auto ids = column(loops[0], "_Atom_chem_shift.ID");
    for (std::size_t i = 0; i < ids.size(); ++i)
        ASSERT_EQ(ids[i], std::to_string(i + 1));
}

} // namespace
