// The upload folder's journal: lines "tables <state>", then "aside <name>" before a file is
// set aside and "new <name>" before the upload's own file may stand under a name, each line
// appended in one write, so that a stop at any moment leaves whole lines and every change made
// is recorded before it is made. A journal is begun only where none stands: a change left
// unfinished is finished first, so that one journal never holds two changes.
#include "UploadFolderChanges.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DescriptorHolders.h"
#include "FileNavigator.h"
#include "StopPoints.h"
#include "jeq_misclib.h"

namespace {

constexpr std::string_view kJournalName = ".upload-journal";
constexpr const char* kTablesLine = "tables ";
constexpr const char* kAsideLine = "aside ";
constexpr const char* kNewLine = "new ";
// Far more than any journal an upload writes (a few lines): a longer one is no journal of ours.
constexpr off_t kLongestJournal = 65536;

constexpr bool begins_as_record(std::string_view name) { return !name.empty() && name.front() == '.'; }
static_assert(begins_as_record(kJournalName) && begins_as_record(kKeptEarlierPrefix) &&
                  begins_as_record(kCheckedCopyPrefix),
              "the site's own names in an upload folder are names of its records");

std::string journal_of(const std::string& folder) { return folder + std::string(kJournalName); }
std::string kept_of(const std::string& folder, const std::string& name)
{
    return folder + std::string(kKeptEarlierPrefix) + name;
}

// The folder's path without the "/" at its end, which would lead through a link.
std::string without_final_slash(std::string path)
{
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool present(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// A name standing for one file directly in the folder.
bool plain_name(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// Appends one line; the first line of a journal begins a new one, never one that stands.
bool append_line(const std::string& folder, const std::string& line, bool first)
{
    const std::string path = journal_of(folder);
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (first ? O_EXCL : 0);
    const UniqueFd fd(open(path.c_str(), flags, 0660));
    const std::string text = line + "\n";
    if (fd.get() >= 0 && write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size())) return true;
    const int e = errno != 0 ? errno : EIO;
    jeq_log_message(1, "%s:%d: cannot write %s: %s", __FILE__, __LINE__, path.c_str(), std::strerror(e));
    errno = e;
    return false;
}

// What a journal records: the table file's state before the upload, the names set aside and
// the names the upload's own files may stand under.
struct Journal {
    enum State { None, Whole, Damaged };
    State state = None;
    std::string tables;
    std::vector<std::string> aside;
    std::set<std::string> asideNames;
    std::vector<std::string> placed;
};

// Takes one line of the journal; false for a line no upload writes.
bool take_line(Journal& j, const std::string& line)
{
    const struct {
        const char* head;
        std::vector<std::string>* names;
    } kinds[] = {{kAsideLine, &j.aside}, {kNewLine, &j.placed}};
    if (line.rfind(kTablesLine, 0) == 0) {
        if (!j.tables.empty()) return false; // two changes in one journal
        j.tables = line.substr(std::strlen(kTablesLine));
        return !j.tables.empty();
    }
    for (const auto& k : kinds) {
        if (line.rfind(k.head, 0) != 0) continue;
        std::string name = line.substr(std::strlen(k.head));
        if (!plain_name(name)) return false;
        if (k.names == &j.aside) j.asideNames.insert(name);
        k.names->push_back(std::move(name));
        return true;
    }
    return false;
}

// The journal is read through no link, and only as a plain file of the folder.
Journal read_journal(const std::string& folder)
{
    Journal j;
    const std::string path = journal_of(folder);
    if (!present(path)) return j;
    j.state = Journal::Damaged;
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kLongestJournal) return j;
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return j;
        got += static_cast<std::size_t>(n);
    }
    // A last line without its line end was never written whole: its change was not made.
    for (std::size_t from = 0, end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
        if (!take_line(j, text.substr(from, end - from))) return j;
    j.state = Journal::Whole;
    return j;
}

void remove_file(const std::string& path)
{
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        jeq_log_message(1, "%s:%d: cannot remove %s: %s", __FILE__, __LINE__, path.c_str(), std::strerror(errno));
}

// A journal no upload wrote is acted on in nothing: it goes, the folder's files stay.
void drop_damaged_journal(const std::string& folder)
{
    jeq_log_message(1, "%s:%d: %s is no journal of an upload; removed, nothing done by it", __FILE__, __LINE__,
                    journal_of(folder).c_str());
    remove_file(journal_of(folder));
}

// The table file holds the upload's data: what was set aside goes.
void commit_journal(const std::string& folder, const Journal& j)
{
    for (const std::string& name : j.aside) remove_file(kept_of(folder, name));
    remove_file(journal_of(folder));
}

// The table file holds the earlier data: each set-aside file comes back (over the upload's own
// file of its name), the upload's files of names that held none go. A name recorded as set
// aside whose copy is missing was never moved: it still holds the earlier file.
void undo_journal(const std::string& folder, const Journal& j)
{
    for (auto name = j.aside.rbegin(); name != j.aside.rend(); ++name) {
        const std::string kept = kept_of(folder, *name);
        if (present(kept) && std::rename(kept.c_str(), (folder + *name).c_str()) != 0)
            jeq_log_message(1, "%s:%d: cannot put %s back: %s", __FILE__, __LINE__, kept.c_str(), std::strerror(errno));
    }
    for (const std::string& name : j.placed)
        if (j.asideNames.count(name) == 0) remove_file(folder + name);
    remove_file(journal_of(folder));
}

// Ends this request's own change by its journal, read again as it stands.
void end_change(const std::string& folder, bool written)
{
    const Journal j = read_journal(folder);
    if (j.state == Journal::None) return;
    if (j.state == Journal::Damaged) return drop_damaged_journal(folder);
    if (written)
        commit_journal(folder, j);
    else
        undo_journal(folder, j);
}

} // namespace

bool is_site_record_name(std::string_view name) { return begins_as_record(name); }

const char* site_record_reason(std::string_view name)
{
    return is_site_record_name(name) ? "the site keeps names that begin with \".\" for its own records in the folder "
                                       "of uploaded files"
                                     : nullptr;
}

bool is_own_upload_folder(const std::string& folder)
{
    struct stat st {};
    return lstat(without_final_slash(folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool enter_upload_folder(const std::string& folder)
{
    const UniqueFd fd(open(without_final_slash(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return fd.get() >= 0 && fchdir(fd.get()) == 0;
}

UploadFolderChanges::UploadFolderChanges(std::string uploadFolder, std::string tableFile)
    : folder_(std::move(uploadFolder)), tableFile_(std::move(tableFile))
{
}

UploadFolderChanges::~UploadFolderChanges()
{
    if (started_) Undo();
}

bool UploadFolderChanges::Record(const char* what, const std::string& name)
{
    if (!started_) {
        if (!is_own_upload_folder(folder_)) {
            jeq_log_message(1, "%s:%d: %s is no folder of the session's own; nothing is changed there", __FILE__,
                            __LINE__, folder_.c_str());
            errno = ENOTDIR;
            return false;
        }
        // A change another request left unfinished is finished before this one is recorded: a
        // journal holding both would judge the earlier change by this request's tables.
        finish_stopped_upload(folder_, tableFile_);
        // The state the journal's changes are judged by: the table file as it is in force
        // before this request writes it.
        const std::string state = FileNavigator::CommittedState(tableFile_.c_str());
        if (state.empty()) return false;
        if (!append_line(folder_, kTablesLine + state, true)) {
            // Nothing is changed yet: a journal this request began but could not write goes.
            const int e = errno;
            if (e != EEXIST) unlink(journal_of(folder_).c_str());
            errno = e;
            return false;
        }
        started_ = true;
    }
    return append_line(folder_, what + name, false);
}

bool UploadFolderChanges::SetAside(const std::string& name)
{
    if (!Record(kAsideLine, name)) return false;
    if (std::rename((folder_ + name).c_str(), kept_of(folder_, name).c_str()) == 0) return true;
    const int e = errno;
    jeq_log_message(1, "%s:%d: cannot set %s aside: %s", __FILE__, __LINE__, name.c_str(), std::strerror(e));
    errno = e;
    return false;
}

bool UploadFolderChanges::Replace(const std::string& name)
{
    if (present(folder_ + name)) {
        if (!SetAside(name)) return false;
        // A test stops the upload here: the earlier file is set aside, the new one not stored.
        stop_point("earlier file set aside");
    }
    return Record(kNewLine, name);
}

bool UploadFolderChanges::Remove(const std::string& name) { return !present(folder_ + name) || SetAside(name); }

void UploadFolderChanges::Commit()
{
    if (!started_) return;
    started_ = false;
    end_change(folder_, true);
}

void UploadFolderChanges::Undo()
{
    if (!started_) return;
    started_ = false;
    end_change(folder_, false);
}

void finish_stopped_upload(const std::string& uploadFolder, const std::string& tableFile)
{
    if (!is_own_upload_folder(uploadFolder)) return;
    const Journal j = read_journal(uploadFolder);
    if (j.state == Journal::None) return;
    if (j.state == Journal::Damaged) return drop_damaged_journal(uploadFolder);
    const std::string now = FileNavigator::CommittedState(tableFile.c_str());
    if (now.empty()) return;
    // A journal without its state recorded nothing that was changed.
    const bool written = !j.tables.empty() && now != j.tables;
    jeq_log_message(1, "the upload stopped in %s is %s", uploadFolder.c_str(),
                    written ? "completed: its table file was written" : "undone: its table file was not written");
    if (written)
        commit_journal(uploadFolder, j);
    else
        undo_journal(uploadFolder, j);
}
