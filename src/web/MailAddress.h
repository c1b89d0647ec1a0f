// The one check of an e-mail address before any program hands it to the mail program or
// stores it as a contact address: the mails, the entry tracking and the contact form agree.
#pragma once

#include <string_view>

// An address the mail program may be given: one "@" between a non-empty local part of
// letters, digits and the address punctuation and a domain of letters, digits, "-" and ".";
// no leading "-", no blank, quote or control character.
bool is_valid_mail_address(std::string_view address);
