// A deposited session: the flag that marks it, the journal in which the finishing program
// records each step of a deposit, the state of that deposit, the files a deposit writes into
// the session, and the refusal (with its page) every program that writes a session gives a
// deposited one.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// Names of the session files of a deposit.
inline constexpr const char* kDepositedFlagFile = "lockFlagFileQarn";
inline constexpr const char* kArchiveLockedFlagFile = "lockFlagFileQox";
inline constexpr const char* kWorkerLockFile = "finishing.lock";
inline constexpr const char* kWorkerStatusFile = "finishing-status.txt";
inline constexpr const char* kDepositJournalFile = "finishing-steps.txt";
// The archive files and logs of a deposit (or preview) of a code are named this, the code, and
// "." or "_" and the rest of their name (qrn<code>.nmrif, qrn<code>_conversion_log.txt, ...).
inline constexpr const char* kDepositFilePrefix = "qrn";

// Journal lines besides "done <step>" and "failed <step>: <why>".
inline constexpr const char* kJournalClaimed = "claimed";
inline constexpr const char* kJournalFinished = "finished";
inline constexpr const char* kJournalReported = "reported";

// Starts the journal of a new deposit anew with "claimed"; false when it cannot be written.
bool journal_start();
// Appends one line to the journal of the session's deposit (a line break in it becomes a
// blank, so that it stays one line); false when it cannot be written.
bool journal_append(const std::string& line);
// The journal's lines (none when there is no journal).
std::vector<std::string> journal_lines();

// The end of the journal's last worker, when it recorded one: its code and the steps that
// failed on the way ("<step>: <why>").
struct WorkerEnd {
    std::string code;
    std::vector<std::string> failures;
};
std::optional<WorkerEnd> last_worker_end(const std::vector<std::string>& lines);

// Whether the journal's last worker reached its end with every step done: nothing of the
// deposit is left to do.
bool deposit_complete(const std::vector<std::string>& lines);

enum class DepositState {
    NotDeposited, // no deposited flag
    Marked,       // flagged without a deposit of the finishing program (nothing to resume)
    Running,      // a worker holds the session's finishing lock
    Finished,     // every step of the deposit is done
    Stopped,      // steps are left to do (the worker stopped before its end, or steps failed on
                  // the way) and no worker runs: a repeated deposit does them
};

// The state of the session's deposit, from the flag, the journal and the finishing lock.
// Every page that tells the state of a deposit takes it from here.
DepositState deposit_state();

// What every page of a deposited session says of a deposit that is not finished (plain text,
// in place of the words of a finished deposit), and whether the page offers the deposit again.
struct UnfinishedDeposit {
    const char* headline;
    const char* detail;
    bool depositAgain;
};
// The words for a deposit in state; none for a finished one (nor a session marked without a
// deposit of its own, or one not deposited): those pages say that the entry is deposited.
const UnfinishedDeposit* unfinished_deposit(DepositState state);

// The outcome of a deposit's worker that reached its end: "finished <code>", then, when steps
// failed on the way, " with errors: " and each "<step>: <why>" joined by "; ", and a line end.
std::string finished_outcome(const std::string& code, const std::vector<std::string>& failures);

// Writes an outcome file whole, through a staged file of its own renamed onto path, so that
// two writers at once leave one whole outcome; false when it cannot (path is then left as it
// was).
bool write_outcome_file(const std::string& path, const std::string& text);

// For a deposit whose journal records its worker's end: writes the outcome the journal holds
// when the outcome file is missing or cut (the disk was full, or the worker was stopped, when
// it ended), removing the staged files the worker left.
void restore_deposit_outcome();

// Brings the records of a deposit up to date for a later request of its session: restores a
// finished deposit's outcome, and tells the administrators, once per stop, of a deposit that
// stopped without its worker having reported why (the journal records that they were told).
void report_stopped_deposit();

// Whether a file of the session folder (a plain name) was written by a deposit or a preview
// of the session: its flags, lock, journal and outcome, its drawn-row record, its archive
// files and logs ("qrn" + a code + "." or "_" ...), its letters. A copy of the session takes
// none of them over.
bool written_by_deposit(const std::string& name);

// Whether a file of the session folder (a plain name) is one that a deposit writes only after
// its cvs import (its outcome, the tracking insert's log, the letters and their trace): what the
// session holds of them at the import is an earlier deposit's, so a module never holds them.
bool written_after_cvs_import(const std::string& name);

// Whether a file of the session folder (a plain name) is an archive file or log of a deposit
// or preview under another code than code: the deposit of code archives and mails none of them
// (a session copied from a deposited one may hold them).
bool of_another_deposit(const std::string& name, const std::string& code);

// The answer to a change of an already submitted session; ends the process (status 0). It
// tells the deposit's state: a deposit that is not finished is said to be so (and a stopped one
// is offered again) where a finished one is said not to be altered or submitted again. A
// session closed because its entry is based on an earlier entry (its deposited flag names that
// entry, see EarlierEntryClosure.h) gets instead the page that says nothing was deposited in it.
[[noreturn]] void html_display_redeposit_block_message(
    FILE* out, const char* ufid, const char* sessionDir, int style, const char* destination,
    const char* qarnDepNum, const char* qarnAccNum, const char* dovyNum, const char* qoxId);

// Holds the session (SessionHold.h) for the caller's writes, then, for a deposited session,
// lets the hold go, reports a stopped deposit, writes the already-deposited page with the
// session's codes and ends the process with status 0. Returns, holding the session, for a
// session that is not deposited (and, holding nothing, for a session without a folder, which
// the caller refuses); a session that cannot be held gets an error page (status 1).
void refuse_deposited_session();
