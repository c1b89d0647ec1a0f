// The runners of shell command lines: wsystem hands a line to /bin/csh with raised
// limits and mask 027 and keeps its output in the site scratch folder; wsystem1 and
// wsystem2 run a line through csh without those (inherited output, or none at all). Every
// line runs within the site's bound of an outside program (BoundedRun.h): past it, csh is
// ended with every process the line started, and the wait status is that of a SIGKILL. When
// csh ends, what the line left running (an `&` job, whatever group or session it moved to) is
// ended too.
#pragma once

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

// Runs command through "/bin/csh -c" as it is, with the caller's output; the wait status.
// A failed fork ends the process with status 1.
int wsystem1(const char* command);

// Runs command through "/bin/csh -c" with its output discarded, interrupt and quit
// ignored while it runs; the wait status, or -1 when /dev/null cannot be opened.
int wsystem2(const char* command);
