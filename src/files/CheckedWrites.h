// Writes whose every byte is accounted for: all of a buffer to a descriptor, and the close of
// a stream that was written, each telling whether the bytes reached the file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

// Writes all n bytes to fd, again after a short write or an interrupted one; false when
// the descriptor takes no more.
bool write_all(int fd, const char* data, std::size_t n);
bool write_all(int fd, std::string_view text);

// Closes a stream that was written: 0 when every write and the close reached the file, else
// the error number of the first failure (EIO when the stream kept none).
int close_written_stream(std::FILE* out);
