// In-memory style files for the checker's in-process tests: a scratch stream holding a text,
// and the whole content of a stream.
#pragma once

#include "TempFile.h"

#include <cstdio>
#include <string>

inline FilePtr stream_with(const std::string& text) {
    FilePtr f(std::tmpfile());
    std::fwrite(text.data(), 1, text.size(), f.get());
    std::rewind(f.get());
    return f;
}

inline std::string stream_contents(FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    return out;
}
