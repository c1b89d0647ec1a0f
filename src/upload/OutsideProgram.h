// Running the site's outside programs (decompressors, converters, the page-header maker, the
// shift comparer) without a shell: every value is one argument, and the caller learns how the
// program ended, so that a missing or failing program is never taken for success.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "BoundedRun.h"

// The configured command line cut into words at white space (the site's own text).
std::vector<std::string> command_words(const char* configured);

// True when path names a regular file the process may execute.
bool program_runnable(const std::string& path);

struct OutsideRun {
    std::string program;            // a path; the search path is not used
    std::vector<std::string> args;  // argv[1..]
    std::string workDir;            // empty: the current folder
    std::string outPath;            // standard output (empty: /dev/null)
    std::string errPath;            // standard error (empty: same file as standard output)
    // At most this many bytes of standard output (-1: no bound): a program that writes more is
    // ended there. What the site keeps of a program's output is bounded unless a caller says
    // otherwise.
    long long outLimit = kProgramOutputLimit;
    // Standard output is a log, not the program's product: where its file takes no more, it is
    // given up and the program goes on, which its own outputs then judge.
    bool outIsLog = false;
    // When given, standard error passes through this process: its first kKeptErrorText bytes
    // are kept here, whatever the error file can take of them, and all of it goes on into the
    // error file. A program that tells why it failed is heard also where its log cannot be
    // written (a full disk).
    std::string* errorText = nullptr;
    // The most seconds the program may run, the site's bound unless given (0 or less: the site's
    // bound too): past them it is ended, with every process it started, and timedOut (when
    // given) is set. A program that hangs never holds the request, and so the session, for
    // longer; no program runs unbounded.
    int timeLimit = outside_program_seconds();
    bool* timedOut = nullptr;
    // Set when standard error went past the site's output limit, which ends the program too.
    bool* errorsCut = nullptr;
};

inline constexpr std::size_t kKeptErrorText = std::size_t{1} << 20;

// Starts the program and waits for it (within its time limit); what it leaves running when it
// ends is ended then (BoundedRun.h). The wait status; -1 when the output files cannot be opened
// or no child can be made. A program that cannot be started ends with status 127, its reason on
// its standard error.
// Both outputs pass through this process within their limits (standard error within the site's
// output limit, with the output where both go to one file): a program that writes more is ended
// there (overLimit set, and errorsCut where its errors did), and its file keeps only the first
// part of that output (kKeptOfCutOutput bytes), which shows what went wrong. A program whose
// output file takes no more (a full disk) is ended too, unless that output is a log.
int run_outside_program(const OutsideRun& run, bool* overLimit = nullptr);

// The exit code of a normal end, or 255 for any other end (a signal, a failed start-up).
int exit_code_of(int waitStatus);
