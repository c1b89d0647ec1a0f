// The upload program's request: after start-up it opens the session, decides the request
// kind, checks the uploaded file and answers with the refresh page, the upload page, a
// download, or a delete.
#pragma once
#include <string>

#include "UploadState.h"

// Serves the request the start-up has decoded; the process's exit status.
int run_upload_request();

// The request kind from the "upload_submit" value and whether "file_del_num" is given.
operation_t upload_operation(const char* submit, bool haveDeleteNumber);

// The stored path of the uploaded file when it is a regular file (not a link) lying
// directly in the request's upload folder uploadDir; "" otherwise.
std::string accepted_upload_path(const char* stored, const char* uploadDir);
