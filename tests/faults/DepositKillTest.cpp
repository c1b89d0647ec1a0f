// The deposit killed at random moments, at the stop points between the draw of its row and
// the record of its codes, and just after each hand-over to an outside program: the code
// counter beside the identifier pool is never lost, no row is lost, a deposit whose finisher
// or worker was killed is reported to the administrators and completed by the next deposit
// request of its session, and that completion mails no letter and tracks no entry twice.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../finishing/FinishingSite.h"
#include "../site/SiteServer.h"
#include "DepositionCodes.h"
#include "VelkGlobals.h"

namespace {

using velk_test::file_exists;
using velk_test::read_file;

// The processes running the site's program (a finisher and its worker alike).
std::vector<pid_t> site_processes(const std::string& program)
{
    return site_test::ProcessIdsNaming(site_test::Site().cgi + "/" + program + " ");
}

// Waits (at most 120 s) until no process runs the program.
bool none_running(const std::string& program)
{
    for (int i = 0; i < 1200; ++i) {
        if (site_processes(program).empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The rows of the site's tracking table for the deposition code.
std::size_t tracking_rows(const std::string& code)
{
    const std::string path = site_test::Site().root + "/velk/site/entry-tracking.tsv";
    std::istringstream rows(file_exists(path) ? read_file(path) : "");
    std::size_t found = 0;
    for (std::string row; std::getline(rows, row);) {
        const std::size_t tab = row.find('\t');
        if (tab != std::string::npos && row.compare(tab + 1, code.size() + 1, code + "\t") == 0) ++found;
    }
    return found;
}

// The lines of text that hold the word.
std::size_t lines_with(const std::string& text, const std::string& word)
{
    std::istringstream lines(text);
    std::size_t found = 0;
    for (std::string line; std::getline(lines, line);) found += line.find(word) != std::string::npos;
    return found;
}

int counter_value(const std::string& path)
{
    int value = -1;
    std::ifstream(path) >> value;
    return value;
}

// A process advancing the counter without pause, killed at random moments: the counter is
// always there, whole, and never goes back, and the next draw takes it at once.
TEST(DepositKills, CounterSurvivesAFinisherKilledWhileItAdvancesIt)
{
    velk_test::TempDir config, session;
    const std::string counter = config.file("depNum_QARN.txt");
    velk_test::write_file(counter, "0       ");
    std::mt19937 random(4401);
    int last = 0;
    for (int kill = 0; kill < 40; ++kill) {
        const pid_t child = fork();
        if (child == 0) {
            velk_set_text(VELK_CONFIG_PATH, config.path().c_str());
            velk_set_text(VELK_SESSION_PATH, (session.path() + "/").c_str());
            for (;;)
                if (get_deposition_number("QARN") <= 0) _exit(1);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 20000));
        ::kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the advancing process failed on its own after kill " << kill;
        ASSERT_TRUE(file_exists(counter)) << "kill " << kill;
        const int value = counter_value(counter);
        ASSERT_GE(value, last) << "kill " << kill;
        last = value;
    }
    velk_set_text(VELK_CONFIG_PATH, config.path().c_str());
    velk_set_text(VELK_SESSION_PATH, (session.path() + "/").c_str());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(get_deposition_number("QARN"), last + 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    std::string left;
    for (const std::string& f : velk_test::files_in(config.path())) left += f + " ";
    EXPECT_EQ(velk_test::files_in(config.path()).size(), 2u) << "no private file is left behind: " << left;
}

// casvary and its worker killed at random moments of a deposit: the session is deposited
// completely or not at all, or its stop is reported; the next deposit request completes
// it, and every entry keeps codes of its own.
TEST(DepositKills, AKilledDepositIsReportedAndCompletedByTheNextRequest)
{
    ASSERT_SITE_LAID_OUT();
    using namespace finishing_test;
    std::mt19937 random(4402);
    std::set<std::string> codes;
    for (int kill = 0; kill < 12; ++kill) {
        const int ms = static_cast<int>(random() % 2500);
        SCOPED_TRACE("killed after " + std::to_string(ms) + " ms");
        const std::string id = prepared_session();
        std::thread killer([ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            for (const pid_t p : site_processes("casvary")) ::kill(p, SIGKILL);
        });
        run_cgi("casvary", "POST", "ufid=" + id + "&submit_button=DEPOSIT&deposit_anyway=yes");
        killer.join();
        for (const pid_t p : site_processes("casvary")) ::kill(p, SIGKILL);
        ASSERT_TRUE(none_running("casvary"));
        ASSERT_TRUE(file_exists(Site().config + "/depNum_QARN.txt"));

        // The next request of the session tells the administrators of a deposit that stopped.
        const std::string dir = session_dir(id);
        const bool flagged = file_exists(dir + "lockFlagFileQarn");
        const bool finished = file_exists(dir + "finishing-status.txt") &&
                              read_file(dir + "finishing-status.txt").rfind("finished ", 0) == 0;
        if (flagged && !finished) {
            const velk_test::RunResult restart = run_cgi("sorbane", "GET", "ufid=" + id + "&context=deposit-en");
            EXPECT_NE(restart.out.find("Your deposition has already been sumbitted"), std::string::npos) << restart.out;
            EXPECT_EQ(mails_with("The deposit of session " + id + " stopped").size(), 1u);
        }

        // The next deposit request completes the deposit (or shows the deposited entry).
        const velk_test::RunResult again =
            run_cgi("casvary", "POST", "ufid=" + id + "&submit_button=DEPOSIT&deposit_anyway=yes");
        const std::string code = cell(id, "Entry", "Assigned_QARN_deposition_code");
        const std::string outcome = wait_for_worker(id);
        EXPECT_EQ(outcome, "finished " + code + "\n") << again.out;
        EXPECT_TRUE(file_exists(dir + "qrn" + code + ".nmrif.post.nmrstr"));
        EXPECT_TRUE(file_exists(Site().root + "/cvsroot/qrn" + code + "/qrn" + code + ".nmrif,v"));
        // However the worker was stopped, each letter went once and the entry is tracked once.
        EXPECT_EQ(mails_with("Deposition code:   " + code + "\n").size(), 1u);
        EXPECT_EQ(mails_with("New VELK-NMR deposition " + code).size(), 1u);
        EXPECT_EQ(tracking_rows(code), 1u);
        EXPECT_TRUE(codes.insert(code).second) << code;
    }

    // A session untouched by the kills deposits as ever.
    const std::string id = prepared_session();
    run_cgi("casvary", "POST", "ufid=" + id + "&submit_button=DEPOSIT&deposit_anyway=yes");
    const std::string code = cell(id, "Entry", "Assigned_QARN_deposition_code");
    EXPECT_EQ(wait_for_worker(id), "finished " + code + "\n");
    EXPECT_TRUE(codes.insert(code).second) << code;
}

// A deposit killed at a stop point between the draw of its row and the journal's record of
// its codes, while another session deposits before it is repeated: the counter hands out each
// row once, the killed deposit's repeat takes the row drawn for it when the counter had
// handed it out (and a row of its own when the kill came before the advance), and no row is
// lost.
TEST(DepositKills, AKillBetweenTheCounterAndTheJournalLosesNoRow)
{
    ASSERT_SITE_LAID_OUT();
    using namespace finishing_test;
    const struct Case {
        const char* point;
        bool advanced; // the counter handed the row out before the kill
    } cases[] = {{"row recorded", false}, {"counter advanced", true}, {"codes drawn", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        const std::string killed = prepared_session();
        const std::string other = prepared_session();
        const int before = counter_value(Site().config + "/depNum_QARN.txt");
        const std::string body = "&submit_button=DEPOSIT&deposit_anyway=yes";
        const velk_test::RunResult stopped = run_cgi("casvary", "POST", "ufid=" + killed + body, {{"VELK_STOP_AT", c.point}});
        ASSERT_EQ(stopped.status, 128 + SIGKILL) << stopped.out << stopped.err;
        EXPECT_EQ(counter_value(Site().config + "/depNum_QARN.txt"), before + (c.advanced ? 1 : 0));
        EXPECT_EQ(read_file(session_dir(killed) + "finishing-steps.txt").find("codes "), std::string::npos);

        run_cgi("casvary", "POST", "ufid=" + other + body);
        const std::string otherCode = cell(other, "Entry", "Assigned_QARN_deposition_code");
        EXPECT_EQ(wait_for_worker(other), "finished " + otherCode + "\n");
        run_cgi("casvary", "POST", "ufid=" + killed + body);
        const std::string killedCode = cell(killed, "Entry", "Assigned_QARN_deposition_code");
        EXPECT_EQ(wait_for_worker(killed), "finished " + killedCode + "\n");

        // Two deposits, two rows: the next two of the pool, in the order the counter gave them.
        EXPECT_EQ(counter_value(Site().config + "/depNum_QARN.txt"), before + 2);
        const long killedAcc = std::stol(cell(killed, "Entry", "Assigned_QARN_ID"));
        const long otherAcc = std::stol(cell(other, "Entry", "Assigned_QARN_ID"));
        EXPECT_EQ(killedAcc + (c.advanced ? 1 : -1), otherAcc);
        EXPECT_EQ(mails_with("Accession number:  " + std::to_string(killedAcc) + "\n").size(), 1u);
    }
}

// A worker killed at a stop point just after an outside program took what the step handed it
// (the tracking row, the depositor's letter, the annotators' notice), before the journal
// records the step as done, and one killed just before a hand-over: the repeated deposit
// finishes, and the spool holds each letter of the deposit once and the tracking table one
// row of its code.
TEST(DepositKills, AKillJustAfterAHandOverHandsNothingOverTwice)
{
    ASSERT_SITE_LAID_OUT();
    using namespace finishing_test;
    const struct Case {
        const char* point;
        const char* step;  // the step the kill leaves begun and not done; null: none
        std::size_t letters, notices; // in the spool when the worker was killed
    } cases[] = {
        {"entry tracking returned", "entry tracking", 0, 0},
        {"depositor mail returned", "depositor mail", 1, 0},
        {"annotator mail returned", "annotator mail", 1, 1},
        {"depositor mail", nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        const std::string id = prepared_session();
        const std::string dir = session_dir(id);
        const std::string body = "ufid=" + id + "&submit_button=DEPOSIT&deposit_anyway=yes&submit_send_file_back=yes";
        const velk_test::RunResult first = run_cgi("casvary", "POST", body, {{"VELK_STOP_AT", c.point}});
        ASSERT_EQ(first.status, 0) << first.err;
        ASSERT_TRUE(none_running("casvary"));
        const std::string code = cell(id, "Entry", "Assigned_QARN_deposition_code");
        ASSERT_FALSE(file_exists(dir + "finishing-status.txt")) << read_file(dir + "finishing-status.txt");
        const std::string journal = read_file(dir + "finishing-steps.txt");
        if (c.step != nullptr) {
            EXPECT_NE(journal.find(std::string("\nbegin ") + c.step + "\n"), std::string::npos) << journal;
            EXPECT_EQ(journal.find(std::string("\ndone ") + c.step + "\n"), std::string::npos) << journal;
        }
        EXPECT_EQ(tracking_rows(code), 1u);
        EXPECT_EQ(mails_with("Deposition code:   " + code + "\n").size(), c.letters);
        EXPECT_EQ(mails_with("New VELK-NMR deposition " + code).size(), c.notices);

        // The repeated deposit's runs of the outside programs: it asks of a hand-over the stop
        // left unrecorded, and hands over only what did not arrive.
        const std::string runs = Site().root + "/velk/scratch/repeat-" + id + ".log";
        const velk_test::RunResult again = run_cgi("casvary", "POST", body, {{"VELK_OUTSIDE_LOG", runs}});
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(wait_for_worker(id), "finished " + code + "\n") << again.out;
        const std::string ran = file_exists(runs) ? read_file(runs) : "";
        // Besides the letters, the administrators' alert of the stopped deposit goes once.
        EXPECT_EQ(lines_with(ran, " mail [--] [ada@example.org]"), 1 - c.letters) << ran;
        EXPECT_EQ(lines_with(ran, " mail [--] "), 1 + 2 - c.letters - c.notices) << ran;
        EXPECT_EQ(lines_with(ran, " sklendor.py [--values-on-stdin]"), 0u) << ran;
        EXPECT_EQ(lines_with(ran, "[--holds]"), c.step != nullptr ? 1u : 0u) << ran;
        EXPECT_EQ(tracking_rows(code), 1u) << read_file(dir + "zemtlog.txt");
        const std::vector<std::string> letters = mails_with("Deposition code:   " + code + "\n");
        ASSERT_EQ(letters.size(), 1u);
        EXPECT_NE(letters[0].find("\nMessage-ID: <qrn" + code + ".depositor." + id + "@"), std::string::npos)
            << letters[0].substr(0, 400);
        EXPECT_NE(letters[0].find("filename=\"qrn" + code + ".nmrstr\""), std::string::npos);
        EXPECT_EQ(mails_with("New VELK-NMR deposition " + code).size(), 1u);
        // The repeated worker says which hand-over the stop left uncertain.
        const std::string log = read_file(dir + "qrn" + code + "_conversion_log.txt");
        EXPECT_EQ(log.find(std::string("Step '") + (c.step ? c.step : "") + "' was begun before the deposit stopped") !=
                      std::string::npos,
                  c.step != nullptr)
            << log;
    }
}

} // namespace
