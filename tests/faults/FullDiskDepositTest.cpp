// A deposit on a nearly full disk: the sessions (or the scratch folders) lie on a small disk
// that the test fills, at a moment a stop point of the worker holds it for. Codes that do not
// reach the table file are never shown, and the deposit repeated once there is room again
// finishes with the codes first drawn; a letter that cannot be written whole is not sent; a
// failed copy names its files; the outcome follows the journal.
#include <fcntl.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../finishing/FinishingSite.h"
#include "FaultProcess.h"
#include "SessionHold.h"

namespace {

using fault_test::SmallDisk;
using velk_test::file_exists;
using velk_test::read_file;

// Fills the file system of `folder` with one file until `left` bytes are free.
bool fill_until(const std::string& folder, const std::string& filler, unsigned long long left)
{
    struct statvfs st {};
    if (statvfs(folder.c_str(), &st) != 0) return false;
    const unsigned long long free = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const bool filled = fd >= 0 && free > left && posix_fallocate(fd, 0, static_cast<off_t>(free - left)) == 0;
    if (fd >= 0) close(fd);
    return filled;
}

TEST(FullDisk, CodesThatDoNotReachTheTableFileAreNeverShownAndARepeatedDepositKeepsThem)
{
    ASSERT_SITE_LAID_OUT();
    using namespace finishing_test;
    SmallDisk disk(session_test::sessions(), "64m");
    if (!disk.mounted())
        GTEST_SKIP() << "no small disk can be mounted here: the test needs the right to mount a tmpfs";
    const std::string id = prepared_session();
    const std::string dir = session_dir(id);

    // Room for the journal and the session's copy of the counter, none for the table file.
    const std::string filler = session_test::sessions() + "filler";
    ASSERT_TRUE(fill_until(dir, filler, 2 * 4096));
    const std::string body = "ufid=" + id + "&submit_button=DEPOSIT+ENTRY&deposit_anyway=yes";
    const velk_test::RunResult full = run_cgi("casvary", "POST", body);
    EXPECT_EQ(full.out.find("Your entry is deposited."), std::string::npos) << full.out;
    EXPECT_EQ(full.out.find("Your QARN ID"), std::string::npos);
    EXPECT_NE(full.out.find("Your entry has not been deposited yet"), std::string::npos) << full.out;
    EXPECT_EQ(cell(id, "Entry", "Assigned_QARN_ID"), "?");
    // The journal holds the codes drawn.
    const std::string journal = read_file(dir + "finishing-steps.txt");
    const std::size_t at = journal.find("\ncodes ");
    ASSERT_NE(at, std::string::npos) << journal;
    const std::string drawn = journal.substr(at + 7, journal.find('\n', at + 1) - at - 7);
    const std::string code = drawn.substr(0, drawn.find(' '));
    const std::string accession = drawn.substr(drawn.find(' ') + 1);
    EXPECT_EQ(mails_with("could not be stored in the session's table file").size(), 1u);
    EXPECT_FALSE(file_exists(dir + "finishing-status.txt"));

    // Once there is room again, the repeated deposit goes on with the codes first drawn.
    const std::string counter = read_file(Site().config + "/depNum_QARN.txt");
    ASSERT_EQ(unlink(filler.c_str()), 0);
    const velk_test::RunResult again = run_cgi("casvary", "POST", body);
    EXPECT_NE(again.out.find("Your entry is deposited."), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("<tt>" + accession + "</tt>"), std::string::npos) << again.out;
    EXPECT_EQ(wait_for_worker(id), "finished " + code + "\n");
    EXPECT_EQ(cell(id, "Entry", "Assigned_QARN_ID"), accession);
    EXPECT_EQ(read_file(Site().config + "/depNum_QARN.txt"), counter);
    EXPECT_EQ(mails_with("Deposition code:   " + code + "\n").size(), 1u);
}

// Runs a deposit (or a preview) whose worker pauses at a stop point, fills the small disk
// while it waits, lets it go on and waits for its end; false when the worker never paused.
bool fill_at(const std::string& point, const std::string& body, const std::string& filler, const std::string& folder)
{
    using namespace finishing_test;
    const velk_test::RunResult answer = run_cgi("casvary", "POST", body, {{"VELK_PAUSE_AT", point}});
    EXPECT_EQ(answer.status, 0) << answer.err;
    const pid_t worker = fault_test::paused_process("casvary");
    if (worker < 0) return false;
    EXPECT_TRUE(fill_until(folder, filler, 0));
    kill(worker, SIGCONT);
    return fault_test::none_running("casvary");
}

// The journal's lines that start with the text.
std::vector<std::string> journal_lines_with(const std::string& dir, const std::string& start)
{
    std::vector<std::string> found;
    std::istringstream in(file_exists(dir + "finishing-steps.txt") ? read_file(dir + "finishing-steps.txt") : "");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0) found.push_back(line);
    return found;
}

