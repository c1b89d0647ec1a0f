// An output file that replaces its target only once it is complete, and the identity test that
// keeps a program from writing over one of its own inputs.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "StagedFile.h"

// The device and inode of a file: two paths (or an open descriptor and a path) name the same
// file exactly when these agree.
struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId&) const = default;
};

// The identity of the file a path names (links followed); empty when it does not exist.
std::optional<FileId> file_id(const std::string& path);
// The identity of the file behind an open descriptor.
std::optional<FileId> file_id(int fd);

// A StagedFile written through a stream and renamed over the target by commit(), so a failed
// run leaves the target as it was, and the target may be read until the end. A target that
// exists and is no regular file (a device, a pipe) is written directly.
class OutputFile {
public:
    // Opens the file to write; null with errno set when it cannot be made.
    static std::unique_ptr<OutputFile> create(const std::string& target);
    // Removes the staged file unless it was committed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    FILE* stream() const { return stream_; }

    // Flushes and closes the stream and puts the file in place. False with errno set when any
    // write, the close or the rename failed; the target is then untouched.
    bool commit();

private:
    OutputFile(FILE* stream, std::unique_ptr<StagedFile> staged) : stream_(stream), staged_(std::move(staged)) {}

    FILE* stream_;
    std::unique_ptr<StagedFile> staged_; // null when the target is written directly
};
