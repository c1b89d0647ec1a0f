// pelorin run as a real process on the findings of the shift checks: one small input per
// message with its exit bits and report, residues looked up in a component library arranged in
// a folder, and the real entry whose only findings are its non-standard residue.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using velk_test::program_path;
using velk_test::read_file;
using velk_test::run_program;
using velk_test::RunResult;
using velk_test::TempDir;
using velk_test::testdata_path;
using velk_test::write_file;

namespace {

// The expected reports are built from these pieces and compared byte for byte. The errors heading
// opens the report even when nothing was found, and the warnings heading follows it unless
// --nowarn is given, so a quiet run with --nowarn prints kErrors and nothing else.
const std::string kErrors =
    "=====================Errors (will prevent upload):=====================\n";
const std::string kWarnings =
    "=====================Warnings (will not prevent upload):=====================\n";
const std::string kExample = "<a href=\"\">(Click here for an example of the correct format of "
                             "a chemical shifts file.)</a><br/>\n";
// Expected only for the missing ID column, where checking stops at the loop. The missing Val
// column is also an error, but its report goes on without this notice.
const std::string kAborting = "<br/><hr><p class='error'>Aborting:  The above error must be "
                              "corrected before the file can be checked further.</p><hr>\n";
// Goes to standard error, not into the report. Without --chem-comp-root-path it comes once for
// each row whose residue has to be looked up, so the tests count it to see how many lookups
// failed.
const std::string kNoRoot = "Can't open chem_comp_root_path '' : No such file or directory\n";

// The text starts with a space because it directly follows the "[]:" of a message, and it ends
// with a single newline. A caller comparing a whole report adds the blank lines that close the
// message.
std::string unknown_residue(const std::string& res) {
    return " " + res +
           " is not a known residue or chemical component name.  (If this is a new nonstandard "
           "residue that had not been previously encountered this is okay.)\n";
}

// A shift list with the given tags (the usual six when empty) and rows; the first row is on line
// 6 + number of tags (line 12 with the usual six).
std::string shift_file(const std::vector<std::string>& rows, std::vector<std::string> tags = {}) {
    // The values of each row must follow the order and number of the tags, which nothing here
    // checks. A loop without any tags cannot be asked for, as an empty list means the usual six.
    if (tags.empty())
        tags = {"ID", "Comp_index_ID", "Auth_seq_ID", "Comp_ID", "Atom_ID", "Val"};
    std::string s = "data_test\nsave_shifts\n"
                    "   _Assigned_chem_shift_list.Sf_category assigned_chemical_shifts\n"
                    "   loop_\n";
    for (const auto& tag : tags)
        s += "      _Atom_chem_shift." + tag + "\n";
    s += "\n";
    for (const auto& row : rows)
        s += "      " + row + "\n";
    return s + "   stop_\nsave_\n";
}

RunResult pelorin(const std::vector<std::string>& args) {
    return run_program(program_path("pelorin"), args);
}

// The component library with the sample components in its layout: <root>/<first>/<id>/<id>.cif.
void arrange_library(const std::string& root) {
    // PHF is left out on purpose, so it stays unknown even when the library is given. The root
    // must be fresh for each test, because copy_file throws if the target already exists.
    for (const char* id : {"ALA", "TYR", "HEM", "ATP"}) {
        // For ATP this gives <root>/A/ATP, and the file in it is ATP.cif.
        std::string folder = root + "/" + std::string(1, id[0]) + "/" + id;
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(testdata_path(std::string("chem-comp/") + id + ".cif"),
                                   folder + "/" + id + ".cif");
    }
}

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa". The text looked for must not be empty, as that would match at every
// position.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

TEST(ShiftChecksRun, OneInputPerMessage) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> options;
        // 4 when an error is reported and 2 when there are only warnings. With --nowarn the same
        // unknown residue gives 0.
        int status;
        std::string out;    // exact standard output
        // Only searched for, not compared whole. An empty string is found at position 0, so such a
        // case demands nothing of standard error.
        std::string errHas; // part of standard error
    };
    // The report repeats the offending row above its message with the indent shift_file gave it,
    // so the six spaces here must match that function.
    const std::string row603 = "      1 1 1 ALA H 20\n";
    // In the last case the range 5.19 to 11.19 is centred on 8.19 and reaches 3.00 to each side.
    // That is five standard deviations of 0.60, and the value 20 lies far beyond it.
    const Case cases[] = {
        {"no value column",
         shift_file({"1 1 1 ALA H"}, {"ID", "Comp_index_ID", "Auth_seq_ID", "Comp_ID", "Atom_ID"}),
         {},
         4,
         kErrors +
             "data_test\nerror: (line -1): []:The header tag indicating a chemical shift list was "
             "not found. Specifically, there is no _Atom_chem_shift.Val tag. For instructions on "
             "how to format the file, see <a href=''>this instructions page</a>.\n\n\n" +
             kWarnings,
         "> check_all_shift_loops\n"},
        {"missing ID column",
         shift_file({"1 1 ALA H 8.19"},
                    {"Comp_index_ID", "Auth_seq_ID", "Comp_ID", "Atom_ID", "Val"}),
         {},
         4,
         kErrors +
             "\nerror: (line 10): []:Error: missing _Atom_chem_shift.ID tag in the shift "
             "loop.\n\n" +
             kExample + kAborting + "\n" + kWarnings,
         ""},
        {"unknown residue",
         shift_file({"1 1 1 PHF H 8.8"}),
         {},
         2,
         kErrors + kWarnings +
             "      1 1 1 PHF H 8.8\nwarning: (line 12): []:" + unknown_residue("PHF") + "\n\n",
         kNoRoot},
        {"unknown residue, warnings off",
         shift_file({"1 1 1 PHF H 8.8"}),
         {"--nowarn"},
         0,
         kErrors,
         kNoRoot},
        {"shift out of range",
         shift_file({"1 1 1 ALA H 20"}),
         {},
         2,
         kErrors + kWarnings + row603 +
             "warning: (line 12): []:Residue ALA, atom H, shift value 20 is not in the range "
             "[5.190000,11.190000], making it more than 5 standard deviations outside the "
             "average value encountered for this shift in the past at Qarn.  This does not "
             "always indicate an error, but it is unusual.\n\n\n",
         ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_file(dir.file("in.str"), c.input);
        auto args = c.options;
        // The fixed option goes in front and the file last, so the case with an option runs as
        // "--skip-editing --nowarn <folder>/in.str".
        args.insert(args.begin(), "--skip-editing");
        args.push_back(dir.file("in.str"));
        auto r = pelorin(args);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << c.name << "\n" << r.err;
    }
}

