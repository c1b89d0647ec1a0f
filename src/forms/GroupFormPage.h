// The page of one data group's form: page head, restart-id line, the form with its
// hidden fields, one pass per saveframe drawing every category of the group, the group
// buttons, and the reduced copy of the form in the session's item-list.html.
#pragma once

#include <cstdio>
#include <vector>

#include "CifString.h"
#include "ReVarCifArray.h"

class CifBuilder;
class CifFileObj;
class CifViewObj;
class QarnUtils;

// Writes the page to standard output. The flag store is the one the program already
// holds open; the page never opens the file a second time.
void make_group_form_from_view_t6b(CifViewObj* view, CifBuilder* dict, CifFileObj* file, QarnUtils* flags,
                                   const char* cacheDir, const char* blockId, const char* groupId,
                                   const char* ufid, int style, int blankTestColumn);

// The restart-id e-mail question, only while no address has been given before.
void print_eMailRestartID_field(FILE* out, QarnUtils* flags);

// True when the block has no such table, no column Sf_ID, or one Sf_ID text in every row.
bool is_there_only_one_sf_in(CifFileObj* file, const char* blockId, const char* category);

void display_help_message(FILE* out, const char* helpText);

// The script head: the group-form script and the labels the entry already uses.
void write_javascript_header(FILE* out, const ReVarCifArray<CifString>* labels);

// The saveframes of a group in the order the passes draw them: each Sf_ID once, in the
// order of first appearance through the categories and their rows.
std::vector<int> group_saveframes(CifFileObj* file, const char* blockId, CifViewObj* view, const char* groupId);
