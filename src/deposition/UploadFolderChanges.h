// The changes an upload makes to the files of the session's upload folder, kept in step with
// the session's table file. A file the upload replaces or removes is set aside under a name of
// its own (".kept-earlier." and its name), and comes back unless the table file is written with
// the upload's data. The folder's journal records each change before it is made, beginning
// with the state of the table file before the upload, so that a later request finishes the
// changes of an upload that was stopped by what the table file holds: written since, the
// set-aside files go; not written, they come back and the upload's own files go. After any
// stop, the folder holds the files the table file's data came from, and nothing else.
//
// The folder is the session's own: one that is a link (or no folder at all) is never used,
// and the journal acts only on plain names of the folder itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The names the site keeps for its own records in an upload folder: every name that begins with
// "." (the journal, the copies set aside, the checker's copies of uploads). No upload is ever
// stored under such a name, and no listing or clean-up of the depositor's files counts one.
bool is_site_record_name(std::string_view name);
// Why the depositor cannot have a file of that name in the folder, in words for the depositor;
// null when the name is not one of the site's records.
const char* site_record_reason(std::string_view name);

// A file set aside while an upload is not yet in the tables: this prefix and its name.
inline constexpr std::string_view kKeptEarlierPrefix = ".kept-earlier.";
// The checker's preserved copy of an upload, beside it: this prefix and the upload's name.
inline constexpr std::string_view kCheckedCopyPrefix = ".proc.";

// Whether the upload folder is a folder of its own (not a link, nor anything but a folder).
bool is_own_upload_folder(const std::string& folder);
// Makes the upload folder the process's working folder, only when it is a folder of its own
// (never through a link); false otherwise, errno saying why.
bool enter_upload_folder(const std::string& folder);

class UploadFolderChanges {
public:
    // The changes of one request to uploadFolder (a path ending in "/") of the session whose
    // table file is tableFile. Every change is made while the session is held.
    UploadFolderChanges(std::string uploadFolder, std::string tableFile);
    // What was neither committed nor undone is undone.
    ~UploadFolderChanges();
    UploadFolderChanges(const UploadFolderChanges&) = delete;
    UploadFolderChanges& operator=(const UploadFolderChanges&) = delete;

    // Makes room for the upload's own file under name (a plain name of the folder): an earlier
    // file of that name is set aside. False when the change cannot be recorded or the earlier
    // file cannot be set aside; nothing is changed then.
    bool Replace(const std::string& name);
    // Sets aside a file of the folder that the upload removes; false as for Replace.
    bool Remove(const std::string& name);
    // The table file holds the upload's data: the set-aside files and the journal go.
    void Commit();
    // The table file keeps the earlier data: the set-aside files come back, the upload's own
    // files go, and the journal goes.
    void Undo();

private:
    bool Record(const char* what, const std::string& name);
    bool SetAside(const std::string& name);

    std::string folder_;
    std::string tableFile_;
    bool started_ = false;
};

// Finishes the changes of an upload that was stopped before it committed or undid them, by
// what the session's table file holds now; nothing when the folder holds no journal (or the
// table file cannot be read, which leaves the journal for a later request). A journal that is
// no plain file, or that names anything but plain names of the folder, was not written by an
// upload: it is removed and nothing else is done.
void finish_stopped_upload(const std::string& uploadFolder, const std::string& tableFile);
