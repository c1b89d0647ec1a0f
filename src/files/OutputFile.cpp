// Complete-or-nothing output files: a staged file beside the target, given the mode a newly
// created target would have (or the existing target's), renamed over the target when complete.
#include "OutputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "CheckedWrites.h"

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
        return std::unique_ptr<OutputFile>(new OutputFile(direct, nullptr));
    }
    auto staged = std::make_unique<StagedFile>(path); // never an existing file or link
    if (!staged->ok())
        return nullptr;
    // The target keeps its own permission bits; a new one gets those of a new file.
    if (exists && chmod(staged->temp_path().c_str(), st.st_mode & 07777) != 0)
        return nullptr;
    FILE* stream = std::fopen(staged->temp_path().c_str(), "w");
    if (!stream)
        return nullptr;
    return std::unique_ptr<OutputFile>(new OutputFile(stream, std::move(staged)));
}

OutputFile::~OutputFile() {
    if (stream_)
        discard(stream_);
}

bool OutputFile::commit() {
    if (!stream_)
        return false;
    FILE* stream = stream_;
    stream_ = nullptr;
    if (const int e = close_written_stream(stream); e != 0) {
        errno = e;
        return false;
    }
    return !staged_ || staged_->commit();
}
