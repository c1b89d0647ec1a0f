// pelorin run as a real process: command line, exit bits, standard output and standard error
// for a table of small inputs, escaping in the HTML report, scratch files, standard input, the
// preserved output of several inputs, outputs that cannot be written or would replace an input,
// and the two real entries of the shared test data.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <set>

using velk_test::program_path;
using velk_test::read_file;
using velk_test::run_program;
using velk_test::RunOptions;
using velk_test::RunResult;
using velk_test::TempDir;
using velk_test::testdata_path;
using velk_test::write_file;

namespace {

// The expected reports are put together from these constants. A plain report is the errors
// heading, the errors, the warnings heading and the warnings; both headings appear even when
// nothing was found, and "--nowarn" removes the second one with its section.
const std::string kErrors =
    "=====================Errors (will prevent upload):=====================\n";
const std::string kWarnings =
    "=====================Warnings (will not prevent upload):=====================\n";
// Follows an error message, and keeps its markup in the plain text report as well.
const std::string kExample = "<a href=\"\">(Click here for an example of the correct format of "
                             "a chemical shifts file.)</a><br/>\n";
const std::string kAborting = "<br/><hr><p class='error'>Aborting:  The above error must be "
                              "corrected before the file can be checked further.</p><hr>\n";
// Reported with line -1 and an empty token, because there is no place in the input to point at.
const std::string kNoLoop =
    "Unable to find an assigned chemical shift loop to extract from the file.\n"
    "This error occurs when either the file is empty or the file does not contain the loop "
    "header tags.\n"
    "(See the link to examples at the top of the page for a description of what loop header "
    "tags need\n"
    "to be in the file.)\n";

// Compared in full, so a change to the program's help text has to be made here too.
const std::string kUsage =
    "Usage:\n"
    "\n"
    "\t--nowarn                           Suppress warning output (and warning return code)\n"
    "\t--html                             output as HTML-readable text rather than as ASCII\n"
    "\t--nomenclature-mapper <filename>   File containing the nomenclature mapping data\n"
    "\t--chem-comp-root-path <dirname>    Directory containing the NMR-STAR chem comp files\n"
    "\t--help-url <filename>              If present, this is the help URL to display at the top "
    "of the HTML output. If not in HTML mode this doesn't have an effect.\n"
    "\t--preserve-output <filename>       File containing the mapped shifts extracted from the "
    "input\n"
    "\t<filename>                         Input filename\n"
    "\n"
    "Exit Code:\n"
    "\tThe exit code (useful for scripting) is a bitwise-ANDed flag of the following\n"
    "\tpossible values:\n"
    "\n"
    "\t  bit 1 = informative: nomenclature was changed during the check. see the "
    "--Preserve-output to see it.\n"
    "\t  bit 2 = There were warnings.  Note that this bit is always zero when the --nowarn flag "
    "is used.\n"
    "\t  bit 4 = There were errors.  This is the only result that should be considered fatal.  "
    "Any exit code with this bit zeroed should pass.\n"
    "\n"
    "\tThese flags are added together. For example: if there were warnings and errors but no "
    "nomenclature mapping, the exit code is 6.\n"
    "\tNote that any exit code less than 4 is OK.  If there were errors, the value will be >= "
    "4.\n";

// A small NMR-STAR 3.1 shift list: loop_ on line 4, the values on line 12, stop_ on line 13.
const std::string kGoodShifts =
    "data_test\n"
    "save_shifts\n"
    "   _Assigned_chem_shift_list.Sf_category assigned_chemical_shifts\n"
    "   loop_\n"
    "      _Atom_chem_shift.ID\n"
    "      _Atom_chem_shift.Comp_index_ID\n"
    "      _Atom_chem_shift.Auth_seq_ID\n"
    "      _Atom_chem_shift.Comp_ID\n"
    "      _Atom_chem_shift.Atom_ID\n"
    "      _Atom_chem_shift.Val\n"
    "\n"
    "      1 1 1 ALA H 8.19\n"
    "   stop_\n"
    "save_\n";

// The same list with a row of seven values under six names (line 13): the parser's misaligned-
// row message, an aborting error, with the extra value as its token.
std::string misaligned_shifts(const std::string& extra) {
    std::string input = kGoodShifts;
    input.insert(input.find("   stop_"), "      2 1 1 ALA HA 4.2 " + extra + "\n");
    return input;
}

// A shift value written as a text field that holds a block heading: a possible runaway value,
// the parser's warning, reported at the closing semicolon (line 14).
const std::string kRunawayValue = "data_test\n"
                                  "save_shifts\n"
                                  "   loop_\n"
                                  "      _Atom_chem_shift.ID\n"
                                  "      _Atom_chem_shift.Comp_index_ID\n"
                                  "      _Atom_chem_shift.Auth_seq_ID\n"
                                  "      _Atom_chem_shift.Comp_ID\n"
                                  "      _Atom_chem_shift.Atom_ID\n"
                                  "      _Atom_chem_shift.Val\n"
                                  "\n"
                                  "      1 1 1 ALA H\n"
                                  ";\n"
                                  "see data_x\n"
                                  ";\n"
                                  "   stop_\n"
                                  "save_\n";
const std::string kRunawayWarning =
    ";\nwarning: (line 14): [;\nsee data_x\n;]:Possible runaway value from line 11:\n\t(This "
    "suspicion is due to the 'data_' on line 12.) (star.y:510)\n\n";
// The remark about the first one or two rows belongs to the expected text because the faulty row
// is the second of the loop.
const std::string kMisalignedText =
    "The number of values in a row of text does not match the number of column names in the "
    "header.\nThis can either be because the number of column names in the header is wrong or "
    "because the number of values in the table is wrong. <i><p>Because this error was detected "
    "in the first one or two rows of data, it is most likely due to the loop header being wrong "
    "rather than the loop data being wrong. </p></i><br/>\n(Only the first such error is "
    "reported for a table, to avoid a flood of messages.)";

// The single way these tests start the program. A test names only the RunOptions fields it needs,
// such as .env or .stdin_data, and the others keep their defaults.
RunResult pelorin(const std::vector<std::string>& args, const RunOptions& options = {}) {
    return run_program(program_path("pelorin"), args, options);
}

TEST(Pelorin, CommandLineErrorsGiveUsageAndStatusFour) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Options are case-sensitive and need both dashes, and an option that takes a value may not
    // come last. A lone "-" directly after an option is refused too; StandardInputMayBeAPipe gives
    // it after a file name, where it is accepted.
    const Case cases[] = {
        {{"--HTML", "x.str"}, "argument '--HTML' is unknown.\n"},
        {{"-html", "x.str"}, "argument '-html' is unknown.\n"},
        {{"--html", "-"}, "argument '-' is unknown.\n"},
        {{"--nowarn", "--bogus"}, "argument '--bogus' is unknown.\n"},
        {{"--help-url"}, "argument '--help-url' needs a value.\n"},
        {{"--html", "--preserve-output"}, "argument '--preserve-output' needs a value.\n"},
    };
    for (const auto& c : cases) {
        auto r = pelorin(c.args);
        EXPECT_EQ(r.status, 4) << c.message;
        EXPECT_EQ(r.out, "") << c.message;
        // The message comes first and the usage follows directly, both on standard error, so that
        // standard output stays empty for a caller that expects a report.
        EXPECT_EQ(r.err, c.message + kUsage);
    }
}

