// The checker's command line: the option table and the usage text.
#pragma once

#include <cstdio>

// Reads the leading options into the settings. Returns the index of the first input argument,
// or -1 after a usage error, whose message and the usage text have gone to standard error.
int read_options(int argc, char** argv);

void write_usage(FILE* out);

