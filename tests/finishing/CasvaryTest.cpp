// casvary as a CGI process on the demonstration site, reached through the forms of the
// deposit page: a full deposition of the test entry, a preview, a refused second
// deposition, refused requests, concurrent finishers and a failing worker step.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <set>

#include "../site/ProgramChatter.h"
#include "../site/SiteChanges.h"
#include "FinishingSite.h"

namespace {

using namespace finishing_test;
using velk_test::file_exists;
using velk_test::read_file;

int mode_of(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The accession number the confirmation page shows.
std::string shown_accession(const std::string& page)
{
    const std::size_t at = page.find("<tt>");
    return at == std::string::npos ? "" : page.substr(at + 4, page.find("</tt>", at) - at - 4);
}

TEST(Casvary, DepositsTheEntryOnceAndPreviewsAfterwards)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = session_with_entry();
    const std::string dir = session_dir(id);
    const std::string title = cell(id, "Entry", "Title");
    ASSERT_NE(title.find("villin headpiece"), std::string::npos) << title;
    std::string page;
    const std::string body =
        request_from_page(id, true, "DEPOSIT ENTRY", {{"submit_send_file_back", "yes"}, {"deposit_anyway", "yes"}},
                          &page);
    EXPECT_NE(page.find("This entry has not been deposited yet."), std::string::npos) << page;
    const velk_test::RunResult answer = run_cgi("casvary", "POST", body);
    ASSERT_EQ(answer.status, 0) << answer.err;
    EXPECT_EQ(answer.out.rfind("Content-type: text/html\r\nWindow-target: _top\r\n\r\n", 0), 0u);
    EXPECT_NE(answer.out.find("Your entry is deposited."), std::string::npos) << answer.out;
    EXPECT_NE(answer.out.find("Additionally, at your request a preview"), std::string::npos);

    // Codes from the pool, stored in upper case before the answer.
    const std::string accession = shown_accession(answer.out);
    ASSERT_FALSE(accession.empty());
    EXPECT_EQ(cell(id, "Entry", "Assigned_QARN_ID"), accession);
    const std::string code = cell(id, "Entry", "Assigned_QARN_deposition_code");
    EXPECT_NE(code, "PLACEHOLDER");
    EXPECT_NE(code, "?");

    ASSERT_EQ(wait_for_worker(id), "finished " + code + "\n") << read_file(dir + "qrn" + code + "_conversion_log.txt");
    EXPECT_EQ(mode_of(dir + "lockFlagFileQarn"), 0444);
    EXPECT_NE(read_file(dir + "timestamp_submit_qarn.txt").find("seconds since Unix epoch"), std::string::npos);
    EXPECT_NE(read_file(dir + "qrn" + code + "_conversion_log.txt").find("Your entry has been deposited."),
              std::string::npos);

    // The archive's NMR-STAR file, read back by the STAR library.
    const std::string nmrstar = dir + "qrn" + code + ".nmrif.post.nmrstr";
    ASSERT_TRUE(file_exists(nmrstar));
    velk_test::TempDir scratch;
    const velk_test::RunResult reread =
        velk_test::run_program(velk_test::program_path("starcopy"), {nmrstar, scratch.file("copy.str")});
    EXPECT_EQ(reread.status, 0) << reread.err;
    EXPECT_NE(read_file(nmrstar).find("save_"), std::string::npos);

    // The cvs import, the tracking insert and the two mails.
    EXPECT_TRUE(file_exists(Site().root + "/cvsroot/qrn" + code + "/new-entry-current.cif,v"))
        << read_file(dir + "cvslog.txt");
    EXPECT_NE(read_file(Site().root + "/velk/site/entry-tracking.tsv").find("\t" + code + "\t" + accession + "\t" + id),
              std::string::npos);
    const std::vector<std::string> confirmation = mails_with("To: ada@example.org, alan@example.org");
    ASSERT_EQ(confirmation.size(), 1u);
    EXPECT_NE(confirmation[0].find("filename=\"qrn" + code + ".nmrstr\""), std::string::npos);
    EXPECT_NE(confirmation[0].find("--****MIME**BOUNDARY**" + id + "*******\n"), std::string::npos);
    const std::vector<std::string> notice = mails_with("New VELK-NMR deposition " + code);
    ASSERT_EQ(notice.size(), 1u);

    // Every field of the site's letters is filled: a malformed field would drop its line
    // and be logged as a template error.
    const struct {
        const std::string& letter;
        std::string line;
    } filled[] = {
        {notice[0], "Deposition code:  " + code + "\n"},
        {notice[0], "Accession number: " + accession + "\n"},
        {notice[0], "Title:            " + title + "\n"},
        {notice[0], "Contact:          ada@example.org\n"},
        {notice[0], "Session:          " + id + "\n"},
        {confirmation[0], "Dear Ada Lovelace,\n"},
        {confirmation[0], "Deposition code:   " + code + "\n"},
        {confirmation[0], "Accession number:  " + accession + "\n"},
    };
    for (const auto& f : filled) EXPECT_NE(f.letter.find(f.line), std::string::npos) << f.line << f.letter;
    EXPECT_EQ(read_file(dir + "mail_template.log").find("unterminated $"), std::string::npos);
    EXPECT_EQ(read_file(Site().root + "/velk/scratch/qarn-velk-8080.log").find("Error in template file"),
              std::string::npos);

    // A second deposition gets the already-deposited page and draws nothing.
    const std::string counter = read_file(Site().config + "/depNum_QARN.txt");
    const velk_test::RunResult again = run_cgi("casvary", "POST", body);
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.out.find(accession), std::string::npos);
    EXPECT_EQ(again.out.find("Your entry is deposited."), std::string::npos);
    EXPECT_EQ(read_file(Site().config + "/depNum_QARN.txt"), counter);
    EXPECT_EQ(cell(id, "Entry", "Assigned_QARN_ID"), accession);

