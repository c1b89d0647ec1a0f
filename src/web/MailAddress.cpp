// An address is checked character by character against the characters the site's mail
// program takes in each part: what a form stores here, the mail program delivers.
#include "MailAddress.h"

#include <cstring>

namespace {

constexpr std::size_t kLongestAddress = 254;

bool is_letter_or_digit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_local_char(char c) { return is_letter_or_digit(c) || (c != '\0' && std::strchr("._%+=-", c) != nullptr); }

bool is_label_char(char c) { return is_letter_or_digit(c) || c == '-'; }

bool is_local_part(std::string_view local)
{
    if (local.empty()) return false;
    for (const char c : local)
        if (!is_local_char(c)) return false;
    return true;
}

// Labels joined by single dots: no label may be empty.
bool is_domain(std::string_view domain)
{
    std::size_t label = 0;
    for (const char c : domain) {
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
        } else if (is_label_char(c)) {
            ++label;
        } else {
            return false;
        }
    }
    return label > 0;
}

} // namespace

bool is_valid_mail_address(std::string_view address)
{
    const std::size_t at = address.find('@');
    if (at == std::string_view::npos || address.size() > kLongestAddress || address.front() == '-') return false;
    return is_local_part(address.substr(0, at)) && is_domain(address.substr(at + 1));
}
