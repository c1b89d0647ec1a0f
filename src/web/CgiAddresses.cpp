// Addresses of the site's CGI programs: the values may come from the request, so each one
// is percent-encoded and cannot end the address, a quoted attribute or a script string.
#include "CgiAddresses.h"

#include "VelkGlobals.h"
#include "WebEscape.h"

std::string cgi_address(const char* program)
{
    return std::string(HT_SERVER_NAME) + VELK_CGI_PATH + program;
}

std::string cgi_address(const char* program, std::span<const UrlPair> pairs)
{
    std::string address = cgi_address(program);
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

std::vector<UrlPair> session_pairs(const char* ufid)
{
    return {{"ufid", ufid},
            {"context", VELK_APPL_CONTEXT},
            {"dbname", QOX_TARGET_DB_NAME},
            {"email", QOX_CONTACT_EMAIL},
            {"archdir", VELK_ARCHIVE_DIRECTORY},
            {"expmeth", QOX_EXP_METHOD},
            {"moltype", QOX_MOL_TYPE}};
}