    // The deposit page now offers the preview only; a preview mails the NMR-STAR file. It
    // works apart: the deposited session's files, the deposit's outcome among them, stay
    // as the deposit left them.
    std::map<std::string, std::string> deposited;
    for (const std::string& name : velk_test::files_in(dir)) deposited[name] = read_file(dir + name);
    const std::string preview = request_from_page(
        id, true, "GENERATE PREVIEW ONLY", {{"preview e-mail", "alan@example.org"}}, &page);
    EXPECT_EQ(page.find("DEPOSIT ENTRY"), std::string::npos) << page;
    EXPECT_NE(page.find("Accession number: <tt>" + accession + "</tt>"), std::string::npos) << page;
    const velk_test::RunResult previewAnswer = run_cgi("casvary", "POST", preview);
    EXPECT_NE(previewAnswer.out.find("The file will be sent to alan@example.org."), std::string::npos)
        << previewAnswer.out;
    ASSERT_EQ(wait_for_preview(id), "finished PREVIEW\n");
    EXPECT_TRUE(file_exists(preview_dir(id) + "qrnPLACEHOLDER_conversion_log.txt"));
    EXPECT_TRUE(file_exists(preview_dir(id) + "qrnPREVIEW.nmrif.post.nmrstr"));
    std::map<std::string, std::string> after;
    for (const std::string& name : velk_test::files_in(dir)) after[name] = read_file(dir + name);
    EXPECT_TRUE(after == deposited) << "the preview wrote into the deposited session";
    EXPECT_EQ(read_file(dir + "finishing-status.txt"), "finished " + code + "\n");
    const std::vector<std::string> previewMail = mails_with("To: alan@example.org");
    ASSERT_EQ(previewMail.size(), 1u);
    EXPECT_NE(previewMail[0].find("Below is the output of the program that generated the NMR-STAR file:"),
              std::string::npos);
    EXPECT_NE(previewMail[0].find("filename=\"qrnPREVIEW.nmrstr\""), std::string::npos);
    EXPECT_EQ(cell(id, "Entry", "Assigned_QARN_ID"), accession);
}

