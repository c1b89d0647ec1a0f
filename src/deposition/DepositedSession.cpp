// The deposit journal is appended to line by line (one write per line, so that a process
// stopped at any moment leaves whole lines); the finishing lock tells whether a worker runs.
#include "DepositedSession.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "CifFileObj.h"
#include "DescriptorHolders.h"
#include "FileUtilities.h"
#include "PageSkeleton.h"
#include "SessionProbes.h"
#include "VelkGlobals.h"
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

bool has_line(const std::vector<std::string>& lines, const char* line)
{
    for (const std::string& l : lines)
        if (l == line) return true;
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

// The code and the failed steps of the journal's last worker, when it recorded its end.
bool journal_outcome(const std::vector<std::string>& lines, std::string& code, std::vector<std::string>& failures)
{
    const std::string worker = "worker ";
    const std::string failed = "failed ";
    bool finished = false;
    for (const std::string& l : lines) {
        if (l.rfind(worker, 0) == 0) {
            code = l.substr(worker.size());
            failures.clear();
            finished = false;
        } else if (l.rfind(failed, 0) == 0) {
            failures.push_back(l.substr(failed.size()));
        } else if (l == kJournalFinished) {
            finished = true;
        }
    }
    return finished && !code.empty();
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

} // namespace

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
    if (has_line(lines, kJournalFinished)) return DepositState::Finished;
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
    if (replace_file_text(path, text)) return true;
    jeq_log_message(1, "%s:%d: cannot write %s: %s", __FILE__, __LINE__, path.c_str(), std::strerror(errno));
    return false;
}

void restore_deposit_outcome()
{
    if (deposit_state() != DepositState::Finished) return;
    const std::string path = session_file(kWorkerStatusFile);
    if (outcome_whole(path)) return;
    std::string code;
    std::vector<std::string> failures;
    if (!journal_outcome(journal_lines(), code, failures)) return;
    if (write_outcome_file(path, finished_outcome(code, failures)))
        jeq_log_message(1, "the outcome of the deposit of session %s is written again from its journal", VELK_UNIQUE_ID);
}

void report_stopped_deposit()
{
    restore_deposit_outcome();
    if (deposit_state() != DepositState::Stopped) return;
    const std::vector<std::string> lines = journal_lines();
    // A worker that failed told the administrators itself; a stop is reported once.
    if (lines.back() == kJournalReported || lines.back().rfind("failed ", 0) == 0) return;
    journal_append(kJournalReported);
    jeq_log_message(1, "the deposit of session %s stopped after '%s'", VELK_UNIQUE_ID, last_step(lines).c_str());
    const std::string text = std::string("The deposit of session ") + VELK_UNIQUE_ID +
                             " stopped before it was complete; its last recorded step is '" + last_step(lines) +
                             "'.\nA repeated deposit of the session takes it up again; otherwise the remaining "
                             "steps must be finished by hand.\n";
    send_mail_to_admins("VELK-NMR deposit stopped", text.c_str());
}

void refuse_deposited_session()
{
    if (deposit_state() == DepositState::NotDeposited) return;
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
