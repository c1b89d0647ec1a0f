// The print request of a session's validation output: the C-shell script that sends the
// letter and the reports to the printer with lp, its run, and the page showing its log.
#pragma once

#include <cstdio>
#include <string>

// The printer name to use: the requested one when it is 1 to 4095 letters, digits, ".",
// "_" and "-", else "jeq1".
std::string chosen_printer(const char* requested);

// The text of PRINT.csh for the printer.
std::string print_script_text(const std::string& printer);

// Puts PRINT.csh with that text into folder by renaming a private file, so that a script
// that is running is never rewritten under it. False when it cannot be written.
bool write_print_script(const std::string& folder, const std::string& printer);

// The whole request: script, run, answer page.
void answer_print_request(FILE* out);
