// The code counter beside the identifier pool and the naming and address rules of the
// deposition mails, on private copies of the site's files.
#include <chrono>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "CifFileObj.h"
#include "DepositionCodes.h"
#include "DepositionMails.h"
#include "TestSupport.h"
#include "VelkGlobals.h"

#include <unistd.h>

namespace {

using velk_test::file_exists;
using velk_test::read_file;
using velk_test::write_file;

// A draw returns the counter's number plus one and stores the new number twice: in the
// configuration folder for the next draw, and in the session folder, where it marks that row as
// drawn for this session.
TEST(DepositionCounter, AdvancesAndPublishesTheNextRow)
{
    struct Case {
        const char* before;
        int row;
        const char* after;
    };
    // An empty counter counts as 0 and so gives row 1. Blanks before the number and a line feed
    // after it do not matter: "  7\n" gives row 8, written back in the same padded form as the
    // others.
    const Case cases[] = {{"41       ", 42, "42       "}, {"", 1, "1       "}, {"  7\n", 8, "8       "}};
    for (const Case& c : cases) {
        // New folders for each case, so that the file count below sees this draw alone.
        velk_test::TempDir config, session;
        velk_set_text(VELK_CONFIG_PATH, config.path().c_str());
        velk_set_text(VELK_SESSION_PATH, (session.path() + "/").c_str());
        write_file(config.file("depNum_QARN.txt"), c.before);
        EXPECT_EQ(get_deposition_number("QARN"), c.row) << c.before;
        EXPECT_EQ(read_file(config.file("depNum_QARN.txt")), c.after);
        EXPECT_EQ(read_file(config.file("depNum_QARN.txt_tmp")), c.before);
        EXPECT_EQ(read_file(session.file("depNum_QARN.txt")), c.after);
        // The two files are the new counter and the previous one, kept under its _tmp name.
        EXPECT_EQ(velk_test::files_in(config.path()).size(), 2u) << "no private file is left behind";
    }
}

// A configuration folder with a pool of `rows` rows (codes "D<n>", accession numbers
// "<10000 + n>"), the counter holding `counter`, and a session folder; the mail program
// accepts everything, so the administrators' letter stays in the session folder.
class PoolDraw : public ::testing::Test {
protected:
    // The counter holds the last row drawn and rows count from 0, so a counter of 1 makes the next
    // draw take row 2, code D2. A repeated call rewrites pool and counter but leaves the session
    // folder alone.
    void Prepare(int rows, const char* counter)
    {
        velk_set_text(VELK_CONFIG_PATH, config_.path().c_str());
        velk_set_text(VELK_SESSION_PATH, (session_.path() + "/").c_str());
        velk_set_text(VELK_ID_POOL_QARN_FILENAME, "pool.txt");
        velk_set_text(VELK_QARN_MAIL_PROG, "/bin/true");
        velk_set_text(VELK_QARN_MAIL_ANNOTATOR, "annotators@example.org");
        std::string pool = "data_id_pool_block\nloop_\n_id_pool.qarn_dep_num\n_id_pool.qarn_acc_num\n"
                           "_id_pool.dovy_num\n";
        for (int n = 0; n < rows; ++n)
            pool += "D" + std::to_string(n) + " " + std::to_string(10000 + n) + " V" + std::to_string(n) + "\n";
        write_file(config_.file("pool.cif"), pool);
        write_file(config_.file("depNum_QARN.txt"), counter);
    }

