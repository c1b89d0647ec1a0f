// Compressed files of zero bytes (or of a text that repeats) for the tests of the site's bounds
// on unpacked uploads: each is made as it is written, from the format's own rules (a deflate
// stream of repeated matches, the compress program's LZW codes), so that only its compressed
// bytes are ever held however large it unpacks, and nothing of it is kept in the source tree.
#pragma once

#include <string>

namespace velk_test {

// A gzip file (as gzip writes it) that unpacks to `size` zero bytes (at least one).
std::string gzip_of_zeros(unsigned long long size);

// A gzip file that unpacks to `prefix` followed by `pattern` (one to four bytes) repeated up to
// `size` bytes in all (at least the prefix and one round of the pattern).
std::string gzip_of_repeats(const std::string& prefix, const std::string& pattern, unsigned long long size);

// A .Z file (as the compress program writes it, 16-bit codes in block mode) that unpacks to
// `size` zero bytes (at least one).
std::string compress_of_zeros(unsigned long long size);

// A zip archive of one deflated entry `name` that unpacks to `size` zero bytes (at least one,
// below 4 GiB).
std::string zip_of_zeros(unsigned long long size, const std::string& name);

// A zip archive of one entry `name` holding `text`.
std::string zip_of_text(const std::string& text, const std::string& name);

} // namespace velk_test
