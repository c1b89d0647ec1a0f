// Small owners of what the C library hands out by number or handle: a file descriptor and
// an open folder, each closed when its owner goes.
#pragma once

#include <memory>

#include <dirent.h>
#include <unistd.h>

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    // Closes the descriptor held so far and takes fd.
    void reset(int fd = -1)
    {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }
    // Gives the descriptor up without closing it.
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

struct FolderCloser {
    void operator()(DIR* d) const { closedir(d); }
};
using UniqueFolder = std::unique_ptr<DIR, FolderCloser>;
