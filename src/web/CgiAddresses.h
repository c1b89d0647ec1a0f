// Addresses of the site's CGI programs as the pages write them: server URL, CGI path,
// program and name=value pairs, every value percent-encoded.
#pragma once

#include <initializer_list>
#include <span>
#include <string>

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
