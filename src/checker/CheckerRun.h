// pelorin's driver: reads the command line, then for each input extracts the shift loops,
// parses, maps line numbers, edits and checks the loops, reports, and writes the preserved
// output; the exit status is the OR of the bits of all inputs.
#pragma once

#include <ostream>
#include <string>

// The whole run; its result is the process's exit status.
int run_checker(int argc, char** argv);

// Debugging aid (no caller): writes the string's length and text to standard output.
std::ostream& gdb_str(const std::string& s);