TEST(Pelorin, WithoutInputsOnlyThePageFrame) {
    auto plain = pelorin({});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, "");
    // "--help-url" takes the next argument as its value even when it starts with a dash. Were "-x"
    // read as an option, the run would end with status 4 as an unknown argument.
    auto html = pelorin({"--html", "--nowarn", "--help-url", "-x"});
    EXPECT_EQ(html.status, 0);
    EXPECT_EQ(html.out.substr(0, 15), "<!DOCTYPE HTML ");
    // Nothing but two newlines stands in the body when there is no input, and no newline follows
    // the closing tag.
    const std::string end = "<body>\n\n</body>";
    EXPECT_EQ(html.out.substr(html.out.size() - end.size()), end);
}

TEST(Pelorin, InputsThatCannotBeCheckedSetTheErrorBit) {
    TempDir dir;
    // An input that cannot be opened gets no report at all, not even the section headings; only
    // standard error tells of it.
    auto missing = pelorin({dir.file("none.str")});
    EXPECT_EQ(missing.status, 4);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err,
              "error opening " + dir.file("none.str") + ": No such file or directory\n");

    // No scratch folder: the extracted file cannot be made.
    write_file(dir.file("in.str"), kGoodShifts);
    // The input itself is readable here, so the failure can only come from the scratch folder,
    // which does not exist. The checks below look for parts of the scratch file's path and leave
    // the rest of its name open.
    auto noTmp = pelorin({dir.file("in.str")}, {.env = {{"TMPDIR", dir.file("gone")}}});
    EXPECT_EQ(noTmp.status, 4);
    EXPECT_NE(noTmp.err.find("error opening " + dir.file("gone") + "/"), std::string::npos);
    EXPECT_NE(noTmp.err.find("_tmp.str."), std::string::npos);
}