// The disk fills when the worker writes the mails: no letter written short is sent, both
// mails are recorded as failed with where their letters lie, and once there is room again the
// next request of the session brings the deposit up to date: the deposited-session page writes
// the outcome that could not be written from the journal, and the deposit's repeated request
// sends both mails and finishes.
TEST(FullDisk, ALetterThatCannotBeWrittenWholeIsNotSentAndTheOutcomeFollowsTheJournal)
{
    ASSERT_SITE_LAID_OUT();
    using namespace finishing_test;
    const struct Case {
        const char* laterRequest;
        const char* program;
        const char* method;
        bool mailsSent; // the later request sends the mails that did not go
    } cases[] = {
        {"the deposit repeated", "casvary", "POST", true},
        {"the deposited-session page", "sorbane", "GET", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.laterRequest);
        SmallDisk disk(session_test::sessions(), "64m");
        if (!disk.mounted())
            GTEST_SKIP() << "no small disk can be mounted here: the test needs the right to mount a tmpfs";
        const std::string id = prepared_session();
        const std::string dir = session_dir(id);
        const std::string filler = session_test::sessions() + "filler";
        const std::string body =
            "ufid=" + id + "&submit_button=DEPOSIT+ENTRY&deposit_anyway=yes&submit_send_file_back=yes";
        ASSERT_TRUE(fill_at("depositor mail", body, filler, dir));
        const std::string code = cell(id, "Entry", "Assigned_QARN_deposition_code");

        EXPECT_TRUE(mails_with("Deposition code:   " + code + "\n").empty());
        EXPECT_TRUE(mails_with("New VELK-NMR deposition " + code).empty());
        const std::vector<std::string> failed = journal_lines_with(dir, "failed ");
        ASSERT_EQ(failed.size(), 2u) << read_file(dir + "finishing-steps.txt");
        EXPECT_EQ(failed[0], "failed depositor mail: the letter " + dir + "letter_out could not be written whole "
                             "(No space left on device): it was not sent to ada@example.org, alan@example.org");
        EXPECT_EQ(failed[1], "failed annotator mail: the notice " + dir + "letter_to_annotator.txt could not be "
                             "written whole (No space left on device): it was not sent to annotators@localhost");
        EXPECT_EQ(journal_lines_with(dir, "finished").size(), 1u);
        // The administrators are told, each with where the letter lies.
        EXPECT_EQ(mails_with("could not complete the step 'depositor mail':\nthe letter " + dir + "letter_out").size(),
                  1u);
        EXPECT_EQ(mails_with("The finishing of session " + id + " (deposition " + code +
                             ") could not complete the step 'annotator mail':\nthe notice " + dir)
                      .size(),
                  1u);
        EXPECT_FALSE(file_exists(dir + "finishing-status.txt") && !read_file(dir + "finishing-status.txt").empty());

        ASSERT_EQ(unlink(filler.c_str()), 0);
        const std::string query = c.method == std::string("GET") ? "ufid=" + id + "&context=deposit-en" : body;
        run_cgi(c.program, c.method, query);
        if (c.mailsSent) {
            EXPECT_EQ(wait_for_worker(id), "finished " + code + "\n");
            EXPECT_EQ(mails_with("Deposition code:   " + code + "\n").size(), 1u);
            EXPECT_EQ(mails_with("New VELK-NMR deposition " + code).size(), 1u);
        } else {
            EXPECT_EQ(read_file(dir + "finishing-status.txt"),
                      "finished " + code + " with errors: " + failed[0].substr(7) + "; " + failed[1].substr(7) + "\n");
        }
    }
}

// The preview's letter, with the whole NMR-STAR file in it, is not sent cut when the disk of
// the scratch folders fills as it is written.
TEST(FullDisk, APreviewLetterThatCannotBeWrittenWholeIsNotSent)
{
    ASSERT_SITE_LAID_OUT();
    using namespace finishing_test;
    const std::string scratch = Site().root + "/velk/scratch/qarn-velk/";
    SmallDisk disk(scratch, "64m");
    if (!disk.mounted())
        GTEST_SKIP() << "no small disk can be mounted here: the test needs the right to mount a tmpfs";
    const std::string id = prepared_session();
    const std::string filler = scratch + "filler";
    ASSERT_TRUE(fill_at("preview mail",
                        "ufid=" + id + "&submit_button=GENERATE+PREVIEW+ONLY&preview+e-mail=ada%40example.org",
                        filler, scratch));
    EXPECT_TRUE(mails_with("To: ada@example.org").empty());
    EXPECT_EQ(mails_with("stopped at the step 'preview mail':\nthe letter " + preview_dir(id) +
                         "letter_out could not be written whole (No space left on device): it was not sent to "
                         "ada@example.org")
                  .size(),
              1u);
}

