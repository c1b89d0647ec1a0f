// The finishing request, for a posted form only. It holds the session (SessionHold.h) from
// before it reads the tables until its end; its worker never holds it. A deposition counts the entry's
// open findings itself (deposited with them only when the depositor confirmed it), takes the
// session's finishing lock, claims the deposited flag (or takes up a deposit whose worker
// stopped or whose steps failed, with the codes its journal recorded), draws the codes,
// records them in the journal, stores them and reads them back, loads every table while it
// still holds the table file's lock and forks once; the worker inherits the lock, records
// each step in the session's journal (skipping the steps a deposit taken up did already, and
// a hand-over a stop left unrecorded that its program holds),
// writes the archive files, imports, tracks and mails, and on a failure tells the
// administrators which step failed. A preview's worker works in a folder of its own. Both
// processes end with _exit: the table file opened for update must never be written back by
// a destructor.
#include "FinishingRequest.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "AccessionNumber.h"
#include "ArchiveFiles.h"
#include "CgiAddresses.h"
#include "CifFileObj.h"
#include "CifString.h"
#include "CifViewObj.h"
#include "CvsArchive.h"
#include "DepositChecks.h"
#include "DepositedSession.h"
#include "DepositionCodes.h"
#include "DepositionMails.h"
#include "EditionSwitches.h"
#include "EntryTracking.h"
#include "FileUtilities.h"
#include "ISTable.h"
#include "PageSkeleton.h"
#include "ProgramMessages.h"
#include "QarnUtils.h"
#include "RequestDecoding.h"
#include "SessionFiles.h"
#include "SessionHold.h"
#include "SessionProbes.h"
#include "StagedFile.h"
#include "StopPoints.h"
#include "TableCells.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

const char kSource[] = "src/finishing/FinishingRequest.cpp";

// What the request works on. Kept at namespace scope: both processes end with _exit while
// these objects are alive, and the objects must stay reachable until then.
struct FinishingState {
    CifFileObj* tables = nullptr;
    CifViewObj* view = nullptr;
    QarnUtils* flags = nullptr;
    char block[VELK_TEXT_SIZE] = "";
    bool deposit = false;
    bool sendFileBack = false;
    bool basedOnExisting = false;
    bool flagClaimed = false;
    bool resumed = false;
    std::vector<std::string> journal; // the steps a stopped deposit had done
    std::vector<std::string> softFailures;
    std::string previewAddress;
    std::string previewFolder;                        // where a preview works
    std::string sessionDictionary, previewDictionary; // the converter's dictionary and its copy
    CifString qarnDepNum, qarnAccNum, dovyNum, qoxId;
};
FinishingState g;
int g_lock_fd = -1;

std::string session_file(const char* name) { return std::string(VELK_SESSION_PATH) + name; }

bool file_exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

[[noreturn]] void end_process(int status)
{
    // What the request changed is whole (or recorded in the deposit's journal) at every end.
    release_session_hold();
    std::fflush(stdout);
    std::fflush(stderr);
    jeq_close_log();
    _exit(status);
}

void write_header()
{
    std::fputs("Content-type: text/html\r\nWindow-target: _top\r\n\r\n", stdout);
}

// A refusal before any work: the header, each message in red, the page end.
[[noreturn]] void refuse(const std::vector<std::string>& messages)
{
    write_header();
    for (const std::string& m : messages)
        std::printf("<br><font size=4 color='red'>%s</font><br>\n", html_escape(m).c_str());
    html_display_close_page(stdout, HTML_STYLE_SITE);
    end_process(0);
}

[[noreturn]] void refuse(const char* message) { refuse(std::vector<std::string>{message}); }

// A request that is not a posted form (a link followed, a page prefetched) deposits,
// previews and mails nothing: it gets a page that leads to the deposit page's forms.
[[noreturn]] void answer_request_not_posted()
{
    const char* method = std::getenv("REQUEST_METHOD");
    jeq_log_message(1, "%s:%d: session %s: a finishing request came as %s, not as a posted form; nothing done",
                    kSource, __LINE__, VELK_UNIQUE_ID, method != nullptr ? method : "(no method)");
    const UrlPair pairs[] = {{"ufid", VELK_UNIQUE_ID},    {"context", VELK_APPL_CONTEXT},
                             {"expmeth", QOX_EXP_METHOD}, {"archdir", VELK_ARCHIVE_DIRECTORY},
                             {"prvmode", "deposit"}};
    write_header();
    html_display_open_page(stdout, "Deposition", HTML_STYLE_SITE);
    html_display_page_title_logo(stdout, "", HTML_STYLE_SITE);
    std::printf("<p>Nothing has been deposited or mailed: an entry is deposited, and a preview is mailed, only "
                "with the forms of the <a href='%s'>deposit page</a>.</p>\n",
                html_escape(cgi_address("plovessin", pairs)).c_str());
    html_display_close_page(stdout, HTML_STYLE_SITE);
    end_process(0);
}

