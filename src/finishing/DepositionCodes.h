// The codes a deposited entry carries: kept from the session's table Entry when it holds
// them, otherwise taken from the next unused row of the site's identifier pool.
#pragma once

#include "CifString.h"

class CifFileObj;

// The deposition code an entry based on an existing one starts with until it has its own.
inline constexpr const char* kBasedOnExistingCode = "_based_on_existing_";

// How long a draw waits for a counter that another finisher is advancing, in milliseconds.
inline constexpr int kCounterWaitMs = 15000;

// How long a counter file must stay missing before it is recovered from its "_tmp" copy
// (a finisher of an earlier version renamed it away and was stopped), in milliseconds.
inline constexpr int kCounterRecoverMs = 3000;

// Whether the text has the form of a deposition code: 1 to 32 letters and digits.
bool is_deposition_code(const char* code);

// Fills the four codes: set values of table Entry replace them; a session that has both its
// accession number (starting with a digit) and its own deposition code keeps them; otherwise
// the next pool row replaces them (only the deposition and archive codes when the accession
// number is kept). When no row can be taken the codes stay as they were.
void get_deposition_numbers(CifFileObj* tableFile, const char* blockId, CifString& qarnDepNum,
                            CifString& qarnAccNum, CifString& dovyNum, CifString& qoxId,
                            const char* type);

// Advances the type's counter in the configuration folder and returns its new value (the
// pool row to hand out); 0 when the counter cannot be advanced within kCounterWaitMs. The
// previous value stays under the "_tmp" name and the new one goes to the session's copy.
// The row is recorded for the session (VELK_UNIQUE_ID) in the counter's drawn-rows list
// ("<counter>.drawn") before the advance; a session the counter has handed a row to already
// gets that row again, and the counter stays.
int get_deposition_number(const char* type);

// Writes upper-case copies of the accession number and the deposition code into row 0 of
// table Entry and hands the table back to the file (written when the file is closed).
void set_deposition_numbers(CifFileObj* tableFile, const char* blockId, CifString qarnDepNum,
                            CifString qarnAccNum, CifString dovyNum, CifString qoxId, bool both);
