// The letter that tells a contact person the session's restart id, the check of the
// addresses the depositor typed, and the delivery through the site's mail program.
#pragma once

#include <string>
#include <string_view>

class QarnUtils;

// The letter, header line first and a line holding a single full stop last.
std::string restart_id_letter(const char* sessionId);

// One plain address: one the site's mail program takes (is_valid_mail_address).
bool is_plain_mail_address(std::string_view address);

// A comma-separated list of plain addresses (no empty piece).
bool is_plain_address_list(std::string_view list);

// The most addresses the restart id is mailed to at once (the contact persons of an entry).
inline constexpr int kMaxRestartRecipients = 3;

// A plain address list of at most kMaxRestartRecipients addresses.
bool is_restart_address_list(std::string_view list);

// The depositor's message for an address list that is refused.
inline constexpr const char* kRestartListRefused =
    "The restart ID was not mailed: give one e-mail address, or at most 3 separated by commas.";

// The parameter with which the form reader tells the redrawn form that the typed list was
// refused ("1"); the form then shows kRestartListRefused beside its restart field.
inline constexpr const char* kRestartRefusedParameter = "restartRefused";

// Hands the letter to the mail program (VELK_QARN_MAIL_PROG, started without a shell)
// with "--" and the list as its last arguments and the letter on its standard input. The
// wait status, or -1 when the list is refused (is_restart_address_list) or the program
// cannot be started. Held to the site's bound with every process it starts; a delivery it hands
// the letter to is given until that bound to end, so that no letter is cut.
int send_restart_id_mail(const char* list, const char* sessionId);

// Mails the restart id to the addresses entered on the last form, once: the list is
// emptied whatever the outcome. A list that is empty, "?" or "." sends nothing.
void mail_restart_id_to_current_addresses(QarnUtils* flags, const char* sessionId);