// An entry with open findings, counted here on its stored tables as the deposit page counts
// them, is deposited only with the depositor's confirmation; whatever number the form posts
// is not taken.
void refuse_unconfirmed_deposit()
{
    if (stored_deposit_findings(g.tables, g.view, g.flags, g.block).empty()) return;
    CgiText anyway(velk_get_cgi_parameter(kDepositAnyway));
    if (anyway && std::strcmp(anyway.get(), "yes") == 0) return;
    refuse("The entry still has open findings: confirm on the deposit page that it is to be deposited "
           "as it is.");
}

// What no confirmation lets through (no valid contact address, an earlier entry's number
// that is no accession number) refuses the deposit, as the deposit page says.
void refuse_blocked_deposit()
{
    const std::vector<DepositRefusal> refusals = deposit_refusals(g.tables, g.view, g.block);
    if (refusals.empty()) return;
    std::vector<std::string> messages;
    for (const DepositRefusal& r : refusals) messages.push_back(r.text);
    messages.emplace_back("Nothing has been deposited.  Please correct the entry and deposit it again.");
    refuse(messages);
}

// A preview whose NMR-STAR file cannot be made, as a stored value cannot be written into it,
// is refused with the values named: its worker would mail nothing. (A deposit of such an entry
// is refused with the other refusals of the deposit page.)
void refuse_unmade_preview()
{
    const std::vector<DepositRefusal> refusals = unwritable_value_refusals(g.tables, g.view, g.block);
    if (refusals.empty()) return;
    std::vector<std::string> messages{"The preview cannot be made: the NMR-STAR file of the entry cannot hold "
                                      "these stored values."};
    for (const DepositRefusal& r : refusals) messages.push_back(r.text);
    messages.emplace_back("Nothing has been mailed.  Please correct the values on their forms and ask for the "
                          "preview again.");
    refuse(messages);
}

// Gives the deposited flag back when this request claimed it but starts no worker, so that
// the depositor can try again with the codes already stored.
void release_claimed_flag()
{
    if (g.flagClaimed && unlink(session_file(kDepositedFlagFile).c_str()) != 0)
        jeq_log_message(1, "%s:%d: cannot remove %s: %s", kSource, __LINE__, kDepositedFlagFile,
                        std::strerror(errno));
    g.flagClaimed = false;
}

