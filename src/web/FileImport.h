// Import of a request's uploaded files into a new session: the captures under fixed root
// names, the configuration files every session works from, the default entry, and the
// re-open of an archived deposition, which only staff may ask for.
#pragma once

#include <string>
#include <string_view>

#include "CgiEntry.h"

class CifStateObj;

// Imports the request's files into the session directory and records them in the state
// (which the caller closes). An outside program stopped at the site's bound (the NMR-STAR
// converter, an expander) ends the request with a page naming the step, the state untouched.
// Returns a new handle (release with delete) saying which kinds of file were captured. A
// request with "sidcode" asks for an archived deposition instead; that ends the process with
// an error page (status 0) unless it is granted.
UPD_HANDLE* velk_file_import_drv(CifStateObj* sobj);

// Why an outside program of a session's start was stopped.
enum class StartStopped {
    AtTheBound,   // it ran past the site's bound
    PastTheLimit, // it wrote more than the site keeps of a program's output
};

// Ends the request when an outside program that brings the upload into a new session (the
// NMR-STAR converter, an expander, the coordinate translation of the editor driver) was stopped
// at the site's bound or past its output's limit: the page names the step (as "the decompression
// of a compressed file") and the bound, and the session is not started from the upload (status 0).
[[noreturn]] void stop_session_start(const char* step, StartStopped why = StartStopped::AtTheBound);

// Copies fileid (relative names lie in dirPath) into dirPath as rootName plus the
// extension of formatType; a compressed file (CompressedUploads.h) is expanded and passed
// through the 7-bit filter on the way. 1 when it ran, whatever the outcome (failures are logged); 0 when an
// argument is null or empty. An expansion stopped at the site's bound of an outside program
// ends the request with a page that says so.
int capture_input_data(const char* fileid, const char* formatType, const char* dirPath,
                       const char* rootName);

// Copies a session's constraint, coupling-constant and chemical-shift captures into an
// archive directory under idname (one plain name); missing captures are logged and skipped.
void update_aux_files(const char* idname, const char* dirPath, const char* archPath);

// The extension a capture of formatType gets, for a compressed or a plain file.
const char* capture_extension(const char* formatType, bool compressed);

// path with the last extension of its file-name part replaced by ext (".cif"); a file name
// without a dot gets ext appended.
std::string replace_file_extension(std::string_view path, std::string_view ext);

// Lower-cases an archive code in place; true when it is then one or more of a-z, 0-9, "_"
// and "-".
bool normalize_archive_code(std::string& code);

// True when the request was posted with a token of a staff login that is known and not
// expired (a token sent by GET counts for nothing).
bool staff_token_valid();

// The granted re-open: copies the archived file to the session's new-entry.cif and
// records it (file code + ".cif", format "cif", status "loaded", sid_code as sent).
UPD_HANDLE* import_archived_entry(CifStateObj* sobj, const char* codeAsSent, const std::string& code,
                                  const std::string& archivedPath);
