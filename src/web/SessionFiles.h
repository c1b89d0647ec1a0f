// Small files of a session folder that the short-lived requests share: the view address
// Category.current (NUL-terminated fields) and the upload progress file progressBar.txt.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Writes value without carriage returns and a NUL byte; "?" for a null or empty value.
void putfield(FILE* stream, const char* value);

// Reads one field into buffer (zero-filled, at most size - 1 bytes kept) and returns the
// number of bytes of the field, those that did not fit included.
int getfield(FILE* stream, char* buffer, int size);

// Reads past the next NUL byte (or to the end of the stream).
void skipfield(FILE* stream);

// Remembers in dir + "Category.current" the data group last opened; nothing happens for
// an empty category or an unwritable folder.
void set_current_view_address(const char* dir, const char* block, const char* category,
                              const char* viewCategory);

// Reads the three fields back into buffers of 4096 bytes; a missing file leaves them as
// they are, a short one gives empty texts for the missing fields.
void get_current_view_address(const char* dir, char* block, char* category, char* viewCategory);

// Replaces dir + "/progressBar.txt" by two lines, legend and value, under the lock of that
// name; readers see the old file or the new one, never a part of one.
void update_progress_bar(const char* dir, const char* legend, int value);

// Reads dir + "/progressBar.txt": its first line (at most 2047 characters, the line break
// kept) into legend and the decimal number after it into value (-1 when none can be read).
// The writers put the file in place by renaming, so one open sees one whole version.
// False, with an empty legend and -1, when the file does not open.
bool read_progress_bar(const char* dir, std::string& legend, int& value);
