// Running an outside program without a shell: its arguments reach it one by one as given,
// its standard input comes from a text or a file, its standard output is read back.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "BoundedRun.h"

struct DirectProgramInput {
    const std::string* text = nullptr; // written to the program's standard input, then closed
    const char* file = nullptr;        // or this file as its standard input
};

struct DirectProgramRun {
    int status = -1;  // the wait status; -1 when the program could not be run at all
    std::string out;  // its standard output, at most the asked number of bytes
};

// Runs argv[0] (looked up in PATH when it holds no "/") with the other words as its
// arguments; its standard output is read back, at most `outLimit` bytes of it (the rest is read
// and dropped). Its standard error, and with an `outLimit` of 0 its output too, go to the
// process's place for program messages (ProgramMessages.h), never the caller's own streams.
// Without input, standard input is /dev/null. The
// program is held to the site's bound, and what it leaves running is ended with it (BoundedRun.h);
// one that cannot be started says why there and ends with status 127. A mail
// program that hands its letter to a delivery of its own asks for Leftovers::WaitedFor, so that
// the delivery is given until the bound to finish.
DirectProgramRun run_direct_program(const std::vector<std::string>& argv, const DirectProgramInput& input,
                                    std::size_t outLimit, Leftovers leftovers = Leftovers::Ended);

// True for a wait status of a program that ended by itself with status 0.
bool direct_program_succeeded(const DirectProgramRun& run);
