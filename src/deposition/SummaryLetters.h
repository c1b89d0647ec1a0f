// The two letters to the depositor made from a plain validation letter: one for an entry
// released as it is (".let1"), one for an entry with issues to answer (".let2").
#pragma once

class CifFileObj;

// Writes path + id + ".let1" and ".let2"; 1 when both were written, 0 for a missing path,
// id or source letter or a letter file that cannot be created.
int reformat_summary_letter(const char* path, const char* id, const char* sourceLetter, const char* idName,
                            CifFileObj* fobj, const char* blockId);
