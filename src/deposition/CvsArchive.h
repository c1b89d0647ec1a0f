// Handing a finished deposition to the site's cvs archive (import of a session folder,
// commit of an archived entry folder) and the byte copy the archive packaging uses.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

// Imports every file below projDir into the repository cvsRoot as the new project
// projName (message "Initial creation by VELK-NMR", tags "VELK-NMR" and "start"), the
// binary table files (*.odb) as binary, without keyword expansion, and no file left out by
// cvs's ignore list. cvs runs without a shell, each value one argument; with logName its
// output is appended to that file and the command is written to log first. The project must
// be one plain name, and a module of that name that exists in a local repository is never
// imported into. In a local repository the import counts only when the module then holds
// every file below projDir; a failed one gives up the module it made, so that a repeated
// import starts anew. A failed or refused import is logged and written to log as "Failed cvs
// check-in for " + the command; nothing is retried here. 0 when the project was imported,
// else non-zero.
int add_to_cvs(const char* cvsRoot, const char* projName, const char* projDir,
                const char* logName, std::ostream& log);

// Why a deposit's import would not bring a file of this name (a plain name in a folder of the
// session) into the module, in words for the depositor; null when it does. cvs leaves out a file
// named as its own records, reads a ".cvsignore" as a list of files to leave out, and writes each
// file as its name followed by ",v"; the import's staging takes a staged file's name for a file
// still being written.
const char* cvs_unarchivable_name(std::string_view name);

// The folder of a session in which a deposit's import stages the files it imports.
inline constexpr const char* kCvsStageFolder = ".cvs-import";

// Imports the deposit of code from its session folder as add_to_cvs does: every file and
// folder of the session but the archive files and logs of the session's other deposits (a
// session copied from a deposited one may hold them), the import's own log (logName), what a
// deposit writes only after its import (the outcome, letters and their logs: any the session
// holds are an earlier deposit's) and staged files anywhere, staged by hard links in the
// session's kCvsStageFolder, which is removed again.
int add_deposit_to_cvs(const char* cvsRoot, const char* projName, const std::string& sessionDir,
                       const std::string& code, const std::string& logName, std::ostream& log);

// Commits the archived entry folder VELK_ARCHIVE_DIRECTORY/idNameLC of the working copy
// annotPath through the csh runner; the output replaces annotPath/cvs.log. Both names must
// be single plain names (no "/", neither "." nor ".."), otherwise nothing runs.
void update_cvs_archive_directory(const char* idNameLC, const char* annotPath);

// copy_file results.
inline constexpr int COPY_FILE_OK = 0;
inline constexpr int COPY_FILE_NO_SOURCE = -1;
inline constexpr int COPY_FILE_NO_DESTINATION = -2;
inline constexpr int COPY_FILE_READ_ERROR = -3;
inline constexpr int COPY_FILE_WRITE_ERROR = -4;

// Copies srcfile byte for byte into dstfile (created or emptied); an empty source gives an
// empty destination and 0. Never throws; failures are written to log and returned.
int copy_file(const char* srcfile, const char* dstfile, std::ostream& log);