// Requests refused before any work: no worker starts, nothing is drawn.
TEST(Casvary, RefusesIncompleteRequests)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    struct Case {
        const char* body;
        const char* message;
    };
    const Case cases[] = {
        {"", "Missing form submit action."},
        {"submit_button=GENERATE+PREVIEW+ONLY", "No e-mail address was given in the form."},
        {"submit_button=deposit&preview+e-mail=", "No e-mail address was given in the form."},
        {"submit_button=GENERATE+PREVIEW+ONLY&preview+e-mail=-oQ%2Ftmp%2Fx%40example.org",
         "The e-mail address given in the form is not a valid address."},
        {"submit_button=GENERATE+PREVIEW+ONLY&preview+e-mail=a%40b.org+c%40d.org",
         "The e-mail address given in the form is not a valid address."},
    };
    const std::string counter = read_file(Site().config + "/depNum_QARN.txt");
    for (const Case& c : cases) {
        const velk_test::RunResult r = run_cgi("casvary", "POST", "ufid=" + id + (c.body[0] ? "&" : "") + c.body);
        EXPECT_EQ(r.status, 0) << c.body;
        EXPECT_EQ(r.out.rfind("Content-type: text/html\r\nWindow-target: _top\r\n\r\n", 0), 0u) << c.body;
        EXPECT_NE(r.out.find(std::string("<font size=4 color='red'>") + c.message), std::string::npos)
            << c.body << "\n" << r.out;
    }
    // A session without table Entry: refused before any code is drawn.
    {
        CifFileObj file((session_dir(id) + "Table-db.odb").c_str(), UPDATE_MODE, 140, "?", 0, 0);
        std::unique_ptr<char[]> block(file.GetBlockName(0));
        file.DeleteTable(block.get(), "Entry");
        file.CloseFile(TblFileObj::MAKE_BIN, 0);
    }
    const velk_test::RunResult noEntry =
        run_cgi("casvary", "POST", "ufid=" + id + "&submit_button=DEPOSIT&deposit_anyway=yes");
    EXPECT_NE(noEntry.out.find("Error finding table with name = 'Entry'."), std::string::npos) << noEntry.out;
    EXPECT_EQ(noEntry.out.find("Your entry is deposited."), std::string::npos);

    EXPECT_FALSE(file_exists(session_dir(id) + "finishing-status.txt"));
    EXPECT_FALSE(file_exists(session_dir(id) + "lockFlagFileQarn"));
    EXPECT_EQ(read_file(Site().config + "/depNum_QARN.txt"), counter);
}

// A link or a prefetch never deposits nor mails: a GET of casvary, whatever it asks for,
// gets a page that leads to the deposit page's forms and changes nothing.
TEST(Casvary, AGetDepositsAndMailsNothing)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    const std::string counter = read_file(Site().config + "/depNum_QARN.txt");
    const std::set<std::string> mails = velk_test::files_in(Site().root + "/mail");
    const std::string table = read_file(session_dir(id) + "Table-db.odb");
    for (const char* query : {"&submit_button=DEPOSIT+ENTRY&deposit_anyway=yes&open_findings=0",
                              "&submit_button=DEPOSIT+ENTRY&deposit_anyway=yes&submit_send_file_back=yes",
                              "&submit_button=GENERATE+PREVIEW+ONLY&preview+e-mail=ada%40example.org"}) {
        SCOPED_TRACE(query);
        const velk_test::RunResult r = run_cgi("casvary", "GET", "ufid=" + id + "&context=deposit-en" + query);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Nothing has been deposited or mailed"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("plovessin?ufid=" + url_encode(id)), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Your entry is deposited."), std::string::npos);
    }
    EXPECT_FALSE(file_exists(session_dir(id) + "lockFlagFileQarn"));
    EXPECT_FALSE(file_exists(preview_dir(id) + "preview-status.txt"));
    EXPECT_EQ(read_file(session_dir(id) + "Table-db.odb"), table);
    EXPECT_EQ(read_file(Site().config + "/depNum_QARN.txt"), counter);
    EXPECT_EQ(velk_test::files_in(Site().root + "/mail"), mails);
}

