// The file of messages for the depositor (err_msg_to_usr.txt in the session folder): HTML
// fragments the upload steps append and the next upload page shows once.
#pragma once

#include <string>

// Appends msg unchanged to dirPath + "/../err_msg_to_usr.txt", only where dirPath is a folder
// of its own (not a link); a file that cannot be opened
// is logged and the message is lost. A fragment that cannot be written whole leaves the file
// as it was (no cut fragment reaches the page) and is kept for the request's own answer.
void append_error_msg_to_user(const char* dirPath, const char* msg);
// Removes that file; a missing one is no error.
void clear_error_msg_to_user(const char* dirPath);

// The fragments of this process that never reached the file, in their order.
const std::string& user_messages_not_stored();
// Takes back what this process appended (the file as it was before its first append), and
// forgets the fragments that never reached it: they tell of work that was not kept.
void withdraw_user_messages(const char* dirPath);
