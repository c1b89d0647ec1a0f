// Temporary file beside the destination, made by mkstemp (a name no other writer has),
// renamed into place or removed.
#include "StagedFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "CheckedWrites.h"

namespace {

// A temporary file is named after its destination, this suffix and mkstemp's unique letters.
constexpr std::string_view kStagedSuffix = ".part";
constexpr std::size_t kUniqueLetters = 6;

} // namespace

StagedFile::StagedFile(std::string destination, mode_t mode) : destination_(std::move(destination)) {
    std::string pattern = destination_ + std::string(kStagedSuffix) + std::string(kUniqueLetters, 'X');
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        failed(std::strerror(errno));
        return;
    }
    // The finished file gets its own mode (by default the usual mode of a new file), not
    // mkstemp's private one.
    if (mode == kNewFileMode) {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0) {
        const int e = errno;
        close(fd);
        std::remove(name.data());
        errno = e;
        failed(std::strerror(e));
        return;
    }
    close(fd);
    temp_ = name.data();
}

StagedFile::~StagedFile() {
    if (!temp_.empty())
        std::remove(temp_.c_str());
}

bool StagedFile::failed(const std::string& why) {
    const int saved = errno;
    error_ = destination_ + ": " + why;
    errno = saved;
    return false;
}

bool StagedFile::write_text(std::string_view text) {
    if (temp_.empty())
        return false;
    const int fd = open(temp_.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return failed(std::strerror(errno));
    errno = 0;
    const bool written = write_all(fd, text);
    const int writeError = errno != 0 ? errno : EIO;
    const bool closed = close(fd) == 0;
    if (!written)
        errno = writeError;
    if (!written || !closed)
        return failed(std::strerror(errno));
    return true;
}

bool StagedFile::commit() {
    if (temp_.empty())
        return false;
    if (std::rename(temp_.c_str(), destination_.c_str()) != 0)
        return failed(std::strerror(errno));
    temp_.clear();
    return true;
}

bool StagedFile::commit_new() {
    if (temp_.empty())
        return false;
    // A hard link fails when the destination exists, where a rename would replace it.
    if (link(temp_.c_str(), destination_.c_str()) != 0)
        return failed(errno == EEXIST ? std::string("exists already; not replaced") : std::strerror(errno));
    std::remove(temp_.c_str());
    temp_.clear();
    return true;
}

bool is_staged_file_name(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    // A destination's own name comes first: a bare suffix names no staged file.
    const std::size_t tail = kStagedSuffix.size() + kUniqueLetters;
    if (name.size() <= tail || name.substr(name.size() - tail, kStagedSuffix.size()) != kStagedSuffix)
        return false;
    // mkstemp's letters are ASCII letters and digits.
    for (const char c : name.substr(name.size() - kUniqueLetters))
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}