// The disk fills between the CIF text of the archive files and its copy under the interface
// file's name: the journal names the files of the failed copy (its own copy of their names,
// read under the sanitizers), and the deposit repeated once there is room finishes it.
TEST(FullDisk, AFailedArchiveCopyNamesItsFilesAndTheRepeatedDepositFinishes)
{
    ASSERT_SITE_LAID_OUT();
    using namespace finishing_test;
    SmallDisk disk(session_test::sessions(), "64m");
    if (!disk.mounted())
        GTEST_SKIP() << "no small disk can be mounted here: the test needs the right to mount a tmpfs";
    const std::string id = prepared_session();
    const std::string dir = session_dir(id);
    const std::string filler = session_test::sessions() + "filler";
    const std::string body = "ufid=" + id + "&submit_button=DEPOSIT+ENTRY&deposit_anyway=yes";
    ASSERT_TRUE(fill_at("archive copy", body, filler, dir));
    const std::string code = cell(id, "Entry", "Assigned_QARN_deposition_code");
    const std::vector<std::string> failed = journal_lines_with(dir, "failed ");
    ASSERT_EQ(failed.size(), 1u) << read_file(dir + "finishing-steps.txt");
    EXPECT_EQ(failed[0], "failed archive files: cannot copy " + dir + "new-entry-current.cif to " + dir + "qrn" +
                             code + ".nmrif: cannot write " + dir + "qrn" + code +
                             ".nmrif: No space left on device");
    EXPECT_EQ(mails_with("stopped at the step 'archive files':\ncannot copy " + dir).size(), 1u);

    ASSERT_EQ(unlink(filler.c_str()), 0);
    run_cgi("casvary", "POST", body);
    EXPECT_EQ(wait_for_worker(id), "finished " + code + "\n");
    EXPECT_EQ(mails_with("Deposition code:   " + code + "\n").size(), 1u);
}

// The cvs repository lies on a small disk that is full when the deposit imports the session:
// the import fails part-way and leaves no part of a module, the outcome names it, the deposit
// page offers the deposit again, and the deposit repeated there once there is room imports
// the session whole and finishes, without mailing again what went.
TEST(FullDisk, ACvsImportCutShortIsCompletedByARepeatedDeposit)
{
    ASSERT_SITE_LAID_OUT();
    using namespace finishing_test;
    const std::string root = Site().root + "/cvsroot";
    SmallDisk disk(root, "4m");
    if (!disk.mounted())
        GTEST_SKIP() << "no small disk can be mounted here: the test needs the right to mount a tmpfs";
    ASSERT_EQ(velk_test::run_program("/usr/bin/cvs", {"-d", root, "init"}).status, 0);
    const std::string id = prepared_session();
    const std::string dir = session_dir(id);
    const std::string filler = root + "/filler";
    // Room for a few of the session's files in the repository, not for all of them.
    ASSERT_TRUE(fill_until(root, filler, 96 * 1024));
    const velk_test::RunResult first =
        run_cgi("casvary", "POST", "ufid=" + id + "&submit_button=DEPOSIT+ENTRY&deposit_anyway=yes");
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string code = cell(id, "Entry", "Assigned_QARN_deposition_code");
    const std::string outcome = wait_for_worker(id);
    EXPECT_EQ(outcome.rfind("finished " + code + " with errors: cvs import: ", 0), 0u) << outcome;
    EXPECT_NE(read_file(dir + "cvslog.txt").find("No space left on device"), std::string::npos)
        << read_file(dir + "cvslog.txt");
    EXPECT_FALSE(file_exists(root + "/qrn" + code));
    EXPECT_EQ(mails_with("Deposition code:   " + code + "\n").size(), 1u);
    EXPECT_EQ(mails_with("New VELK-NMR deposition " + code).size(), 1u);

    ASSERT_EQ(unlink(filler.c_str()), 0);
    std::string page;
    const std::string again = request_from_page(id, true, "DEPOSIT ENTRY", {{"deposit_anyway", "yes"}}, &page);
    EXPECT_NE(page.find("Deposit the entry again to complete it."), std::string::npos) << page;
    ASSERT_EQ(run_cgi("casvary", "POST", again).status, 0);
    EXPECT_EQ(wait_for_worker(id), "finished " + code + "\n");
    // Every file of the session is in the module: all but the import's own log, the session
    // hold's marker and what is written after the import (the outcome, the tracking log, the
    // letters and their trace), which the first worker's later steps left in the session, and
    // the letter to the annotators kept when it could not be mailed.
    std::set<std::string> session;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file()) session.insert(std::filesystem::relative(e.path(), dir).string());
    for (const char* notImported : {kSessionHoldFile, "cvslog.txt", "finishing-status.txt", "zemtlog.txt", "letter_out",
                                    "letter_to_annotator.txt", "mail_template.log",
                                    "emergency_letter_to_annotator.txt"})
        session.erase(notImported);
    EXPECT_EQ(cvs_module_files(code), session);
    EXPECT_EQ(mails_with("Deposition code:   " + code + "\n").size(), 1u);
    EXPECT_EQ(mails_with("New VELK-NMR deposition " + code).size(), 1u);
    const std::vector<std::string> steps = journal_lines_with(dir, "done cvs import");
    EXPECT_EQ(steps.size(), 1u) << read_file(dir + "finishing-steps.txt");
}

} // namespace