// The preview's folder in the session's scratch folder (made when missing, never a link);
// "" when it cannot be had.
std::string preview_folder()
{
    const std::string scratch = VELK_SESSION_TMP_PATH;
    const std::string folder = scratch + kPreviewFolder;
    for (const std::string& dir : {scratch, folder}) {
        if (mkdir(dir.c_str(), 0770) != 0 && errno != EEXIST) {
            jeq_log_message(1, "%s:%d: cannot make %s: %s", kSource, __LINE__, dir.c_str(), std::strerror(errno));
            return "";
        }
        struct stat st {};
        if (lstat(dir.substr(0, dir.size() - 1).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            jeq_log_message(1, "%s:%d: %s is not a folder", kSource, __LINE__, dir.c_str());
            return "";
        }
    }
    return folder;
}

void open_tables()
{
    jeq_log_message(10, "Opening table object at %s", VELK_TABLE_OBJECT_FILE_PATH);
    g.tables = new CifFileObj(VELK_TABLE_OBJECT_FILE_PATH, UPDATE_MODE, 140, "?", 0, 0);
}

// The session's block: the one its forms last showed, else its first block.
void find_block()
{
    char category[VELK_TEXT_SIZE] = "", viewCategory[VELK_TEXT_SIZE] = "";
    get_current_view_address(VELK_SESSION_PATH, g.block, category, viewCategory);
    if (g.block[0] != '\0') return;
    if (char* first = g.tables->GetBlockName(0)) {
        std::snprintf(g.block, sizeof g.block, "%s", first);
        delete[] first;
    }
    jeq_log_message(1, "%s:%d: no current view address; using block '%s'", kSource, __LINE__, g.block);
}

[[noreturn]] void show_already_deposited()
{
    // Nothing of the session was changed.
    release_session_hold();
    report_stopped_deposit();
    read_existing_dep_numbers(g.tables, g.block, g.qarnDepNum, g.qarnAccNum, g.dovyNum, g.qoxId);
    html_display_redeposit_block_message(stdout, VELK_UNIQUE_ID, VELK_SESSION_PATH, HTML_STYLE_SITE, "QARN",
                                         g.qarnDepNum.Text(), g.qarnAccNum.Text(), g.dovyNum.Text(),
                                         g.qoxId.Text());
}

[[noreturn]] void fail_before_answer(const char* what, const std::string& why)
{
    jeq_log_message(1, "%s:%d: %s: %s", kSource, __LINE__, what, why.c_str());
    html_failure_message(stdout, "", "Deposition failed",
                         ("The deposition could not be recorded: " + html_escape(why)).c_str(), HTML_STYLE_SITE);
    end_process(1);
}

// Opens the session's finishing lock file (a file of the session folder that is never
// removed, so every request and worker of the session locks the same file).
bool open_lock_file()
{
    if (g_lock_fd < 0)
        g_lock_fd = open(session_file(kWorkerLockFile).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0664);
    return g_lock_fd >= 0;
}

bool take_lock(int how)
{
    while (flock(g_lock_fd, how) != 0)
        if (errno != EINTR) return false;
    return true;
}

// What a deposit taken up again has left to do, for the log and the administrators: the steps
// its last worker recorded as failed, or the step it stopped after.
std::string steps_left(const std::vector<std::string>& journal)
{
    const std::optional<WorkerEnd> end = last_worker_end(journal);
    if (!end) return "it had stopped after '" + journal.back() + "'";
    std::string failed;
    for (const std::string& f : end->failures) failed += (failed.empty() ? "'" : ", '") + f.substr(0, f.find(':')) + "'";
    return (end->failures.size() == 1 ? "the step " : "the steps ") + failed + " had failed";
}

// A deposit of a session that is already deposited is taken up again only when steps of it
// are left to do (it stopped before its end, or steps failed on the way) and no worker runs;
// the worker inherits the lock taken here and runs every step not done yet.
void resume_stopped_deposit()
{
    if (deposit_state() != DepositState::Stopped || !open_lock_file() || !take_lock(LOCK_EX | LOCK_NB))
        show_already_deposited();
    // Read again under the lock: a request that took it up meanwhile may have finished it.
    g.journal = journal_lines();
    if (g.journal.empty() || deposit_complete(g.journal)) show_already_deposited();
    g.resumed = true;
    journal_append("resumed");
    // The worker that stopped left what it had staged; no process holds it any more.
    remove_abandoned_staged_files(VELK_SESSION_PATH);
    const std::string left = steps_left(g.journal);
    jeq_log_message(1, "%s:%d: session %s: the deposit is taken up again: %s", kSource, __LINE__, VELK_UNIQUE_ID,
                    left.c_str());
    const std::string text = std::string("The deposit of session ") + VELK_UNIQUE_ID + " was not complete (" + left +
                             "); a repeated deposit request takes it up again.\n";
    send_mail_to_admins("VELK-NMR stopped deposit resumed", text.c_str());
}

// Claims the deposited flag under the session's finishing lock: exactly one request of a
// session claims it; every later deposition request gets the already-deposited page, or
// takes up a deposit that stopped. The journal is started before the flag exists, so a
// flag made here always has a journal.
void claim_deposited_flag()
{
    const std::string flag = session_file(kDepositedFlagFile);
    if (file_exists(flag)) resume_stopped_deposit();
    if (g.resumed) return;
    if (!open_lock_file() || !take_lock(LOCK_EX)) fail_before_answer("Failed to get lock", std::strerror(errno));
    if (file_exists(flag)) {
        // Claimed while this request waited: the deposit's state is read without this request's
        // own hold of the lock, which would pass for a running worker.
        flock(g_lock_fd, LOCK_UN);
        resume_stopped_deposit();
    }
    if (g.resumed) return;
    if (!journal_start()) fail_before_answer("cannot start the deposit journal", std::strerror(errno));
    const int fd = open(flag.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0444);
    if (fd < 0) fail_before_answer(("cannot create " + flag).c_str(), std::strerror(errno));
    fchmod(fd, 0444);
    close(fd);
    g.flagClaimed = true;
}

// The previous entry's accession number is taken over only when the depositor said so, and
// only when it is an accession number: it becomes the entry's ID, its archive block name
// and a word of its mails. (A deposit is refused before its codes with any other number.)
void read_based_on_existing()
{
    ISTable* interview = g.tables->GetTablePtr(g.block, "Entry_interview");
    if (interview == nullptr) return;
    const int useCol = interview->GetColumnIndex("Use_previous_QARN_entry");
    const int usedCol = interview->GetColumnIndex("Previous_QARN_entry_used");
    if (useCol < 0 || usedCol < 0) return;
    g.basedOnExisting = std::strcmp(cell_ptr(interview, useCol, 0), "yes") == 0;
    if (!g.basedOnExisting) return;
    const char* used = cell_ptr(interview, usedCol, 0);
    if (!is_null_value(used) && !is_accession_number(used)) {
        jeq_log_message(1, "%s:%d: session %s: the earlier entry's number is no accession number; not taken over",
                        kSource, __LINE__, VELK_UNIQUE_ID);
        g.basedOnExisting = false;
        return;
    }
    g.qarnAccNum = used;
    g.qarnDepNum = kBasedOnExistingCode;
}

// The codes a stopped deposit recorded in its journal (its last "codes" line); false when it
// recorded none.
bool recorded_codes(std::string& depNum, std::string& accNum)
{
    for (auto line = g.journal.rbegin(); line != g.journal.rend(); ++line) {
        if (line->rfind("codes ", 0) != 0) continue;
        const std::string codes = line->substr(6);
        const std::size_t blank = codes.find(' ');
        depNum = codes.substr(0, blank);
        accNum = blank == std::string::npos ? "" : codes.substr(blank + 1);
        return true;
    }
    return false;
}

// Codes that did not reach the table file are never shown: the answer is an error, the
// journal keeps the codes and the session stays flagged, so that a repeated deposit takes
// the deposit up again with the same codes.
[[noreturn]] void fail_to_store_codes(const std::string& why)
{
    jeq_log_message(1, "%s:%d: session %s: the codes %s %s were not stored: %s", kSource, __LINE__, VELK_UNIQUE_ID,
                    g.qarnDepNum.Text(), g.qarnAccNum.Text(), why.c_str());
    journal_append("failed codes: " + why);
    const std::string text = std::string("Session ") + VELK_UNIQUE_ID + ": the deposition code " +
                             g.qarnDepNum.Text() + " and accession number " + g.qarnAccNum.Text() +
                             " could not be stored in the session's table file: " + why +
                             ".\nThe deposit journal holds them and the depositor was told that the entry is not "
                             "deposited yet; a repeated deposit takes them up again.\n";
    send_mail_to_admins("VELK-NMR deposition codes not stored", text.c_str());
    html_failure_message(stdout, "", "Deposition not completed",
                         "Your entry has not been deposited yet: the session could not be written.  Nothing has "
                         "been archived or mailed.  Please deposit the entry again later, from the deposit page.",
                         HTML_STYLE_SITE);
    end_process(1);
}

// Draws the codes of a new deposit; a deposit that cannot get codes of its own is refused
// rather than given codes another entry may share.
void draw_codes()
{
    get_deposition_numbers(g.tables, g.block, g.qarnDepNum, g.qarnAccNum, g.dovyNum, g.qoxId, "QARN");
    if (is_null_value(g.qarnDepNum) || is_null_value(g.qarnAccNum) ||
        strcasecmp(g.qarnDepNum.Text(), kBasedOnExistingCode) == 0) {
        release_claimed_flag();
        const std::string text = std::string("Session ") + VELK_UNIQUE_ID +
                                 ": no deposition codes could be assigned; the deposition was refused.\n";
        // The page says the annotators were told only when the letter reached the mail program.
        if (send_mail_to_admins("VELK-NMR deposition codes not assigned", text.c_str()))
            refuse("No deposition codes could be assigned to your entry.  The annotators have been "
                   "told; please try again later.");
        refuse("No deposition codes could be assigned to your entry.  Please try again later, and tell "
               "the annotators if this happens again.");
    }
    // The journal holds the codes before the table file does: a deposit stopped from here on
    // is taken up again with them. One stopped before it takes up the row drawn for the session.
    stop_point("codes drawn");
    if (!journal_append(std::string("codes ") + g.qarnDepNum.Text() + " " + g.qarnAccNum.Text())) {
        const std::string why = std::strerror(errno);
        release_claimed_flag();
        fail_before_answer("cannot record the deposition codes in the deposit journal", why);
    }
}

// The codes of a deposition, fixed and stored before any answer: a deposit taken up again
// keeps the codes its journal recorded, a new one draws them. The table file is read back:
// the answer names codes only when the file holds them.
void fix_codes()
{
    if (!g.deposit) {
        g.qarnDepNum = g.qarnAccNum = g.dovyNum = g.qoxId = "PLACEHOLDER";
        return;
    }
    std::string depNum, accNum;
    if (g.resumed && recorded_codes(depNum, accNum)) {
        g.qarnDepNum = depNum.c_str();
        g.qarnAccNum = accNum.c_str();
        if (!is_deposition_code(depNum.c_str()) || !is_accession_number(accNum))
            fail_to_store_codes("the codes recorded in the deposit journal are not codes of the site");
    } else {
        draw_codes();
    }
    set_deposition_numbers(g.tables, g.block, g.qarnDepNum, g.qarnAccNum, g.dovyNum, g.qoxId, false);
    g.flags->WriteCorrectDestinationFlags(g.tables, g.block);
    const int closed = g.tables->CloseFile(TblFileObj::MAKE_BIN, 0);
    delete g.tables;
    open_tables();
    CifString storedDep, storedAcc, storedDovy, storedQox;
    read_existing_dep_numbers(g.tables, g.block, storedDep, storedAcc, storedDovy, storedQox);
    if (closed < 0)
        fail_to_store_codes("the table file could not be written (code " + std::to_string(closed) + ")");
    if (strcasecmp(storedDep.Text(), g.qarnDepNum.Text()) != 0 ||
        strcasecmp(storedAcc.Text(), g.qarnAccNum.Text()) != 0)
        fail_to_store_codes("the table file does not hold them after it was written");
    g.flags->TempOverrideDestinationFlags(g.tables, g.block);
}

// Every table of every block in memory while the parent holds the table file's lock: the
// worker never reads the file again.
void load_all_tables()
{
    int blocks = 0;
    char** blockNames = g.tables->GetBlockNames(blocks);
    for (int b = 0; b < blocks; ++b) {
        int n = 0;
        char** names = g.tables->GetTableNames(blockNames[b], n);
        for (int i = 0; i < n; ++i) {
            g.tables->GetTablePtr(blockNames[b], names[i]);
            delete[] names[i];
        }
        delete[] names;
        delete[] blockNames[b];
    }
    delete[] blockNames;
}

void write_leave_session_block()
{
    std::printf("<p>\nYour entry has been deposited with the Qarn (QARN)\n</p>\n");
    std::printf("<hr width='50%%'>\n");
    std::printf("<table style='margin-left:auto;margin-right:auto'>\n<tr>\n"
                "<td class=category_cell_input_field style='font-size:large'>\n");
    const std::string url = cgi_address("wembrinot") + "?ufid=" +
                            url_encode(VELK_UNIQUE_ID) + "&context=" + url_encode(VELK_APPL_CONTEXT) +
                            "&expmeth=" + url_encode(QOX_EXP_METHOD) + "&archdir=" +
                            url_encode(VELK_ARCHIVE_DIRECTORY);
    std::printf("<A CLASS=viewModeToggle HREF=\"%s\">\n", url.c_str());
    std::printf("Log out</A>\n</td>\n</tr>\n</table>\n");
}

void write_parent_page(bool qoxLocked)
{
    if (g.deposit) {
        std::printf("Your entry is deposited.  The primary and secondary contact persons should "
                    "receive an e-mail confirmation of this in several minutes.<br>\n");
        std::printf("<p><font size='+2'>Your QARN ID for this entry is %s: <tt>%s</tt> %s</font></p> ",
                    g.basedOnExisting ? "(the previously existing QARN entry)" : "",
                    html_escape(g.qarnAccNum.Text()).c_str(), "");
        if (g.sendFileBack) {
            std::printf("Additionally, at your request a preview of the file ");
            std::printf("for this entry is being generated and will also be sent along with the "
                        "confirmation message.<br>\n");
            std::printf("The file will be in %s format, which is the preferred exchange file format "
                        "for depositions with %s<br/>\n",
                        "NMR-STAR", "QARN only");
        }
        if (!qoxLocked && !METABOLOMICS_SITE && !SMALL_MOLECULE_SITE) write_leave_session_block();
    } else {
        std::printf("The preview file ");
        std::printf("for this entry is being generated and will also be sent along with the "
                    "confirmation message.<br>\n");
        std::printf("The file will be in NMR-STAR format<br/>\nThe file will be sent to %s.<br>\n"
                    "The generation of this file might take several minutes, depending on system "
                    "load.\n",
                    html_escape(g.previewAddress).c_str());
    }
}

// ---- the worker

// Writes the worker's outcome for the annotators (and anyone waiting for it) in one step. A
// deposit's outcome that cannot be written (a full disk) is written again from the journal
// by a later request of the session.
void record_outcome(const std::string& text)
{
    write_outcome_file(session_file(g.deposit ? kWorkerStatusFile : kPreviewStatusFile), text);
}

void release_flock()
{
    if (g_lock_fd < 0) return;
    flock(g_lock_fd, LOCK_UN | LOCK_NB);
    close(g_lock_fd);
    g_lock_fd = -1;
}

// The worker's lock, the session's finishing lock; a deposition's worker holds it already,
// inherited from the request.
bool get_flock()
{
    if (!open_lock_file()) {
        std::printf("<h4>Error: open %s O_CREAT|O_WRONLY failed: %s\n",
                    html_escape(session_file(kWorkerLockFile)).c_str(), std::strerror(errno));
        return false;
    }
    if (!take_lock(LOCK_EX)) {
        std::printf("<h4>Error: file lock failed for unexpected reason: %s\n", std::strerror(errno));
        return false;
    }
    return true;
}

const char* code_name() { return g.deposit ? g.qarnDepNum.Text() : "PREVIEW"; }

// A failed step: logged, told to the administrators with the session and the step, recorded
// in the session folder and the journal; the lock is released. The deposited flag stays, so
// the session is never deposited again with new codes; a repeated deposit takes the work up
// again at this step, or the annotators finish it by hand.
[[noreturn]] void fail_worker(const char* step, const std::string& why, int status)
{
    jeq_log_message(1, "casvary worker: session %s, %s %s: step '%s' failed: %s", VELK_UNIQUE_ID,
                    g.deposit ? "deposition" : "preview", code_name(), step, why.c_str());
    std::fprintf(stderr, "Step '%s' failed: %s\n", step, why.c_str());
    const std::string text = std::string("The finishing of session ") + VELK_UNIQUE_ID + " (" +
                             (g.deposit ? "deposition " : "preview ") + code_name() +
                             ") stopped at the step '" + step + "':\n" + why + "\n" +
                             (g.deposit ? "The session is marked as deposited; a repeated deposit takes the "
                                          "work up again at this step, otherwise the steps from this one on "
                                          "must be finished by hand.\n"
                                        : "");
    send_mail_to_admins("VELK-NMR deposition step failed", text.c_str());
    if (g.deposit) journal_append(std::string("failed ") + step + ": " + why);
    record_outcome(std::string("failed ") + code_name() + " at " + step + ": " + why + "\n");
    release_flock();
    end_process(status);
}

// A failed step after which the deposit goes on (the entry is archived already): logged,
// told to the administrators and recorded; the outcome names it.
void note_step_failure(const char* step, const std::string& why)
{
    jeq_log_message(1, "casvary worker: session %s, deposition %s: step '%s' failed: %s; the deposit goes on",
                    VELK_UNIQUE_ID, code_name(), step, why.c_str());
    std::fprintf(stderr, "Step '%s' failed: %s\n", step, why.c_str());
    const std::string text = std::string("The finishing of session ") + VELK_UNIQUE_ID + " (deposition " +
                             code_name() + ") could not complete the step '" + step + "':\n" + why +
                             "\nThe deposit goes on with its other steps and its mails; this step must be done by "
                             "hand.\n";
    send_mail_to_admins("VELK-NMR deposition step failed", text.c_str());
    journal_append(std::string("failed ") + step + ": " + why);
    g.softFailures.push_back(std::string(step) + ": " + why);
}

// Whether the journal holds the line for the worker's code, as a stopped deposit that is taken
// up again recorded it.
bool recorded_for_code(const std::string& line)
{
    const std::string worker = std::string("worker ") + code_name();
    bool sameCode = false;
    for (const std::string& l : g.journal) {
        if (l.rfind("worker ", 0) == 0) sameCode = l == worker;
        if (sameCode && l == line) return true;
    }
    return false;
}

// Whether a stopped deposit that is taken up again did the step already, for the same code.
bool step_done(const char* name) { return recorded_for_code(std::string("done ") + name); }

// The steps that hand something to an outside program that keeps it (a row to the tracking
// system, a letter to the mail program). Each hand-over is recorded as begun before it and as
// done after it; one begun but not recorded as done (the worker was stopped in between) may
// have happened. It is settled by asking the program that keeps it: what it holds already is
// recorded as done and not handed over again. A program that cannot answer gets the same row
// or letter again (the letter with its message id), which the site's programs keep once.
struct HandOver {
    const char* step;
    int (*ask)(); // the wait status of the program's answer: exit 0 it holds it, 1 it does not
};

int ask_tracking() { return ask_tracking_holds(g.tables, g.block, VELK_UNIQUE_ID, session_file("zemtlog.txt").c_str()); }
int ask_depositor_letter() { return ask_deposit_letter_held(code_name(), kDepositorLetter); }
int ask_annotator_letter() { return ask_deposit_letter_held(code_name(), kAnnotatorLetter); }

constexpr HandOver kHandOvers[] = {
    {"entry tracking", ask_tracking},
    {"depositor mail", ask_depositor_letter},
    {"annotator mail", ask_annotator_letter},
};

const HandOver* hand_over_of(const char* name)
{
    for (const HandOver& h : kHandOvers)
        if (std::strcmp(h.step, name) == 0) return &h;
    return nullptr;
}

// What the program that keeps a hand-over says of it.
enum class Held { Yes, No, Unknown };

Held held_by(int status)
{
    if (status < 0 || !WIFEXITED(status)) return Held::Unknown;
    if (WEXITSTATUS(status) == 0) return Held::Yes;
    return WEXITSTATUS(status) == 1 ? Held::No : Held::Unknown;
}

// Records the begin of a hand-over in the journal. For one a stopped deposit began already,
// asks its program whether it holds it, and says in the conversion log how it is settled: true
// when the program holds it, which the journal then records as done.
bool settle_hand_over(const HandOver& h)
{
    const std::string begin = std::string("begin ") + h.step;
    if (recorded_for_code(begin)) {
        switch (held_by(h.ask())) {
        case Held::Yes:
            std::printf("Step '%s' was begun before the deposit stopped, and its program holds what it was handed: "
                        "it is not handed over again.<br>\n",
                        h.step);
            journal_append(std::string("done ") + h.step);
            return true;
        case Held::No:
            std::printf("Step '%s' was begun before the deposit stopped, and did not reach its program: it is "
                        "handed over now.<br>\n",
                        h.step);
            break;
        case Held::Unknown:
            std::printf("Step '%s' was begun before the deposit stopped, and its program cannot tell whether it "
                        "holds it: it is handed over again as the same message or row.<br>\n",
                        h.step);
            break;
        }
    }
    journal_append(begin);
    return false;
}

// A cvs import of this deposit that was stopped part-way left its module behind; it is set
// aside under a name of its own, so that the import starts anew and never goes into an
// existing module.
void set_aside_interrupted_import(const std::string& code)
{
    const bool begun = recorded_for_code("begin cvs import");
    const std::string module = std::string(VELK_CVS_ARCHIVE_PATH) + "/" + VELK_DEPNUM_PREFIX + code;
    if (!begun || VELK_CVS_ARCHIVE_PATH[0] != '/' || !file_exists(module)) return;
    const std::string aside = module + ".interrupted." + std::to_string(time(nullptr));
    if (rename(module.c_str(), aside.c_str()) != 0) return;
    jeq_log_message(1, "%s:%d: the interrupted cvs import %s is set aside as %s", kSource, __LINE__, module.c_str(),
                    aside.c_str());
    std::printf("The interrupted cvs import %s is set aside as %s.<br>\n", module.c_str(), aside.c_str());
}

// Imports the deposit's own files into its cvs module; a failed import leaves no module, so
// that a repeated deposit imports anew until the module holds every file.
void import_deposit(const std::string& code)
{
    set_aside_interrupted_import(code);
    journal_append("begin cvs import");
    if (add_deposit_to_cvs(VELK_CVS_ARCHIVE_PATH, (std::string(VELK_DEPNUM_PREFIX) + code).c_str(), VELK_SESSION_PATH,
                           code, session_file("cvslog.txt"), std::cerr) != 0)
        throw ArchiveStepError("the cvs import failed or was refused; see cvslog.txt and the conversion log");
}

enum class OnFailure { Stop, GoOn };

// A mail that did not go fails its step with what its result says.
void require_sent(const MailResult& result)
{
    if (!result.ok()) throw std::runtime_error(result.failure);
}

// Runs one step of the worker and records it in the journal of a deposit. A step a stopped
// deposit did already is not repeated. An error the step raises stops the worker at that
// step, or, for a step after which the deposit may go on, is reported and recorded.
template <typename Step>
void run_step(const char* name, Step&& step, OnFailure onFailure = OnFailure::Stop)
{
    if (g.deposit && step_done(name)) {
        std::printf("Step '%s' was done before the deposit stopped.<br>\n", name);
        return;
    }
    stop_point(name);
    if (const HandOver* h = g.deposit ? hand_over_of(name) : nullptr; h != nullptr && settle_hand_over(*h)) return;
    std::string why;
    try {
        step();
        // A test stops the worker here: the step's program has returned, the journal does
        // not record it yet.
        stop_point((std::string(name) + " returned").c_str());
        if (g.deposit) journal_append(std::string("done ") + name);
        return;
    } catch (const std::exception& e) {
        why = e.what();
    } catch (...) {
        why = "unknown error";
    }
    if (onFailure == OnFailure::Stop) fail_worker(name, why, 3);
    note_step_failure(name, why);
}

// Sends the worker's output to its conversion log and lets go of the answer stream.
std::string redirect_output()
{
    const std::string log =
        session_file((kDepositFilePrefix + std::string(g.qarnDepNum.Text()) + "_conversion_log.txt").c_str());
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0664);
    if (fd < 0) {
        const std::string why = std::strerror(errno);
        std::fprintf(stderr, "Error opening %s for writing: %s\n", log.c_str(), why.c_str());
        fail_worker("conversion log", "cannot open " + log + ": " + why, 2);
    }
    if (dup2(fd, STDOUT_FILENO) < 0) {
        const std::string why = std::strerror(errno);
        std::fprintf(stderr, "Error duplicating %s to stdout: %s\n", log.c_str(), why.c_str());
        fail_worker("conversion log", why, 2);
    }
    if (dup2(STDOUT_FILENO, STDERR_FILENO) < 0) {
        jeq_log_message(1, "Error duplicating %s to stderr: %s\n", log.c_str(), std::strerror(errno));
        fail_worker("conversion log", std::strerror(errno), 2);
    }
    close(fd);
    return log;
}

