// One bound for every form an upload takes on the site: the copy counts what it has written
// and stops before the byte that would pass the bound.
#include "UploadBound.h"

#include <cerrno>
#include <cstdio>

#include <unistd.h>

#include "BrokenPipes.h"
#include "FileUtilities.h"
#include "WebEscape.h"

namespace {

// Copies a stream between descriptors under a byte limit, and words sizes for the page that
// reports an oversized upload. After OverLimit the target still holds the bytes written up to the
// limit, since the copy removes nothing. The message quotes VELK_UPLOAD_LIMIT, whatever limit a
// caller gave the copy.
struct UnitStep {
    long long above;
    const char* unit;
};

// Largest first, because size_in_words stops at the first step the size exceeds.
constexpr UnitStep kUnits[] = {
    {1073741824LL, "Gigabytes"},
    {1048576LL, "Megabytes"},
    {1024LL, "Kilobytes"},
};

} // namespace

std::string size_in_words(long long bytes)
{
    double value = static_cast<double>(bytes);
    const char* unit = "bytes";
    for (const UnitStep& step : kUnits) {
        // Strictly above: 1024 stays "1024.00 bytes", while 209715200 gives "200.00 Megabytes".
        if (bytes > step.above) {
            value = static_cast<double>(bytes) / step.above;
            unit = step.unit;
            break;
        }
    }
    char text[96];
    std::snprintf(text, sizeof text, "%lld bytes (%5.2lf %s)", bytes, value, unit);
    return text;
}

BoundedCopy copy_within(int from, int to, long long limit)
{
    const BrokenPipesIgnored quiet;
    char buf[1 << 16];
    long long written = 0;
    for (;;) {
        const ssize_t n = read(from, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return BoundedCopy::ReadFailed;
        if (n == 0) return BoundedCopy::Complete;
        const long long room = limit - written;
        // Exactly limit bytes still end Complete, as the next read gives 0. With limit 100000, a
        // second 65536-byte read finds room for 34464 and writes only those.
        const bool over = n > room;
        const std::size_t take = static_cast<std::size_t>(over ? room : n);
        if (!write_all(to, buf, take)) return BoundedCopy::WriteFailed;
        written += static_cast<long long>(take);
        if (over) return BoundedCopy::OverLimit;
    }
}

std::string too_large_unpacked_message(const std::string& fileName)
{
    return "<p class='upload_error_text'>The file <tt>" + html_escape(fileName) +
           "</tt> is too large once unpacked: it holds more than " + size_in_words(VELK_UPLOAD_LIMIT) +
           ", the largest upload this server takes.  Nothing of it was stored.</p>\n";
}
