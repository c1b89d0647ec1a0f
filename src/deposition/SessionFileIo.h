// Small pieces shared by the modules that rewrite session files: a descriptor held for a
// scope and the test of a CIF read whose result may replace a session's table file.
#pragma once

#include <cstring>
#include <unistd.h>

// Holds an open descriptor (or -1) and closes it at the end of its scope.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0) close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// A read that may stand for the session's data: the reader ran and reported no error.
inline bool clean_cif_read(int result, const char* diags)
{
    return result >= 0 && (diags == nullptr || std::strstr(diags, "ERROR") == nullptr);
}
