// The depositor letters: release messages by status, the wrapped title, the encouragement,
// the nucleic-acid letters that hold only the source letter, and refused arguments.
#include <gtest/gtest.h>

#include "DepositionFixtures.h"
#include "SummaryLetters.h"
#include "VelkGlobals.h"

namespace {

using deposition_test::TableSpec;
using velk_test::file_exists;
using velk_test::read_file;
using velk_test::TempDir;

// Runs reformat_summary_letter on small generated entries and checks the two letters it leaves
// beside the source letter, new-entry.let1 and new-entry.let2. SetUp writes the source letter and
// sets the experiment and molecule globals; let1 then turns a StatusRow and a title into a table
// file, makes the call and hands back the first letter. The second letter is read from the same
// folder, so that can only happen after let1 has run. The globals outlive a test, which is why
// SetUp sets both again before each one.
struct StatusRow {
    std::string coordStatus, coordHold, ncReceived, ncStatus, ncHold;
};

class SummaryLetters : public ::testing::Test {
protected:
    TempDir tmp;
    std::string dir, letter;

    void SetUp() override
    {
        // The trailing slash matters because file names are appended straight to this text, as in
        // dir + "new-entry.let1".
        dir = tmp.path() + "/";
        letter = tmp.file("new-entry.letter");
        velk_test::write_file(letter, "Validation summary of new-entry\n<plain text>\n");
        velk_set_text(QOX_EXP_METHOD, "NMR");
        velk_set_text(QOX_MOL_TYPE, "protein");
    }

