// A file written in full under a temporary name beside its destination and renamed into place
// only when complete: a failed run never leaves a partial file at the destination.
#pragma once

#include <string>

class StagedFile {
public:
    // Creates the temporary file beside `destination`; ok() tells whether that worked.
    explicit StagedFile(std::string destination);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    bool ok() const { return !temp_.empty(); }
    const std::string& temp_path() const { return temp_; }
    const std::string& error() const { return error_; }
    // Renames the temporary file onto the destination; false with error() set on failure.
    bool commit();
    // Puts the temporary file in place only when nothing stands at the destination, in one
    // step, so that no file that appeared meanwhile is replaced; false with error() set
    // otherwise (the temporary file is then removed by the destructor).
    bool commit_new();

private:
    std::string destination_;
    std::string temp_;
    std::string error_;
};