    // Draws for a session whose table Entry holds the given codes (none: no table Entry).
    std::vector<std::string> Draw(const char* storedAcc = nullptr, const char* storedDep = nullptr)
    {
        // The other table gives the block content even when no table Entry is written.
        std::string text = "data_s\n_Other.ID 1\n";
        // Both codes go in together: storedDep must not be null once storedAcc is given, as it is
        // appended to a std::string.
        if (storedAcc != nullptr)
            text += std::string("_Entry.Assigned_QARN_ID '") + storedAcc +
                    "'\n_Entry.Assigned_QARN_deposition_code '" + storedDep + "'\n";
        write_file(session_.file("tables.cif"), text);
        CifFileObj tables(session_.file("tables.odb").c_str(), WRITE_MODE, 140, "?", 0, 0);
        char* diags = nullptr;
        tables.Read(session_.file("tables.cif").c_str(), diags);
        delete[] diags;
        // The last two start with recognisable texts, so a result shows whether the call replaced
        // them or left them as they were.
        CifString dep(""), acc(""), dovy("start-dovy"), qox("start-qox");
        get_deposition_numbers(&tables, "s", dep, acc, dovy, qox, "QARN");
        return {dep.Text(), acc.Text(), dovy.Text(), qox.Text()};
    }

    // Gives "" when no letter was written. A letter of an earlier draw in the same test would
    // still be found, so the tests remove it before each draw.
    std::string Letter() const
    {
        const std::string path = session_.file("emergency_letter_to_annotator.txt");
        return file_exists(path) ? read_file(path) : "";
    }

