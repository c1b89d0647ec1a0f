// The runners of shell command lines: wsystem hands a line to /bin/csh with raised
// limits and mask 027 and keeps its output in the site scratch folder (wsystem_logged in a log
// of the caller's); wsystem1 and wsystem2 run a line through csh without those (inherited
// output, or none at all). Every line runs within the site's bound of an outside program
// (BoundedRun.h): past it, csh is ended with every process the line started, and the wait status
// is that of a SIGKILL. The output that wsystem and wsystem_logged keep is held to the site's
// output limit (kProgramOutputLimit) in the same way, of each file only its first part kept.
// When csh ends, what the line left running (an `&` job, whatever group or session it moved to)
// is ended too.
#pragma once

#include <string>

// Runs command through "/bin/csh -c" in a child whose stack, data and descriptor limits
// are raised as far as the system allows and whose file-creation mask is 027; standard
// output goes to VELK_SYS_TMP_PATH "SYS-STDOUT", standard error to "SYS-STDERR" (both
// emptied first). Returns the child's wait status, or -1 for a null or empty command,
// when an output file cannot be created or when waiting fails. A failed fork ends the
// process with status 255.
int wsystem(const char* command);

// As wsystem, within `seconds` (0 or less: the site's bound); timedOut, when given, tells
// whether the line was ended there.
int wsystem_within(const char* command, int seconds, bool* timedOut = nullptr);

// How a command's log is written: emptied first, or added to.
enum class LogWriting { Emptied, Appended };

// How a line run by wsystem_logged ended.
struct CshEnd {
    int status = -1;        // the wait status; -1 when the log cannot be opened or the line is empty
    bool timedOut = false;  // it ran past the bound
    bool overLimit = false; // it wrote more than the site's output limit (a log that takes no more is given up)
};

// As wsystem_within, with the line's output and errors together in `log`, as ">& log" (or
// ">>& log", Appended) at the line's end would put them, but within the site's output limit. A
// line stopped at the bound or the limit is named in a last line of the log.
CshEnd wsystem_logged(const char* command, const std::string& log, LogWriting writing, int seconds = 0);

// Runs command through "/bin/csh -c" as it is, with the caller's output; the wait status.
// A failed fork ends the process with status 1.
int wsystem1(const char* command);

// Runs command through "/bin/csh -c" with its output discarded, interrupt and quit
// ignored while it runs; the wait status, or -1 when /dev/null cannot be opened.
int wsystem2(const char* command);
