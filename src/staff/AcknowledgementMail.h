// The acknowledgement mail of a deposited structure: the prepared letter mailed to the
// entry's contact author, and the small page that says whether it went.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// True for an address that may stand alone as a mail program's recipient argument: one
// "@" between a local part of letters, digits and . _ % + = - (not beginning with "-") and a
// domain of dot-separated letters, digits and "-".
bool plain_mail_address(std::string_view address);

// Runs "Mail -s <subject> -- <address>" without a shell, the letter file as its standard
// input; true when the address is plain, the subject holds no control character and Mail
// ended with status 0.
bool mail_letter(const std::string& letterPath, const std::string& subject, const std::string& address);

// The whole answer for the session the start-up named.
void answer_acknowledgement_request(FILE* out);
