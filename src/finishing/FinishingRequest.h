// The finishing request: a deposition (codes fixed and stored, a confirmation page, then a
// background worker that archives, tracks and mails) or a preview (a worker that only mails
// the NMR-STAR file to the address typed into the form). Only a posted form deposits or
// previews.
#pragma once

// The session files of a deposit (flag, journal, worker lock and outcome).
#include "DepositedSession.h"

// The deposit form's fields for an entry with open findings: the number the page listed,
// and the depositor's explicit confirmation ("yes") to deposit it as it is. The finishing
// program counts the findings itself and never takes the posted number.
inline constexpr const char* kDepositOpenFindings = "open_findings";
inline constexpr const char* kDepositAnyway = "deposit_anyway";

// A preview works apart from the session's files, in this folder of the session's scratch
// folder, and records its outcome there under its own name: it never writes into a
// session, deposited or not, nor over a deposit's outcome.
inline constexpr const char* kPreviewFolder = "preview/";
inline constexpr const char* kPreviewStatusFile = "preview-status.txt";

// Answers the request of the started-up process and returns its exit status. The worker it
// forks ends inside (it never returns here).
int finish_deposition_request();
