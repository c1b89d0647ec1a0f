// Addresses of the site's CGI programs: the values may come from the request, so each one
// is percent-encoded and cannot end the address, a quoted attribute or a script string.
#include "CgiAddresses.h"

#include "VelkGlobals.h"
#include "WebEscape.h"

std::string cgi_address(const char* program, std::initializer_list<UrlPair> pairs)
{
    std::string address = std::string(HT_SERVER_NAME) + VELK_CGI_PATH + program;
    char separator = '?';
    for (const UrlPair& pair : pairs) {
        address += separator;
        address += pair.name;
        address += '=';
        address += url_encode(pair.value != nullptr ? pair.value : "");
        separator = '&';
    }
    return address;
}