// A cvs import that fails stops neither the tracking insert nor the mails: the depositor is
// mailed as the page promised, and the annotators are told that the import failed.
TEST(Casvary, AFailedCvsImportStopsNeitherTheTrackingNorTheMails)
{
    ASSERT_SITE_LAID_OUT();
    const std::string repository = Site().root + "/cvsroot/CVSROOT";
    ASSERT_EQ(rename(repository.c_str(), (repository + ".away").c_str()), 0);
    const std::string id = prepared_session();
    const velk_test::RunResult r =
        run_cgi("casvary", "POST", "ufid=" + id + "&submit_button=DEPOSIT&deposit_anyway=yes");
    EXPECT_NE(r.out.find("Your entry is deposited."), std::string::npos) << r.out;
    const std::string code = cell(id, "Entry", "Assigned_QARN_deposition_code");
    const std::string outcome = wait_for_worker(id);
    ASSERT_EQ(rename((repository + ".away").c_str(), repository.c_str()), 0);
    EXPECT_EQ(outcome.rfind("finished " + code + " with errors: cvs import: ", 0), 0u) << outcome;
    EXPECT_FALSE(file_exists(Site().root + "/cvsroot/qrn" + code));
    EXPECT_NE(read_file(Site().root + "/velk/site/entry-tracking.tsv").find("\t" + code + "\t"), std::string::npos);
    EXPECT_EQ(mails_with("Deposition code:   " + code + "\n").size(), 1u);
    EXPECT_EQ(mails_with("New VELK-NMR deposition " + code).size(), 1u);
    const std::vector<std::string> alerts = mails_with("The finishing of session " + id);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].find("To: annotators@localhost"), std::string::npos);
    EXPECT_NE(alerts[0].find("could not complete the step 'cvs import'"), std::string::npos) << alerts[0];
}

// What the mail program says while it sends the deposit's two letters (a line, or a flood of its
// output or of its errors) goes into the deposit's conversion log within the output limit, and
// past it only its first part stays there, with a line that says so. The letters are judged by
// the program's status: the deposit finishes with both delivered, and neither the answer nor
// the session grows by the flood.
TEST(Casvary, WhatTheMailProgramSaysGoesIntoTheConversionLogWithinTheLimit)
{
    ASSERT_SITE_LAID_OUT();
    const std::string cut = " wrote more than " + std::to_string(kProgramOutputLimit) +
                            " bytes; what came after them was dropped, and only the first " +
                            std::to_string(kKeptOfCutOutput) + " bytes of it are kept.\n";
    for (const site_test::Chatter& c : site_test::chatters()) {
        SCOPED_TRACE(c.what);
        const bool flood = c.before.find("head -c") != std::string::npos;
        const site_test::ReplacedProgram mail("mail", site_test::chatty_program(c));
        const std::string id = prepared_session();
        const velk_test::RunResult r =
            run_cgi("casvary", "POST", "ufid=" + id + "&submit_button=DEPOSIT&deposit_anyway=yes");
        EXPECT_NE(r.out.find("Your entry is deposited."), std::string::npos) << r.out.substr(0, 2000);
        const std::string code = cell(id, "Entry", "Assigned_QARN_deposition_code");
        const std::string outcome = wait_for_worker(id);
        const std::string log = read_file(session_dir(id) + "qrn" + code + "_conversion_log.txt");
        EXPECT_EQ(outcome, "finished " + code + "\n") << log.substr(0, 2000);
        EXPECT_EQ(mails_with("Deposition code:   " + code + "\n").size(), 1u);
        EXPECT_EQ(mails_with("New VELK-NMR deposition " + code).size(), 1u);
        EXPECT_EQ(r.out.find("chatter"), std::string::npos);
        EXPECT_EQ(r.err.find("chatter"), std::string::npos);
        EXPECT_LT(r.out.size() + r.err.size(), 1u << 20);
        // The log of the worker, the two letters' messages in it, each within its first part.
        EXPECT_NE(log.find("Your entry has been deposited."), std::string::npos) << log.substr(0, 2000);
        EXPECT_NE(log.find("A message has been mailed to:"), std::string::npos) << log.substr(0, 2000);
        if (flood) {
            std::size_t notes = 0;
            for (std::size_t at = log.find(cut); at != std::string::npos; at = log.find(cut, at + 1)) ++notes;
            EXPECT_EQ(notes, 2u) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
            EXPECT_LT(log.size(), 2 * kKeptOfCutOutput + 64 * 1024);
        } else {
            EXPECT_NE(log.find("Message queued for delivery.\n"), std::string::npos) << log.substr(0, 2000);
        }
    }
}

