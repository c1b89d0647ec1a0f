// pelorin's driver: reads the command line, then for each input extracts the shift loops,
// parses, maps line numbers, edits and checks the loops, reports, and writes the preserved
// output; the exit status is the OR of the bits of all inputs.
#pragma once

// The whole run; its result is the process's exit status.
int run_checker(int argc, char** argv);
