// SHA-256 digests of texts, for tests that record what a writer wrote as a size and a digest
// instead of keeping the whole text (the same hex form `sha256sum` prints).
#pragma once

#include <string>
#include <string_view>

namespace velk_test {

// The digest of `text` as 64 lower-case hex digits.
std::string sha256_hex(std::string_view text);

} // namespace velk_test
