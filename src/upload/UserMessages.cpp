// The depositor's message file: appended to by the upload steps, removed after the upload
// page has shown it.
#include "UserMessages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "jeq_misclib.h"

namespace {

std::string message_file(const char* dirPath)
{
    return std::string(dirPath != nullptr ? dirPath : ".") + "/../err_msg_to_usr.txt";
}

} // namespace

void append_error_msg_to_user(const char* dirPath, const char* msg)
{
    const std::string path = message_file(dirPath);
    // Never through a link another user may have put in place of the file.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0660);
    if (fd < 0) {
        jeq_log_message(1, "%s:%d: cannot open error log file: %s: %s", __FILE__, __LINE__, path.c_str(),
                        std::strerror(errno));
        return;
    }
    const std::size_t n = msg != nullptr ? std::strlen(msg) : 0;
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = write(fd, msg + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
    }
    close(fd);
}

void clear_error_msg_to_user(const char* dirPath)
{
    unlink(message_file(dirPath).c_str());
}
