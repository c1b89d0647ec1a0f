// The converter's run: reads the command line, pairs and opens the four files, prepares the
// output's starting content, runs the conversion and writes the output as CIF text.
#pragma once

// The whole run of the program; the exit status (0 after writing the output, 1 on every
// error it detects).
int run_kolbrim(int argc, char** argv);

// Hands every output table back to the output file and writes the output's CIF text file.
// 0, or 1 when the text cannot be written (after a message).
int commit_the_output();
