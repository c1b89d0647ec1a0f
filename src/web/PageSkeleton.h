// The pieces every full page of the site is built from (head, banner, trailer), the
// error page that stops a request, the advice checks built on it, return links and the
// display of a text file as a page (the "Structure Deposited" page is DepositedSession's).
// Texts given to these writers are written as they are: callers escape outside values.
#pragma once

#include <cstdio>

// Page styles: the site style (logos, help trailer) and the plain style.
constexpr int HTML_STYLE_PLAIN = 0;
constexpr int HTML_STYLE_SITE = 1;

void html_wrt_header(FILE* out, const char* title);
void html_open_body_with_attributes(FILE* out, const char* background, const char* visitedLink,
                                    const char* link, const char* activeLink,
                                    const char* textColour, int fontSize, const char* fontFace);
void html_display_open_page(FILE* out, const char* title, int style);
void html_display_page_title_logo(FILE* out, const char* title, int style);
void html_display_close_page(FILE* out, int style);

// A complete error page (header lines included); the caller then ends the request.
void html_failure_message(FILE* out, const char* returnURL, const char* title, const char* message,
                          int style);
// Answers a request that cannot go on with the site's error page (a way back to the site's
// home), closes the log and ends the process with status 0.
[[noreturn]] void end_with_failure_page(const char* title, const char* message);
// 1 when a failure page was written, 0 when the file (directory) is fine.
int html_advise_missing_file(FILE* out, const char* path, const char* returnURL);
int html_advise_missing_directory(FILE* out, const char* path, const char* returnURL);

void html_display_return_to_session(FILE* out, const char* ufid, const char* linkText);
void html_display_return_tool_top(FILE* out, const char* ufid);
void xhtml_display_return_tool_top(FILE* out, const char* ufid);
void html_display_return_to_page(FILE* out, const char* linkText, const char* url);

// The file's text up to its first NUL byte; 1 when it was written, 0 otherwise.
int display_raw_file(FILE* out, const char* path);
void html_display_raw_file(FILE* out, const char* path, const char* title);
