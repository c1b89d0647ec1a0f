// Download, delete, clean-up and debug dump of the files in the session's upload folder.
#include "UploadFileServices.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CifFileObj.h"
#include "ISTable.h"
#include "PageSkeleton.h"
#include "TableCells.h"
#include "UploadFolderChanges.h"
#include "UploadState.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "WorkingDirectory.h"
#include "jeq_misclib.h"

namespace {

// The error page of a download or delete: message already escaped where it holds values.
void file_error_page(FILE* out, const std::string& message)
{
    std::fputs("Content-type: text/html\n", out);
    // The second newline ends the header block. Both header lines must therefore come before any
    // page text, and a caller must not have written to out before an error page.
    std::fputs("Window-target: top\n\n", out);
    html_display_open_page(out, "Upload", HTML_STYLE_SITE);
    html_display_page_title_logo(out, "", HTML_STYLE_SITE);
    html_display_return_tool_top(out, VELK_UNIQUE_ID);
    // The message goes out as it is, markup included; callers build it with filled, which escapes
    // the variable parts.
    std::fputs(message.c_str(), out);
    html_display_close_page(out, HTML_STYLE_SITE);
    std::fflush(out);
}

std::string filled(const char* head, const std::string& value, const char* tail, const std::string& reason)
{
    // Head and tail are the program's own markup and stay raw, while value and reason are escaped
    // because they can hold a file name or a path.
    return head + html_escape(value) + tail + html_escape(reason) + "<BR>\n";
}

std::string after_last_slash(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Why deleting the row's file is refused; empty when it may go.
std::string delete_refusal(ISTable* t, const char* name, const struct stat& st)
{
    // Without a table, a name column or a matching row there is no rule to apply, so a file the
    // table does not know may be deleted.
    if (t == nullptr) return "";
    const int nameCol = t->GetColumnIndex("Data_file_name");
    if (nameCol < 0) return "";
    auto rows = matching_rows(t, nameCol, name);
    if (!rows) return "";
    // The first match decides, and delFile deletes the first match as well.
    const int row = (*rows)[0];
    const int flagCol = t->GetColumnIndex("Data_file_immutable_flag");
    if (flagCol >= 0 && std::strcmp(cell_ptr(t, flagCol, row), "yes") == 0)
        return "The file is frozen at upload and cannot be deleted.";
    const int catCol = t->GetColumnIndex("Data_file_Sf_category");
    // An empty coordinate file is exempt from this rule and can be deleted.
    if (catCol >= 0 && std::strcmp(cell_ptr(t, catCol, row), "Coordinate File") == 0 && st.st_size > 0)
        return "A coordinate file cannot be deleted; it may be replaced with a new upload.";
    return "";
}

std::string permissions(mode_t m)
{
    std::string s = S_ISDIR(m) ? "d" : S_ISLNK(m) ? "l" : "-";
    const char* letters = "rwxrwxrwx";
    // The mask starts at the owner's read bit and moves down one bit per letter, so mode 0644
    // gives "rw-r--r--" after the type character.
    for (int i = 0; i < 9; ++i) s += (m & (0400 >> i)) ? letters[i] : '-';
    return s;
}

// A long listing of the folder, written by the program itself.
void list_folder(FILE* dump, const char* path)
{
    DIR* d = opendir(path);
    if (d == nullptr) {
        std::fprintf(dump, "ls: cannot access '%s': %s\n", path, std::strerror(errno));
        return;
    }
    // The set sorts the names, as readdir returns them in no fixed order. The total printed below
    // is the number of names, not of disk blocks.
    std::set<std::string> names;
    while (dirent* e = readdir(d))
        if (!is_site_record_name(e->d_name)) names.insert(e->d_name);
    closedir(d);
    std::fprintf(dump, "total %zu\n", names.size());
    for (const std::string& n : names) {
        struct stat st;
        // Links are described themselves rather than their targets. An entry that vanished since
        // the folder was read is skipped, though the total has counted it.
        if (fstatat(AT_FDCWD, (std::string(path) + "/" + n).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        char when[32];
        struct tm tmv;
        localtime_r(&st.st_mtime, &tmv);
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &tmv);
        std::fprintf(dump, "%s %10lld %s %s\n", permissions(st.st_mode).c_str(), static_cast<long long>(st.st_size),
                     when, n.c_str());
    }
}

} // namespace

bool is_plain_file_name(const char* name)
{
    // One test for a name that can be an entry of the folder: null, empty, ".", ".." and anything
    // holding a slash fail. Deleting, downloading and replacing files rely on it before using the
    // name as a relative path.
    return name != nullptr && *name != '\0' && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

const char* named_file_refusal(const char* name)
{
    // A malformed name gets the same text as a missing file. Otherwise the result is the reason
    // for a site record, or null when the name may be used.
    if (!is_plain_file_name(name)) return std::strerror(ENOENT);
    return site_record_reason(name);
}

bool is_depositor_file(ISTable* uploads, const std::string& uploadDir, const std::string& name)
{
    if (!is_plain_file_name(name.c_str()) || is_site_record_name(name)) return false;
    const int nameCol = uploads != nullptr ? uploads->GetColumnIndex("Data_file_name") : -1;
    // A row in the table is enough, even if the file itself is gone; without one, an entry in the
    // folder counts, including a link whose target is missing.
    if (nameCol >= 0 && matching_rows(uploads, nameCol, name.c_str())) return true;
    struct stat st;
    return lstat((uploadDir + "/" + name).c_str(), &st) == 0;
}

void getFileContents(FILE* out, const char* upload_fName, const char* dirPath)
{
    DirectoryReturn back;
    // From here on file names are relative to the upload folder, which is why the name alone is
    // passed to fopen below.
    if (!enter_upload_folder(dirPath)) {
        file_error_page(out, filled("<H4>Error: cannot get to directory: ", dirPath, "</H4>\n", std::strerror(errno)));
        return;
    }
    const char* name = upload_fName != nullptr ? upload_fName : "";
    const char* refused = named_file_refusal(name);
    std::unique_ptr<FILE, int (*)(FILE*)> in(refused == nullptr ? std::fopen(name, "rb") : nullptr, &std::fclose);
    struct stat st;
    // fopen can succeed on a directory, so the type is tested on the opened file. The reason is
    // set after reset, because closing the file could overwrite errno.
    if (in && (fstat(fileno(in.get()), &st) != 0 || !S_ISREG(st.st_mode))) {
        in.reset();
        errno = EISDIR;
    }
    if (!in) {
        const char* reason = refused != nullptr ? refused : std::strerror(errno);
        file_error_page(out, filled("<H4>Error: cannot open file: ", name, "</H4>\n", reason));
        return;
    }
    // The download's headers wait until the file is open, since an error page writes headers of
    // its own.
    std::fputs("Content-type: Unknown/Unknown\n", out);
    std::fputs("Window-target: top\n\n", out);
    // The file is passed on in binary pieces of at most 65536 bytes: 150000 bytes go out as 65536,
    // 65536 and 18928, and the next read returns 0 and ends the loop.
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in.get())) > 0) std::fwrite(buf, 1, n, out);
    std::fflush(out);
}

