// A deposited session: the flag that marks it, the journal in which the finishing program
// records each step of a deposit, the state of that deposit, and the refusal every program
// that writes a session gives a deposited one.
#pragma once

#include <string>
#include <vector>

// Names of the session files of a deposit.
inline constexpr const char* kDepositedFlagFile = "lockFlagFileQarn";
inline constexpr const char* kArchiveLockedFlagFile = "lockFlagFileQox";
inline constexpr const char* kWorkerLockFile = "finishing.lock";
inline constexpr const char* kWorkerStatusFile = "finishing-status.txt";
inline constexpr const char* kDepositJournalFile = "finishing-steps.txt";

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

enum class DepositState {
    NotDeposited, // no deposited flag
    Marked,       // flagged without a deposit of the finishing program (nothing to resume)
    Running,      // a worker holds the session's finishing lock
    Finished,     // every step of the deposit is done
    Stopped,      // the deposit stopped before its end and no worker runs
};

// The state of the session's deposit, from the flag, the journal and the finishing lock.
DepositState deposit_state();

// The outcome of a deposit's worker that reached its end: "finished <code>", then, when steps
// failed on the way, " with errors: " and each "<step>: <why>" joined by "; ", and a line end.
std::string finished_outcome(const std::string& code, const std::vector<std::string>& failures);

// Writes an outcome file whole, through a private name renamed onto path; false when it
// cannot (path is then left as it was).
bool write_outcome_file(const std::string& path, const std::string& text);

// For a deposit whose journal records its end: writes the outcome the journal holds when the
// outcome file is missing or cut (the disk was full when the worker ended).
void restore_deposit_outcome();

// Brings the records of a deposit up to date for a later request of its session: restores a
// finished deposit's outcome, and tells the administrators, once per stop, of a deposit that
// stopped without its worker having reported why (the journal records that they were told).
void report_stopped_deposit();

// For a deposited session: reports a stopped deposit, then writes the already-deposited
// page with the session's codes and ends the process with status 0. Returns at once for a
// session that is not deposited.
void refuse_deposited_session();
