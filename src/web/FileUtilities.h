// Small file and path utilities of the CGI programs: readability test, byte-for-byte
// copy, the parts of a path, the directory test of restarts and the root name of a file
// (with the checked writes of the files module).
#pragma once

#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "CheckedWrites.h"

// True when path can be opened for reading.
bool exists(const char* path);
bool exists(const std::string& path);

// Copies src to dst byte for byte (dst created or emptied). Throws the name (a
// const char*, the argument itself) of the file that cannot be opened, or dst when
// writing it fails. Copying a file onto itself leaves it as it is.
void copyfile(const char* src, const char* dst);
void copyfile(const std::string& src, const char* dst);
void copyfile(const char* src, const std::string& dst);
void copyfile(const std::string& src, const std::string& dst);

// A copy that failed. Its text holds its own copy of the file names: it outlives the paths it
// was given (a thrown const char* names memory freed while the stack unwinds).
struct FileCopyError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Copies as copyfile does; throws FileCopyError naming both files, the one that failed and why.
void copy_file_or_throw(const std::string& src, const std::string& dst);

// The file-name part of a path ("" for the root directory, an empty path and ".");
// a trailing slash is dropped first.
std::string base_name(const char* filename);
std::string base_name(const std::string& filename);

// The directory part of a path, as POSIX dirname gives it.
std::string dir_name(const char* filename);
std::string dir_name(const std::string& filename);

// From the last "." of the whole path to its end ("" without a dot).
std::string file_ext(const char* filename);
std::string file_ext(const std::string& filename);

// 1 for a directory and for an empty path; 0 (and a log line) for a null path, a
// missing path or one that is not a directory.
int is_directory(const char* path);

// The file-name part of path up to its first "." as a new text (release with delete[]);
// null for a null or empty path or one ending in "/".
char* jeq_root_id_name(const char* path);
