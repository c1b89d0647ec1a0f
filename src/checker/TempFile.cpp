// Scratch files for the checker, created so that no other user can pre-place or redirect them.
#include "TempFile.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>
#include <vector>

std::string temp_directory() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

std::unique_ptr<TempFile> TempFile::create(const std::string& prefix, std::string& path) {
    path = temp_directory() + "/" + prefix + "XXXXXX";
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    int fd = mkstemp(name.data()); // O_CREAT|O_EXCL, mode 0600: links are never followed
    if (fd < 0)
        return nullptr;
    FILE* f = fdopen(fd, "w+");
    if (!f) {
        int saved = errno;
        unlink(name.data());
        close(fd);
        errno = saved;
        return nullptr;
    }
    path = name.data();
    return std::unique_ptr<TempFile>(new TempFile(f, path));
}

TempFile::~TempFile() {
    stream_.reset();
    unlink(path_.c_str());
}

bool copy_stream(FILE* from, FILE* to) {
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, from)) > 0)
        if (std::fwrite(buf, 1, n, to) != n)
            return false;
    return !std::ferror(from);
}
