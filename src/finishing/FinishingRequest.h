// The finishing request: a deposition (codes fixed and stored, a confirmation page, then a
// background worker that archives, tracks and mails) or a preview (a worker that only mails
// the NMR-STAR file to the address typed into the form).
#pragma once

// The session files of a deposit (flag, journal, worker lock and outcome).
#include "DepositedSession.h"

// The deposit form's fields for an entry with open findings: their number, and the
// depositor's explicit confirmation ("yes") to deposit it as it is.
inline constexpr const char* kDepositOpenFindings = "open_findings";
inline constexpr const char* kDepositAnyway = "deposit_anyway";

// Answers the request of the started-up process and returns its exit status. The worker it
// forks ends inside (it never returns here).
int finish_deposition_request();
