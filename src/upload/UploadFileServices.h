// Operations on single files of the session's upload folder: sending one back, deleting one
// with its Upload_data row, clearing out files the session does not know, and the debug dump
// of the file tables.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

class CifFileObj;
class ISTable;
class UploadFolderChanges;

// The whole answer of a download: the file's bytes, or an error page for a name that is not
// a plain file name of dirPath, one of the site's records there, or a file that cannot be
// opened.
void getFileContents(FILE* out, const char* upload_fName, const char* dirPath);

// Deletes the file, its ".proc." companion and its Upload_data row. A frozen file, a
// non-empty coordinate file, a name that is not a plain file name or is one of the site's
// records, and a file that cannot be removed are refused with an error page on out (and false); nothing is written on success.
// The files are set aside through `changes`: they go once the caller has written the table
// file without the row (changes.Commit()), and come back when it could not.
bool delFile(CifFileObj* fobj, const char* blockId, FILE* out, const char* upload_fName, const char* dirPath,
             int delNum, UploadFolderChanges& changes);

// Removes every file of dir that neither Upload_data names nor keep names (by the part after
// the last "/"); the site's own records there stay, and a dir that is a link is never entered.
// Problems are written into the page on stdout.
void remove_every_file_not_in(const char* dir, ISTable* fileTbl, const std::vector<std::string>& keep);

// At a debug level only: appends the file tables and a listing of the upload folder path to
// the session's debugDumpFileTables.txt.
void debug_dump_file_tables(CifFileObj* fobj, const char* path, int line);

// One table in the dump's format.
void dumpTbl(FILE* dumpFile, ISTable* tbl);

// True for a name that stands for one file directly inside a folder.
bool is_plain_file_name(const char* name);

// Why a request may not name the file `name` of the upload folder, in words for the depositor:
// a name that is no plain file name, or one of the site's own records there (which only the
// site's own steps touch); null when it may.
const char* named_file_refusal(const char* name);

// Whether `name` is one of the depositor's files: Upload_data (uploads) has its row, or the
// upload folder uploadDir holds a file of that name that is not one of the site's records.
bool is_depositor_file(ISTable* uploads, const std::string& uploadDir, const std::string& name);
