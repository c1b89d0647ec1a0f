// The checks of the shift loops on parsed text: which loops and columns are found, which rows
// give which finding at which line, the range test's reading of values and its bounds, the exact
// message texts (escaped in HTML mode), and residues imported from a component library.
#include "ShiftLoopChecks.h"
#include "CheckerSettings.h"
#include "MessageList.h"
#include "StarText.h"
#include "ShiftStatistics.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using velk_test::TempDir;
using velk_test::write_file;

namespace {

// The columns the checks look for, in the order in which the row strings below give their values:
// ID, the two sequence numbers, residue, atom, shift value.
const std::vector<std::string> kTags = {
    "_Atom_chem_shift.ID",      "_Atom_chem_shift.Comp_index_ID", "_Atom_chem_shift.Auth_seq_ID",
    "_Atom_chem_shift.Comp_ID", "_Atom_chem_shift.Atom_ID",       "_Atom_chem_shift.Val"};

// A file with one loop of the tags and rows: loop_ on line 3, the first row on line
// 5 + number of tags (line 11 with the six usual tags).
std::string shift_file(const std::vector<std::string>& tags, const std::vector<std::string>& rows) {
    // Two heading lines come before loop_. One case below cuts them off by their length of 14
    // characters, so a change here has to be made there as well.
    std::string s = "data_t\nsave_s\n   loop_\n";
    for (const auto& tag : tags)
        s += "      " + tag + "\n";
    s += "\n";
    for (const auto& row : rows)
        s += "      " + row + "\n";
    return s + "   stop_\nsave_\n";
}
std::string shift_file(const std::vector<std::string>& rows) {
    return shift_file(kTags, rows);
}

// Takes the list by value and changes the copy, so the shared tag list stays as it is. The cast to
// unsigned char is needed because tolower is undefined for negative values.
std::vector<std::string> lower_case(std::vector<std::string> tags) {
    for (auto& tag : tags)
        for (auto& c : tag)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tags;
}

// The code and line of one entry of the list, which is all that most tests compare. The defaulted
// comparison lets whole vectors be compared, and the output operator makes a failed comparison
// readable.
struct Finding {
    int code;
    int line;
    bool operator==(const Finding&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Finding& f) {
    return o << "{" << f.code << ", line " << f.line << "}";
}

// A component with three atoms and no shift statistics, in the form of a library file.
const char* const kXyz = "data_XYZ\nloop_\n_chem_comp_atom.comp_id\n_chem_comp_atom.atom_id\n"
                         "_chem_comp_atom.type_symbol\nXYZ C1 C\nXYZ C2 C\nXYZ O1 O\n";

// The checks work on global state: the settings, the residue table, the list of findings and the
// library path. The fixture sets all of it up before each test and resets settings, table and list
// afterwards, so that components imported by one test are not known to the next.
class ShiftLoopChecksTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_settings();
        populate_resData();
        starErrReport.clear();
        // Set after reset_settings, so that the reset cannot undo it.
        g_chem_comp_root_path = library_.path();
    }
    void TearDown() override {
        starErrReport.clear();
        reset_settings();
        populate_resData();
    }

    // Puts the file where the checks look for it: a folder named after the first letter, then one
    // named after the component, so XYZ goes to X/XYZ/XYZ.cif under the library path.
    void place_component(const std::string& id, const std::string& text) {
        std::string folder = library_.path() + "/" + id.substr(0, 1) + "/" + id;
        std::filesystem::create_directories(folder);
        write_file(folder + "/" + id + ".cif", text);
    }

