// The depositor's message file: appended to by the upload steps, removed after the upload
// page has shown it. What cannot be stored there is kept for the request's own answer, so
// that a full disk never swallows what the depositor must be told.
#include "UserMessages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "UploadFolderChanges.h"
#include "jeq_misclib.h"

namespace {

// One request per process: what it did to the message file.
struct RequestMessages {
    bool appended = false;     // the file has been opened for an append
    off_t sizeBefore = -1;     // its size before the first append; -1: there was none
    std::string notStored;
};

RequestMessages& request_messages()
{
    static RequestMessages m;
    return m;
}

// The file beside the upload folder dirPath. The messages are reached through the upload folder:
// where it is no folder of the session's own (a link, a plain file), there is none, so that no
// message is ever written through a link elsewhere.
std::string message_file(const char* dirPath)
{
    if (dirPath != nullptr && *dirPath != '\0' && !is_own_upload_folder(dirPath)) return "";
    return std::string(dirPath != nullptr ? dirPath : ".") + "/../err_msg_to_usr.txt";
}

bool write_whole(int fd, const char* text, std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = write(fd, text + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

} // namespace

void append_error_msg_to_user(const char* dirPath, const char* msg)
{
    RequestMessages& m = request_messages();
    const std::string path = message_file(dirPath);
    const std::size_t n = msg != nullptr ? std::strlen(msg) : 0;
    struct stat st;
    const bool existed = !path.empty() && lstat(path.c_str(), &st) == 0;
    // Never through a link another user may have put in place of the file.
    errno = ENOTDIR;
    const int fd = path.empty() ? -1 : open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0660);
    if (fd < 0) {
        jeq_log_message(1, "%s:%d: cannot open error log file: %s: %s", __FILE__, __LINE__, path.c_str(),
                        std::strerror(errno));
        m.notStored.append(msg != nullptr ? msg : "", n);
        return;
    }
    const off_t before = fstat(fd, &st) == 0 ? st.st_size : -1;
    if (!m.appended) {
        m.appended = true;
        m.sizeBefore = existed ? before : -1;
    }
    if (!write_whole(fd, msg, n)) {
        jeq_log_message(1, "%s:%d: cannot write error log file: %s: %s", __FILE__, __LINE__, path.c_str(),
                        std::strerror(errno));
        // Bytes that did land are taken back: a cut fragment would break the page it is put in.
        if (!existed)
            unlink(path.c_str());
        else if (before >= 0 && ftruncate(fd, before) != 0)
            jeq_log_message(1, "%s:%d: cannot cut %s back: %s", __FILE__, __LINE__, path.c_str(), std::strerror(errno));
        m.notStored.append(msg, n);
    }
    close(fd);
}

void clear_error_msg_to_user(const char* dirPath)
{
    const std::string path = message_file(dirPath);
    if (!path.empty()) unlink(path.c_str());
}

const std::string& user_messages_not_stored() { return request_messages().notStored; }

void withdraw_user_messages(const char* dirPath)
{
    RequestMessages& m = request_messages();
    m.notStored.clear();
    if (!m.appended) return;
    const std::string path = message_file(dirPath);
    m.appended = false;
    if (path.empty()) return;
    if (m.sizeBefore < 0) {
        unlink(path.c_str());
        return;
    }
    const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || ftruncate(fd, m.sizeBefore) != 0)
        jeq_log_message(1, "%s:%d: cannot cut %s back: %s", __FILE__, __LINE__, path.c_str(), std::strerror(errno));
    if (fd >= 0) close(fd);
}
