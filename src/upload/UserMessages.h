// The file of messages for the depositor (err_msg_to_usr.txt in the session folder): HTML
// fragments the upload steps append and the next upload page shows once.
#pragma once

// Appends msg unchanged to dirPath + "/../err_msg_to_usr.txt"; a file that cannot be opened
// is logged and the message is lost.
void append_error_msg_to_user(const char* dirPath, const char* msg);
// Removes that file; a missing one is no error.
void clear_error_msg_to_user(const char* dirPath);
