// The check report: the HTML page frame, and for each input a summary of its errors with the
// warnings below them and, in HTML mode, a listing of the whole input with every line that
// carries messages highlighted. Printing a message sets its exit bit.
#pragma once

#include <cstdio>
#include <string>

void write_page_head(FILE* out);
void write_page_foot(FILE* out);

// The text with every line feed replaced by "<br/>".
std::string htmlIze(const std::string& in);

// Reports the message list of one input to `out`, re-reading the input (which must be seekable)
// to show its lines. Returns the exit bits it sets; an incomplete report sets the error bit.
int report_one_input(FILE* input, const std::string& inputName, FILE* out);