TEST(Pelorin, TableOfSmallInputs) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> options;
        int status;
        std::string out; // exact standard output
    };
    // The runaway value shows what "--nowarn" does: the same input gives status 2 with the warning
    // printed, and status 0 with neither the warning nor its heading. An error gives status 4
    // whether or not warnings are shown, as the empty file proves.
    const Case cases[] = {
        {"no shift loop",
         "data_x\n_Entry.ID 1\n",
         {},
         4,
         kErrors + "data_x\nerror: (line -1): []:" + kNoLoop + "\n" + kExample + "\n" + kWarnings},
        {"empty file",
         "",
         {"--nowarn"},
         4,
         kErrors + "\nerror: (line -1): []:" + kNoLoop + "\n" + kExample + "\n"},
        {"valid loop, no findings", kGoodShifts, {"--skip-editing"}, 0, kErrors + kWarnings},
        {"warnings only",
         kRunawayValue,
         {"--skip-editing"},
         2,
         kErrors + kWarnings + kRunawayWarning},
        {"warnings only, not shown", kRunawayValue, {"--skip-editing", "--nowarn"}, 0, kErrors},
        {"misaligned row",
         misaligned_shifts("7"),
         {},
         4,
         kErrors + "      2 1 1 ALA HA 4.2 7\nerror: (line 13): [7]:" + kMisalignedText + "\n" +
             kExample + kAborting + "\n" + kWarnings},
    };
    for (const auto& c : cases) {
        // Each case has its own folder, so the shared name in.str never meets the file of an
        // earlier case.
        TempDir dir;
        write_file(dir.file("in.str"), c.input);
        auto args = c.options;
        args.push_back(dir.file("in.str"));
        auto r = pelorin(args);
        EXPECT_EQ(r.status, c.status) << c.name;
        // The whole report is compared, so a stray line or a finding too many fails the case as
        // well.
        EXPECT_EQ(r.out, c.out) << c.name;
        // This trace line is expected on standard error for each input, even the valid one; it
        // says nothing about the result and must not reach the report.
        EXPECT_NE(r.err.find("*** added dummy error "), std::string::npos) << c.name;
    }
}

