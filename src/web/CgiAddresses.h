// Addresses of the site's CGI programs as the pages write them: server URL, CGI path,
// program and name=value pairs (the session's own among them), every value percent-encoded.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <vector>

struct UrlPair {
    const char* name;
    const char* value; // null counts as empty
};

// HT_SERVER_NAME + VELK_CGI_PATH + program.
std::string cgi_address(const char* program);
// The program's address + "?" + the pairs joined by "&" (no "?" without pairs).
std::string cgi_address(const char* program, std::span<const UrlPair> pairs);
inline std::string cgi_address(const char* program, std::initializer_list<UrlPair> pairs)
{
    return cgi_address(program, std::span<const UrlPair>(pairs.begin(), pairs.size()));
}

// The parameters that carry a session from one of its pages to the next, in the order the
// pages write them: ufid, then context, dbname, email, archdir, expmeth and moltype with the
// values start-up took from the request.
std::vector<UrlPair> session_pairs(const char* ufid);
