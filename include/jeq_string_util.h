// String cleaning functions: trim, collapse, align and case-fold NUL-terminated
// strings in place, and a wildcard edit distance. Bytes only, "C" locale; the
// log uses jeq_clean_string on its dates, the programs on form and file values.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int jeq_strip_trailing_blanks(char* s);
int jeq_strip_leading_blanks(char* s);
void jeq_clean_string(char* s);
void jeq_clean_string_dash(char* s);
void jeq_delete_newline_in_string(char* s);
void dovy_clean_string(char* s);
void jeq_align_string(char* s);
void jeq_set_string_to_lower(char* s);
void jeq_set_string_to_upper(char* s);
int strsim(const char* text, const char* pattern, int limit, int foldCase);

#ifdef __cplusplus
}
#endif
