// Owners of the checker's files: stdio streams closed on scope exit, and private scratch files
// made with mkstemp (mode 0600, never an existing file or link) that are removed with their owner.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

struct FileCloser {
    void operator()(FILE* f) const {
        if (f)
            std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// The folder for scratch files: $TMPDIR when set and not empty, else /tmp.
std::string temp_directory();

class TempFile {
public:
    // Creates "<temp folder>/<prefix>XXXXXX" open for update. On failure the result is empty,
    // `path` holds the template that was tried and errno is set.
    static std::unique_ptr<TempFile> create(const std::string& prefix, std::string& path);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    FILE* stream() const { return stream_.get(); }
    const std::string& path() const { return path_; }

private:
    TempFile(FILE* stream, std::string path) : stream_(stream), path_(std::move(path)) {}
    FilePtr stream_;
    std::string path_;
};

// Copies the rest of `from` into `to`; false when reading or writing failed.
bool copy_stream(FILE* from, FILE* to);
