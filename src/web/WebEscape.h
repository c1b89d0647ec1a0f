// The one set of escaping and quoting helpers: every value from a request, a session
// or an upload that enters a page, a URL, a script string or a shell line passes
// through one of these, so that it is taken literally there.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

// Text and attribute values of HTML: & < > " and ' become character references.
std::string html_escape(std::string_view text);
// The same, appended to out: for writers that build a page in one buffer.
void html_escape_append(std::string& out, std::string_view text);

// Text as it is shown whatever its character set: each byte outside printable ASCII (a line
// end among them) written as \xNN (two upper-case hexadecimal digits), and a backslash as \\,
// so that what is shown is what was sent, byte for byte, on one line.
std::string escape_bytes(std::string_view text);
// The same, HTML-escaped besides: for a page.
std::string html_escape_bytes(std::string_view text);

// A value inside a single- or double-quoted JavaScript string literal that may itself
// stand in an HTML attribute or a script element: backslash, quotes and line ends are
// backslash-escaped, and & < > are written as \x26 \x3c \x3e.
std::string js_string_escape(std::string_view text);

// A value placed in a URL: every byte other than an ASCII letter, digit, "-", "_", "."
// or "~" becomes "%" and two upper-case hexadecimal digits (the rule of PercentEncoding.h,
// which the shift checker's report follows too).
std::string url_encode(std::string_view text);

// One word for a /bin/csh command line: in single quotes, ' written as '\'' and ! as
// \! (csh expands history even inside quotes). A line feed cannot be quoted for csh
// at all, so text holding one is refused (no value).
std::optional<std::string> csh_quote(std::string_view text);

// One word for a POSIX sh command line (system()): in single quotes, ' as '\''.
std::string sh_quote(std::string_view text);

// Writers of the same escapes straight to a stream; a null text writes nothing.
void html_put_escaped(FILE* stream, const char* text);
void url_put_encoded(FILE* stream, const char* text);
void js_put_escaped(FILE* stream, const char* text);
