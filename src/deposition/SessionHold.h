// The session hold. Every program that changes a session's tables or its upload folder (an
// upload, a form save, a deposit, a change of view mode, the operation driver, the annotators'
// upload-check switch) holds the session while it reads and writes them, so that two such requests of one session happen one
// after the other: an upload and a deposit never interleave, and what a program checks of the
// session (whether it is deposited, say) still holds when it writes. The hold is an exclusive
// lock on the session folder itself (so that holding needs no room on the disk), which the
// kernel lets go when its process ends, however it ends. A holder whose work is whole lets the
// hold go with release_session_hold(), which the hold's marker file in the session folder
// records; the next holder of a hold let go any other way (its process was killed, or ended on
// an error) first finishes what the stopped holder left: an upload's changes to the upload
// folder, kept in step with the table file, the staged files nobody writes any more and an
// upload's work folders. Taking the hold costs a few system calls; only a hold let go that way
// costs a look through the session folder.
#pragma once

// The hold's marker file in the session folder: not empty while a holder works.
inline constexpr const char* kSessionHoldFile = ".session-hold";
// The name every conversion's work folder in the session folder begins with (an upload's
// conversion, whatever converter it runs). Only a holder makes such a folder, for its own work,
// and removes it when its work is done: one that the next holder finds was left by a holder
// that was stopped. The text stays what it was when only the coordinate path made such folders,
// for a stored session may still hold one left then, which its next holder must find.
inline constexpr const char* kConversionWorkFolderPrefix = ".coordinates.";

// Takes the hold of the session (VELK_SESSION_PATH) for this process, waiting while another
// process holds it; true when held (at once when this process holds it already). False, with
// errno set, when the session folder cannot be locked (ENOENT: the session has no folder): the
// session is then not held. (Where the marker file cannot be made, on a file system without a
// free inode, the session is held all the same; what a stopped holder left there waits for a
// holder that can read the marker.)
bool hold_session();

// Lets the hold go, the holder's work whole; nothing when this process holds none. A process
// that forked lets go only its own hold: a child never lets go its parent's.
void release_session_hold();