    velk_test::TempDir config_, session_;
};

TEST_F(PoolDraw, TakesTheCounterRowAndWarnsWhenThePoolRunsOut)
{
    struct Case {
        int rows;
        const char* counter;
        std::vector<std::string> codes;
        const char* letter; // text the administrators' letter holds, "" for none
    };
    const std::vector<std::string> unchanged = {"", "", "start-dovy", "start-qox"};
    // With 43 rows the last row is 42: a counter of 41 still gets its codes, with a warning, while
    // a counter of 42 points past the end and leaves all four values unchanged. A counter of -1 is
    // reported as unavailable instead of leading to row 0.
    const Case cases[] = {
        {500, "1       ", {"D2", "10002", "V2", "start-qox"}, ""},
        {43, "41       ", {"D42", "10042", "V42", "start-qox"},
         "There are 43 rows in\nthe pool file, and a deposition has just been assigned\nfrom row 42"},
        {43, "42       ", unchanged, "Subject: VELK-NMR ID Pool Used Up?"},
        {500, "-1       ", unchanged, "Subject: VELK-NMR ID counter unavailable."},
    };
    for (const Case& c : cases) {
        Prepare(c.rows, c.counter);
        unlink(session_.file("emergency_letter_to_annotator.txt").c_str());
        EXPECT_EQ(Draw(), c.codes) << c.counter;
        // The empty case needs its own comparison, because searching for "" succeeds in any
        // letter.
        if (c.letter[0] == '\0')
            EXPECT_EQ(Letter(), "") << c.counter;
        else
            EXPECT_NE(Letter().find(c.letter), std::string::npos) << c.counter << "\n" << Letter();
    }
}

// Stored codes are kept only when they are the pool row drawn for the session (its copy of
// the counter); an entry that keeps an existing accession number still gets its own code.
TEST_F(PoolDraw, StoredCodesAreKeptOnlyWhenDrawnForTheSession)
{
    // The cases share one counter and one session folder, so their order matters: each draw moves
    // the session on to a new row, against which the next case's stored codes are judged. The
    // first case matches row 9 and draws nothing; the second pairs D9 with a foreign accession
    // number, is refused and draws row 10. Later, d14 matches row 14 despite its case, whereas
    // D12, a real row drawn earlier, no longer counts.
    Prepare(500, "9       ");
    write_file(session_.file("depNum_QARN.txt"), "9       ");
    using Codes = std::vector<std::string>;
    const struct {
        const char* acc;
        const char* dep;
        Codes codes;
        bool refused;
    } cases[] = {
        {"10009", "D9", {"D9", "10009", "start-dovy", "start-qox"}, false},
        {"12345", "D9", {"D10", "10010", "V10", "start-qox"}, true},
        {"12345", "_BASED_ON_EXISTING_", {"D11", "12345", "V11", "start-qox"}, false},
        {"12345", "?", {"D12", "12345", "V12", "start-qox"}, false},
        {"?", "?", {"D13", "10013", "V13", "start-qox"}, false},
        {"bmr1", "D-OLD", {"D14", "10014", "V14", "start-qox"}, false},
        {"10014", "d14", {"d14", "10014", "start-dovy", "start-qox"}, false},
        {"10012", "D12", {"D15", "10015", "V15", "start-qox"}, true},
        {"10015", "D15/", {"D16", "10016", "V16", "start-qox"}, true},
    };
    for (const auto& c : cases) {
        unlink(session_.file("emergency_letter_to_annotator.txt").c_str());
        EXPECT_EQ(Draw(c.acc, c.dep), c.codes) << c.acc << " " << c.dep;
        EXPECT_EQ(Letter().find("VELK-NMR deposition codes refused") != std::string::npos, c.refused)
            << c.acc << " " << c.dep;
    }
    // Seven of the nine cases draw, which takes the counter from 9 to 16; the two that keep their
    // codes use up no row.
    EXPECT_EQ(read_file(config_.file("depNum_QARN.txt")), "16       ");
}

// A counter another finisher holds is waited for, not skipped.
TEST_F(PoolDraw, WaitsForACounterThatIsBeingAdvanced)
{
    Prepare(500, "20       ");
    // A counter present only under its _tmp name is what a draw meets while another one is
    // advancing it.
    ASSERT_EQ(rename(config_.file("depNum_QARN.txt").c_str(), config_.file("depNum_QARN.txt_tmp").c_str()), 0);
    // The delay lets the draw below start while the counter is still missing.
    std::thread other([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Published whole, as a finisher does: a counter seen half-written would read 0.
        write_file(config_.file("depNum_QARN.txt.fresh"), "30       ");
        rename(config_.file("depNum_QARN.txt.fresh").c_str(), config_.file("depNum_QARN.txt").c_str());
    });
    // 31 follows from the published 30; going on from the old counter of 20 would give 21.
    EXPECT_EQ(get_deposition_number("QARN"), 31);
    // The thread uses the fixture's folders, so it must end before they go, and destroying a
    // thread that was not joined would end the program.
    other.join();
    EXPECT_EQ(read_file(config_.file("depNum_QARN.txt")), "31       ");
}

TEST(DepositionMailNames, AttachmentNamesAndAddresses)
{
    // The folder is dropped and ".nmrif.post.nmrstr" shortens to ".nmrstr"; an empty path still
    // gets a usable name.
    const std::pair<const char*, const char*> names[] = {
        {"/s/qrn25123.nmrif.post.nmrstr", "qrn25123.nmrstr"},
        {"qrn25123.str", "qrn25123.str"},
        {"/s/plain", "plain"},
        {"", "deposition.str"},
    };
    for (const auto& [path, name] : names) EXPECT_EQ(attachment_name(path), name) << path;
    EXPECT_EQ(mail_boundary("1234"), "****MIME**BOUNDARY**1234*******");

    // Valid addresses have one "@" with text on both sides and may hold signs such as "+", "=",
    // "%" and "_". Blanks, quotes and a trailing line feed are refused, the last because a line
    // feed would end the mail's header line.
    const std::pair<const char*, bool> addresses[] = {
        {"ada@example.org", true},       {"a.b+c=d%e_f@x-y.example.org", true},
        {"a$b@example.org", false},      {"a`b@example.org", false},
        {"-oQ/tmp/x@example.org", false}, {"a@b.org c@d.org", false},
        {"a\"b@example.org", false},     {"noat.example.org", false},
        {"a@b@example.org", false},      {"a@example.org\n", false},
        {"", false},                     {"a@", false},
    };
    for (const auto& [address, valid] : addresses) EXPECT_EQ(is_valid_mail_address(address), valid) << address;
}

} // namespace
