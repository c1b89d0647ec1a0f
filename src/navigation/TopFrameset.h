// The deposition screen of a session: its frame files in the session's scratch folder and
// the top frameset that holds the menu bar, the category list and the item frame.
#pragma once

#include <cstdio>

class SessionObjects;

// One FRAME tag; it differs from ht_put_open_frame in the ID attribute (the name again) and
// in FRAMEBORDER for BORDER. Source and name are written escaped for the attribute.
void qarn_ht_put_open_frame(FILE* out, const char* src, const char* name, int marginWidth, int marginHeight,
                            const char* scrolling, int resizable, int border);

// Writes the session's seven frame files (the loading note, the category list, the help
// frame and its note, the three title frames) and records the first viewable category as
// the current view address.
void write_session_frame_files(SessionObjects& session);

// The top frameset; requestUfid is the session id as the request gave it ("" when absent),
// which the item frame's address carries. The item frame opens with the form of the
// deposited data files, or with the form of `group` (and of its saveframe `sfId`, when
// given) when the request names one: the deposit page links the forms of what is still
// open that way, so that they are saved where their answers go.
void write_top_frameset(FILE* out, const char* requestUfid, const char* group = nullptr, const char* sfId = nullptr);
