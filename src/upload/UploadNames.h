// The name an upload is stored under: one the entry's archive holds, so that the deposit's cvs
// import brings every file of the session into the module.
#pragma once

#include <string>

// What becomes of the name an upload came with.
struct ArchivedName {
    std::string stored;       // the name it is stored under; empty: it is not stored
    const char* why = nullptr; // why the archive cannot hold the name it came with; null: it can
};

// The upload's own name (a plain file name) when the archive holds it, else that name followed
// by "_" when the archive holds that, else none.
ArchivedName archived_upload_name(const std::string& name);

// Gives the received file `path` (a file of the request's upload folder) the name it is stored
// under, and tells the depositor (the message file reached from uploadDir) when that is not the
// name it came with, or why it is not stored (it is then removed). The file's path from now on;
// "" when it is not stored, and for "".
std::string under_archived_name(const std::string& path, const char* uploadDir);
