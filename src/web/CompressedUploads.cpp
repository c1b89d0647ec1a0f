// The table of compressions: compress (.Z), gzip (.gz) and zip (.zip), in any letter case,
// since browsers and depositors' systems hand them over spelled either way.
#include "CompressedUploads.h"

#include <cstring>
#include <strings.h>

#include "VelkGlobals.h"

namespace {

const Compression kCompressions[] = {
    {"Z", HT_ZCAT_COMMAND},
    {"gz", HT_GZCAT_COMMAND},
    {"zip", HT_UNZIPCAT_COMMAND},
};

} // namespace

std::size_t extension_length(const Compression& c) {
    return std::strlen(c.extension) + 1;
}

const Compression* compression_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    for (const Compression& c : kCompressions) {
        const std::size_t cut = extension_length(c);
        if (name.size() <= cut || name[name.size() - cut] != '.')
            continue;
        const std::string_view ext = name.substr(name.size() - cut + 1);
        if (strncasecmp(ext.data(), c.extension, ext.size()) == 0)
            return &c;
    }
    return nullptr;
}
