// Questions other programs ask of an open session's table file (continue button pressed,
// coordinates expected, codes already assigned) and the alert letter to the annotators.
#pragma once

#include <string>
#include <vector>

#include "CifString.h"

class CifFileObj;

enum trinaryBool { TRINARY_FALSE = 0, TRINARY_TRUE = 1, TRINARY_UNDEFINED = 2 };

// True when the depositor has pressed "CONTINUE DEPOSITION": Deposited_data_files.ID of
// row 0 in the first block is a decimal number above 0.
bool uploadContinueButtonHit(CifFileObj* fobj);

// Entry_interview.QOX_deposition of row 0 in the first block as yes, no or undefined.
trinaryBool hasCoords(CifFileObj* fobj);

// The codes of table Entry in block blockID: each string is emptied and then takes row 0
// of its column unless that is missing, empty, "?" or "."; all four stay untouched when
// the block has no Entry table.
void read_existing_dep_numbers(CifFileObj* fobj, const char* blockID, CifString& qarnDepNum,
                               CifString& qarnAccNum, CifString& dovyNum, CifString& qoxId);

// Hands the alert letter to the mail program (VELK_QARN_MAIL_PROG) for
// VELK_QARN_MAIL_ANNOTATOR, from memory, and keeps a copy as emergency_letter_to_annotator.txt
// in the session folder where it can be written. True when the mail program took the letter
// (exit status 0); failures are logged.
bool send_mail_to_admins(const char* subj, const char* msg);

// Runs the configured mail program (its words, "--", then each recipient as one argument) without
// a shell, with the letter file as its standard input; the wait status, or -1 when it
// cannot be started or the letter cannot be opened. A delivery the program hands the letter to
// is given until the site's bound to end, so that no letter is cut; what still runs then is ended.
int run_mail_program(const std::string& letter, const std::vector<std::string>& recipients);

// Asks the configured mail program whether it holds the message of that id already (its words,
// "--holds" and the id): the wait status, whose exit status 0 says it does and 1 that it does
// not; -1 when it cannot be started. A mail program that cannot answer exits otherwise. What the
// program leaves behind is ended as soon as it has answered.
int ask_mail_program_holds(const std::string& messageId);
