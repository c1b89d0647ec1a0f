// Start-up of every CGI program: the one call that reads the site configuration, decodes
// the request, fixes the session id and every session path and prepares the command
// lines; with the dump of it all, the session restore and the small helpers it uses.
#pragma once

#include <string>
#include <string_view>

class CifStateObj;

// Prepares the whole process (opt 2 for programs that take uploads, 1 for the others, 0
// for the configuration and fixed paths only). Ends the process itself with an error page
// for the site-down rule, a configuration that cannot be read, a refused session id, and
// the decoders' own errors.
void velk_get_environment(int opt, const char* argv0);

// Writes the parameter table and the globals to the log at level 10 (never the
// database password).
void velk_dump_environment();

// Gives the request a fresh session id (a new session whose directory name was taken) and
// sets every session path anew from it.
void velk_renew_session_id();
// The archive directory falls back to "qarn" once a session's state is open.
void velk_get_state(CifStateObj* sobj);

// Unpacks "<sessionPath without trailing slashes>.tgz" in the parent directory when the
// session directory is missing and the archive exists; true when it ran the unpacking.
bool uncompress_session_if_needed(const char* sessionPath);

// Pointer to the first non-blank character of s, with trailing white space cut off in
// place; null gives null.
char* trim_leading_and_trailing(char* s);

// A new session id: local date "%Y-%m-%d", ".", server name, ".", server port, ".", 64
// random bits in 16 hexadecimal digits, then the process id. Characters of the server
// name and port outside the id alphabet become "_", so every id is a plain name.
std::string velk_new_session_id(std::string_view serverName, std::string_view serverPort);

// True for a name that may stand as one plain path component: letters, digits, ".", "-"
// and "_" only, at most 255 characters, and neither "." nor "..". Session ids, archive
// directories and database names from a request must be such names.
bool velk_is_plain_name(std::string_view name);
