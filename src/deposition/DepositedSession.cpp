// The deposit journal is appended to line by line (one write per line, so that a process
// stopped at any moment leaves whole lines); the finishing lock tells whether a worker runs;
// the journal's last worker run tells what is left to do.
#include "DepositedSession.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <unistd.h>

#include "CgiAddresses.h"
#include "CifFileObj.h"
#include "DescriptorHolders.h"
#include "EarlierEntryClosure.h"
#include "HtmlWriters.h"
#include "PageSkeleton.h"
#include "SessionHold.h"
#include "SessionProbes.h"
#include "StagedFile.h"
#include "StopPoints.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

std::string session_file(const char* name) { return std::string(VELK_SESSION_PATH) + name; }

bool journal_write(const std::string& line, int extraFlags)
{
    const std::string path = session_file(kDepositJournalFile);
    const UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | extraFlags, 0660));
    std::string text = line;
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    text += "\n";
    if (fd.get() >= 0 && write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size())) return true;
    jeq_log_message(1, "%s:%d: cannot write %s: %s", __FILE__, __LINE__, path.c_str(), std::strerror(errno));
    return false;
}

// Whether a worker holds the session's finishing lock.
bool worker_running()
{
    const UniqueFd fd(open(session_file(kWorkerLockFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return false;
    if (flock(fd.get(), LOCK_SH | LOCK_NB) != 0) return errno == EWOULDBLOCK;
    flock(fd.get(), LOCK_UN);
    return false;
}

// Whether the outcome file holds a whole outcome: its text ends with its line end.
bool outcome_whole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return !text.empty() && text.back() == '\n';
}

// The step a stopped deposit last reached, for the administrators.
std::string last_step(const std::vector<std::string>& lines)
{
    return lines.empty() ? "(none)" : lines.back();
}

// Files a deposit or a preview writes into the session folder besides its archive files, and
// whether a deposit writes them only after its cvs import: its outcome, the tracking insert's
// log, the letters and the trace of their templates (a letter to the annotators that could not
// be mailed is kept whenever that happens).
struct DepositWrittenFile {
    const char* pattern;
    bool afterImport;
};
constexpr DepositWrittenFile kDepositWrittenFiles[] = {
    {kDepositedFlagFile, false},
    {kArchiveLockedFlagFile, false},
    {kWorkerLockFile, false},
    {kWorkerStatusFile, true},
    {kDepositJournalFile, false},
    {"depNum*.txt", false}, // the session's record of the pool row drawn for it
    {"timestamp_submit_qarn.txt", false},
    {"new-entry-current.cif", false},
    {"deposit_log.txt", false},
    {"cvslog.txt", false},
    {"zemtlog.txt", true},
    {"validate.out", false},
    {"letter_out", true},
    {"letter_to_annotator.txt", true},
    {"emergency_letter_to_annotator.txt", true},
    {"mail_template.log", true},
};

// What the pages of a deposited session say of a deposit that is not finished, in place of the
// words of a finished one; a stopped deposit is offered again, since that completes it.
struct UnfinishedDepositText {
    DepositState state;
    UnfinishedDeposit text;
};
constexpr UnfinishedDepositText kUnfinishedDeposits[] = {
    {DepositState::Stopped,
     {"The deposit of this entry is not complete.",
      "The archiving of this deposit stopped before it was complete; the annotators have been told.  "
      "Deposit the entry again to complete it.",
      true}},
    {DepositState::Running,
     {"The deposit of this entry is being completed now.",
      "Its files are being archived and its confirmation mailed at this moment; come back in a few "
      "minutes to see it complete.",
      false}},
};

// The code of an archive file or log of a deposit or preview ("qrn" + code + "." or "_" and
// the rest of its name); "" for any other name.
std::string_view deposit_code_of(std::string_view name)
{
    const std::string_view prefix = kDepositFilePrefix;
    if (!name.starts_with(prefix)) return {};
    std::size_t end = prefix.size();
    while (end < name.size() && std::isalnum(static_cast<unsigned char>(name[end]))) ++end;
    if (end == prefix.size() || end == name.size() || (name[end] != '.' && name[end] != '_')) return {};
    return name.substr(prefix.size(), end - prefix.size());
}

// The assigned codes of a submitted session, each on its own centred line.
std::string deposited_codes(const char* qarnDepNum, const char* qarnAccNum, const char* dovyNum, const char* qoxId)
{
    const struct {
        const char* label;
        const char* value;
    } codes[] = {
        {"<center><h4>QARN Deposition Number: ", qarnDepNum},
        {"<center><h4>QARN Accession Code: ", qarnAccNum},
        {"<center><h4>DOVY Number: ", dovyNum},
        {"<center><h4>QOX ID: ", qoxId},
    };
    std::string text;
    for (const auto& code : codes) {
        if (code.value == nullptr || code.value[0] == '\0') continue;
        text += code.label + html_escape(code.value) + "</h4></center>\n";
    }
    return text;
}

// The opening of a form of the "Structure Deposited" page to the finishing program, with the
// session's hidden fields. Its forms post, since only a posted form makes the finishing
// program deposit or mail.
std::string finishing_form_start()
{
    std::string form = "<FORM METHOD='POST' ACTION='" + cgi_address("casvary") + "' TARGET='_top'>\n";
    const struct {
        const char* name;
        const char* value;
    } hidden[] = {
        {"ufid", VELK_UNIQUE_ID},       {"context", VELK_APPL_CONTEXT},         {"dbname", QOX_TARGET_DB_NAME},
        {"email", QOX_CONTACT_EMAIL},   {"archdir", VELK_ARCHIVE_DIRECTORY},   {"expmeth", QOX_EXP_METHOD},
        {"moltype", QOX_MOL_TYPE},
    };
    for (const auto& field : hidden)
        form += std::string("<INPUT TYPE=HIDDEN NAME=\"") + field.name + "\" VALUE=\"" + html_escape(field.value) +
                "\">\n";
    return form;
}

// The form that deposits a stopped deposit again: the finishing program takes it up where it
// stopped, with the codes it has.
std::string deposit_again_form()
{
    return "<center>\n" + finishing_form_start() +
           "<INPUT TYPE=\"SUBMIT\" VALUE=\"DEPOSIT ENTRY\" NAME=submit_button>\n</form></center>\n";
}

// What the "Structure Deposited" page says of a deposit that is not finished.
void write_unfinished_deposit(FILE* out, const UnfinishedDeposit& unfinished)
{
    std::fprintf(out, "<center><H2>%s</H2></center>\n<center><p>%s</p></center>\n", unfinished.headline,
                 unfinished.detail);
    if (!unfinished.depositAgain) return;
    const std::string form = deposit_again_form();
    std::fwrite(form.data(), 1, form.size(), out);
}

// The preview form of the "Structure Deposited" page, assembled before it is written.
std::string preview_form()
{
    std::string form = "<div style='text-align: center;'>\n"
                       "<div style='border: thin solid black; border-radius: 3px; "
                       "text-align: center; padding: 1em; display: inline-block; background: #ededed;'>\n";
    form += finishing_form_start();
    form += "<table noborder cellpacing='2' style='background-color: none;'><tr><td colspan='2' "
            "style='border: none;'> "
            " Use this button to generate the NMR-STAR file.<br>The file will be sent to the "
            "e-mail"
            " address you enter here."
            " </td></tr><tr><td style='border: none;'>e-mail address</td>"
            "<td style='border: none;'><INPUT TYPE=\"TEXT\" SIZE=\"35\" MAXLENGTH=\"128\" "
            "NAME=\"preview e-mail\">\n";
    form += "</td></tr><tr><td colspan='2' style='border: none; text-align: center; "
            "background-color: none;'>"
            "<INPUT TYPE=\"SUBMIT\" VALUE=\"GENERATE PREVIEW ONLY\" NAME=submit_button>"
            "</td></tr></table>\n";
    form += "</form></div></div>\n";
    return form;
}

// The address of the session's frameset, where a deposited or closed session is viewed.
std::string frameset_address()
{
    return cgi_address("tessivar",
                       {{"ufid", VELK_UNIQUE_ID}, {"context", VELK_APPL_CONTEXT}, {"expmeth", QOX_EXP_METHOD}});
}

[[noreturn]] void end_page(FILE* out, int style)
{
    html_display_close_page(out, style);
    std::fflush(out);
    jeq_close_log();
    std::exit(0);
}

// The page of a session closed because its entry is based on an earlier entry: nothing was
// deposited in it, and the data bank's annotators are the ones to write to.
[[noreturn]] void html_display_closed_for_earlier_entry(FILE* out, int style, const std::string& earlier)
{
    ht_put_content_type_target(out, "_top");
    html_display_open_page(out, "Session Closed", style);
    html_display_page_title_logo(out, "", style);
    html_display_return_to_page(out, "Continue", VELK_HOME_PATH);
    write_closed_for_earlier_entry(out, earlier);
    std::fprintf(out, "<center><A href=\"%s\" TARGET=\"_top\">View the entry</A></center>\n",
                 html_escape(frameset_address()).c_str());
    end_page(out, style);
}

} // namespace

std::optional<WorkerEnd> last_worker_end(const std::vector<std::string>& lines)
{
    const std::string worker = "worker ";
    const std::string failed = "failed ";
    WorkerEnd end;
    bool finished = false;
    for (const std::string& l : lines) {
        if (l.rfind(worker, 0) == 0) {
            end.code = l.substr(worker.size());
            end.failures.clear();
            finished = false;
        } else if (l.rfind(failed, 0) == 0) {
            end.failures.push_back(l.substr(failed.size()));
        } else if (l == kJournalFinished) {
            finished = true;
        }
    }
    if (!finished || end.code.empty()) return std::nullopt;
    return end;
}

bool deposit_complete(const std::vector<std::string>& lines)
{
    const std::optional<WorkerEnd> end = last_worker_end(lines);
    return end && end->failures.empty();
}

bool journal_start()
{
    return journal_write(kJournalClaimed, O_TRUNC);
}

bool journal_append(const std::string& line)
{
    return journal_write(line, O_APPEND);
}

std::vector<std::string> journal_lines()
{
    std::vector<std::string> lines;
    std::ifstream in(session_file(kDepositJournalFile));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

DepositState deposit_state()
{
    if (access(session_file(kDepositedFlagFile).c_str(), F_OK) != 0) return DepositState::NotDeposited;
    const std::vector<std::string> lines = journal_lines();
    if (lines.empty()) return DepositState::Marked;
    if (deposit_complete(lines)) return DepositState::Finished;
    return worker_running() ? DepositState::Running : DepositState::Stopped;
}

std::string finished_outcome(const std::string& code, const std::vector<std::string>& failures)
{
    std::string outcome = "finished " + code;
    for (std::size_t i = 0; i < failures.size(); ++i) outcome += (i == 0 ? " with errors: " : "; ") + failures[i];
    return outcome + "\n";
}

bool write_outcome_file(const std::string& path, const std::string& text)
{
    StagedFile staged(path);
    // A test holds a writer here, its outcome staged beside the file, while another writes it.
    stop_point("outcome staged");
    if (staged.write_text(text) && staged.commit()) return true;
    jeq_log_message(1, "%s:%d: cannot write %s: %s", __FILE__, __LINE__, path.c_str(), staged.error().c_str());
    return false;
}

void restore_deposit_outcome()
{
    const DepositState state = deposit_state();
    if (state != DepositState::Finished && state != DepositState::Stopped) return;
    const std::string path = session_file(kWorkerStatusFile);
    if (outcome_whole(path)) return;
    const std::optional<WorkerEnd> end = last_worker_end(journal_lines());
    if (!end) return;
    // The worker was stopped (or its disk was full) as it wrote the outcome: what it staged and
    // no process holds goes with it.
    remove_abandoned_staged_files(session_file(""));
    if (write_outcome_file(path, finished_outcome(end->code, end->failures)))
        jeq_log_message(1, "the outcome of the deposit of session %s is written again from its journal", VELK_UNIQUE_ID);
}

void report_stopped_deposit()
{
    restore_deposit_outcome();
    if (deposit_state() != DepositState::Stopped) return;
    const std::vector<std::string> lines = journal_lines();
    // A worker that failed, or that reached its end with steps failed, told the administrators
    // itself; a stop is reported once.
    if (lines.back() == kJournalReported || lines.back().rfind("failed ", 0) == 0 || last_worker_end(lines)) return;
    journal_append(kJournalReported);
    jeq_log_message(1, "the deposit of session %s stopped after '%s'", VELK_UNIQUE_ID, last_step(lines).c_str());
    const std::string text = std::string("The deposit of session ") + VELK_UNIQUE_ID +
                             " stopped before it was complete; its last recorded step is '" + last_step(lines) +
                             "'.\nA repeated deposit of the session takes it up again; otherwise the remaining "
                             "steps must be finished by hand.\n";
    send_mail_to_admins("VELK-NMR deposit stopped", text.c_str());
}

bool written_by_deposit(const std::string& name)
{
    for (const DepositWrittenFile& file : kDepositWrittenFiles)
        if (fnmatch(file.pattern, name.c_str(), 0) == 0) return true;
    return !deposit_code_of(name).empty();
}

bool written_after_cvs_import(const std::string& name)
{
    for (const DepositWrittenFile& file : kDepositWrittenFiles)
        if (file.afterImport && fnmatch(file.pattern, name.c_str(), 0) == 0) return true;
    return false;
}

const UnfinishedDeposit* unfinished_deposit(DepositState state)
{
    for (const UnfinishedDepositText& unfinished : kUnfinishedDeposits)
        if (unfinished.state == state) return &unfinished.text;
    return nullptr;
}

bool of_another_deposit(const std::string& name, const std::string& code)
{
    const std::string_view of = deposit_code_of(name);
    return !of.empty() && of != code;
}

void html_display_redeposit_block_message(FILE* out, const char* /*ufid*/, const char* sessionDir, int style,
                                          const char* destination, const char* qarnDepNum, const char* qarnAccNum,
                                          const char* dovyNum, const char* qoxId)
{
    if (const std::optional<std::string> earlier =
            earlier_entry_closing_session(sessionDir != nullptr ? sessionDir : ""))
        html_display_closed_for_earlier_entry(out, style, *earlier);
    const std::string dest = destination != nullptr ? destination : "";
    ht_put_content_type_target(out, "_top");
    html_display_open_page(out, "Structure Deposited", style);
    html_display_page_title_logo(out, "", style);
    html_display_return_to_page(out, "Continue", VELK_HOME_PATH);

    // Texts are written as data, never as formats: a "%" in them stays as it is.
    std::fputs("<br><p><center><H2>Your deposition has already been sumbitted to ", out);
    std::fputs(dest.c_str(), out);
    const std::string codes = deposited_codes(qarnDepNum, qarnAccNum, dovyNum, qoxId);
    if (!codes.empty()) {
        std::fputs(" with the following ID's:</h2></center>", out);
        std::fputs(codes.c_str(), out);
        std::fputs("\n", out);
    } else {
        std::fputs("</h2></center>\n", out);
    }
    // The deposit's state: one that is not finished is said to be so (a stopped one is offered
    // again), where a finished one is said to be beyond altering and submitting.
    const UnfinishedDeposit* unfinished = unfinished_deposit(deposit_state());
    const bool both = dest.starts_with("both");
    if (unfinished != nullptr)
        write_unfinished_deposit(out, *unfinished);
    else
        std::fputs(both ? "<center><H2>It can no longer be altered or submitted.</H2></center>\n"
                        : "<center><H2>It can be viewed, but not altered or re-submitted.</H2></center>\n",
                   out);
    if (both) {
        std::fputs("<br><p><center><H2>You will need to contact the annotator at the appropriate "
                   "site if you wish to make further changes at this point.</H2></center>\n",
                   out);
    } else {
        // The way to view it: the session's frameset, whose forms draw the deposited values
        // and whose saves and uploads the deposited session refuses.
        std::fprintf(out, "<center><A href=\"%s\" TARGET=\"_top\">View the deposited entry</A></center>\n",
                     html_escape(frameset_address()).c_str());
        std::fputs("<br><p><center><H2>You will need to contact the annotator at ", out);
        std::fputs(dest.c_str(), out);
        std::fputs(" if you wish to make further changes to your deposition at this point."
                   "</H2></center>\n",
                   out);
    }
    const std::string form = preview_form();
    std::fwrite(form.data(), 1, form.size(), out);
    end_page(out, style);
}

void refuse_deposited_session()
{
    // The state is read under the hold, which the caller keeps for the writes that follow: a
    // deposit that begins meanwhile waits for them, and one that began is seen here.
    // A session without a folder holds nothing to change: the caller refuses it as it is.
    if (!hold_session()) {
        if (errno == ENOENT) return;
        html_failure_message(stdout, VELK_HOME_PATH, "Session Error ...",
                             "This deposition session cannot be changed at the moment, so nothing was changed. "
                             "Please try again later; if this happens again, contact the site administrator.",
                             HTML_STYLE_SITE);
        std::exit(1);
    }
    if (deposit_state() == DepositState::NotDeposited) return;
    // Nothing is changed in a deposited session: the hold goes before the answer.
    release_session_hold();
    report_stopped_deposit();
    CifString qarnDepNum, qarnAccNum, dovyNum, qoxId;
    {
        CifFileObj file(VELK_TABLE_OBJECT_FILE_PATH, READ_MODE, 140, "?", 0, 0);
        std::unique_ptr<char[]> block(file.GetBlockName(0));
        read_existing_dep_numbers(&file, block ? block.get() : "", qarnDepNum, qarnAccNum, dovyNum, qoxId);
    }
    html_display_redeposit_block_message(stdout, VELK_UNIQUE_ID, VELK_SESSION_PATH, 1, "QARN", qarnDepNum.Text(),
                                         qarnAccNum.Text(), dovyNum.Text(), qoxId.Text());
}
