// The three title frames of the deposition screen: the menu bar of the top frame with its
// guard against unsaved form changes, the category title and the data-item title, and the
// software version the menu bar shows.
#pragma once

class CifBuilder;

// Each writes the frame file HT_SERVER_ROOT + name (a web path); a file that cannot be
// created is skipped. ufid is the session id the menu buttons and the map carry.
void mk_control_title_frame(CifBuilder& dictionary, const char* name, const char* ufid);
void mk_category_title_frame(const char* name, const char* ufid, int style);
void mk_item_title_frame(const char* name, const char* ufid, int style);

// The software version from version.txt in the working directory, "%d.%d.%d.%d" (numbers
// that are missing count as 0), or "Error opening version file". The text lives in a
// buffer of the program, valid until the next call.
const char* getSoftVersion();
