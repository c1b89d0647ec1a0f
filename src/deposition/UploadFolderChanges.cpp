// The upload folder's journal: lines "tables <state>", then "aside <name>" before a file is
// set aside and "new <name>" before the upload's own file may stand under a name, each line
// appended in one write, so that a stop at any moment leaves whole lines and every change made
// is recorded before it is made.
#include "UploadFolderChanges.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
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

constexpr const char* kJournalName = ".upload-journal";
constexpr const char* kKeptPrefix = ".kept-earlier.";
constexpr const char* kTablesLine = "tables ";
constexpr const char* kAsideLine = "aside ";
constexpr const char* kNewLine = "new ";

std::string journal_of(const std::string& folder) { return folder + kJournalName; }
std::string kept_of(const std::string& folder, const std::string& name) { return folder + kKeptPrefix + name; }

bool present(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

bool append_line(const std::string& folder, const std::string& line)
{
    const std::string path = journal_of(folder);
    const UniqueFd fd(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0660));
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
    bool found = false;
    std::string tables;
    std::vector<std::string> aside;
    std::set<std::string> asideNames;
    std::vector<std::string> placed;
};

Journal read_journal(const std::string& folder)
{
    Journal j;
    std::ifstream in(journal_of(folder));
    if (!in) return j;
    j.found = true;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(kTablesLine, 0) == 0 && j.tables.empty()) j.tables = line.substr(std::strlen(kTablesLine));
        if (line.rfind(kAsideLine, 0) == 0) {
            j.aside.push_back(line.substr(std::strlen(kAsideLine)));
            j.asideNames.insert(j.aside.back());
        }
        if (line.rfind(kNewLine, 0) == 0) j.placed.push_back(line.substr(std::strlen(kNewLine)));
    }
    return j;
}

void remove_file(const std::string& path)
{
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        jeq_log_message(1, "%s:%d: cannot remove %s: %s", __FILE__, __LINE__, path.c_str(), std::strerror(errno));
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

} // namespace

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
        // The state the journal's changes are judged by: the table file as it is in force
        // before this request writes it.
        const std::string state = FileNavigator::CommittedState(tableFile_.c_str());
        if (state.empty()) return false;
        if (!append_line(folder_, kTablesLine + state)) {
            // Nothing is changed yet: a journal that could not take its first line goes.
            const int e = errno;
            unlink(journal_of(folder_).c_str());
            errno = e;
            return false;
        }
        started_ = true;
    }
    return append_line(folder_, what + name);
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
    commit_journal(folder_, read_journal(folder_));
}

void UploadFolderChanges::Undo()
{
    if (!started_) return;
    started_ = false;
    undo_journal(folder_, read_journal(folder_));
}

void finish_stopped_upload(const std::string& uploadFolder, const std::string& tableFile)
{
    const Journal j = read_journal(uploadFolder);
    if (!j.found) return;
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
