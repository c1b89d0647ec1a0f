// Temporary file beside the destination: made without a name, locked, and only then given its
// name (a name no other writer has), so that no moment exists at which it is named and not
// locked; renamed into place or removed, and its lock let go after that.
#include "StagedFile.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <dirent.h>

#include "CheckedWrites.h"

namespace {

// A temporary file is named after its destination, this suffix and unique letters (mkstemp's
// kind, which the names of earlier versions hold).
constexpr std::string_view kStagedSuffix = ".part";
constexpr std::size_t kUniqueLetters = 6;
constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameTries = 100;

std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Letters from a generator seeded once per process by the kernel's random bytes (and the
// clock, should those fail), the process id mixed in at each name so that a forked child does
// not follow its parent; a name that is taken all the same is retried with the next letters.
std::string unique_letters()
{
    static unsigned long long state = [] {
        unsigned long long seed = 0;
        if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed))
            seed = static_cast<unsigned long long>(time(nullptr)) * 0x9E3779B97F4A7C15ULL ^
                   static_cast<unsigned long long>(clock());
        return seed | 1;
    }();
    state ^= static_cast<unsigned long long>(getpid()) << 17;
    std::string letters;
    for (std::size_t i = 0; i < kUniqueLetters; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        letters += kLetters[state % kLetters.size()];
    }
    return letters;
}

bool lock(int fd)
{
    while (flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) return false;
    return true;
}

// A file without a name in the destination's folder, locked, then linked under a unique
// temporary name; -1 with errno set when that cannot be done, and *unsupported when the file
// system makes no files without a name.
int named_locked_file(const std::string& base, mode_t mode, std::string& name, bool* unsupported)
{
    const int fd = open(folder_of(base).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd < 0) {
        *unsupported = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
        return -1;
    }
    if (!lock(fd)) {
        const int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int tries = 0; tries < kNameTries; ++tries) {
        name = base + unique_letters();
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return fd;
        if (errno != EEXIST) break;
    }
    const int e = errno;
    close(fd);
    *unsupported = e == ENOENT && access("/proc/self/fd", F_OK) != 0;
    errno = e;
    return -1;
}

// Where the file system makes no files without a name: mkstemp's file, locked at once. (A
// sweep that came between the two would take it for a stopped writer's.)
int mkstemp_locked_file(const std::string& base, std::string& name)
{
    std::string pattern = base + std::string(kUniqueLetters, 'X');
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkstemp(buffer.data());
    if (fd < 0) return -1;
    name = buffer.data();
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (!lock(fd)) {
        const int e = errno;
        unlink(name.c_str());
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

} // namespace

StagedFile::StagedFile(std::string destination, mode_t mode) : destination_(std::move(destination)) {
    // The finished file gets its own mode (by default the usual mode of a new file), never
    // a wider one while it is written.
    if (mode == kNewFileMode) {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    const std::string base = destination_ + std::string(kStagedSuffix);
    std::string name;
    bool unsupported = false;
    int fd = named_locked_file(base, 0600, name, &unsupported);
    if (fd < 0 && unsupported) fd = mkstemp_locked_file(base, name);
    if (fd < 0) {
        failed(std::strerror(errno));
        return;
    }
    if (fchmod(fd, mode) != 0) {
        const int e = errno;
        unlink(name.c_str());
        close(fd);
        errno = e;
        failed(std::strerror(e));
        return;
    }
    fd_ = fd;
    temp_ = name;
}

StagedFile::~StagedFile() {
    if (!temp_.empty())
        std::remove(temp_.c_str());
    let_go();
}

void StagedFile::let_go() {
    temp_.clear();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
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
    // A text written before is replaced whole; the first one goes into the empty file as it is.
    if (written_ && (ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) != 0))
        return failed(std::strerror(errno));
    written_ = true;
    errno = 0;
    if (!write_all(fd_, text)) {
        if (errno == 0) errno = EIO;
        return failed(std::strerror(errno));
    }
    return true;
}

bool StagedFile::commit() {
    if (temp_.empty())
        return false;
    if (std::rename(temp_.c_str(), destination_.c_str()) != 0)
        return failed(std::strerror(errno));
    let_go();
    return true;
}

bool StagedFile::commit_new() {
    if (temp_.empty())
        return false;
    // A hard link fails when the destination exists, where a rename would replace it.
    if (link(temp_.c_str(), destination_.c_str()) != 0)
        return failed(errno == EEXIST ? std::string("exists already; not replaced") : std::strerror(errno));
    std::remove(temp_.c_str());
    let_go();
    return true;
}

bool is_staged_file_name(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    // A destination's own name comes first: a bare suffix names no staged file.
    const std::size_t tail = kStagedSuffix.size() + kUniqueLetters;
    if (name.size() <= tail || name.substr(name.size() - tail, kStagedSuffix.size()) != kStagedSuffix)
        return false;
    for (const char c : name.substr(name.size() - kUniqueLetters))
        if (kLetters.find(c) == std::string_view::npos) return false;
    return true;
}

int remove_abandoned_staged_files(const std::string& folder) {
    std::vector<std::string> staged;
    {
        const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), &closedir);
        if (!dir) return 0;
        while (const dirent* e = readdir(dir.get()))
            if (is_staged_file_name(e->d_name)) staged.emplace_back(e->d_name);
    }
    int removed = 0;
    for (const std::string& name : staged) {
        const std::string path = folder + name;
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // The lock is free only once the writer is gone; holding it, this sweep is the only
        // one that removes the file, and only while the name still leads to it.
        struct stat held {}, named {};
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            lstat(path.c_str(), &named) == 0 && named.st_ino == held.st_ino && named.st_dev == held.st_dev &&
            unlink(path.c_str()) == 0)
            ++removed;
        close(fd);
    }
    return removed;
}
