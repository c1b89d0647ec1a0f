// The help frame of the deposition screen (the site's help template with the session id
// put into its links), the note the help frame first shows, and the writer of
// multi-line definition texts without their common indentation.
#pragma once

#include <cstddef>
#include <cstdio>

// Writes the help text into the frame file HT_SERVER_ROOT + name (a web path).
void mk_help_frame(const char* name, const char* ufid);

// Writes the help text to stream: the site's template with its first "%s" replaced by the
// percent-encoded session id and every "%%" written as "%".
void mk_help_frame_fp(FILE* stream, const char* ufid);

// Writes the built-in note on the help frame into HT_SERVER_ROOT + name.
void mk_diag_help_frame(const char* name);

// Writes text with the indentation its lines share removed (the first text line keeps one
// leading white-space character); lines of white space only become empty lines.
void format_cif_definition(FILE* stream, const char* text);

// Characters of text that are not white space, and white-space characters at its start
// (0 for null).
int nws_strlen(const char* text);
int count_leading_ws(const char* text);

// Copies from text + position up to and including the next line feed into line (at most
// lineSize - 1 characters, then a NUL), moves position past them and returns their count;
// 0 at the end of the text.
int get_a_line(const char* text, char* line, int& position, std::size_t lineSize);
