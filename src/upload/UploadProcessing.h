// Turning one received file into data of the session: decompression, the NMR-STAR version
// sniffing, conversion to the interface tables by the site's converters, insertion into the
// session's tables and the file's row in Upload_data.
#pragma once
#include <cstdio>
#include <string>

#include "UploadState.h"

class CifBuilder;
class CifFileObj;
class CifViewObj;
class ISTable;
class UploadFolderChanges;

extern const char g_v2_syn[]; // "NMR-STAR 2.1"
extern const char g_v3_syn[]; // "NMR-STAR V3"

// When the file name ends in .Z, .gz or .zip (any letter case), replaces the file by its
// decompressed form, cuts the extension off fName and returns true (also when decompressing
// failed, which is reported to the depositor and leaves no file under the shortened name).
// The decompressed form is bounded like the request (VELK_UPLOAD_LIMIT): unpacking stops at
// the bound, and the depositor is told that the file is too large once unpacked.
bool possibly_uncompress(const char* dirPath, std::string& fName);

// g_v2_syn or g_v3_syn by the shape of the tags in the file's save frames, or
// userGivenType itself for a tie or a file that cannot be read.
const char* determineVersion(const char* fName, const char* userGivenType);

// Stores the upload fName in the session's upload folder dirName, refuses a frozen name,
// converts NMR-STAR to the interface tables, inserts them (when attemptExtract) and records
// the file in Upload_data; *fileListTbl is refreshed. The folder's files change through
// `changes`: a file stored earlier under the name (and an earlier coordinate file the upload
// replaces) is set aside, to go when the caller has written the table file (changes.Commit())
// and to come back when it has not; a file that is not recorded is taken out again at once. Everything for the depositor goes to
// the message file. An upload in an NMR-STAR category that is empty or holds no NMR-STAR save
// frames is refused before it is stored, and a file whose conversion fails is reported and not
// recorded. True when the file was recorded.
// A coordinate file ("pdb" or "cif" prechecked unless suppressPrecheck) is converted to PDBx
// and to the interface tables, and gated when the deposition also goes to the structure
// archive; an empty constraints file is refused; a recorded coordinate or constraints file is
// also named in Deposited_data_files.
bool processSubmission(FILE* out, CifBuilder& cb, CifFileObj* fobj, CifViewObj* vobj,
                       ISTable** fileListTbl, const char* fName, const char* fCat,
                       ExclusiveType eType, const char* fSyn, const char* dirName,
                       bool attemptExtract, bool suppressPrecheck, UploadFolderChanges& changes);

// The session's own files, which no work file of an upload may replace.
bool is_session_own_file(const std::string& name);

// True when the Upload_data row of the name is frozen at upload (Data_file_immutable_flag
// exactly "yes").
bool is_frozen_upload(ISTable* uploads, const std::string& name);
