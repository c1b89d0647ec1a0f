// Returning to the caller's working directory after work inside a session folder, whatever
// way that work ends (the outside programs of the checks and reports run in their folders).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include "jeq_misclib.h"

class DirectoryReturn {
public:
    DirectoryReturn() : fd_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~DirectoryReturn()
    {
        if (fd_ < 0) return;
        if (fchdir(fd_) != 0) jeq_log_message(1, "%s:%d: cannot return to the working directory", __FILE__, __LINE__);
        close(fd_);
    }
    DirectoryReturn(const DirectoryReturn&) = delete;
    DirectoryReturn& operator=(const DirectoryReturn&) = delete;

private:
    int fd_;
};
