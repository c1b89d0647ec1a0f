// One decoded request parameter, as the request decoders and the multipart intake
// fill it and the look-ups read it.
#pragma once

#include <cstddef>
#include <cstdlib>

struct entry {
    char* name;  // parameter name (heap)
    char* val;   // decoded value; for an uploaded file the stored file's path (heap)
    char* file;  // stored upload's path; for a plain field of an upload a copy of
                 // the value; null for query strings and url-encoded bodies
    int isFile;  // 1 for a file field of an upload
    int replaced; // 1 when decoding turned bytes of the value that a table cell cannot hold
                  // (control characters other than line ends, bytes outside 7-bit ASCII)
                  // into blanks; for a file field, when the name it is stored under had its
                  // control bytes made "_"
    char* sent;   // for a file field, the file name as the browser sent it (after its last "\"
                  // and "/"), which may hold any byte, NUL among them: sentLength bytes (heap)
    std::size_t sentLength;
};

// Releases what a decoder gave the row and empties it.
inline void release_entry(entry& e)
{
    std::free(e.name);
    std::free(e.val);
    std::free(e.file);
    std::free(e.sent);
    e = entry{};
}

// Rows of the process's parameter table. A group form of a real entry posts one field per
// cell of every row -- the test entry's shift list alone posts more than 13,000 -- so the
// table must hold far more than a small form needs, or a save silently loses the cells
// beyond it. Untouched rows cost no memory: no page of the table is backed before it is written.
constexpr int VELK_MAX_ENTRIES = 1000000;

// Which kinds of file an import captured, and the application context.
struct UPD_HANDLE {
    int iDATA;
    int iSF;
    int iDF;
    int iNC;
    int iCC;
    int iCS;
    int iDC;
    int context;
};
