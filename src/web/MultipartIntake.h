// Intake of a multipart/form-data upload: the body is read once, every uploaded file is
// written byte for byte into the request's upload folder, and every part becomes one
// row of the parameter table.
#pragma once

#include <cstddef>

#include "CgiEntry.h"
#include "UploadBound.h"

// The longest boundary each decoder takes, in characters after the two hyphens: the page
// decoder's and its quieter twin's. A longer one is refused as no boundary.
inline constexpr std::size_t kLongestPageBoundary = 244;
inline constexpr std::size_t kLongestQuietBoundary = 49;

// The body is read in pieces of this many bytes, each searched for delimiters as it arrives:
// a delimiter line may begin in one piece and end in the next.
inline constexpr std::size_t kMultipartReadPiece = 256 * 1024;

// Decodes the body into `table` (room for VELK_MAX_ENTRIES rows), storing files under
// `path` (which ends in "/"); returns the number of parts. A body that is not a usable
// multipart upload, or that is too large, or a file that cannot be stored, is answered
// with a complete error page on standard output and ends the process (status 1).
int html_decode_multipart_form_data(entry* table, const char* path);

// The library's quieter twin: problems are logged and give 0 rows (a file that cannot
// be stored is skipped), and uploaded text is stored with line ends made plain and
// bytes outside printable ASCII dropped, except for .Z and .gz files.
int ht_decode_multipart_form_data(entry* table, const char* path);
