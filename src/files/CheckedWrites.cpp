// Checked writes: a short or interrupted write is continued, and a stream's earlier write
// error is not lost behind a close that succeeds.
#include "CheckedWrites.h"

#include <cerrno>

#include <unistd.h>

bool write_all(int fd, const char* data, std::size_t n)
{
    while (n > 0) {
        const ssize_t done = ::write(fd, data, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        data += done;
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

bool write_all(int fd, std::string_view text) { return write_all(fd, text.data(), text.size()); }

int close_written_stream(std::FILE* out)
{
    const bool written = std::ferror(out) == 0;
    const int writeError = errno;
    errno = 0;
    const bool closed = std::fclose(out) == 0;
    if (written && closed) return 0;
    return !closed && errno != 0 ? errno : writeError != 0 ? writeError : EIO;
}