// Twenty sessions finished at the same moment all get codes of their own.
TEST(Casvary, ConcurrentFinishersGetUniqueCodes)
{
    ASSERT_SITE_LAID_OUT();
    constexpr int kSessions = 20;
    std::vector<std::string> ids;
    for (int i = 0; i < kSessions; ++i) ids.push_back(prepared_session());
    std::vector<std::future<velk_test::RunResult>> answers;
    for (const std::string& id : ids)
        answers.push_back(std::async(std::launch::async, [id] {
            return run_cgi("casvary", "POST", "ufid=" + id + "&submit_button=DEPOSIT&deposit_anyway=yes");
        }));
    std::set<std::string> accessions, codes;
    for (int i = 0; i < kSessions; ++i) {
        const velk_test::RunResult r = answers[i].get();
        EXPECT_NE(r.out.find("Your entry is deposited."), std::string::npos) << r.out;
        const std::string code = cell(ids[i], "Entry", "Assigned_QARN_deposition_code");
        EXPECT_EQ(wait_for_worker(ids[i], 300), "finished " + code + "\n");
        accessions.insert(cell(ids[i], "Entry", "Assigned_QARN_ID"));
        codes.insert(code);
    }
    EXPECT_EQ(accessions.size(), static_cast<std::size_t>(kSessions));
    EXPECT_EQ(codes.size(), static_cast<std::size_t>(kSessions));
    EXPECT_EQ(codes.count("PLACEHOLDER"), 0u);
}

// A tracking insert that fails is told to the administrators with the session and the
// step and recorded in the outcome; the entry is archived, so both mails still go out.
TEST(Casvary, FailingTrackingInsertIsReportedAndTheMailsStillGo)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    const velk_test::RunResult r =
        run_cgi("casvary", "POST", "ufid=" + id + "&submit_button=DEPOSIT&deposit_anyway=yes",
                {{"VELK_FAIL_SKLENDOR", "1"}});
    EXPECT_NE(r.out.find("Your entry is deposited."), std::string::npos) << r.out;
    const std::string code = cell(id, "Entry", "Assigned_QARN_deposition_code");
    const std::string outcome = wait_for_worker(id);
    EXPECT_EQ(outcome.rfind("finished " + code + " with errors: entry tracking: ", 0), 0u) << outcome;
    EXPECT_TRUE(file_exists(session_dir(id) + "lockFlagFileQarn"));
    const std::vector<std::string> alerts = mails_with("The finishing of session " + id);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].find("To: annotators@localhost"), std::string::npos);
    EXPECT_NE(alerts[0].find("'entry tracking'"), std::string::npos);
    EXPECT_EQ(mails_with("use the session identifier " + id).size(), 1u);
    EXPECT_EQ(mails_with("New VELK-NMR deposition " + code).size(), 1u);
    // The worker released the session's finishing lock.
    const int lock = open((session_dir(id) + "finishing.lock").c_str(), O_RDONLY);
    ASSERT_GE(lock, 0);
    EXPECT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    close(lock);
}

