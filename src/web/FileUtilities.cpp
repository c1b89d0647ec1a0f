// File utilities: checked byte copies (the only throwing operation besides the program
// runner) and path-part helpers with the POSIX meanings of basename and dirname.
#include "FileUtilities.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include "jeq_misclib.h"

namespace {

const char kSource[] = "src/web/FileUtilities.cpp";

// unique_ptr skips its deleter for a null pointer, so a handle made from a failed fopen never
// reaches fclose.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

bool same_file(const char* a, const char* b)
{
    struct stat sa, sb;
    // Device and inode identify the file, so a symbolic link, a hard link or another spelling of
    // the path still matches. A destination that does not exist yet fails stat, gives false and
    // lets the copy go on.
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// basename and dirname may change the text they are given, so they get a copy.
template <char* (*Part)(char*)>
std::string path_part(const char* filename)
{
    // Null becomes "", for which both POSIX functions give ".". Their result may point into copy,
    // so it is turned into a std::string before copy goes away.
    std::string copy = filename != nullptr ? filename : "";
    return Part(copy.data());
}

} // namespace

bool exists(const char* path)
{
    FileHandle f(path != nullptr ? std::fopen(path, "r") : nullptr);
    return f != nullptr;
}

bool exists(const std::string& path) { return exists(path.c_str()); }

void copyfile(const char* src, const char* dst)
{
    jeq_log_message(1, "%s:%d: copy %s to %s", kSource, __LINE__, src, dst);
    FileHandle in(std::fopen(src, "rb"));
    if (!in) throw src;
    // Opening the destination would empty the source when both are one file.
    if (same_file(src, dst)) return;
    FileHandle out(std::fopen(dst, "wb"));
    if (!out) throw dst;

    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) {
        if (std::fwrite(buffer, 1, n, out.get()) != n) throw dst;
    }
    // Buffered bytes may reach the disk only in fclose, so a full disk can first show here.
    // release() keeps the handle from closing the file a second time. When reading failed too, src
    // is the name thrown.
    const bool read_failed = std::ferror(in.get()) != 0;
    if (std::fclose(out.release()) != 0 || read_failed) throw read_failed ? src : dst;
}

void copyfile(const std::string& src, const char* dst) { copyfile(src.c_str(), dst); }
void copyfile(const char* src, const std::string& dst) { copyfile(src, dst.c_str()); }
void copyfile(const std::string& src, const std::string& dst)
{
    copyfile(src.c_str(), dst.c_str());
}

void copy_file_or_throw(const std::string& src, const std::string& dst)
{
    try {
        // Cleared so that an error left from earlier work is not reported as the cause.
        errno = 0;
        copyfile(src, dst);
    } catch (const char* failed) {
        // The name is read here, while the strings it points into are alive.
        const int e = errno;
        // This compares addresses, not text: copyfile throws the very pointer it was given, and
        // the string overload passes dst.c_str() on.
        throw FileCopyError("cannot copy " + src + " to " + dst + ": cannot " +
                            (failed == dst.c_str() ? "write " : "read ") + std::string(failed) +
                            (e != 0 ? std::string(": ") + std::strerror(e) : std::string()));
    }
}

std::string base_name(const char* filename)
{
    std::string name = path_part<basename>(filename);
    // "/a/b/" gives "b", while "/" comes back as a slash and "" as "."; both of these become "".
    // ".." is returned as it is.
    if (name.find('/') != std::string::npos || name == ".") return "";
    return name;
}

std::string base_name(const std::string& filename) { return base_name(filename.c_str()); }

std::string dir_name(const char* filename) { return path_part<dirname>(filename); }
std::string dir_name(const std::string& filename) { return dir_name(filename.c_str()); }

std::string file_ext(const char* filename)
{
    // The search covers directories too: "x.tar.gz" gives ".gz", but "a.d/file" gives ".d/file".
    const char* dot = filename != nullptr ? std::strrchr(filename, '.') : nullptr;
    return dot != nullptr ? dot : "";
}

std::string file_ext(const std::string& filename) { return file_ext(filename.c_str()); }

int is_directory(const char* path)
{
    if (path != nullptr && *path == '\0') return 1;
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0) {
        jeq_log_message(1, "Unable to locate restart directory %s", path != nullptr ? path : "(null)");
        return 0;
    }
    if (!S_ISDIR(st.st_mode)) {
        jeq_log_message(10, "Can't read/write directory %s", path);
        return 0;
    }
    return 1;
}

char* jeq_root_id_name(const char* path)
{
    if (path == nullptr || *path == '\0') return nullptr;
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    if (*name == '\0') return nullptr;
    // For "/tmp/ab.cif.gz" n is 2 and the result "ab"; without a dot the whole name counts. ".cif"
    // gives an empty text, not null, which the caller must still release.
    const std::size_t n = std::strcspn(name, ".");
    char* root = new char[n + 1];
    std::memcpy(root, name, n);
    root[n] = '\0';
    return root;
}