TEST(Pelorin, NmrStar21TagsAreAnAbortingError) {
    TempDir dir;
    const std::string input = "save_shifts\n"
                              "   loop_\n"
                              "      _Atom_shift_assign_ID\n"
                              "      _Residue_seq_code\n"
                              "      _Residue_label\n"
                              "      _Atom_name\n"
                              "      _Chem_shift_value\n"
                              "\n"
                              "      1 1 ALA H 8.19\n"
                              "   stop_\n"
                              "save_\n";
    write_file(dir.file("in.str"), input);
    auto r = pelorin({dir.file("in.str")});
    EXPECT_EQ(r.status, 4);
    // One old and new pair for each tag, in the order of the loop header, all within a single
    // message.
    const std::string edits =
        "Chemical shift files destined for Qox must use NMR-STAR 3.1 tag names, not NMR-STAR "
        "2.1 tag names.  Try making the following edits:\n"
        "      _Atom_shift_assign_ID\n ----to this----> \n      _Atom_chem_shift.ID\n\n"
        "      _Residue_seq_code\n ----to this----> \n      _Atom_chem_shift.Comp_index_ID\n\n"
        "      _Residue_label\n ----to this----> \n      _Atom_chem_shift.Comp_ID\n\n"
        "      _Atom_name\n ----to this----> \n      _Atom_chem_shift.Atom_ID\n\n"
        "      _Chem_shift_value\n ----to this----> \n      _Atom_chem_shift.Val\n\n";
    // The editing checks the loop's header first: each NMR-STAR 2.1 tag is no shift-loop tag.
    std::string headerErrors;
    const char* tags[] = {"_Atom_shift_assign_ID", "_Residue_seq_code", "_Residue_label",
                          "_Atom_name", "_Chem_shift_value"};
    for (int i = 0; i < 5; ++i)
        headerErrors += std::string("      ") + tags[i] + "\nerror: (line " +
                        std::to_string(3 + i) + "): [" + tags[i] +
                        "]:All tag names in the chemical shift loop header must begin with "
                        "'_Atom_chem_shift.' The tag called '" +
                        tags[i] + "' does not.\n\n" + kExample + "\n";
    EXPECT_EQ(r.out, kErrors + headerErrors + "\nerror: (line 8): []:" + edits + "\n" + kAborting +
                         "\n" + kWarnings);
    EXPECT_EQ(r.err.find("**** checks ok"), std::string::npos) << "checks are not run";
}

TEST(Pelorin, ParseErrorsAreReportedAtTheInputsOwnLines) {
    TempDir dir;
    // A block heading on line 13 ends the loop; the parse fails at the end of the input, which
    // lies behind the last kept line (15 is the input's save_ line).
    std::string input = kGoodShifts;
    input.insert(input.find("   stop_"), "data_x\n");
    write_file(dir.file("in.str"), input);
    auto r = pelorin({dir.file("in.str")});
    EXPECT_EQ(r.status, 4);
    // Only the start of the parser's message is compared. What matters is that the quoted text and
    // the number both belong to the input as the user wrote it.
    EXPECT_NE(r.out.find("\nsave_\nerror: (line 15): []:syntax error"), std::string::npos) << r.out;
    // After a failed parse there is nothing to check, so the trace of the checks must be absent.
    EXPECT_EQ(r.err.find("**** checks ok"), std::string::npos);
}

TEST(Pelorin, HtmlReportEscapesHostileInput) {
    TempDir dir;
    // Hostile text in an input line without a loop, and as the token of a parser message.
    write_file(dir.file("noloop.str"), "<script>alert('x')</script>\n<img src=x onerror=y>\n");
    // The token holds the five characters that HTML needs escaped: <, >, ', & and ". It has no
    // blanks, so it stays one value and the row is still exactly one value too long.
    write_file(dir.file("token.str"), misaligned_shifts("<b>'&\"</b>"));
    auto r = pelorin({"--html", dir.file("noloop.str"), dir.file("token.str")});
    EXPECT_EQ(r.status, 4);
    // The quote after <b> ties that text to the input, so bold markup in the report's own messages
    // could not trip the check.
    for (const char* raw : {"<script>alert", "<img", "<b>'"})
        EXPECT_EQ(r.out.find(raw), std::string::npos) << raw;
    // The escaped token is looked for twice, in the quoted input line and between the brackets of
    // the message, since both places print input text. An ampersand escaped a second time would
    // give &amp;amp; and fail the match.
    for (const char* escaped :
         {"<p class='verbatim-highlight'>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;\n</p>",
          "&lt;img src=x onerror=y&gt;\n",
          "<p class='verbatim-highlight'>      2 1 1 ALA HA 4.2 "
          "&lt;b&gt;&#39;&amp;&quot;&lt;/b&gt;",
          "error: (line 13): [&lt;b&gt;&#39;&amp;&quot;&lt;/b&gt;]:The number of values"})
        EXPECT_NE(r.out.find(escaped), std::string::npos) << escaped;
    // Escaping must stop at the input's text: the message itself carries markup that the page has
    // to show as such.
    EXPECT_NE(r.out.find("<i><p>Because this error"), std::string::npos) << "message markup kept";
}

