// Import of components from a library tree: the layout and case of the path, the atom records,
// unsafe names, every failure leaving the input's messages, tree and parser input untouched, and
// the component file closed after each attempt.
#include "ChemCompImport.h"
#include "CheckerSettings.h"
#include "MessageList.h"
#include "StarText.h"
#include "ShiftStatistics.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <filesystem>
#include <functional>
#include <unistd.h>

using velk_test::read_file;
using velk_test::TempDir;
using velk_test::testdata_path;
using velk_test::write_file;

namespace {

// Runs attemptChemCompImport against a temporary library tree and checks the returned flag, the
// captured output, the list filed in g_resData and the globals that belong to the input being
// checked. The fixture installs those globals (AST, yyin, starErrReport and the root path),
// place() writes a component file into the tree, and import() makes the call under capture. As
// this state is shared by the whole process, the fixture resets it before and after a test.
// Failures are compared with the same installed state, so an import that swaps in its own tree or
// stream has to put the old one back.
const char* const kThreeAtoms = "data_XYZ\n"
                                "_chem_comp.id XYZ\n"
                                "loop_\n"
                                "_chem_comp_atom.comp_id\n"
                                "_chem_comp_atom.atom_id\n"
                                "_chem_comp_atom.type_symbol\n"
                                "XYZ C1 C\n"
                                "XYZ C2 C\n"
                                "XYZ O1 O\n";

// Counts the entries of /proc/self/fd, which include ".", ".." and the descriptor opendir() itself
// uses. This surplus is the same in each call, so two counts can be compared, but one alone is not
// the exact number of open files. The result is 0 where the directory can't be opened.
std::size_t open_descriptors() {
    std::size_t n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

struct Outcome {
    bool result;
    std::string out;
    std::string err;
};

class ChemCompImportTest : public ::testing::Test {
public:
    void SetUp() override {
        reset_settings();
        populate_resData();
        starErrReport.clear();
        // Set after reset_settings(), so that a reset of the settings can't overwrite the
        // temporary root.
        g_chem_comp_root_path = root_.path();
        // The input being checked: its tree, one finding and its parser stream.
        input_ = parse_star("data_in\n_Entry.ID 1\n");
        // A fatal failure here ends SetUp and keeps the test body from running, so the tests can
        // rely on input_ holding a tree.
        ASSERT_TRUE(input_);
        AST = input_.get();
        // Cleared a second time, after the parse, so that the finding added next is the whole
        // list; expect_input_state_kept() requires a size of exactly 1.
        starErrReport.clear();
        addToParseErrors(498, 12, 7, "", "earlier finding");
        inputStream_ = stream_with("data_in\n");
        yyin = inputStream_.get();
        // Starts from a known value, so a test can tell whether an import handed the switch back.
        star_syntax_print = false;
    }
    // Runs before the members are destroyed, so AST and yyin are unhooked before input_ and
    // inputStream_ release what they point to.
    void TearDown() override {
        AST = nullptr;
        yyin = nullptr;
        starErrReport.clear();
        reset_settings();
        populate_resData();
    }

    // Puts `text` where the library keeps the component `dir` (root/<first>/<dir>/<file>).
    std::string place(const std::string& dir, const std::string& file, const std::string& text) {
        // The upper folder is the first character with its case kept: "ATP" goes to A/ATP and
        // "atp" to a/atp, two separate places.
        std::string folder = root_.path() + "/" + dir.substr(0, 1) + "/" + dir;
        std::filesystem::create_directories(folder);
        write_file(folder + "/" + file, text);
        return folder + "/" + file;
    }
    std::string place(const std::string& id, const std::string& text) {
        return place(id, id + ".cif", text);
    }

    // Makes one import with both standard streams captured separately, since the failures differ
    // in which of the two they write to.
    Outcome import(const std::string& id) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        bool result = attemptChemCompImport(id);
        std::fflush(stdout);
        Outcome o{result, testing::internal::GetCapturedStdout(), ""};
        o.err = testing::internal::GetCapturedStderr();
        return o;
    }

    // The input's state as the import found it.
    void expect_input_state_kept(const std::string& label) {
        // Compares pointers, not content: the import must put back the very tree and stream that
        // SetUp installed.
        EXPECT_EQ(AST, input_.get()) << label;
        EXPECT_EQ(yyin, inputStream_.get()) << label;
        // Fatal because the next lines index entry 0. It returns from this helper only; the
        // calling test goes on.
        ASSERT_EQ(starErrReport.size(), 1u) << label;
        EXPECT_EQ(starErrReport[0].errID, 498) << label;
        EXPECT_STREQ(starErrReport[0].errStr, "earlier finding") << label;
    }

    TempDir root_;
    // These two members own what AST and yyin point to; the globals only borrow it.
    std::unique_ptr<StarFileNode> input_;
    FilePtr inputStream_;
};

TEST_F(ChemCompImportTest, RegistersTheAtomsOfTheFirstAtomLoop) {
    place("ALA", read_file(testdata_path("chem-comp/ALA.cif")));
    auto o = import("ALA");
    EXPECT_TRUE(o.result);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    expect_input_state_kept("ALA");
    EXPECT_FALSE(star_syntax_print) << "the echo switch is handed back after a success";

    const ShiftList& atoms = *g_resData.at("ALA");
    const char* names[][2] = {{"N", "N"},   {"CA", "C"},  {"C", "C"},  {"O", "O"},  {"CB", "C"},
                              {"OXT", "O"}, {"H", "H"},   {"H2", "H"}, {"HA", "H"}, {"HB1", "H"},
                              {"HB2", "H"}, {"HB3", "H"}, {"HXT", "H"}};
    // Asserted before the loop, which indexes names by the length of the atom list.
    ASSERT_EQ(atoms.size(), std::size(names));
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        EXPECT_EQ(atoms[i].res, "ALA");
        EXPECT_EQ(atoms[i].aName, names[i][0]);
        EXPECT_EQ(atoms[i].aType, names[i][1]);
        EXPECT_EQ(atoms[i].val, 0.0);
        // The imported atoms all get the same val and stdDev. Measured against a stdDev of
        // 10000.0, a shift of 200 lies only 0.02 deviations from val.
        EXPECT_EQ(atoms[i].stdDev, 10000.0);
    }
    // The built-in lists of other residues are untouched.
    EXPECT_EQ(g_resData.at("GLY")->front().res, "GLY");
}

