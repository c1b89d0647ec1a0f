// Session lock through flock on a file in /tmp. The file is opened without following
// links and without emptying it, since anyone can plant a name in /tmp; its contents are
// never used. After the lock is granted the name must still lead to the locked file,
// because a releasing holder removes the name before unlocking.
#include "SessionLock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "jeq_misclib.h"

namespace {

const char kSource[] = "src/web/SessionLock.cpp";

// The one lock this process holds, -1 for none, with the name it was taken under and the
// process that took it.
int g_lock_fd = -1;
std::string g_lock_name;
pid_t g_lock_owner = -1;

// A request that ends without releasing its lock (an error page and exit) still removes the
// lock file's name, so no stale name is left in /tmp. A forked child never releases it.
// Removing the name while still holding the lock keeps a process that opens the name
// afterwards from locking an old file.
void drop_held_lock(const std::string& name)
{
    unlink(name.c_str());
    flock(g_lock_fd, LOCK_UN);
    close(g_lock_fd);
    g_lock_fd = -1;
}

void release_at_exit()
{
    if (g_lock_fd >= 0 && getpid() == g_lock_owner) drop_held_lock(g_lock_name);
}

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int lock_exclusive(int fd)
{
    int rc;
    while ((rc = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    return rc;
}

} // namespace

std::string lock_file_name(const char* path)
{
    std::string name = "/tmp/lock-";
    const std::size_t start = name.size();
    name += path != nullptr ? path : "";
    for (std::size_t i = start; i < name.size(); ++i)
        if (name[i] == '/') name[i] = '@';
    return name;
}

int acquire_lock(const char* path)
{
    const std::string name = lock_file_name(path);
    for (;;) {
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            jeq_log_message(1, "%s:%d: can't open lock file %s: %s", kSource, __LINE__,
                            name.c_str(), std::strerror(errno));
            return 0;
        }
        struct stat held;
        if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != geteuid()) {
            jeq_log_message(1, "%s:%d: lock file %s is not a plain file of this user", kSource,
                            __LINE__, name.c_str());
            close(fd);
            return 0;
        }
        if (lock_exclusive(fd) != 0) {
            jeq_log_message(1, "%s:%d: can't lock %s: %s", kSource, __LINE__, name.c_str(),
                            std::strerror(errno));
            close(fd);
            return 0;
        }
        struct stat named;
        if (stat(name.c_str(), &named) == 0 && same_file(named, held)) {
            static const bool registered = std::atexit(release_at_exit) == 0;
            (void)registered;
            g_lock_fd = fd;
            g_lock_name = name;
            g_lock_owner = getpid();
            return 1;
        }
        // The previous holder removed the name while this process waited: the lock is on
        // an orphaned file, so start over on the name as it is now.
        close(fd);
    }
}

void release_lock(const char* path)
{
    if (g_lock_fd >= 0) drop_held_lock(lock_file_name(path));
}
