// The server-side store of staff login tokens: after a good staff login the pages carry a
// short-lived random token instead of the password, and any program can check it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The request parameter that carries a token.
inline constexpr char STAFF_TOKEN_PARAMETER[] = "staff_token";

// How long a token stays good after the login that issued it.
inline constexpr long STAFF_TOKEN_LIFETIME_SECONDS = 30 * 60;

// The site's token folder: "staff-tokens/" in the site scratch folder (VELK_SYS_TMP_PATH),
// which the web server does not serve.
std::string staff_token_folder();

// True for the form of an issued token: 64 lower-case hexadecimal digits.
bool staff_token_well_formed(std::string_view token);

// Issues a new random token for login, good for lifetimeSeconds from now: one file named
// after the token (mode 0600) in folder (created with mode 0700), put in place by renaming
// a private file so that no reader sees a part of it. Expired tokens of the folder are
// removed on the way. No value when the login name holds a control character or is empty,
// when no random bytes can be had or when the file cannot be written.
std::optional<std::string> staff_token_issue(const std::string& folder, std::string_view login,
                                             long lifetimeSeconds = STAFF_TOKEN_LIFETIME_SECONDS);

// The login a token was issued for, while the token is well formed, known to the folder
// and not expired; an expired token's file is removed.
std::optional<std::string> staff_token_login(const std::string& folder, std::string_view token);

// The login of the token the request carries (STAFF_TOKEN_PARAMETER) in the site's folder.
std::optional<std::string> staff_token_of_request();
