// The annotators' upload-override pages: the listing of a session's upload folders with a
// download form per file, the switch of the override flag file and the login form.
#pragma once

#include <cstdio>
#include <string>

#include "StaffLogin.h"

// The name of the override flag file in a session folder.
inline constexpr char UPLOAD_OVERRIDE_FLAG_NAME[] = "bypass_upload_checks_enabled";

struct OverrideRequest {
    std::string ufid;       // as sent (empty when none)
    std::string operation;  // "getFile", "allowOverride", "disallowOverride" or anything else
    std::string fName;      // for getFile: "upload/<name>" or "rejected_upload/<name>"
    std::string userName;   // the login name as sent
    std::string formTarget; // where the page's forms post: SCRIPT_NAME, fit for an unquoted attribute
    std::string sessionDir; // the session folder, ending in "/"
};

// The request's values from the decoded parameters and the start-up's session folder.
OverrideRequest override_request_of_cgi();

// True when fName is "upload/" or "rejected_upload/" followed by one plain file name without
// control characters, quotes or backslashes.
bool upload_download_name_ok(const std::string& fName);

// Answers one request: the operation (a download, or switching the flag) when the login
// allows it, else the refusal page; then the page unless the answer is already complete.
// Returns the exit status.
int answer_override_request(FILE* out, const OverrideRequest& request, const StaffLogin& login);