[[noreturn]] void run_worker()
{
    // The worker needs nothing more of the session's tables: the request keeps the session held
    // until its own end (its flag store written), never for as long as the worker runs.
    release_session_hold();
    setsid();
    // A preview works in its own folder: its lock, its logs, its NMR-STAR files, its letter
    // and its outcome go there, never into the session.
    if (!g.deposit) velk_set_text(VELK_SESSION_PATH, g.previewFolder.c_str());
    if (!get_flock()) {
        const std::string why = std::strerror(errno);
        html_failure_message(stdout, "", "Failed to get lock", why.c_str(), HTML_STYLE_SITE);
        std::fflush(stdout);
        fail_worker("lock", why, 1);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const std::string conversionLog = redirect_output();
    // The programs the worker starts that have no log of their own (the mail program) write
    // into the conversion log too, through the runner and within its limit.
    send_program_messages_to(STDOUT_FILENO);
    const int depositLog =
        open(session_file("deposit_log.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0664);

    const std::string code = code_name();
    if (g.deposit) {
        chmod(session_file(kDepositedFlagFile).c_str(), 0444);
        journal_append("worker " + code);
        std::printf("<center><H2>Your entry has been deposited.</h2></center>\n");
        run_step("timestamp", [] { make_timestamp_now_file("timestamp_submit_qarn.txt"); });
    }
    if (!g.deposit)
        run_step("preview folder", [] { copy_file_or_throw(g.sessionDictionary, g.previewDictionary); });
    char nmrstarFile[4096] = "";
    std::snprintf(nmrstarFile, sizeof nmrstarFile, "%s", nmrstar_file_name(code.c_str()).c_str());
    run_step("archive files", [&] {
        if (generate_nmrstar_file(g.tables, g.block, nmrstarFile, code.c_str(), false) < 0)
            throw ArchiveStepError("the session has no table Entry");
    });
    if (g.deposit) {
        // A failed import stops neither the tracking insert nor the mails: the depositor was
        // told that mail follows, and the annotators are told of the import.
        run_step("cvs import", [&] { import_deposit(code); }, OnFailure::GoOn);
        // The archive files are written: a tracking insert that fails stops neither mail.
        run_step("entry tracking", [&] {
            add_to_zemt(g.tables, g.block, code.c_str(), g.qarnAccNum.Text(), VELK_UNIQUE_ID,
                        session_file("zemtlog.txt").c_str());
        }, OnFailure::GoOn);
        std::fflush(stdout);
        // A mail that did not go is a failed step, told to the administrators with where its
        // letter lies; the other mail is still sent.
        run_step("depositor mail", [&] {
            const bool attach = g.sendFileBack;
            require_sent(send_outgoing_mail(g.tables, g.block, code.c_str(), attach ? conversionLog.c_str() : nullptr,
                                            attach ? nmrstarFile : nullptr, nullptr, g.qarnAccNum.Text()));
        }, OnFailure::GoOn);
        run_step("annotator mail", [&] {
            require_sent(send_annotator_mail(g.tables, g.block, code.c_str(), g.qarnAccNum.Text()));
        }, OnFailure::GoOn);
    } else {
        std::fflush(stdout);
        run_step("preview mail", [&] {
            require_sent(send_outgoing_mail(g.tables, g.block, "PREVIEW", conversionLog.c_str(), nmrstarFile,
                                            g.previewAddress.c_str(), "PREVIEW"));
        });
    }
    if (depositLog >= 0) close(depositLog);
    if (g.deposit) journal_append(kJournalFinished);
    record_outcome(finished_outcome(code, g.softFailures));
    release_flock();
    end_process(0);
}

} // namespace

int finish_deposition_request()
{
    if (!velk_request_method_is("POST")) answer_request_not_posted();
    // The session is held from before its tables are read until the request ends: an upload or
    // a save of the session comes before or after the deposit, never between.
    if (!hold_session())
        refuse("The deposition session cannot be locked at the moment, so nothing has been deposited or mailed.  "
               "Please try again later.");
    open_tables();
    jeq_log_message(10, "Opening view object at %s", VELK_VIEW_OBJECT_FILE_PATH);
    g.view = new CifViewObj(VELK_VIEW_OBJECT_FILE_PATH, VELK_VIEW_NAME, 0);
    find_block();
    const bool qoxLocked = file_exists(session_file(kArchiveLockedFlagFile));
    g.flags = new QarnUtils(VELK_QARN_UTILS_FNAME);
    g.flags->TempOverrideDestinationFlags(g.tables, g.block);

    CgiText submit(velk_get_cgi_parameter("submit_button"));
    if (!submit) refuse("Missing form submit action.");
    g.deposit = std::strncmp(submit.get(), "DEPOSIT", 7) == 0;
    CgiText address(velk_get_cgi_parameter("preview e-mail"));
    if (address) g.previewAddress = address.get();
    if (!g.deposit && g.previewAddress.empty()) refuse("No e-mail address was given in the form.");
    if (!g.deposit && !is_valid_mail_address(g.previewAddress))
        refuse("The e-mail address given in the form is not a valid address.");
    if (!g.deposit && !is_contact_address(g.tables, g.block, g.previewAddress))
        refuse("A preview is mailed only to the address of a contact person of this entry.");
    if (!g.deposit) refuse_unmade_preview();
    if (!g.deposit) {
        g.previewFolder = preview_folder();
        if (g.previewFolder.empty()) refuse("The preview cannot be made now.  Please try again later.");
        g.sessionDictionary = std::string(VELK_SESSION_PATH) + "dict.cif";
        g.previewDictionary = g.previewFolder + "dict.cif";
    }
    if (g.deposit) {
        // A deposit taken up again was confirmed and checked when it was first requested.
        if (deposit_state() == DepositState::NotDeposited) {
            refuse_unconfirmed_deposit();
            refuse_blocked_deposit();
        }
        claim_deposited_flag();
        // A session without table Entry cannot take codes: refused before any is drawn.
        if (g.tables->GetTablePtr(g.block, "Entry") == nullptr) {
            release_claimed_flag();
            write_header();
            html_display_open_page(stdout, "Deposition", HTML_STYLE_SITE);
            html_display_page_title_logo(stdout, "", HTML_STYLE_SITE);
            std::printf("<br><font size=4 color='red'>Error finding table with name = 'Entry'.</font><br>\n");
            end_process(0);
        }
    }

    read_based_on_existing();
    fix_codes();
    g.flags->ReadCorrectDestinationFlags(g.tables, g.block);
    g.view->ApplyManCodeOverrides(g.tables, g.block, "");

    write_header();
    html_display_open_page(stdout, "Deposition", HTML_STYLE_SITE);
    html_display_page_title_logo(stdout, "", HTML_STYLE_SITE);
    CgiText fileBack(velk_get_cgi_parameter("submit_send_file_back"));
    g.sendFileBack = fileBack && std::strcmp(fileBack.get(), "yes") == 0;
    load_all_tables();
    // The outcome file tells of this request's worker only.
    if (g.deposit)
        unlink(session_file(kWorkerStatusFile).c_str());
    else
        unlink((g.previewFolder + kPreviewStatusFile).c_str());

    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t worker = fork();
    if (worker == 0) run_worker();
    if (worker < 0) {
        const std::string why = std::strerror(errno);
        std::fprintf(stderr, "Unable to fork() in casvary to start creating the output file %s : %s.\n",
                     g.qarnDepNum.Text(), why.c_str());
        jeq_log_message(1, "%s:%d: fork failed: %s", kSource, __LINE__, why.c_str());
        release_claimed_flag();
        std::printf("<h3>Error attempting to create background process: %s.</h3>\n", why.c_str());
        std::printf("<p>Nothing has been deposited or sent yet.  Please try again in a few minutes.</p>\n");
    } else {
        write_parent_page(qoxLocked);
    }
    delete g.flags;
    g.flags = nullptr;
    html_display_close_page(stdout, HTML_STYLE_SITE);
    end_process(0);
}
