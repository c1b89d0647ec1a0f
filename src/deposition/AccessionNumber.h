// The form of an accession number as the site hands them out: the one check of a number a
// depositor gives for an earlier entry, since it becomes the new entry's ID, its archive
// block name and a word of its mails, and of a number the finishing program takes back from
// its journal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

// The identifier pool's generator writes each row's accession number as a 32-bit number:
// no accession number of the site has more digits than the largest of them.
inline constexpr std::size_t kAccessionNumberDigits = std::numeric_limits<std::int32_t>::digits10 + 1;

// What an accession number is, in words for the pages that refuse one.
inline constexpr const char* kAccessionNumberForm =
    "an accession number is a number of at most 10 digits that does not start with 0";
static_assert(kAccessionNumberDigits == 10, "kAccessionNumberForm names the number of digits");

// Digits only, the first not 0, at most kAccessionNumberDigits of them: the form's default 0,
// a number with leading zeros and one longer than the site writes are none.
inline bool is_accession_number(std::string_view text)
{
    if (text.empty() || text.size() > kAccessionNumberDigits || text.front() == '0') return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}