    // Letters for an entry with this status and title; the text of ".let1".
    std::string let1(const StatusRow& s, const std::string& title, bool withStatus = true)
    {
        // Repeated calls within a test reuse this path, so each case rebuilds the table file that
        // the previous one left.
        const std::string table = tmp.file("Table-db.odb");
        std::vector<TableSpec> tables = {
            {"database_2", {"database_id", "database_code"}, {{"QOX", "Q1ABC"}}},
            {"struct", {"title"}, {{title}}},
        };
        if (withStatus)
            tables.push_back({"jeq_database_status",
                              {"author_release_status_code", "date_hold_coordinates", "recvd_nmr_constraints",
                               "dep_release_code_nmr_constraints", "date_hold_nmr_constraints"},
                              {{s.coordStatus, s.coordHold, s.ncReceived, s.ncStatus, s.ncHold}}});
        deposition_test::WriteTables(table, "B", tables);
        auto file = deposition_test::OpenFile(table, READ_MODE);
        // EXPECT_EQ records a refusal without leaving the helper, so the letter is still read and
        // the caller's text checks run too.
        EXPECT_EQ(reformat_summary_letter(dir.c_str(), "new-entry", letter.c_str(), "D_1", file.get(), "B"), 1);
        return read_file(dir + "new-entry.let1");
    }
};

TEST_F(SummaryLetters, ReleaseMessagesFollowTheEntrysStatus)
{
    // Status words are matched loosely: "hold", "HOLD." and a received flag of "y" all count. For
    // the unlisted word "OTHER" the date decides: 2027-03-03 gives the held-until message, while
    // "x" gives the one about missing release information.
    const struct {
        StatusRow status;
        const char* present;
        const char* absent;
    } cases[] = {
        {{"hold", "2027-01-05", "", "", ""}, "\n\n    ** Your coordinates will be held until: 2027-01-05\n", nullptr},
        {{"HPUB", "", "", "", ""}, "held until the publication of your \n         primary citation.\n", nullptr},
        {{"REL", "", "", "", ""}, "    ** Your coordinates will be released immediately.\n", nullptr},
        {{"WAIT", "", "", "", ""}, "No release information has been provided for your coordinates.", nullptr},
        // No constraints received: the encouragement and no constraint message.
        {{"REL", "", "N", "HOLD", "2027-02-02"}, "We encourage the deposition of NMR constraint data.",
         "constraint data will"},
        {{"REL", "", "y", "HOLD.", "2027-02-02"}, "    ** Your constraint data will be held until: 2027-02-02\n",
         "We encourage"},
        {{"REL", "", "Y", "hold for publication", "2027-02-02"},
         "    ** Your constraint data will be held until the publication of your \n", nullptr},
        {{"REL", "", "Y", "RELEASE NOW", ""}, "    ** Your constraint data will be released immediately.\n", nullptr},
        {{"REL", "", "Y", "OTHER", "2027-03-03"}, "    ** Your constraint data will be held until: 2027-03-03\n",
         nullptr},
        {{"REL", "", "Y", "OTHER", "x"}, "No release information has been provided for your constraint data.",
         nullptr},
    };
    for (const auto& c : cases) {
        const std::string text = let1(c.status, "A title");
        EXPECT_NE(text.find(c.present), std::string::npos) << c.status.coordStatus << "/" << c.status.ncStatus << text;
        // A null absent text means that the case only checks what must be present.
        if (c.absent != nullptr) {
            EXPECT_EQ(text.find(c.absent), std::string::npos) << text;
        }
    }
}

TEST_F(SummaryLetters, HeaderTitleAndSourceLetter)
{
    // With the leading blank this title has 151 characters. Two full lines of 75 come out only if
    // the blank is dropped before wrapping; otherwise the first line would hold 74 x's and one
    // would spill over.
    const std::string title(150, 'x');
    const std::string text = let1({"REL", "", "", "", ""}, " " + title);
    // 34 + 7 + 34 characters make the heading 75 wide, the same as the wrapped lines and the
    // closing rule.
    const std::string frame = std::string(34, '=') + " TITLE " + std::string(34, '=') + "\n";
    EXPECT_NE(text.find(frame + std::string(75, 'x') + "\n" + std::string(75, 'x') + "\n\n" + std::string(75, '=') +
                        "\n\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("    Your entry has been assigned QOX ID Q1ABC and DOVY ID D_1."), std::string::npos);
    // The source letter ends the first letter unchanged, with its angle brackets not escaped.
    EXPECT_TRUE(text.ends_with("Validation summary of new-entry\n<plain text>\n")) << text;
    const std::string let2 = read_file(dir + "new-entry.let2");
    EXPECT_NE(let2.find(" < ---   ANNOTATOR INSERTS COMMENTS HERE....   --->  "), std::string::npos);
    EXPECT_EQ(let2.find("release/hold instructions"), std::string::npos);
}

TEST_F(SummaryLetters, DefaultsWithoutStatusAndNucleicAcidLetters)
{
    std::string text = let1({}, "?", false);
    EXPECT_NE(text.find("No release information has been provided for your coordinates."), std::string::npos);
    // A title of "?" counts as no title, so the closing rule follows the heading directly, without
    // the blank line that comes after a real title.
    EXPECT_NE(text.find(" TITLE " + std::string(34, '=') + "\n" + std::string(75, '=')), std::string::npos) << text;

    // The second let1 call writes over the letters of the first, so the exact comparison below
    // also shows that no earlier protein text remains.
    velk_set_text(QOX_MOL_TYPE, "na");
    text = let1({"REL", "", "", "", ""}, "A title");
    EXPECT_EQ(text, "Validation summary of new-entry\n<plain text>\n");
    EXPECT_EQ(read_file(dir + "new-entry.let2"), text);
}

TEST_F(SummaryLetters, RefusesMissingArgumentsAndUnwritableLetters)
{
    // Each call spoils one argument: an empty entry name, a null folder, a null source letter,
    // then a folder that does not exist.
    EXPECT_EQ(reformat_summary_letter(dir.c_str(), "", letter.c_str(), "D", nullptr, nullptr), 0);
    EXPECT_EQ(reformat_summary_letter(nullptr, "x", letter.c_str(), "D", nullptr, nullptr), 0);
    EXPECT_EQ(reformat_summary_letter(dir.c_str(), "x", nullptr, "D", nullptr, nullptr), 0);
    EXPECT_EQ(reformat_summary_letter((dir + "missing/").c_str(), "x", letter.c_str(), "D", nullptr, nullptr), 0);
    // The call with the null source letter had a usable folder and name, so it must refuse before
    // creating its output.
    EXPECT_FALSE(file_exists(dir + "x.let1"));
}

} // namespace
