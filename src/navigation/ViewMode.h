// The view-mode program's pieces: the session's view-mode lock message, the storing of a
// new view mode in the entry interview, and the answers that redraw what the caller names.
#pragma once

#include <cstdio>
#include <string>

class SessionObjects;

// The text of sessionPath + "viewModeLock" with every line break made a blank; empty when
// the file is missing or empty (then the view mode may change).
std::string read_view_mode_lock_message(const char* sessionPath);

// Whether mode is one of the view modes the site itself sets ("QARN only", "QOX/QARN"):
// no other text is ever stored as the session's view mode.
bool is_site_view_mode(const char* mode);
// Whether whichRefresh names something the view-mode program redraws.
bool is_refresh_target(const char* whichRefresh);

// Sets View_mode of row 0 of Entry_interview to mode, puts the stored destination answers
// back into the table and hands it to the table file; nothing without the table.
void store_view_mode(SessionObjects& session, const char* mode);

// The answer for whichRefresh: "itemFrame" reloads the item frame and the category list
// (regenerated first), "preview" and "deposit" refresh to the deposit and preview page,
// "top" to the frameset; an alert shows a lock message that is not empty. Nothing for any
// other value (ask is_refresh_target first). requestUfid is the session id as the request gave it ("" when absent).
void write_view_mode_answer(FILE* out, SessionObjects& session, const char* whichRefresh, const char* requestUfid,
                            const std::string& lockMessage);
