// The compressions the site unpacks, told by the extension of an upload's name, and the
// configured program that unpacks each: one table for every road an upload takes into a
// session (the upload program's and the session import's).
#pragma once

#include <cstddef>
#include <string_view>

struct Compression {
    const char* extension; // after the final ".", compared without regard to letter case
    const char*
        command; // the configured program that writes the unpacked file to its standard output
};

// The compression the file name of `path` (the part after its last "/") ends in, or null. The
// name must hold something before the extension's ".": a name that is only ".gz" is no
// compressed file.
const Compression* compression_of(std::string_view path);

// The length of the extension of `c`, its "." included: what unpacking cuts from the name.
std::size_t extension_length(const Compression& c);