bool delFile(CifFileObj* fobj, const char* blockId, FILE* out, const char* upload_fName, const char* dirPath,
             int delNum, UploadFolderChanges& changes)
{
    const char* name = upload_fName != nullptr ? upload_fName : "";
    std::fprintf(stderr, "\n!!!!! delFile (fobj,%s,out,%s,%s,%d)\n", blockId, name, dirPath, delNum);
    DirectoryReturn back;
    if (!enter_upload_folder(dirPath)) {
        file_error_page(out, filled("<H4>Error: cannot get to directory: ", dirPath, "</H4>\n", std::strerror(errno)));
        return false;
    }
    ISTable* t = fobj != nullptr ? fobj->GetTablePtr(blockId, "Upload_data") : nullptr;
    struct stat st;
    std::string refusal;
    // The name is judged first, then the file's existence, then the table's rules, which need the
    // size from lstat. The first refusal found is the one shown.
    if (const char* refused = named_file_refusal(name)) refusal = refused;
    else if (lstat(name, &st) != 0) refusal = std::strerror(errno);
    else refusal = delete_refusal(t, name, st);
    if (refusal.empty() && !changes.Remove(name)) refusal = std::strerror(errno);
    // The checked copy, stored under the prefix plus the same name, goes with its original. The
    // reason is taken at once, before Undo can change errno.
    if (refusal.empty() && !changes.Remove(std::string(kCheckedCopyPrefix) + name)) refusal = std::strerror(errno);
    if (!refusal.empty()) {
        // If the original was set aside but its copy could not be, this puts the original back, so
        // a refused deletion leaves both files and the table row in place.
        changes.Undo();
        file_error_page(out, filled("<H4>Error: cannot remove file called: '", name, "'</H4>\n", refusal));
        return false;
    }
    // The files are already out of the folder at this point, so a missing table or name column
    // still counts as a successful deletion.
    if (t == nullptr) return true;
    const int nameCol = t->GetColumnIndex("Data_file_name");
    if (nameCol < 0) {
        jeq_log_message(1, "%s:%d: %s table has no column called %s.  Cannot continue.\n", __FILE__, __LINE__,
                        "Upload_data", "Data_file_name");
        return true;
    }
    if (auto rows = matching_rows(t, nameCol, name)) {
        t->DeleteRow((*rows)[0]);
        t->CompressTable();
        fobj->WriteTable(t, blockId, "Upload_data");
    }
    return true;
}

