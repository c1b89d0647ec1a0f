// Stop points: named moments of a program at which a test stops it as a kill -9 would, or
// pauses it, to reach a moment that no timing hits for sure (between two writes that must
// both happen). A point acts only when the program's environment names it; the web server
// hands a CGI program no variable of these names, so on the served site they never act.
#pragma once

// VELK_STOP_AT=<name>: the program kills itself (SIGKILL) here.
// VELK_PAUSE_AT=<name>: the program stops itself (SIGSTOP) here and goes on at a SIGCONT.
void stop_point(const char* name);
