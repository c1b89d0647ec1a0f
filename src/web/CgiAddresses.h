// Addresses of the site's CGI programs as the navigation pages write them: server URL, CGI
// path, program and name=value pairs, every value percent-encoded.
#pragma once

#include <initializer_list>
#include <string>

struct UrlPair {
    const char* name;
    const char* value; // null counts as empty
};

// HT_SERVER_NAME + VELK_CGI_PATH + program + "?" + the pairs joined by "&".
std::string cgi_address(const char* program, std::initializer_list<UrlPair> pairs);
