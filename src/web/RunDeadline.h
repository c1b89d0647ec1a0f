// The one bound in time of every outside program a request runs, read from the site's
// configuration: a program that hangs never holds the request, and with it the session, for
// longer than the site allows (BoundedRun.h holds a run to it).
#pragma once

// The bound a site gets when its configuration names none, or names a value that is not a
// whole number of seconds from 1 to kLongestRunSeconds.
inline constexpr int kDefaultRunSeconds = 600;
inline constexpr int kLongestRunSeconds = 86400;

// The most seconds one outside program of a request may run: the site's bound as its
// configuration was read (CONVERTER_TIME_LIMIT_SECONDS), or kDefaultRunSeconds in a process
// that has read none. Never 0: no outside program runs unbounded.
int outside_program_seconds();
