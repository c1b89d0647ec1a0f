// The file the preserved output goes to: opened when the first tree is written, and put in place
// whole at the end of the run or not at all, since a site keeps it as the checked shift file.
#pragma once

#include "OutputFile.h"

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

// An output stream's buffer over a stdio stream: the STAR writer's text goes through it, and
// a failed write or flush marks the stream bad.
class StdioStreamBuf : public std::streambuf {
public:
    void attach(FILE* file) { file_ = file; }
    // The error number of the first failed write or flush; 0 while none failed.
    int error() const { return error_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    bool note(bool ok);

    FILE* file_ = nullptr;
    int error_ = 0;
};

class PreservedOutputFile {
public:
    explicit PreservedOutputFile(std::string path);
    ~PreservedOutputFile();
    PreservedOutputFile(const PreservedOutputFile&) = delete;
    PreservedOutputFile& operator=(const PreservedOutputFile&) = delete;

    // Points the writer's stream `os` at the file, opening it at the first call. False, with
    // a message on standard error, when it cannot be opened or an earlier write failed.
    bool open();
    // False, with a message on standard error, when a write since opening did not reach the file.
    bool written();
    // Puts the file in place (empty when no tree was written) and points `os` back at standard
    // output. False, with a message on standard error, when any part of it failed.
    bool finish();

private:
    std::string path_;
    std::unique_ptr<OutputFile> file_;
    StdioStreamBuf buffer_;
    std::ostream stream_{nullptr};
    bool failed_ = false;
};

// True, with a message on standard error, when the preserved output names the same file as one
// of the inputs ("-" is standard input): writing it would replace an input being checked.
bool preserved_output_is_an_input(const std::string& path, char** inputs, int count);
