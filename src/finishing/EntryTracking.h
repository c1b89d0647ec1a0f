// The entry-tracking insert: the new entry's codes, contacts, release code and title handed
// to the site's tracking script.
#pragma once

class CifFileObj;

// Runs /usr/bin/python with the site's sklendor.py (no shell), the entry's values on its
// standard input, in the session folder, its output in logName. Throws
// std::runtime_error when table Entry or a usable table Contact_person is missing, and
// ArchiveStepError when the script is missing or fails. code and qarnAccNum are not used:
// the insert takes both from table Entry. Of the first two contact addresses only the valid
// ones go to the script. The script adds one row per deposition code: a code it holds for the
// session already (an insert taken up again after a stop) adds nothing.
void add_to_zemt(CifFileObj* tableFile, const char* blockId, const char* code,
                 const char* qarnAccNum, const char* restartId, const char* logName);

// Asks the tracking script whether its table holds the row of the entry's deposition code for
// the restart id already (a hand-over a stop left unrecorded), its output appended to logName:
// the wait status, whose exit status 0 says it does and 1 that it does not; -1 when it cannot
// be asked.
int ask_tracking_holds(CifFileObj* tableFile, const char* blockId, const char* restartId, const char* logName);
