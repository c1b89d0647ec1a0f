// The one rule of percent-encoding a value placed in a link: the site's pages and the shift
// checker's HTML report both write links of outside names, and a name must read back the same
// from either. It lives below both, since the checker links nothing of the web library.
#pragma once

#include <string>
#include <string_view>

// The text with every byte other than an ASCII letter, digit, "-", "_", "." or "~" written as
// "%" and two upper-case hexadecimal digits.
std::string percent_encode(std::string_view text);