TEST(Pelorin, ScratchFilesAreRemovedAfterEachInput) {
    TempDir dir, tmp;
    write_file(dir.file("a.str"), kGoodShifts);
    write_file(dir.file("b.str"), "nothing\n");
    // One input has a shift loop and the other has none, so the cleanup is tested for both
    // outcomes. The scratch folder is separate from the inputs, and anything left behind shows up
    // in it.
    auto r = pelorin({"--html", dir.file("a.str"), dir.file("b.str")},
                     {.env = {{"TMPDIR", tmp.path()}}});
    EXPECT_EQ(r.status, 4);
    EXPECT_TRUE(velk_test::files_in(tmp.path()).empty());
}

TEST(Pelorin, StandardInputMayBeAPipe) {
    TempDir dir;
    write_file(dir.file("a.str"), "nothing\n");
    // "-" stands for standard input. A pipe cannot be rewound or opened again by name, so the
    // program has to manage with reading it once.
    auto r = pelorin({"--skip-editing", dir.file("a.str"), "-"}, {.stdin_data = kGoodShifts});
    EXPECT_EQ(r.status, 4) << "the first input has no loop";
    // Each input gets its own complete report, in command line order. The status covers both: the
    // first input sets bit 4 and the clean second one does not take it back.
    EXPECT_EQ(r.out, kErrors + "nothing\nerror: (line -1): []:" + kNoLoop + "\n" + kExample + "\n" +
                         kWarnings + kErrors + kWarnings);
}

TEST(Pelorin, PreservedOutputCollectsEveryInput) {
    TempDir dir;
    write_file(dir.file("a.str"), kGoodShifts);
    write_file(dir.file("b.str"), kGoodShifts);
    auto r = pelorin({"--skip-editing", "--preserve-output", dir.file("out.str"), dir.file("a.str"),
                      dir.file("b.str")});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string preserved = read_file(dir.file("out.str"));
    auto first = preserved.find("data_upload_chemical_shift_syntax_check");
    // The test must stop here if nothing was found: npos + 1 wraps to 0, and the next search would
    // start again from the beginning.
    ASSERT_NE(first, std::string::npos) << preserved;
    // Both inputs are the same, so they can only be told apart by counting headings. Starting one
    // character behind the first match makes this a second block.
    EXPECT_NE(preserved.find("data_upload_chemical_shift_syntax_check", first + 1),
              std::string::npos)
        << preserved;
}

// A preserved output or report that does not reach its file is an error, said on standard
// error, and no private file of the preserved output is left behind.
TEST(Pelorin, LostOutputIsAnError) {
    TempDir dir;
    write_file(dir.file("a.str"), kGoodShifts);
    const std::string missingFolder = dir.file("missing/out.str");
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string stdoutFile;
        std::string message;
    };
    // /dev/full can be opened but refuses each write for lack of space, so it reaches the "error
    // writing" path, while the missing folder already fails on opening. The last case sends the
    // report itself there through standard output.
    const Case cases[] = {
        {"preserved output on a full device", {"--preserve-output", "/dev/full"}, "",
         "error writing /dev/full: No space left on device\n"},
        {"preserved output in a missing folder", {"--preserve-output", missingFolder}, "",
         "error opening " + missingFolder + ": No such file or directory\n"},
        {"report on a full device", {}, "/dev/full",
         "error writing the report to standard output"},
    };
    // The device is a Linux feature, so the test is skipped where it does not exist.
    if (!velk_test::file_exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // The same input with a writable target gives status 0, which shows that the 4 expected below
    // comes from the lost output alone.
    auto ok = pelorin({"--skip-editing", "--preserve-output", dir.file("out.str"), dir.file("a.str")});
    ASSERT_EQ(ok.status, 0) << ok.err;
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--skip-editing"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(dir.file("a.str"));
        auto r = pelorin(args, {.stdout_file = c.stdoutFile});
        EXPECT_EQ(r.status, 4) << c.what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err;
    }
    // Only the input and the output of the successful run may remain; a leftover temporary file or
    // a newly made "missing" folder would show up here.
    EXPECT_EQ(velk_test::files_in(dir.path()), (std::set<std::string>{"a.str", "out.str"}));
}

