// Whether the session files a program works on can be read, asked before it opens them for
// its work: a file that cannot be read gets the site's error page, never an empty table
// that the program would then store over the depositor's data.
#pragma once

#include <optional>
#include <string>

class TblFileObj;

// What lies under a table file's name, seen through a shared lock.
enum class StoredFile {
    Missing,  // no file
    Empty,    // a file of no bytes: it never held data
    Readable, // its directory reads
    Damaged,  // anything else: cut short, overwritten, not a table file
};
StoredFile stored_table_file(const char* path);

// True when the object opened its file cleanly and every table of its directory loads; the
// tables stay loaded in the object for the caller's own walk.
bool table_file_reads_whole(TblFileObj& file);

// The stored state row of a session, read without changing anything; none when the state
// file cannot be read or holds no row with a session id.
struct StoredSessionState {
    std::string sessionId;
    bool restartable = false;
};
std::optional<StoredSessionState> stored_session_state(const char* path);

// The session files a program works on. A file of no bytes where a session file stands is
// damaged, never taken for a new one: the writers of these files put them down whole.
enum SessionFileNeed : unsigned {
    NEED_TABLE_FILE = 1, // Table-db.odb, with at least one data block
    NEED_VIEW_FILE = 2,  // View-db.odb, with at least one data block
    NEED_FLAG_STORE = 4, // QarnUtils.odb, which a session may lack (a copy starts without it)
    NEED_STATE_FILE = 8, // StateObj.odb, with the session's row and id
    NEED_SESSION_FILES = NEED_TABLE_FILE | NEED_VIEW_FILE | NEED_FLAG_STORE | NEED_STATE_FILE,
};
// Ends the request with the site's error page (and exit status 0) unless the session's
// folder exists and every needed file reads.
void require_readable_session(unsigned needs);

// For the restart and the operation driver: ends the request with the error page unless
// the session's state holds its row and id, its flag store reads (or is absent) and its
// table file can be worked on. A session the editor has prepared (restartable) needs a
// readable table file; one not yet prepared may lack it or hold it empty, but a table file
// that holds anything must read. The view is not asked for: the restart builds it anew
// from the session's view text. Returns the stored state.
StoredSessionState require_restorable_session();

// The error page for a session file that cannot be read; ends the request (status 0).
[[noreturn]] void refuse_unreadable_session_file(const char* path, const char* problem);