void remove_every_file_not_in(const char* dir, ISTable* fileTbl, const std::vector<std::string>& keep)
{
    if (g_debug_dont_remove_temp_files) return;
    const int nameCol = fileTbl != nullptr ? fileTbl->GetColumnIndex("Data_file_name") : -1;
    // Without the name column the list of known files could not be built, and every depositor file
    // outside keep would look like a leftover; nothing is removed in that case.
    if (nameCol < 0) {
        std::printf("<h4>Error, %s column not in file table.</h4>\n", "Data_file_name");
        return;
    }
    DirectoryReturn back;
    DIR* d = enter_upload_folder(dir) ? opendir(".") : nullptr;
    if (d == nullptr) {
        // A folder that does not exist has nothing to clean up, so that case passes silently.
        if (errno != ENOENT) std::printf("<h4>Error when opening directory '%s': %s</h4>\n", html_escape(dir).c_str(),
                                         std::strerror(errno));
        return;
    }
    std::set<std::string> known;
    // Entries of keep may be paths while the folder yields bare names: "/s/up/a.cif" is remembered
    // as "a.cif".
    for (const std::string& k : keep) known.insert(after_last_slash(k));
    for (int row : live_rows(fileTbl)) known.insert(cell_ptr(fileTbl, nameCol, row));
    // Names are collected first and unlinked after closedir, so the folder does not change while
    // it is being read.
    std::vector<std::string> marked;
    while (dirent* e = readdir(d))
        if (!is_site_record_name(e->d_name) && known.count(e->d_name) == 0) marked.emplace_back(e->d_name);
    closedir(d);
    // These removals happen at once and do not pass through UploadFolderChanges, so they cannot be
    // undone. unlink does not remove directories, so subfolders and the "." and ".." entries stay.
    for (auto it = marked.rbegin(); it != marked.rend(); ++it) unlink(it->c_str());
}

void dumpTbl(FILE* dumpFile, ISTable* tbl)
{
    std::fprintf(dumpFile, "## table name: %s\n", tbl->GetName());
    std::fputs("   loop_\n", dumpFile);
    // The caller owns the array of column names. It is printed in index order, the same order in
    // which each row's cells follow.
    std::unique_ptr<ReVarCifArray<CifString>> names(tbl->GetColumnNames());
    const int columns = tbl->GetNumColumns();
    for (int c = 0; c < columns; ++c) std::fprintf(dumpFile, "    %s\n", (*names)[c].Text());
    for (int row : live_rows(tbl)) {
        std::fputs("    ", dumpFile);
        // Values are put between quotes as they are; a quote inside a value is not escaped, so the
        // dump is for reading rather than for parsing back.
        for (int c = 0; c < columns; ++c) std::fprintf(dumpFile, "\"%s\"\t", cell_ptr(tbl, c, row));
        std::fputs("\n", dumpFile);
    }
    std::fputs("\n", dumpFile);
}

void debug_dump_file_tables(CifFileObj* fobj, const char* path, int line)
{
    // The dump holds the session's file names: it is made only when debugging is asked for,
    // and it stays in the session's own folder.
    if (JEQ_GLOBAL_DEBUG_LEVEL < 10 || fobj == nullptr) return;
    std::unique_ptr<char[]> block(fobj->GetBlockName(0));
    const char* blockId = block ? block.get() : "";
    ISTable* files = fobj->GetTablePtr(blockId, "Deposited_data_files");
    ISTable* uploads = fobj->GetTablePtr(blockId, "Upload_data");
    if (files == nullptr || uploads == nullptr) return;
    const std::string dumpPath = std::string(VELK_SESSION_PATH) + "debugDumpFileTables.txt";
    // Dumps add up in one file because it is opened for appending. A symbolic link at that name
    // makes the open fail, and the dump is then skipped.
    const int fd = open(dumpPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0640);
    if (fd < 0) return;
    std::unique_ptr<FILE, int (*)(FILE*)> dump(fdopen(fd, "a"), &std::fclose);
    // fdopen takes over the descriptor only when it succeeds; on failure it still belongs to this
    // function and is closed by hand.
    if (!dump) {
        close(fd);
        return;
    }
    std::fprintf(dump.get(), "#=======Dump from line: %d=======>\n", line);
    dumpTbl(dump.get(), files);
    dumpTbl(dump.get(), uploads);
    // The heading looks like a shell command, but no shell is started; list_folder writes the
    // listing.
    std::fprintf(dump.get(), "$ls -l '%s'\n", path);
    list_folder(dump.get(), path);
}
