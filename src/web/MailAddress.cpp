// An address is checked character by character: nothing in it can be read by the mail
// program as an option, a second address or a header line.
#include "MailAddress.h"

#include <cstring>

namespace {

bool is_address_char(char c, bool local)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.')
        return true;
    return local && c != '\0' && std::strchr("!#$%&'*+/=?^_`{|}~", c) != nullptr;
}

} // namespace

bool is_valid_mail_address(std::string_view address)
{
    const std::size_t at = address.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 >= address.size() ||
        address.find('@', at + 1) != std::string_view::npos || address.front() == '-' ||
        address.size() > 254)
        return false;
    for (std::size_t i = 0; i < address.size(); ++i)
        if (i != at && !is_address_char(address[i], i < at)) return false;
    return address[at + 1] != '.' && address.back() != '.';
}
