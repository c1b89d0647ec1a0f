// Temporary file beside the destination, renamed into place or removed.
#include "StagedFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

StagedFile::StagedFile(std::string destination) : destination_(std::move(destination)) {
    std::string pattern = destination_ + ".partXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        error_ = destination_ + ": " + std::strerror(errno);
        return;
    }
    // The finished file gets the usual mode of a new file, not mkstemp's private one.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    temp_ = name.data();
}

StagedFile::~StagedFile() {
    if (!temp_.empty())
        std::remove(temp_.c_str());
}

bool StagedFile::commit() {
    if (temp_.empty())
        return false;
    if (std::rename(temp_.c_str(), destination_.c_str()) != 0) {
        error_ = destination_ + ": " + std::strerror(errno);
        return false;
    }
    temp_.clear();
    return true;
}

bool StagedFile::commit_new() {
    if (temp_.empty())
        return false;
    // A hard link fails when the destination exists, where a rename would replace it.
    if (link(temp_.c_str(), destination_.c_str()) != 0) {
        error_ = destination_ + ": " +
                 (errno == EEXIST ? std::string("exists already; not replaced") : std::strerror(errno));
        return false;
    }
    std::remove(temp_.c_str());
    temp_.clear();
    return true;
}
