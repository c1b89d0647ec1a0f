// The direct program runner: starts a program without a shell in a working folder,
// with its standard output and error in a log file, and waits for it.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

// Runs prog (a path; the search path is not used) with argv[0] its base name followed by
// args, in wd (null: the current folder), output and errors into log (null: the program's
// base name without its extension + ".out"; a name without "/" lies in wd). The log is
// emptied first. Returns the log path once the program has ended; the program's own
// status is not judged, but is handed to callers that ask for it (status: the wait
// status, 127 as exit status when the program could not be started). A program that runs
// longer than the site's bound (outside_program_seconds), or writes more than the site's output
// limit (kProgramOutputLimit) into its log, is ended with every process it started, and its log
// ends with a line that says so (of a log cut at the limit only its first part is kept); what a
// program leaves running when it ends is ended then (BoundedRun.h). Throws
// std::runtime_error("Can't fork") when no child can start.
std::string runcmd(const char* prog, const std::vector<std::string>& args, const char* wd,
                   const char* log, int* status = nullptr);

// As runcmd, with `input` as the program's standard input: values of any length reach the
// program this way, where an argument is bounded by the system (a value of more than 128 KiB
// cannot be one). Throws std::runtime_error when the input cannot be made ready.
std::string runcmd_with_input(const char* prog, const std::vector<std::string>& args, const char* wd,
                              const char* log, const std::string& input, int* status = nullptr);

// As runcmd, but the program's output is added at the end of the log instead of replacing
// what it holds: for logs that keep a record of every run.
std::string runcmd_appending(const char* prog, const std::vector<std::string>& args,
                             const char* wd, const char* log, int* status = nullptr);

// The same for a command line split at white space (no quoting): the first word is the
// program, the others its arguments. A line without words runs nothing and gives "".
std::string runcmd(const char* cmd, const char* wd, const char* log);
std::string runcmd(const std::string& cmd);

// The words of a command line, split at white space (no quoting).
std::vector<std::string> split_command_words(const char* cmd);
