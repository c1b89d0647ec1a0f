// A SHA-256 digest of a text, for tests that pin a large output by a short fingerprint
// (a changed byte anywhere changes it) instead of holding the whole text.
#pragma once

#include <string>
#include <string_view>

namespace velk_test {

// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view text);

} // namespace velk_test