TEST_F(ChemCompImportTest, PathKeepsTheCaseOfTheIdentifier) {
    EXPECT_EQ(chem_comp_file_path("/lib", "ATP"), "/lib/A/ATP/ATP.cif");
    // The parts are joined without tidying, so a root that ends in a slash gives a double slash.
    EXPECT_EQ(chem_comp_file_path("/lib/", "atp"), "/lib//a/atp/atp.cif");
    // An empty identifier has no first character; a blank takes its place as the folder name.
    EXPECT_EQ(chem_comp_file_path("/lib", ""), "/lib/ //.cif");

    place("ATP", read_file(testdata_path("chem-comp/ATP.cif")));
    // Needs a case-sensitive file system, where A/ATP does not answer for a/atp.
    EXPECT_FALSE(import("atp").result) << "only the upper-case file exists";
    EXPECT_FALSE(g_resData.count("atp"));
    place("atp", read_file(testdata_path("chem-comp/ATP.cif")));
    EXPECT_TRUE(import("atp").result);
    // Both folders hold the same text, yet the atoms are filed under the identifier that was asked
    // for, here in lower case.
    EXPECT_EQ(g_resData.at("atp")->front().res, "atp");
    EXPECT_EQ(g_resData.at("atp")->front().aName, "PG");
}

// The type_symbol column is optional: without it the atoms are still registered, each with its
// name, and aType stays empty.
TEST_F(ChemCompImportTest, ComponentsWithoutElementSymbolsAreUsable) {
    place("XYZ", "data_XYZ\nloop_\n_chem_comp_atom.comp_id\n_chem_comp_atom.atom_id\n"
                 "XYZ C1\nXYZ C2\nXYZ O1\n");
    auto o = import("XYZ");
    EXPECT_TRUE(o.result);
    EXPECT_EQ(o.out, "");
    const ShiftList& atoms = *g_resData.at("XYZ");
    ASSERT_EQ(atoms.size(), 3u);
    EXPECT_EQ(atoms[0].aName, "C1");
    EXPECT_EQ(atoms[2].aName, "O1");
    EXPECT_EQ(atoms[2].aType, "");
}

