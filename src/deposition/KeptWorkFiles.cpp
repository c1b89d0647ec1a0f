// The record of the work files uploads keep in a session folder, one line a name:
//     <name> TAB <device> <inode> <seconds>.<nanoseconds>
// the identity of the file as it was moved in, the last field the time the file was made ("-"
// where the file system keeps none). No name the site stores holds a tab or a line end. The
// record is rewritten whole under a temporary name, so that a reader finds the old record or
// the new one, never a part of one.
#include "KeptWorkFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "DescriptorHolders.h"
#include "StagedFile.h"
#include "jeq_misclib.h"

namespace {

constexpr mode_t kRecordMode = 0660;

std::string record_path(const std::string& folder) { return folder + kKeptWorkFilesRecord; }

// The whole text of the record at path: "" when there is none, none when it cannot be read.
std::optional<std::string> record_text(const std::string& path)
{
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return errno == ENOENT ? std::optional<std::string>("") : std::nullopt;
    std::string text;
    char buf[8192];
    for (ssize_t n; (n = read(fd.get(), buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

// Reads the time of making as the record writes it, "<seconds>.<nanoseconds>" or "-" for none;
// false when the text is neither.
bool read_birth(const std::string& text, std::optional<FileBirth>& born)
{
    born.reset();
    if (text == "-") return true;
    FileBirth birth;
    char dot = 0;
    std::istringstream in(text);
    if (!(in >> birth.seconds >> dot >> birth.nanoseconds) || dot != '.' || !in.eof() || birth.nanoseconds > 999999999u)
        return false;
    born = birth;
    return true;
}

// The identity written after a name's tab; none when the text is no such identity.
std::optional<KeptFileIdentity> parsed_identity(const std::string& text)
{
    std::istringstream in(text);
    unsigned long long device = 0, inode = 0;
    std::string birth;
    KeptFileIdentity id;
    if (!(in >> device >> inode >> birth) || !(in >> std::ws).eof() || !read_birth(birth, id.born)) return std::nullopt;
    id.device = static_cast<dev_t>(device);
    id.inode = static_cast<ino_t>(inode);
    return id;
}

std::string birth_text(const std::optional<FileBirth>& born)
{
    if (!born) return "-";
    char nanoseconds[16];
    std::snprintf(nanoseconds, sizeof nanoseconds, ".%09u", born->nanoseconds);
    return std::to_string(born->seconds) + nanoseconds;
}

std::string identity_text(const KeptFileIdentity& id)
{
    return std::to_string(static_cast<unsigned long long>(id.device)) + " " +
           std::to_string(static_cast<unsigned long long>(id.inode)) + " " + birth_text(id.born);
}

// A name a line of the record can hold whole.
bool recordable_name(const std::string& name)
{
    return !name.empty() && name.find_first_of("\t\n") == std::string::npos;
}

} // namespace

bool KeptFileIdentity::same_file(const KeptFileIdentity& other) const
{
    return device == other.device && inode == other.inode && (!born || !other.born || *born == *other.born);
}

std::optional<KeptFileIdentity> kept_file_identity(const std::string& path)
{
    struct statx st;
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME, &st) != 0 ||
        (st.stx_mask & (STATX_TYPE | STATX_INO)) != (STATX_TYPE | STATX_INO) || !S_ISREG(st.stx_mode))
        return std::nullopt;
    KeptFileIdentity id{makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino, std::nullopt};
    if ((st.stx_mask & STATX_BTIME) != 0) id.born = FileBirth{st.stx_btime.tv_sec, st.stx_btime.tv_nsec};
    return id;
}

KeptWorkRecord::KeptWorkRecord(std::string folder) : folder_(std::move(folder))
{
    const std::optional<std::string> text = record_text(record_path(folder_));
    if (!text) {
        readable_ = false;
        jeq_log_message(1, "%s:%d: cannot read %s: %s", __FILE__, __LINE__, record_path(folder_).c_str(),
                        std::strerror(errno));
        return;
    }
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        const std::size_t tab = line.find('\t');
        // A line of a record written before the record identified files holds only a name. It
        // identifies no file, so it lets no work file replace the one now under that name: that
        // file may be one another step put there after the work file was gone.
        entries_.push_back({line.substr(0, tab),
                            tab == std::string::npos ? std::nullopt : parsed_identity(line.substr(tab + 1)), line});
    }
}

const KeptWorkRecord::Entry* KeptWorkRecord::last_entry(const std::string& name) const
{
    const auto found =
        std::find_if(entries_.rbegin(), entries_.rend(), [&](const Entry& e) { return e.name == name; });
    return found == entries_.rend() ? nullptr : &*found;
}

std::optional<KeptFileIdentity> KeptWorkRecord::kept(const std::string& name) const
{
    const Entry* entry = last_entry(name);
    return entry != nullptr ? entry->identity : std::nullopt;
}

bool KeptWorkRecord::keeps(const std::string& name) const
{
    const std::optional<KeptFileIdentity> recorded = kept(name);
    const std::optional<KeptFileIdentity> present = kept_file_identity(folder_ + name);
    return readable_ && recorded && present && present->same_file(*recorded);
}

std::vector<std::string> KeptWorkRecord::names() const
{
    std::vector<std::string> names;
    for (const Entry& e : entries_)
        if (std::find(names.begin(), names.end(), e.name) == names.end()) names.push_back(e.name);
    return names;
}

bool KeptWorkRecord::keep(const std::string& name, const KeptFileIdentity& identity)
{
    const std::string path = record_path(folder_);
    if (!readable_ || !recordable_name(name)) {
        jeq_log_message(1, "%s:%d: cannot record the work file %s in %s: %s", __FILE__, __LINE__, name.c_str(),
                        path.c_str(), readable_ ? "no line can hold its name" : "the record cannot be read");
        return false;
    }
    // The name's entry takes the new identity where it stood; further entries of the name (a
    // record of earlier versions added one at each move) go.
    const Entry updated{name, identity, name + "\t" + identity_text(identity)};
    std::vector<Entry> entries;
    bool placed = false;
    for (const Entry& e : entries_) {
        if (e.name != name) {
            entries.push_back(e);
        } else if (!placed) {
            entries.push_back(updated);
            placed = true;
        }
    }
    if (!placed) entries.push_back(updated);
    std::string text;
    for (const Entry& e : entries) text += e.line + "\n";

    StagedFile staged(path, kRecordMode);
    if (!staged.ok() || !staged.write_text(text) || !staged.commit()) {
        jeq_log_message(1, "%s:%d: cannot record the work file %s in %s: %s", __FILE__, __LINE__, name.c_str(),
                        path.c_str(), staged.ok() ? staged.error().c_str() : std::strerror(errno));
        return false;
    }
    entries_ = std::move(entries);
    return true;
}

bool carry_kept_work_record(const std::string& fromFolder, const std::string& toFolder)
{
    const KeptWorkRecord original(fromFolder);
    KeptWorkRecord copy(toFolder);
    bool carried = true;
    for (const std::string& name : original.names()) {
        // Only a file the original still keeps was copied as a work file.
        const std::optional<KeptFileIdentity> copied = kept_file_identity(toFolder + name);
        if (!original.keeps(name) || !copied) continue;
        carried = copy.keep(name, *copied) && carried;
    }
    return carried;
}
