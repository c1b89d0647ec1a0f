// A file written in full under a temporary name of its own beside its destination and renamed
// into place only when complete: a failed run never leaves a partial file at the destination,
// a reader sees the old file or the new one, and two writers of one destination never write
// into each other's file. Every whole replacement of a file goes through it. A temporary file
// is known by its name, so that nothing copies, archives or takes it for a file of its own,
// and its writer holds a lock on it from the moment it has that name until it is renamed or
// removed: one whose lock nobody holds was left by a writer that was stopped, and goes.
#pragma once

#include <string>
#include <string_view>

#include <sys/types.h>

class StagedFile {
public:
    // The mode of a new file: what the process's mask leaves of 0666.
    static constexpr mode_t kNewFileMode = static_cast<mode_t>(-1);

    // Creates the temporary file beside `destination` with the mode the finished file is to
    // have (never wider while it is written), locked by this object; ok() tells whether that
    // worked (errno then says why not).
    explicit StagedFile(std::string destination, mode_t mode = kNewFileMode);
    // Removes a temporary file that was not put in place, then lets go of its lock.
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    bool ok() const { return !temp_.empty(); }
    const std::string& temp_path() const { return temp_; }
    const std::string& error() const { return error_; }
    // Writes text as the whole content of the temporary file; false with error() and errno set
    // when not every byte reached it.
    bool write_text(std::string_view text);
    // Renames the temporary file onto the destination; false with error() and errno set on
    // failure (the destination is then as it was).
    bool commit();
    // Puts the temporary file in place only when nothing stands at the destination, in one
    // step, so that no file that appeared meanwhile is replaced; false with error() set
    // otherwise (the temporary file is then removed by the destructor).
    bool commit_new();

private:
    // Records why the step failed, keeping errno as the failure left it.
    bool failed(const std::string& why);
    // The temporary file is put in place or gone: its lock goes with it.
    void let_go();

    std::string destination_;
    std::string temp_;
    std::string error_;
    int fd_ = -1; // holds the temporary file's lock
    bool written_ = false;
};

// Whether name (a plain name or a path) is that of a staged file's temporary file, whatever
// its destination: a text not in place yet (or left by a writer that was stopped), never a
// file to copy or archive.
bool is_staged_file_name(std::string_view name);

// Removes the staged files of folder (a path ending in "/") whose writer holds them no more:
// each was left by a writer that was stopped before it could put it in place or remove it.
// A staged file whose writer still runs is never touched. The number removed.
int remove_abandoned_staged_files(const std::string& folder);