// An earlier entry's accession number is kept only when the depositor answered "yes"; the
// deposition still gets a deposition code of its own from the pool. A stored number that is
// no accession number (it would become the archive's block name and a word of the mails)
// refuses the deposit, and the deposit page says why.
TEST(Casvary, PreviousAccessionNumberOnlyWhenTheDepositorSaidYesAndItIsOne)
{
    ASSERT_SITE_LAID_OUT();
    struct Case {
        const char* answer;
        const char* number;
        enum { Kept, Drawn, Refused } outcome;
    };
    // The form's default 0, leading zeros and more digits than the site's accession numbers
    // have are no accession number either.
    for (const Case c : {Case{"yes", "15000", Case::Kept}, Case{"no", "15000", Case::Drawn},
                         Case{"yes", "2147483647", Case::Kept}, Case{"yes", "1/../../../tmp/x", Case::Refused},
                         Case{"yes", "15000\n", Case::Refused}, Case{"yes", "0", Case::Refused},
                         Case{"yes", "00030001", Case::Refused}, Case{"yes", "12345678901", Case::Refused},
                         Case{"yes", "99999999999999999999999999999999", Case::Refused}}) {
        SCOPED_TRACE(std::string(c.answer) + " " + c.number);
        const std::string id = prepared_session();
        set_cells(id, "Entry_interview",
                  {{"Use_previous_QARN_entry", 0, c.answer}, {"Previous_QARN_entry_used", 0, c.number}});
        const std::string counter = read_file(Site().config + "/depNum_QARN.txt");
        const velk_test::RunResult r =
            run_cgi("casvary", "POST", "ufid=" + id + "&submit_button=DEPOSIT&deposit_anyway=yes");
        if (c.outcome == Case::Refused) {
            EXPECT_NE(r.out.find("which is not an accession number"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("Your entry is deposited."), std::string::npos);
            EXPECT_FALSE(file_exists(session_dir(id) + "lockFlagFileQarn"));
            EXPECT_EQ(cell(id, "Entry", "Assigned_QARN_ID"), "?");
            EXPECT_EQ(read_file(Site().config + "/depNum_QARN.txt"), counter);
            std::string page;
            request_from_page(id, true, "GENERATE PREVIEW ONLY", {{"preview e-mail", "ada@example.org"}}, &page);
            EXPECT_NE(page.find("which is not an accession number"), std::string::npos) << page;
            EXPECT_EQ(page.find("value='DEPOSIT ENTRY'"), std::string::npos);
            continue;
        }
        const bool kept = c.outcome == Case::Kept;
        EXPECT_EQ(r.out.find("(the previously existing QARN entry)") != std::string::npos, kept) << r.out;
        EXPECT_EQ(cell(id, "Entry", "Assigned_QARN_ID") == c.number, kept) << c.answer;
        const std::string code = cell(id, "Entry", "Assigned_QARN_deposition_code");
        EXPECT_EQ(code.find("BASED_ON_EXISTING"), std::string::npos) << code;
        EXPECT_EQ(wait_for_worker(id), "finished " + code + "\n");
    }
}

// The worker's lock is a plain file of the folder it works in that stays after use; a link
// put in its place is never followed.
TEST(Casvary, WorkerLockIsAPlainFileNeverFollowed)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    const std::string lock = preview_dir(id) + "finishing.lock";
    const std::string preview = "ufid=" + id + "&submit_button=PREVIEW&preview+e-mail=ada%40example.org";
    run_cgi("casvary", "POST", preview);
    EXPECT_EQ(wait_for_preview(id), "finished PREVIEW\n");
    struct stat st {};
    ASSERT_EQ(lstat(lock.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    unlink(lock.c_str());
    unlink((preview_dir(id) + "preview-status.txt").c_str());
    velk_test::TempDir elsewhere;
    ASSERT_EQ(symlink(elsewhere.file("target").c_str(), lock.c_str()), 0);
    const velk_test::RunResult r = run_cgi("casvary", "POST", preview);
    EXPECT_NE(r.out.find("Failed to get lock"), std::string::npos) << r.out;
    EXPECT_FALSE(file_exists(elsewhere.file("target")));
    EXPECT_EQ(wait_for_preview(id).rfind("failed PREVIEW at lock: ", 0), 0u);
    EXPECT_EQ(mails_with("The finishing of session " + id).size(), 1u);
}

} // namespace