// The preserved output may not name an input under any name: the run is refused before any
// file is written, and the input keeps its content.
TEST(Pelorin, PreservedOutputMayNotBeAnInput) {
    TempDir dir;
    write_file(dir.file("x.str"), kGoodShifts);
    write_file(dir.file("y.str"), kGoodShifts);
    // A hard link is a second name for the same file, so comparing path names would not discover
    // that the output is the input.
    ASSERT_EQ(link(dir.file("x.str").c_str(), dir.file("hard.str").c_str()), 0);
    for (const char* output : {"x.str", "hard.str"}) {
        // The input concerned is the last one, so looking at the first input alone would not be
        // enough.
        auto r = pelorin({"--html", "--preserve-output", dir.file(output), dir.file("y.str"),
                          dir.file("x.str")});
        EXPECT_EQ(r.status, 4) << output;
        // Even the HTML page frame is missing, which shows that the refusal comes before any
        // report is started.
        EXPECT_EQ(r.out, "") << output;
        // The message gives the output as it was named and the input it coincides with: for
        // hard.str it still points to x.str.
        EXPECT_EQ(r.err, "error: the preserved output " + dir.file(output) + " is the input " +
                             dir.file("x.str") + "\n")
            << output;
        EXPECT_EQ(read_file(dir.file("x.str")), kGoodShifts) << output;
    }
    // Named before the inputs, a new output file is written only at the end of the run.
    auto r = pelorin({"--skip-editing", "--preserve-output", dir.file("out.str"), dir.file("x.str")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_file(dir.file("out.str")).find("_Atom_chem_shift.Val"), std::string::npos);
    EXPECT_EQ(read_file(dir.file("x.str")), kGoodShifts);
}

TEST(Pelorin, RealEntriesRunToCompletion) {
    // NMR-STAR 3.1: the shift loop parses without a finding and the checks run; no error.
    auto v3 = pelorin({"--skip-editing", testdata_path("entry-15000-v3.str")});
    // Tests bit 4 alone, because a real entry may have warnings (bit 2) without failing.
    EXPECT_EQ(v3.status & 4, 0) << v3.out;
    // The character right after the errors heading is the first "=" of the warnings heading, so no
    // error stands between them.
    EXPECT_EQ(v3.out.substr(0, kErrors.size() + 1), kErrors + "=");
    EXPECT_NE(v3.err.find("**** 0\n"), std::string::npos) << v3.err;
    EXPECT_NE(v3.err.find("**** checks ok with "), std::string::npos);

    // NMR-STAR 2.1: one aborting message listing the nine tag edits, after the last of them.
    auto v21 = pelorin({testdata_path("entry-15000-v21.str")});
    EXPECT_EQ(v21.status, 4);
    // The editing's header check comes first: the loop's NMR-STAR 2.1 tags (from line 855).
    const std::string head = kErrors + "      _Atom_shift_assign_ID\nerror: (line 855): "
                                       "[_Atom_shift_assign_ID]:All tag names in the chemical "
                                       "shift loop header must begin with '_Atom_chem_shift.'";
    EXPECT_EQ(v21.out.substr(0, head.size()), head);
    EXPECT_NE(v21.out.find("\nerror: (line 864): []:Chemical shift files destined for Qox must "
                           "use NMR-STAR 3.1 tag names"),
              std::string::npos);
    // The report ends with the warnings heading and nothing after it. The 1 in the length is the
    // newline between the two texts.
    EXPECT_EQ(v21.out.substr(v21.out.size() - kAborting.size() - 1 - kWarnings.size()),
              kAborting + "\n" + kWarnings);
    // Counts the arrows, one for each suggested edit, moving one character past each match before
    // searching again.
    std::size_t edits = 0;
    for (auto p = v21.out.find(" ----to this----> "); p != std::string::npos;
         p = v21.out.find(" ----to this----> ", p + 1))
        ++edits;
    EXPECT_EQ(edits, 9u);

    auto html = pelorin({"--html", testdata_path("entry-15000-v21.str")});
    EXPECT_EQ(html.status, 4);
    // In HTML mode the old and new tags are laid out as a table instead of being joined by arrows.
    EXPECT_NE(html.out.find("<table><tr><td>      _Atom_shift_assign_ID<br/></td>"),
              std::string::npos);
    // "</body>" is seven characters long, and the page ends with it, without a final newline.
    EXPECT_EQ(html.out.substr(html.out.size() - 7), "</body>");
}

} // namespace
