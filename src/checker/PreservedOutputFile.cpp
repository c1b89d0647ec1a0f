// The preserved output's file: a private file beside the named one, renamed over it when the run
// has written everything, so a lost or partial preserved output never passes as success.
#include "PreservedOutputFile.h"

#include "StarLibrary.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>

// Carries the STAR writer's text through a stream buffer into a stdio file that is committed only
// after a clean flush. Opening redirects the global `os`, and finishing restores it before the
// commit. The buffer keeps the first error number, and a failed open, write or commit is
// remembered, so later calls return false at once.
bool StdioStreamBuf::note(bool ok) {
    if (!ok && error_ == 0)
        error_ = errno != 0 ? errno : EIO;
    return ok;
}

// The buffer sets up no put area, so single characters arrive here one by one; an end-of-file
// argument carries no character and counts as success.
StdioStreamBuf::int_type StdioStreamBuf::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    return note(std::fputc(traits_type::to_char_type(c), file_) != EOF) ? c : traits_type::eof();
}

std::streamsize StdioStreamBuf::xsputn(const char* s, std::streamsize n) {
    const std::size_t put = std::fwrite(s, 1, static_cast<std::size_t>(n), file_);
    note(put == static_cast<std::size_t>(n));
    return static_cast<std::streamsize>(put);
}

int StdioStreamBuf::sync() {
    return note(std::fflush(file_) == 0 && !std::ferror(file_)) ? 0 : -1;
}

namespace {

void report_failure(const char* what, const std::string& path, int error) {
    std::fprintf(stderr, "error %s %s: %s\n", what, path.c_str(), std::strerror(error));
}

} // namespace

PreservedOutputFile::PreservedOutputFile(std::string path) : path_(std::move(path)) {}

PreservedOutputFile::~PreservedOutputFile() {
    // `os` outlives this object and must not be left pointing at its member stream.
    if (os == &stream_)
        os = &std::cout;
}

bool PreservedOutputFile::open() {
    if (failed_)
        return false;
    if (!file_) {
        file_ = OutputFile::create(path_);
        if (!file_) {
            report_failure("opening", path_, errno);
            failed_ = true;
            return false;
        }
        buffer_.attach(file_->stream());
        // The stream was built with a null buffer and so starts out bad; setting one also clears
        // that state.
        stream_.rdbuf(&buffer_);
    }
    os = &stream_;
    return true;
}

bool PreservedOutputFile::written() {
    if (failed_)
        return false;
    // Without a buffer nothing was opened, which is no failure; a stream marked bad by an earlier
    // write fails here too.
    if (stream_.rdbuf() && !stream_.flush()) {
        report_failure("writing", path_, buffer_.error() != 0 ? buffer_.error() : EIO);
        failed_ = true;
    }
    return !failed_;
}

bool PreservedOutputFile::finish() {
    const bool opened = open();
    // Done before the checks, so the failing paths restore `os` as well.
    os = &std::cout;
    if (!opened || !written())
        return false;
    if (!file_->commit()) {
        report_failure("writing", path_, errno);
        failed_ = true;
        return false;
    }
    return true;
}

bool preserved_output_is_an_input(const std::string& path, char** inputs, int count) {
    const std::optional<FileId> output = file_id(path);
    if (!output)
        return false;
    // File identities are compared, not path texts; an input without one never matches, as the
    // output's is set by now.
    for (int i = 0; i < count; ++i) {
        const bool isStdin = std::strcmp(inputs[i], "-") == 0;
        if (output == (isStdin ? file_id(STDIN_FILENO) : file_id(inputs[i]))) {
            std::fprintf(stderr, "error: the preserved output %s is the input %s\n", path.c_str(),
                         inputs[i]);
            return true;
        }
    }
    return false;
}
