// The staff login of the override pages: the entry-tracking login check run with the
// password on its standard input, and the short-lived token the pages carry afterwards.
#pragma once

#include <string>

struct StaffLogin {
    bool accepted = false;
    std::string login; // the login name: the one checked, or the one the token was issued for
    std::string token; // the token the next pages carry (empty when not accepted)
};

// The login check program, found from the program's own folder: <folder>/../../localbin/tulmivarn.
std::string tulmivarn_path(const char* argv0);

// Runs the login check with the configuration file and the login name as its arguments and
// the password on its standard input; true when the first line of its answer (at most 99
// characters) begins "OK". A password holding a line break or NUL is refused unchecked.
bool tulmivarn_accepts(const std::string& program, const std::string& configFile, const std::string& login,
                       const std::string& password);

// The login of this request. Only a POST counts: a good token, or else a login name and
// password the check accepts, which earns a new token. Refusals are logged.
StaffLogin staff_login_of_request(const char* argv0);
