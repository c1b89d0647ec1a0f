// The form of an accession number as the site hands them out: the one check of a number a
// depositor gives for an earlier entry, since it becomes the new entry's ID, its archive
// block name and a word of its mails.
#pragma once

#include <string_view>

// Digits only, at least one and at most 32.
inline bool is_accession_number(std::string_view text)
{
    if (text.empty() || text.size() > 32) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}
