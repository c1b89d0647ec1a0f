// The two drivers of the "edit" operation: the editor driver prepares a new session from the
// site's dictionary and view, the restart driver rebuilds a prepared (restarted or copied)
// one; both answer with a redirect to the top frameset program.
#pragma once

#include <string>

#include "CgiEntry.h"

class CifStateObj;

// Prepares a new session: configuration copies, view, category state string, restartable
// mark, deposition status; then the redirect. sobj stays open for the caller to close. A
// translation of the coordinate file stopped at the site's bound ends the request with a page
// that names it (stop_session_start), the session not prepared.
void velk_editor_drv(const char* ufid, UPD_HANDLE* upd, CifStateObj* sobj);
// Rebuilds View-db.odb and Table-db.odb of a prepared session beside them and redirects to
// the block last shown. Both are replaced, by renaming, only when the table file read whole,
// its CIF copy read back cleanly and the view holds categories; otherwise both stay, the
// error is logged and the answer is an error page. The CIF copy and the work files of the
// restart (and those an earlier, killed restart left) are removed.
void velk_editor_restart(const char* ufid);
// The editor driver reading the table file from the CIF text of the imported entry.
void velk_editor_drv_from_cif(const char* ufid, UPD_HANDLE* upd, CifStateObj* sobj);

// "tessivar?" and the eight parameters of the redirect, every value percent-encoded.
std::string editor_redirect_script(const char* ufid, const char* blockId);
// The configuration's view table file: the file-name part's text from its last "." on
// replaced by ".odb" (unchanged without a dot).
std::string view_table_file_of(const std::string& viewCifPath);
