// The changes an upload makes to the files of the session's upload folder, kept in step with
// the session's table file. A file the upload replaces or removes is set aside under a name of
// its own (".kept-earlier." and its name), and comes back unless the table file is written with
// the upload's data. The folder's journal records each change before it is made, beginning
// with the state of the table file before the upload, so that a later request finishes the
// changes of an upload that was stopped by what the table file holds: written since, the
// set-aside files go; not written, they come back and the upload's own files go. After any
// stop, the folder holds the files the table file's data came from, and nothing else.
#pragma once

#include <string>
#include <vector>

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
// table file cannot be read, which leaves the journal for a later request).
void finish_stopped_upload(const std::string& uploadFolder, const std::string& tableFile);
