// Percent-encoding of the bytes a link cannot hold as they are.
#include "PercentEncoding.h"

namespace {

bool is_unreserved(unsigned char c)
{
    // Explicit ranges, unlike isalnum, do not vary with the locale.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

} // namespace

std::string percent_encode(std::string_view text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Worst case: each byte becomes three.
    out.reserve(text.size() * 3);
    // Unsigned, so bytes from 0x80 up cannot give a negative index into kHex.
    for (unsigned char c : text) {
        if (is_unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High half first: a slash, 0x2F, gives "%2F".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}
