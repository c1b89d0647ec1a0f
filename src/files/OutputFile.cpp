// Complete-or-nothing output files: a private file beside the target, given the mode a newly
// created target would have (or the existing target's), renamed over the target when complete.
#include "OutputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace {

std::optional<FileId> id_of(int statResult, const struct stat& st) {
    if (statResult != 0)
        return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

// Where the bytes must go: through a symbolic link to the file it names, as opening the link
// for writing would, so the rename replaces that file and not the link.
std::string resolved_target(const std::string& target) {
    struct stat st;
    if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return target;
    char resolved[PATH_MAX];
    return realpath(target.c_str(), resolved) ? std::string(resolved) : target;
}

// The permission bits the target keeps: its own when it exists, else those a new file gets.
mode_t target_mode(const struct stat* existing) {
    if (existing)
        return existing->st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Closes a stream whose descriptor is gone, keeping errno of the failure before.
void discard(FILE* stream) {
    const int saved = errno;
    std::fclose(stream);
    errno = saved;
}

} // namespace

std::optional<FileId> file_id(const std::string& path) {
    struct stat st;
    return id_of(stat(path.c_str(), &st), st);
}

std::optional<FileId> file_id(int fd) {
    struct stat st;
    return id_of(fstat(fd, &st), st);
}

std::unique_ptr<OutputFile> OutputFile::create(const std::string& target) {
    const std::string path = resolved_target(target);
    struct stat st;
    const bool exists = stat(path.c_str(), &st) == 0;
    // A target this user may not write stays refused, as opening it for writing would be.
    if (exists && access(path.c_str(), W_OK) != 0)
        return nullptr;
    if (exists && !S_ISREG(st.st_mode)) {
        FILE* direct = std::fopen(path.c_str(), "w");
        if (!direct)
            return nullptr;
        return std::unique_ptr<OutputFile>(new OutputFile(direct, "", path));
    }
    std::vector<char> name(path.begin(), path.end());
    const char suffix[] = ".XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix); // with the terminating NUL
    const int fd = mkstemp(name.data()); // never an existing file or link
    if (fd < 0)
        return nullptr;
    FILE* stream = nullptr;
    if (fchmod(fd, target_mode(exists ? &st : nullptr)) != 0 ||
        !(stream = fdopen(fd, "w"))) {
        const int saved = errno;
        unlink(name.data());
        close(fd);
        errno = saved;
        return nullptr;
    }
    return std::unique_ptr<OutputFile>(new OutputFile(stream, name.data(), path));
}

OutputFile::~OutputFile() {
    if (stream_)
        discard(stream_);
    if (!privatePath_.empty())
        unlink(privatePath_.c_str());
}

bool OutputFile::commit() {
    if (!stream_)
        return false;
    FILE* stream = stream_;
    stream_ = nullptr;
    const bool flushed = std::fflush(stream) == 0;
    if (!flushed || std::ferror(stream)) {
        if (flushed)
            errno = EIO; // an earlier write failed; its own error number is gone
        discard(stream);
        return false;
    }
    if (std::fclose(stream) != 0)
        return false;
    if (privatePath_.empty())
        return true;
    if (std::rename(privatePath_.c_str(), target_.c_str()) != 0)
        return false;
    privatePath_.clear();
    return true;
}
