// The upload area of the site's scratch folder: one folder for each request that brings files
// (a whole copy of every file it received), made and locked by its request, which holds the
// lock for as long as it runs and removes the folder when it ends. A folder whose lock nobody
// holds was left by a request that was stopped before it could remove it: the next request
// that opens the area (every request the start-up decodes) removes such folders, a bounded
// number at a time, and never one whose request still runs. The area's lock file, beside it, keeps every folder from being looked at
// between its making and its lock.
#pragma once

#include <string>

#include <sys/types.h>

// Makes the request's folder `path` (a folder directly in `area`, both ending in "/") with
// `mode` and locks it for the life of the process, then removes abandoned folders of the area.
// False when the folder cannot be made (errno says why).
bool make_request_upload_folder(const std::string& area, const std::string& path, mode_t mode);

// Removes abandoned folders of `area` (ending in "/"), as a request that brings no files opens it.
void remove_abandoned_upload_folders(const std::string& area);

// Removes the request's upload folder with everything in it, without a shell and without
// following links, and only when it lies in the site's upload area; a missing folder and
// failures are ignored. Start-up arranges this for the end of every request that made one.
void remove_request_upload_directory(const char* path);
