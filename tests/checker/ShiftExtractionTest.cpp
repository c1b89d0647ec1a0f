// The shift-loop extraction: which line ranges the pre-scan keeps, what the extracted file
// holds, the NMR-STAR 2.1 tag translation and message, and the mapping of line numbers back.
#include "ShiftExtraction.h"
#include "CheckerFiles.h"
#include "CheckerSettings.h"
#include "MessageList.h"

#include <gtest/gtest.h>

namespace {

// What one extraction gives back, apart from the kept ranges, which it leaves in the global
// g_keepLines.
struct Extracted {
    ExtractionResult result;
    std::string text;
};

// Runs the extraction between two scratch streams. Tests that look at g_keepLines must do so
// before the next call, since each run puts its own ranges there.
Extracted extract(const std::string& input) {
    auto in = stream_with(input);
    FilePtr out(std::tmpfile());
    Extracted e;
    EXPECT_TRUE(extract_shift_loops(in.get(), out.get(), e.result));
    e.text = stream_contents(out.get());
    return e;
}

const char* const kSaveFrameLoop = "save_shifts\n"
                                   "   _Assigned_chem_shift_list.ID 1\n"
                                   "\n"
                                   "   loop_\n"
                                   "      _Atom_chem_shift.ID\n"
                                   "      _Atom_chem_shift.Comp_ID\n"
                                   "      _Atom_chem_shift.Atom_ID\n"
                                   "      _Atom_chem_shift.Val\n"
                                   "\n"
                                   "      1 ALA H 8.2\n"
                                   "   stop_\n"
                                   "save_\n";

// A range holds input lines counted from 1, both ends included. A stop_ belongs to its loop, while
// a save_ or a tag that closes the loop does not, so those ranges end one line earlier.
TEST(ShiftExtraction, KeepsTheRangesOfShiftLoopsOnly) {
    // The flag is separate from the ranges: it can be true with no range, as for a shift tag
    // outside any loop or a 2.1 residue tag in a loop without a shift value.
    struct Case {
        const char* name;
        std::string input;
        std::vector<LineRange> ranges;
        bool anyShiftTag;
    };
    const Case cases[] = {
        {"loop in a save frame, loop_ to stop_", kSaveFrameLoop, {{4, 11}}, true},
        {"two shift loops",
         "loop_\n _Atom_chem_shift.Val\n 1\nstop_\nx\nloop_\n _Atom_chem_shift.Comp_ID\n "
         "ALA\nstop_\n",
         {{1, 4}, {6, 9}},
         true},
        {"value error tag alone is no shift tag",
         "loop_\n _Atom_chem_shift.Val_err\n _Atom_chem_shift.ID\n 1 2\nstop_\n",
         {},
         false},
        {"NMR-STAR 2.1 residue tag without a shift value",
         "loop_\n _Residue_seq_code\n _Residue_label\n 1 ALA\nstop_\n",
         {},
         true},
        {"NMR-STAR 2.1 shift loop",
         "loop_\n _Residue_label\n _Chem_shift_value\n ALA 8.2\nstop_\n",
         {{1, 5}},
         true},
        {"values in column 1 still end at stop_",
         "loop_\n_Atom_chem_shift.Val\n_Atom_chem_shift.ID\n8.2 1\n_x\nstop_\n",
         {{1, 6}},
         true},
        {"a comment line starts the body, the next plain tag ends the loop",
         "loop_\n _Atom_chem_shift.Val\n# note\n _Atom_chem_shift.ID\n 1 2\nstop_\n",
         {{1, 3}},
         true},
        {"save_ ends an open loop", "loop_\n _Atom_chem_shift.Val\n 1\nsave_\n", {{1, 3}}, true},
        {"end of input ends an open loop",
         "loop_\n _Atom_chem_shift.Val\n 1\n 2\n",
         {{1, 4}},
         true},
        {"tag in mid-word is no tag", "loop_\n x_Atom_chem_shift.Val\n 1\nstop_\n", {}, false},
        {"shift tag outside any loop gives no range", "_Atom_chem_shift.Val 8.2\n", {}, true},
        {"empty input", "", {}, false},
    };
    for (const auto& c : cases) {
        auto e = extract(c.input);
        // The cases run one after another without clearing the global, so an expected empty list
        // also shows that the ranges of the case before are gone.
        EXPECT_EQ(g_keepLines, c.ranges) << c.name;
        EXPECT_EQ(e.result.atLeastOneShiftLoop, c.anyShiftTag) << c.name;
    }
}

TEST(ShiftExtraction, CopiesKeptLinesBehindTheHeader) {
    auto e = extract(kSaveFrameLoop);
    EXPECT_EQ(e.text, "data_upload_chemical_shift_syntax_check\n"
                      "   loop_\n"
                      "      _Atom_chem_shift.ID\n"
                      "      _Atom_chem_shift.Comp_ID\n"
                      "      _Atom_chem_shift.Atom_ID\n"
                      "      _Atom_chem_shift.Val\n"
                      "\n"
                      "      1 ALA H 8.2\n"
                      "   stop_\n");
    EXPECT_FALSE(e.result.blank);
    EXPECT_TRUE(e.result.v3TagsFound);
    EXPECT_FALSE(e.result.didV2toV3);
    for (int n = 2; n <= 9; ++n)
        EXPECT_EQ(originalLineNum(n), n + 2) << n;
}

TEST(ShiftExtraction, LastLineWithoutLineFeedIsKeptAndEnded) {
    auto e = extract("loop_\n _Atom_chem_shift.Val\n 1\nstop_");
    EXPECT_EQ(g_keepLines, (std::vector<LineRange>{{1, 4}}));
    EXPECT_EQ(e.text, "data_upload_chemical_shift_syntax_check\n"
                      "loop_\n _Atom_chem_shift.Val\n 1\nstop_\n");
}

// Blank means that no range was kept. The second input has a shift tag but no rows and no stop_,
// and it is still not blank, because the open loop is kept up to the end of the input.
TEST(ShiftExtraction, NothingKeptIsBlank) {
    auto e = extract("x\nloop_ \n _Other.Tag\n");
    EXPECT_TRUE(e.result.blank);
    auto kept = extract("loop_\n _Atom_chem_shift.Val\n");
    EXPECT_FALSE(kept.result.blank);
}

TEST(ShiftExtraction, LongLinesAreReadInPiecesWithoutLosingLineNumbers) {
    std::string longValue(5000, '9');
    auto e = extract("x\nloop_\n _Atom_chem_shift.Val\n " + longValue + "\nstop_\n");
    EXPECT_EQ(g_keepLines, (std::vector<LineRange>{{2, 5}}));
    EXPECT_NE(e.text.find(" " + longValue + "\nstop_\n"), std::string::npos);
}

// The text is changed in place and the number of replacements is returned. Two rules show in the
// cases: the longer _Chem_shift_value_error must not be taken for _Chem_shift_value with something
// behind it, and a tag is replaced only at its first occurrence in the text, so the second
// _Residue_label stays.
TEST(ShiftExtraction, TranslatesNmrStar21TagsForTheMessage) {
    struct Case {
        const char* in;
        const char* out;
        int replacements;
    };
    const Case cases[] = {
        {"_Chem_shift_value_error", "_Atom_chem_shift.Val_err", 1},
        {"  _Chem_shift_value\n", "  _Atom_chem_shift.Val\n", 1},
        {"_Residue_label _Residue_label", "_Atom_chem_shift.Comp_ID _Residue_label", 1},
        {"_Chem_shift_value _Chem_shift_value_error",
         "_Atom_chem_shift.Val _Atom_chem_shift.Val_err", 2},
        {"_Atom_shift_assign_ID", "_Atom_chem_shift.ID", 1},
        {"1 ALA HA 4.3", "1 ALA HA 4.3", 0},
    };
    for (const auto& c : cases) {
        std::string buf = c.in;
        EXPECT_EQ(tag_names_to_v3(buf), c.replacements) << c.in;
        EXPECT_EQ(buf, c.out) << c.in;
    }
}

// The message shows one pair of old and new text for each header line that was translated, in the
// order of the input.
TEST(ShiftExtraction, BuildsTheNmrStar21MessageInTextAndHtml) {
    const std::string input = "loop_\n _Residue_label\n _Chem_shift_value\n A<b> 8.2\nstop_\n";
    // The first half needs plain text mode, whatever an earlier test left in the settings.
    reset_settings();
    auto text = extract(input);
    EXPECT_TRUE(text.result.didV2toV3);
    EXPECT_EQ(text.result.tagMapErrLine, 4);
    EXPECT_EQ(text.result.tagMapErrStr,
              "Chemical shift files destined for Qox must use NMR-STAR 3.1 tag names, not "
              "NMR-STAR 2.1 tag names.  Try making the following edits:\n"
              " _Residue_label\n ----to this----> \n _Atom_chem_shift.Comp_ID\n\n"
              " _Chem_shift_value\n ----to this----> \n _Atom_chem_shift.Val\n\n");
    // The new names go into the message only; the extracted text keeps what the user wrote.
    EXPECT_NE(text.text.find(" _Residue_label\n"), std::string::npos) << "copy keeps 2.1 names";

    g_html = true;
    auto html = extract("loop_\n _Residue_label\n _Chem_shift_value <i>\n 1\nstop_\n");
    // Switched back at once, because the setting is global and the tests after this one expect
    // plain text.
    g_html = false;
    // Each pair is now a table row. The <i> from the input is escaped on both sides, while the
    // table's own tags are not.
    EXPECT_EQ(html.result.tagMapErrStr,
              "Chemical shift files destined for Qox must use NMR-STAR 3.1 tag names, not "
              "NMR-STAR 2.1 tag names.  Try making the following edits:\n<table>"
              "<tr><td> _Residue_label\n</td><td> ----to this----> \n</td><td> "
              "_Atom_chem_shift.Comp_ID\n</td></tr>"
              "<tr><td> _Chem_shift_value &lt;i&gt;\n</td><td> ----to this----> \n</td><td> "
              "_Atom_chem_shift.Val &lt;i&gt;\n</td></tr></table>");
}

// One 3.1 shift tag anywhere is enough, even in a later loop than the 2.1 tags. Only the
// translation is turned off: both loops are still kept.
TEST(ShiftExtraction, AnyNmrStar31ShiftTagTurnsTranslationOff) {
    auto e = extract("loop_\n _Residue_label\n _Chem_shift_value\n A 1\nstop_\n"
                     "loop_\n _Atom_chem_shift.Val\n 1\nstop_\n");
    EXPECT_FALSE(e.result.didV2toV3);
    EXPECT_EQ(g_keepLines, (std::vector<LineRange>{{1, 5}, {6, 9}}));
}

TEST(ShiftExtraction, LineMappingWalksAcrossGaps) {
    struct Case {
        std::vector<LineRange> ranges;
        std::vector<std::pair<int, int>> lines; // extracted line -> input line
    };
    const Case cases[] = {
        {{{4, 11}}, {{1, 3}, {2, 4}, {9, 11}, {10, 12}}},
        {{{3, 5}, {10, 12}}, {{1, 2}, {2, 3}, {4, 5}, {5, 10}, {7, 12}, {9, 14}}},
        {{{1, 1}, {2, 2}, {40, 41}}, {{2, 1}, {3, 2}, {4, 40}, {5, 41}, {6, 42}}},
        {{}, {{1, 0}, {5, 4}}},
    };
    for (const auto& c : cases) {
        g_keepLines = c.ranges;
        // Built after the global is set, since it takes its ranges from there.
        LineNumberMap map(g_keepLines);
        for (auto [extractedLine, inputLine] : c.lines) {
            EXPECT_EQ(originalLineNum(extractedLine), inputLine) << extractedLine;
            EXPECT_EQ(map.original(extractedLine), inputLine) << extractedLine;
        }
        // The map and the plain function must agree on every line, gaps and both ends included, so
        // that callers may use either.
        for (int n = 0; n < 60; ++n)
            EXPECT_EQ(map.original(n), originalLineNum(n)) << n;
    }
    g_keepLines.clear();
}

// A finding is put in beforehand to show that the list is replaced and not added to: one entry is
// left, number 497, with -1 as its line since there is no loop to point at.
TEST(ShiftExtraction, NoLoopMessageReplacesTheList) {
    addToParseErrors(0, 3, 1, "x", "old");
    add_no_shift_loop_message();
    ASSERT_EQ(starErrReport.size(), 1u);
    EXPECT_EQ(starErrReport[0].errID, 497);
    EXPECT_EQ(starErrReport[0].lineNum, -1);
    EXPECT_STREQ(starErrReport[0].errStr,
                 "Unable to find an assigned chemical shift loop to extract from the file.\n"
                 "This error occurs when either the file is empty or the file does not contain "
                 "the loop header tags.\n"
                 "(See the link to examples at the top of the page for a description of what "
                 "loop header tags need\n"
                 "to be in the file.)\n");
    // The list is global and would otherwise carry this entry into other tests.
    starErrReport.clear();
}

} // namespace
