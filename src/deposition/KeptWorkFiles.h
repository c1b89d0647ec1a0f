// The record of the work files (converter logs and outputs) uploads keep in a session folder:
// for each name, what identifies the file kept under it, so that a later upload's work file
// replaces that file only while it still is the one kept, never a file another step put under
// the name since.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

inline constexpr const char kKeptWorkFilesRecord[] = "upload-work-files.txt";

// What tells a file from any other: its device and inode and, as a file system hands the inode
// number of a removed file to the next file it makes, the time the file was made where the file
// system keeps one. Writing a file over in place leaves it the same file.
struct FileBirth {
    long long seconds = 0;
    unsigned nanoseconds = 0;
    bool operator==(const FileBirth&) const = default;
};
struct KeptFileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::optional<FileBirth> born; // none where the file system keeps no time of making
    // The same file: device and inode, and the time of making where both give one.
    bool same_file(const KeptFileIdentity& other) const;
};

// The identity of the regular file at path, a link not followed; none for anything else.
std::optional<KeptFileIdentity> kept_file_identity(const std::string& path);

// The record of one session folder as read, changed only by keep(), which rewrites it whole.
class KeptWorkRecord {
public:
    // Reads the record of folder (a path ending in "/"); none there is an empty record.
    explicit KeptWorkRecord(std::string folder);
    // False when the record exists but could not be read whole: nothing may then be replaced
    // by it nor recorded in it, as a rewrite would drop what was not read.
    bool readable() const { return readable_; }
    // Whether the file now at `name` in the folder is the one the record keeps under that name.
    bool keeps(const std::string& name) const;
    // What the record says is kept under name; none when it names no file there.
    std::optional<KeptFileIdentity> kept(const std::string& name) const;
    // The names the record holds, each once, in the record's order.
    std::vector<std::string> names() const;
    // Records `identity` as the file kept under name, its entry updated (or added), the record
    // written whole under a temporary name and renamed into place. False (logged) when it
    // cannot, the record then being as it was.
    bool keep(const std::string& name, const KeptFileIdentity& identity);

private:
    struct Entry {
        std::string name;
        std::optional<KeptFileIdentity> identity;
        std::string line; // as read: a line this program cannot read is written back as it was
    };
    const Entry* last_entry(const std::string& name) const;

    std::string folder_;
    std::vector<Entry> entries_;
    bool readable_ = true;
};

// A session folder copied into another (a new entry started from a copy) holds copies of the
// work files, which are other files: the copy's record names each copy of a file the original's
// record kept, so that the copy's own uploads replace them. False (logged) when it cannot write
// the copy's record, which then keeps nothing.
bool carry_kept_work_record(const std::string& fromFolder, const std::string& toFolder);
