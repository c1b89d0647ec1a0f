// Decoding of a CGI request (query string or url-encoded body) into the parameter
// table, the look-ups every program uses on it, and the small string helpers of the
// HTML library that the decoders are built from.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "CgiEntry.h"
#include "DictionaryAnswer.h"

// A text from the C allocator that the caller owns (look-ups, unique names, words).
using CgiText = std::unique_ptr<char, FreeDeleter>;

// The decoders stop after this many rows, so that one zero row always ends the table.
constexpr int HT_MAX_DECODED_ROWS = VELK_MAX_ENTRIES - 1;

// Longest parameter name the query-string decoder keeps.
constexpr std::size_t HT_MAX_QUERY_NAME = 127;

// A navigator-state record; only ht_init_htstate uses it.
struct HTSTATE {
    char text[6][1024];
    char longText[2048];
    int numbers[5];
    int flags[5];
};

// Decoders: each returns the number of filled rows of `table`.
int ht_decode_cgi_query(entry* table);   // by REQUEST_METHOD; anything but POST/GET gives 0
int ht_decode_post_query(entry* table);  // url-encoded body; repeated names joined by ","
int ht_decode_post_query1(entry* table); // url-encoded body; every pair its own row
int ht_decode_get_query(entry* table);   // QUERY_STRING

// Whether the last query-string or url-encoded decoding stopped at the table's last row
// with more of the request left, so that parameters were left out: a program that stores
// what was posted refuses such a request rather than store a part of it.
bool ht_request_was_cut();

// True when REQUEST_METHOD is exactly the given method.
bool velk_request_method_is(const char* method);

// End the process (status 1) unless REQUEST_METHOD is exactly POST (resp. GET).
void ht_check_post_request();
void ht_check_get_request();

// Look-ups: a new copy (caller frees) or null. An empty value counts as absent.
char* ht_get_keyword_value(const char* name, const entry* table, int count);
char* ht_get_keyword_file(const char* name, const entry* table, int count);
char* velk_get_cgi_parameter(const char* name);
char* velk_get_cgi_filename(const char* name);
// Whether the name the file of that field is stored under differs from the name the browser
// sent, its control bytes having been made "_".
bool velk_cgi_filename_replaced(const char* name);
// The file name of that field's file as the browser sent it, byte for byte (after its last "\"
// and "/"); "" when the field stored no file.
std::string velk_cgi_filename_sent(const char* name);

// The server URL and CGI path the link writers build on; start-up sets them once.
void ht_set_server_url(const char* url);
void ht_set_server_cgi_path(const char* path);
char* ht_get_server_url();
char* ht_get_server_cgi_path();
char* ht_add_script_path(const char* script); // server URL + CGI path + script, 1023 at most

// Byte helpers (in place unless a result is named).
char x2c(const char* what);
void unescape_url(char* text);
void plustospace(char* text);
void spacetoplus(char* text);
void controltospace(char* text);
// `word` must have room for all of `line`.
void getword(char* word, char* line, char stop);
char* makeword(char* line, char stop);
// One word of at most *count bytes from the stream, up to `stop` (not kept); lowers
// *count by the bytes consumed.
char* fmakeword(FILE* stream, char stop, long long* count);
int ind(const char* text, char c);
int rind(const char* text, char c);
void ht_strip_nl(char* text);
char* ht_strip_leading_path(char* path);
// One line of at most n-1 characters; 1 when the stream is at its end afterwards.
// (An overload of the C library's getline, never to be declared extern "C".)
int getline(char* line, int n, FILE* stream);
void send_fd(FILE* in, FILE* out);
// Backslash before each shell metacharacter, within `capacity` bytes (the zero
// included); false, and the text unchanged, when the escaped text would not fit.
// Not a quoting: outside values go through csh_quote or sh_quote instead.
bool escape_shell_cmd(char* cmd, std::size_t capacity);

// Diagnostic dump of the table to /var/tmp/entry_dump.dat.
void ht_dump_entries(const entry* table, int count);
void ht_init_htstate(HTSTATE* state);

// Unique names from the client's host and the process id (new strings).
char* ht_get_unique_name();
char* ht_get_unique_name_cluster();
char* ht_get_unique_fid();

// CONTENT_LENGTH as a 64-bit count: false for a missing, non-numeric or negative
// text; a number too large for 64 bits gives the largest count.
bool ht_parse_content_length(const char* text, long long* length);
