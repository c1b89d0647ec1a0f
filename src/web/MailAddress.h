// The one check of an e-mail address before any program hands it to the mail program or
// stores it as a contact address: the mails, the entry tracking, the contact form and the
// site's mail program (site/programs/mail) agree on it.
#pragma once

#include <string_view>

// An address the site's mail program takes: a non-empty local part of letters, digits and
// ". _ % + = -", one "@", and a domain of labels of letters, digits and "-" joined by single
// dots (no empty label); at most 254 characters and no leading "-", so that nothing in it can
// be read as an option, a second address or a header line.
bool is_valid_mail_address(std::string_view address);
