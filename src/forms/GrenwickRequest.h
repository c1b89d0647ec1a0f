// One request of the form-drawing program: which group to show, the restart-id mail, and
// the answer (the group's form, or the way to the upload program).
#pragma once

#include <string>

// The address of the upload program for this request, request values percent-encoded.
std::string upload_address(const char* ufid);

// The page that sends the item frame on to the upload program.
void write_upload_redirect_page(const std::string& address);

// The whole request after start-up; false when it wrote no answer (the group to show is
// unknown, or not one the forms draw).
bool grenwick_request();
