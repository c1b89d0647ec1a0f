// The finishing request: a deposition (codes fixed and stored, a confirmation page, then a
// background worker that archives, tracks and mails) or a preview (a worker that only mails
// the NMR-STAR file to the address typed into the form).
#pragma once

// Names of the session files the finishing request keeps.
inline constexpr const char* kDepositedFlagFile = "lockFlagFileQarn";
inline constexpr const char* kArchiveLockedFlagFile = "lockFlagFileQox";
inline constexpr const char* kWorkerLockFile = "finishing.lock";
inline constexpr const char* kWorkerStatusFile = "finishing-status.txt";

// Answers the request of the started-up process and returns its exit status. The worker it
// forks ends inside (it never returns here).
int finish_deposition_request();