    // Parses the text and runs the checks; the findings they added, in list order.
    std::vector<Finding> check(const std::string& text) {
        auto tree = parse_star(text);
        EXPECT_TRUE(tree) << text;
        if (!tree)
            return {};
        // Drops what the parser may have reported, so that the list holds the findings of the
        // checks alone. It is not cleared afterwards, because message() and the tests read it.
        starErrReport.clear();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The return value is 1 for every input used here, with or without findings, so the
        // outcome has to be read from the list.
        EXPECT_EQ(check_all_shift_loops(tree.get()), 1);
        // Text still held in the stdio buffer has to get out before the capture ends, or it would
        // be missing from out_.
        std::fflush(stdout);
        out_ = testing::internal::GetCapturedStdout();
        err_ = testing::internal::GetCapturedStderr();
        std::vector<Finding> found;
        for (const auto& e : starErrReport)
            found.push_back({e.errID, e.lineNum});
        return found;
    }
    // An index past the end gives a text that no message equals, so a missing finding fails the
    // comparison instead of reading outside the list.
    std::string message(std::size_t i) const {
        return i < starErrReport.size() ? starErrReport[i].errStr : "<none>";
    }

    TempDir library_;
    std::string out_;
    std::string err_;
};

TEST_F(ShiftLoopChecksTest, FindingsOfSmallInputs) {
    auto tags21 = std::vector<std::string>{"_Atom_shift_assign_ID", "_Residue_seq_code",
                                           "_Residue_label", "_Atom_name", "_Chem_shift_value"};
    auto withTagTwice = kTags;
    withTagTwice.push_back("_Atom_chem_shift.Val");
    struct Case {
        const char* name;
        std::string input;
        std::vector<Finding> expected;
    };
    // A missing ID column is reported and the rows are still judged, but without the residue or
    // atom column they are not. In the case of rows without a sequence number, row 1 has no number
    // yet, so its H1 is unknown; row 2 makes 5 the first residue, and row 3 inherits that 5, so
    // its H1 passes as H. In the last case substr(14) removes the two heading lines, which puts
    // both loops into one data block.
    const Case cases[] = {
        {"no shift loop", "data_t\n_Entry.ID 1\n", {{499, -1}}},
        {"valid rows", shift_file({"1 1 1 ALA H 8.19", "2 1 1 ALA CA 53"}), {}},
        {"older tags only: found through the older value tag, no ID column",
         shift_file(tags21, {"1 1 ALA H 20"}),
         {{494, 9}, {603, 10}}},
        {"residue sequence code stands for both sequence columns",
         shift_file({"_Atom_chem_shift.ID", "_Residue_seq_code", "_Atom_chem_shift.Comp_ID",
                     "_Atom_chem_shift.Atom_ID", "_Atom_chem_shift.Val"},
                    {"1 1 ALA H 20"}),
         {{603, 10}}},
        {"two columns missing, rows not judged",
         shift_file({"_Atom_chem_shift.ID", "_Atom_chem_shift.Comp_index_ID",
                     "_Atom_chem_shift.Auth_seq_ID", "_Atom_chem_shift.Val"},
                    {"1 1 1 99"}),
         {{494, 8}, {494, 8}}},
        {"atom column missing, unknown residue not judged",
         shift_file({"_Atom_chem_shift.ID", "_Atom_chem_shift.Comp_index_ID",
                     "_Atom_chem_shift.Auth_seq_ID", "_Atom_chem_shift.Comp_ID",
                     "_Atom_chem_shift.Val"},
                    {"1 1 1 XYZ 99"}),
         {{494, 9}}},
        {"tag names in lower case", shift_file(lower_case(kTags), {"1 1 1 ALA H 20"}), {{603, 11}}},
        {"H1 counts as H on the first residue only",
         shift_file({"1 5 5 ALA H1 8.0", "2 6 6 ALA H1 8.0"}),
         {{498, 12}}},
        {"a row without sequence number keeps the one before",
         shift_file({"1 . . ALA H1 8", "2 5 5 ALA H 8", "3 . . ALA H1 8"}),
         {{498, 11}}},
        {"last record of a letter group is used", shift_file({"1 1 1 A H8 7.0"}), {{603, 11}}},
        {"zero deviation", shift_file({"1 1 1 DA N7 233.50", "2 1 1 DA N7 233.51"}), {{603, 12}}},
        {"unknown residue on every row",
         shift_file({"1 1 1 QQQ C1 1", "2 2 2 QQQ C1 1"}),
         {{601, 11}, {601, 12}}},
        {"names are case-sensitive",
         shift_file({"1 1 1 ala H 8", "2 1 1 ALA h 8"}),
         {{601, 11}, {498, 12}}},
        {"loop holding the value tag twice is checked once",
         shift_file(withTagTwice, {"1 1 1 ALA H 20 20"}),
         {{603, 12}}},
        {"columns of an inner level are not read from the outer rows",
         "data_t\nloop_\n  _Atom_chem_shift.ID\n  loop_\n    _Atom_chem_shift.Comp_index_ID\n"
         "    _Atom_chem_shift.Auth_seq_ID\n    _Atom_chem_shift.Comp_ID\n"
         "    _Atom_chem_shift.Atom_ID\n    _Atom_chem_shift.Val\n\n  1\n    1 1 ALA H 20\n"
         "  stop_\nstop_\n",
         {}},
        {"older loops are ignored when a current one exists",
         shift_file({"1 1 1 ALA H 20"}) + "save_t\n" +
             shift_file(tags21, {"1 1 ALA H 30"}).substr(14),
         {{603, 11}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(check(c.input), c.expected) << c.name << "\n" << c.input;
}

// Atom_ID comes after Comp_ID in the loop's usual order but is reported first; the order of the
// list is part of what is checked.
TEST_F(ShiftLoopChecksTest, MissingColumnMessagesListTheLaterColumnFirst) {
    check(shift_file({"_Atom_chem_shift.ID", "_Atom_chem_shift.Comp_index_ID",
                      "_Atom_chem_shift.Auth_seq_ID", "_Atom_chem_shift.Val"},
                     {"1 1 1 99"}));
    EXPECT_EQ(message(0), "Error: missing _Atom_chem_shift.Atom_ID tag in the shift loop.\n");
    EXPECT_EQ(message(1), "Error: missing _Atom_chem_shift.Comp_ID tag in the shift loop.\n");
    // The finding concerns the loop as a whole, so it has neither a column nor a token.
    EXPECT_EQ(starErrReport[0].colNum, -1);
    EXPECT_STREQ(starErrReport[0].tokenStr, "");
    EXPECT_EQ(err_, "> check_all_shift_loops\n");
}

// The tree is built by hand here and the checks are called directly, without check(); the empty
// list at the start comes from SetUp. With no row to take a line from, the finding has line -1.
TEST_F(ShiftLoopChecksTest, LoopWithoutRows) {
    auto* loop = new DataLoopNode("tabulate");
    DataLoopNameListNode names;
    auto* level = new LoopNameListNode();
    for (const auto& tag : kTags)
        level->insert(level->end(), new DataNameNode(tag));
    names.insert(names.end(), level);
    loop->setNames(names);
    auto* items = new ASTlist<DataNode*>;
    items->AddToEnd(loop);
    StarFileNode file;
    file.GiveMyDataBlockList()->insert(
        file.GiveMyDataBlockList()->end(),
        new DataBlockNode(new DataHeadingNode("data_t"), new DataListNode(items)));
    check_all_shift_loops(&file);
    ASSERT_EQ(starErrReport.size(), 1u);
    EXPECT_EQ(starErrReport[0].errID, 495);
    EXPECT_EQ(starErrReport[0].lineNum, -1);
    EXPECT_EQ(message(0),
              "There were zero rows found when attempting to extract the chemical shift loop.\n");
}

// Shows which texts count as a number. Leading blanks, a sign and an exponent are read and
// trailing text is ignored, so 70ppm is judged as 70 and +.5e2 as 50. A text without a number is
// not judged at all: read as 0 it would lie below 43.27 and be reported. A lone dot is a missing
// value, but a dot with more text behind it is judged.
TEST_F(ShiftLoopChecksTest, ValueTextsAndTheRangeTest) {
    // ALA CA: 53.17 +- 5 x 1.98, so the band is [43.27, 63.07].
    struct Case {
        const char* value;
        bool outside;
    };
    const Case cases[] = {
        {".", false},       {"?", false},      {"abc", false},   {"'+abc5'", false},
        {"50ppm", false},   {"70ppm", true},   {"1e3", true},    {"5e1", false},
        {"'  +50'", false}, {"'  -50'", true}, {"+.5e2", false}, {"-", false},
        {"43.2", true},     {"63.1", true},    {"'. 70'", true}, {"1.5e2", true},
    };
    for (const auto& c : cases) {
        auto found = check(shift_file({std::string("1 1 1 ALA CA ") + c.value}));
        EXPECT_EQ(found.size(), c.outside ? 1u : 0u) << c.value;
    }

    // A value equal to a bound lies inside; the next number beyond it outside.
    const AtomShiftStat* h = nullptr;
    // The bounds are taken from the table itself, so the test does not depend on rounded figures.
    for (const auto& s : *g_resData.at("ALA"))
        if (s.aName == "H")
            h = &s;
    ASSERT_TRUE(h);
    // The limits have to come out as the very same doubles that the range test uses, since the
    // next steps move them by the smallest possible amount.
    const double low = h->val - 5 * h->stdDev, high = h->val + 5 * h->stdDev;
    auto text = [](double v) {
        char buf[64];
        // 17 significant digits are enough for a double to be read back unchanged; with fewer, the
        // bound itself could fall on the wrong side.
        std::snprintf(buf, sizeof buf, "%.17g", v);
        return std::string(buf);
    };
    EXPECT_TRUE(
        check(shift_file({"1 1 1 ALA H " + text(low), "2 1 1 ALA H " + text(high)})).empty());
    // nextafter gives the neighbouring double, so the smallest step beyond either bound must
    // already be reported.
    EXPECT_EQ(check(shift_file({"1 1 1 ALA H " + text(std::nextafter(low, -1e9)),
                                "2 1 1 ALA H " + text(std::nextafter(high, 1e9))})),
              (std::vector<Finding>{{603, 11}, {603, 12}}));
}

// One input without a shift loop, then one with an unknown residue, a value out of range and an
// unknown atom in a standard residue, each compared with its full text.
TEST_F(ShiftLoopChecksTest, MessageTexts) {
    g_help_url = "http://help/x.html";
    check("data_t\n_Entry.ID 1\n");
    EXPECT_EQ(message(0), "The header tag indicating a chemical shift list was not found. "
                          "Specifically, there is no _Atom_chem_shift.Val tag. For instructions "
                          "on how to format the file, see <a href='http://help/x.html'>this "
                          "instructions page</a>.\n");

    check(shift_file({"1 1 1 QQQ C1 1", "2 1 1 ALA H 20", "3 1 1 ALA HQ 8"}));
    ASSERT_EQ(starErrReport.size(), 3u);
    EXPECT_EQ(message(0), " QQQ is not a known residue or chemical component name.  (If this is "
                          "a new nonstandard residue that had not been previously encountered "
                          "this is okay.)\n");
    // The value is quoted as written in the file, while the bounds are printed with six decimals.
    // The band is 8.19 plus or minus 3, so 20 lies well outside.
    EXPECT_EQ(message(1), "Residue ALA, atom H, shift value 20 is not in the range "
                          "[5.190000,11.190000], making it more than 5 standard deviations "
                          "outside the average value encountered for this shift in the past at "
                          "Qarn.  This does not always indicate an error, but it is unusual.\n");
    std::string allowed;
    // The allowed names are listed in the order of the residue table, each followed by a blank and
    // a line feed.
    for (const auto& s : *g_resData.at("ALA"))
        allowed += s.aName + " \n";
    // The number in the element name fits the row counted from 0: the third row gives error_2. The
    // link and the element must carry the same name, or the click would open nothing. ${PASS}
    // stays in the text as it is.
    EXPECT_EQ(message(2),
              "Chemical component ALA, atom name HQ is an unknown atom name. <br/>\n"
              "(This is a fatal error in this case because this is either a standard amino acid "
              "or nucleic acid.)<br/>\n"
              " <a href=\"javascript:toggleVisibility('pass_${PASS}_error_2');\">"
              "Click here to see the allowed atom names for chemical component 'ALA'</a>\n"
              "<div id='pass_${PASS}_error_2' style='display:none'>\n" +
                  allowed +
                  "<br/>\n<p>For further description of this chemical component, see it's "
                  "<a href='https://ligands.qox.org/reports/A/ALA/ALA.cif'>entry in the Qox's "
                  "chemical component library.</a>\n</p></div>\n");
    for (const auto& e : starErrReport) {
        // The rows are indented by six blanks, so 7 is where the row begins and not where the
        // offending value stands.
        EXPECT_EQ(e.colNum, 7) << "the row's column";
        EXPECT_STREQ(e.tokenStr, "");
    }
}

TEST_F(ShiftLoopChecksTest, ImportedResidues) {
    place_component("XYZ", kXyz);
    // The tag has no value, so the file does not parse and BAD stays an unknown residue, code 601,
    // on both of its rows.
    place_component("BAD", "data_BAD\n_chem_comp.id\n");
    auto found = check(
        shift_file({"1 1 1 XYZ C2 170.5", "2 1 1 XYZ O2 1", "3 1 1 XYZ C1 60000", "4 1 1 ALA HQ 8",
                    "5 2 2 BAD C1 1", "6 2 2 BAD C1 1", "7 3 3 XYZ C1 -50000"}));
    EXPECT_EQ(found, (std::vector<Finding>{{604, 12}, {603, 13}, {498, 14}, {601, 15}, {601, 16}}));
    EXPECT_NE(message(0).find("(This is merely a warning in this case because it is occuring in "
                              "a nonstandard residue.)<br/>\n"),
              std::string::npos);
    // This finding is the first in the list but belongs to the second row, and its element is
    // error_1: the number follows the row and not the place in the list.
    EXPECT_NE(message(0).find("<div id='pass_${PASS}_error_1' style='display:none'>\n"
                              "C1 \nC2 \nO1 \n<br/>\n"),
              std::string::npos)
        << message(0);
    EXPECT_NE(message(1).find("[-50000.000000,50000.000000]"), std::string::npos) << message(1);
    // The broken component is tried again for its second row, and its findings stay out.
    const std::string notStar = "Chemical Component library file 'BAD' is not star syntax:<br/>\n";
    // The trouble with the library file goes to standard output, once for each row that names BAD,
    // and not into the list of findings about the user's file.
    EXPECT_EQ(out_, notStar + notStar);
}

// Text from the input and from the library is escaped in the messages, while the markup of the
// messages themselves stays. The value '20<i>' is still read as 20 and reported.
TEST_F(ShiftLoopChecksTest, HtmlModeEscapesOutsideText) {
    g_html = true;
    // A component name with a special character appears in three forms: unchanged in the file
    // path, as &amp; in the message text and as %26 in the link. The file has the atom name column
    // only, which is enough for the import.
    place_component("X&Y", "data_x\nloop_\n_chem_comp_atom.atom_id\n'<C1>'\n");
    check(shift_file({"1 1 1 '<b>' C1 1", "2 1 1 ALA H '20<i>'", "3 1 1 X&Y Q 1"}));
    ASSERT_EQ(starErrReport.size(), 3u);
    // The 13 characters cover the blank, the escaped name and the start of the next word, so an
    // unescaped or doubly escaped name would differ.
    EXPECT_EQ(message(0).substr(0, 13), " &lt;b&gt; is");
    EXPECT_NE(message(1).find("shift value 20&lt;i&gt; is"), std::string::npos) << message(1);
    const std::string m = message(2);
    for (const char* part :
         {"Chemical component X&amp;Y, atom name Q is", "chemical component 'X&amp;Y'</a>",
          "\n&lt;C1&gt; \n<br/>", "/reports/X/X%26Y/X%26Y.cif'>"})
        EXPECT_NE(m.find(part), std::string::npos) << part << "\n" << m;
}

} // namespace
