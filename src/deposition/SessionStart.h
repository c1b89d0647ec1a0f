// The beginning of a deposition session (the sorbane program): a new session, a copy of an
// existing one or a restart, and the page that refreshes to the operation driver.
#pragma once

#include <cstdio>
#include <string>

class CifStateObj;

// Percent-encoded copy of raw (every byte other than a letter, digit, "-", "_", "." or "~"
// as "%XX"; input taken while the result is under 4000 characters). The text belongs to
// the module's table until freeURLSafeStrings.
char* makeURLSafeString(const char* raw);
void freeURLSafeStrings();

// The refresh page to ovinrod with the fifteen parameters of the session.
void write_top_session_screen_deposit_1(FILE* out, CifStateObj* sobj);

// Only a GET or a POST starts, copies or restarts a session: any other method (HEAD, TRACE,
// ...) gets the error page and the process ends with nothing made.
void sorbane_refuse_other_methods();

// The three roads; each returns the session's state, open, for the answer. A request that
// cannot go on (a missing session, a submitted one, one whose state or table file cannot be
// read) is answered and the process ended.
CifStateObj* sorbane_new_session();
CifStateObj* sorbane_copy_session();
CifStateObj* sorbane_restart_session();
// After the state of sorbane_restart_session is closed: the rebuilt state file replaces the
// session's when it was stored whole (stored), and is removed otherwise. Returns whether the
// session now has a whole state; for new and copied sessions simply stored.
bool sorbane_keep_restarted_state(bool stored);

// Copies every regular file of oldDir into newDir (subfolders, links and the files a copy
// must not take over are skipped), each table file read under its shared lock. The number
// of files copied, or -1 when a folder cannot be opened or a file not copied.
int copy_session_files(const std::string& oldDir, const std::string& newDir);
// Resets what a copied session must not take over from its original in the table file.
void reset_copied_session_tables();
