// The bound of an upload: the largest request body taken in, which also bounds the file an
// upload becomes on the site (unpacked by a decompressor), and the copy that keeps to it. The
// later steps hold no second whole copy of that file (its line ends are cleaned in place, and
// it is moved into the session's folder), so that the received file costs the site's disk at
// most the bound, besides the compressed form while it is unpacked.
#pragma once

#include <string>

// Largest request body taken in (200 megabytes), and largest file an upload becomes.
constexpr long long VELK_UPLOAD_LIMIT = 209715200;

// A size as the upload pages give it: "%lld bytes (%5.2lf <unit>)".
std::string size_in_words(long long bytes);

enum class BoundedCopy {
    Complete,    // everything `from` delivered was written
    OverLimit,   // `from` delivered more than the limit; at most the limit was written
    ReadFailed,
    WriteFailed,
};

// Copies what `from` delivers into `to` until its end, stopping as soon as more than limit
// bytes came (the bytes past the limit are never written).
BoundedCopy copy_within(int from, int to, long long limit);

// The depositor's message for an upload that unpacks to more than the bound (HTML): the file
// is too large once unpacked, and nothing of it was stored.
std::string too_large_unpacked_message(const std::string& fileName);