TEST_F(ChemCompImportTest, FailuresLeaveTheInputAndTheStatisticsAsTheyWere) {
    struct Case {
        const char* name;
        // Sets up the failure once the loop has restored the root and emptied the folder. It
        // receives the fixture as an argument, so the lambdas in the table need no capture.
        std::function<void(ChemCompImportTest&)> arrange;
        std::string out;
        std::string errStart; // start of standard error ("" when nothing is written)
    };
    const std::string root = root_.path();
    const Case cases[] = {
        {"component file missing", [](ChemCompImportTest&) {}, "", ""},
        {"not STAR text",
         [](ChemCompImportTest& t) { t.place("XYZ", "data_XYZ\n_chem_comp.id\n"); },
         "Chemical Component library file 'XYZ' is not star syntax:<br/>\n", "?"},
        {"no atom loop",
         [](ChemCompImportTest& t) {
             // The file parses, but its only loop is about bonds. This failure is silent, unlike a
             // syntax error.
             t.place("XYZ", "data_XYZ\nloop_\n_chem_comp_bond.atom_id_1\nC1\n");
         },
         "", ""},
        {"component file cannot be read",
         [](ChemCompImportTest& t) {
             // place() serves to create the folders; its file is then replaced by a link to
             // itself, which exists but can't be opened. Unlike withdrawn permissions, this fails
             // for the superuser too.
             std::string path = t.place("XYZ", "unused");
             std::filesystem::remove(path);
             std::filesystem::create_symlink(path, path);
         },
         "",
         "Can't open chem comp file '" + root +
             "/X/XYZ/XYZ.cif' for reading. Too many levels of "
             "symbolic links.\n"},
        {"root missing", [](ChemCompImportTest&) { g_chem_comp_root_path += "/none"; }, "",
         "Can't open chem_comp_root_path '" + root + "/none' : No such file or directory\n"},
        {"root not given", [](ChemCompImportTest&) { g_chem_comp_root_path.clear(); }, "",
         "Can't open chem_comp_root_path '' : No such file or directory\n"},
        {"root is a file",
         [](ChemCompImportTest& t) {
             write_file(t.root_.file("plain"), "");
             g_chem_comp_root_path = t.root_.file("plain");
         },
         "", "The chem_comp_root_path '" + root + "/plain' should be a directory, not a file.\n"},
    };
    // Taken before the first case and compared after the last, so a file left open by any one of
    // them raises the count.
    const std::size_t descriptors = open_descriptors();
    for (const auto& c : cases) {
        // Cases may clear or redirect the root and fill the folder X, so both are restored first;
        // otherwise one case would decide the outcome of the next.
        g_chem_comp_root_path = root;
        std::filesystem::remove_all(root + "/X");
        c.arrange(*this);
        auto o = import("XYZ");
        EXPECT_FALSE(o.result) << c.name;
        EXPECT_EQ(o.out, c.out) << c.name;
        // The mark "?" asks only for some output on standard error; other values are compared with
        // the full text.
        if (c.errStart == "?")
            EXPECT_FALSE(o.err.empty()) << c.name << ": syntax problems are echoed";
        else
            EXPECT_EQ(o.err, c.errStart) << c.name;
        // A failed import must not leave an entry behind, not even an empty list.
        EXPECT_FALSE(g_resData.count("XYZ")) << c.name;
        expect_input_state_kept(c.name);
    }
    EXPECT_EQ(open_descriptors(), descriptors) << "every component file is closed";

    // A later import parses its own file from the start.
    g_chem_comp_root_path = root;
    std::filesystem::remove_all(root + "/X");
    place("XYZ", kThreeAtoms);
    EXPECT_TRUE(import("XYZ").result);
    EXPECT_EQ(g_resData.at("XYZ")->size(), 3u);
    expect_input_state_kept("after the failures");
    EXPECT_EQ(open_descriptors(), descriptors);
}

TEST_F(ChemCompImportTest, NamesThatAreNotPlainAreRefusedWithoutFileAccess) {
    // With no root given, any attempt to reach the library writes the root message.
    g_chem_comp_root_path.clear();
    // Refused are the path steps "." and "..", names with a slash or a control character, and
    // names over 16 characters. The explicit length 4 keeps the NUL inside the string; built from
    // the bare literal it would end after "AB".
    const std::string refused[] = {
        ".",
        "..",
        "A/B",
        "/",
        "../ALA",
        "AB\n",
        std::string("AB\0C", 4),
        "A\tB",
        "A\x7f",
        "ABCDEFGHIJKLMNOPQ", // 17 characters
    };
    for (const auto& id : refused) {
        auto o = import(id);
        EXPECT_FALSE(o.result) << id;
        EXPECT_EQ(o.err, "") << id;
        EXPECT_FALSE(is_safe_comp_id(id)) << id;
    }
    // Accepted border cases: exactly 16 characters, an inner dot, three dots, and the empty
    // identifier, which passes this check and gets as far as the library.
    for (const std::string id : {"ABCDEFGHIJKLMNOP", "A.B", "...", "ATP", ""}) {
        EXPECT_TRUE(is_safe_comp_id(id)) << id;
        EXPECT_NE(import(id).err, "") << id << ": the library is consulted";
    }
}

TEST_F(ChemCompImportTest, TwoComponentsAreImportedIndependently) {
    place("XYZ", kThreeAtoms);
    place("HEM", read_file(testdata_path("chem-comp/HEM.cif")));
    EXPECT_TRUE(import("XYZ").result);
    EXPECT_TRUE(import("HEM").result);
    EXPECT_EQ(g_resData.at("XYZ")->size(), 3u);
    const ShiftList& hem = *g_resData.at("HEM");
    EXPECT_EQ(hem.front().res, "HEM");
    // C1 would turn up here if the second import read the first one's stream or added to its list.
    for (const auto& atom : hem)
        EXPECT_NE(atom.aName, "C1") << "no atom of the first component";
    expect_input_state_kept("two imports");
}

} // namespace