TEST(ShiftChecksRun, UnknownAtomOfAStandardResidueIsAnError) {
    TempDir dir;
    write_file(dir.file("in.str"), shift_file({"1 1 1 ALA H 8.1", "2 1 1 ALA HQ 8.1"}));
    auto r = pelorin({"--skip-editing", dir.file("in.str")});
    EXPECT_EQ(r.status, 4);
    const std::string head =
        kErrors + "      2 1 1 ALA HQ 8.1\nerror: (line 13): []:Chemical component ALA, atom "
                  "name HQ is an unknown atom name. <br/>\n(This is a fatal error in this case "
                  "because this is either a standard amino acid or nucleic acid.)<br/>\n <a "
                  "href=\"javascript:toggleVisibility('pass_0000001_error_1');\">Click here to "
                  "see the allowed atom names for chemical component 'ALA'</a>\n<div "
                  "id='pass_0000001_error_1' style='display:none'>\nH \nHA \n";
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    // Only the start and the end of the report are compared, which leaves the middle of the list
    // of atom names free. Ending on the warnings heading also shows that no warning follows.
    const std::string tail =
        "P \n<br/>\n<p>For further description of this chemical component, see it's <a "
        "href='https://ligands.qox.org/reports/A/ALA/ALA.cif'>entry in the Qox's chemical "
        "component library.</a>\n</p></div>\n\n\n" +
        kWarnings;
    // The sizes are unsigned, so with a report shorter than the tail the subtraction below would
    // wrap around and substr would throw. The test has to stop here instead.
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

TEST(ShiftChecksRun, ResiduesFoundAndNotFoundInTheComponentLibrary) {
    TempDir dir;
    arrange_library(dir.file("lib"));
    // Rows two to four each draw one warning: an unknown atom, a residue absent from the library
    // and a shift out of range. The first and last must pass, so the negative shift of N1 is
    // acceptable.
    write_file(dir.file("in.str"),
               shift_file({"1 1 1 ATP C8 140.1", "2 2 2 ATP QQ 1", "3 3 3 PHF H 8.8",
                           "4 4 4 HEM FE 60000", "5 5 5 ATP N1 -3"}));
    auto r =
        pelorin({"--skip-editing", "--chem-comp-root-path", dir.file("lib"), dir.file("in.str")});
    // An unknown atom name is only a warning for ATP, while the same mistake in ALA ends with
    // status 4.
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(r.err.find("Can't open"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("error:"), std::string::npos) << r.out;
    EXPECT_EQ(count(r.out, "warning: (line "), 3u) << r.out;
    EXPECT_NE(r.out.find("      2 2 2 ATP QQ 1\nwarning: (line 13): []:Chemical component ATP, "
                         "atom name QQ is an unknown atom name. <br/>\n(This is merely a warning "
                         "in this case because it is occuring in a nonstandard residue.)<br/>\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("style='display:none'>\nPG \nO1G \nO2G \n"), std::string::npos);
    EXPECT_NE(r.out.find("      3 3 3 PHF H 8.8\nwarning: (line 14): []:" + unknown_residue("PHF")),
              std::string::npos);
    EXPECT_NE(r.out.find("Residue HEM, atom FE, shift value 60000 is not in the range "
                         "[-50000.000000,50000.000000]"),
              std::string::npos);

    // The same residue without the library: every row of it is unknown.
    auto bare = pelorin({"--skip-editing", dir.file("in.str")});
    EXPECT_EQ(bare.status, 2);
    EXPECT_EQ(count(bare.out, "warning: (line "), 5u);
    // A failed lookup is repeated rather than remembered: ATP fills three of the five rows and
    // still accounts for three messages.
    EXPECT_EQ(count(bare.err, kNoRoot), 5u);
}

TEST(ShiftChecksRun, HtmlReportNumbersTheToggleIdsOfItsPass) {
    TempDir dir;
    arrange_library(dir.file("lib"));
    // The second atom name carries markup but no space, so it remains one value of the row.
    write_file(dir.file("in.str"), shift_file({"1 1 1 ATP C8 140.1", "2 2 2 ATP <b>Q 1"}));
    auto r = pelorin(
        {"--html", "--skip-editing", "--chem-comp-root-path", dir.file("lib"), dir.file("in.str")});
    EXPECT_EQ(r.status, 2);
    // The placeholder must have been replaced by the number of the pass, which gives ids such as
    // pass_0000001_error_1.
    EXPECT_EQ(r.out.find("${PASS}"), std::string::npos);
    EXPECT_EQ(r.out.find("<b>Q"), std::string::npos) << "atom names are escaped";
    EXPECT_NE(r.out.find("atom name &lt;b&gt;Q is an unknown atom name."), std::string::npos);
    EXPECT_NE(r.out.find("javascript:toggleVisibility('pass_0000001_error_1');"),
              std::string::npos);
}

TEST(ShiftChecksRun, RealEntryWarnsOnlyAboutItsNonStandardResidue) {
    const std::string entry = testdata_path("entry-15000-v3.str");
    const std::string phfRow = "      71 . 1 1 10 10 PHF H    H  1   8.8590 0.01 . . . . . . 10 "
                               "PHE H   . 15000 1 \nwarning: (line 1508): []:" +
                               unknown_residue("PHF");
    TempDir dir;
    arrange_library(dir.file("lib"));
    struct Case {
        std::vector<std::string> options;
        int status;
        // How often kNoRoot is expected. It stays at six with --nowarn, since that option silences
        // the report but not the lookups, and falls to none once the library folder can be opened.
        std::size_t rootMessages;
    };
    const Case cases[] = {
        {{"--skip-editing"}, 2, 6},
        {{"--skip-editing", "--chem-comp-root-path", dir.file("lib")}, 2, 0},
        {{"--skip-editing", "--nowarn"}, 0, 6},
    };
    for (const auto& c : cases) {
        auto args = c.options;
        args.push_back(entry);
        auto r = pelorin(args);
        EXPECT_EQ(r.status, c.status) << c.options.back();
        EXPECT_EQ(count(r.err, kNoRoot), c.rootMessages) << c.options.back();
        EXPECT_EQ(r.out.find("error:"), std::string::npos) << r.out;
        if (c.status == 0) {
            // With warnings off the whole report is the errors heading, so the checks below, which
            // look for warnings, would fail and are skipped.
            EXPECT_EQ(r.out, kErrors);
            continue;
        }
        // The two headings stand directly one after the other, which leaves no room for an error
        // between them.
        EXPECT_EQ(r.out.substr(0, kErrors.size() + kWarnings.size()), kErrors + kWarnings);
        EXPECT_EQ(count(r.out, "warning: (line "), 6u);
        // Together with the count above this shows that all six warnings concern PHF, and that
        // nothing else in the entry is complained about.
        EXPECT_EQ(count(r.out, unknown_residue("PHF")), 6u);
        EXPECT_NE(r.out.find(phfRow), std::string::npos);
        EXPECT_NE(r.out.find("warning: (line 1513): []: PHF"), std::string::npos);
    }
}

} // namespace
