// The hold is a flock on the session folder; the marker file's size tells whether the last
// holder let it go with its work whole: one byte while held, none once released.
#include "SessionHold.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DescriptorHolders.h"
#include "StagedFile.h"
#include "StopPoints.h"
#include "UploadFolderChanges.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

namespace {

int g_folderFd = -1; // the locked session folder
int g_markerFd = -1; // the marker file, -1 where it cannot be made
pid_t g_holder = -1;

void forget_hold()
{
    for (int* fd : {&g_folderFd, &g_markerFd}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

// The work folders a stopped holder left in the session folder.
void remove_work_folders(const std::string& session)
{
    std::vector<std::string> left;
    {
        const UniqueFolder dir(opendir(session.c_str()));
        if (!dir) return;
        const std::size_t prefix = std::strlen(kConversionWorkFolderPrefix);
        while (const dirent* e = readdir(dir.get()))
            if (std::strncmp(e->d_name, kConversionWorkFolderPrefix, prefix) == 0 && e->d_name[prefix] != '\0')
                left.emplace_back(e->d_name);
    }
    for (const std::string& name : left) {
        std::error_code ignored;
        // remove_all never follows a link: a link is removed as a link.
        std::filesystem::remove_all(session + name, ignored);
    }
}

// What a holder that was stopped left: its upload's changes to the upload folder are finished
// or undone by what the table file holds, and the files and folders of its work in the session
// folder go (a staged file only when no writer holds it: the finishing worker writes some
// without the hold). The upload folder holds no staged file, and the depositor's files there
// may have any name.
void finish_stopped_holder()
{
    const std::string session = VELK_SESSION_PATH;
    jeq_log_message(1, "session %s: the last holder of the session was stopped; finishing what it left",
                    VELK_UNIQUE_ID);
    finish_stopped_upload(session + "upload/", VELK_TABLE_OBJECT_FILE_PATH);
    remove_abandoned_staged_files(session);
    remove_work_folders(session);
}

bool lock_exclusive(int fd)
{
    while (flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) return false;
    return true;
}

} // namespace

bool hold_session()
{
    if (g_folderFd >= 0 && g_holder == getpid()) return true;
    // A hold inherited from a parent is the parent's: closing the copies lets nothing go, and
    // this process takes one of its own.
    forget_hold();
    const std::string session = VELK_SESSION_PATH;
    UniqueFd folder(open(session.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 || !lock_exclusive(folder.get())) {
        const int e = errno;
        jeq_log_message(1, "%s:%d: cannot hold the session %s: %s", __FILE__, __LINE__, session.c_str(),
                        std::strerror(e));
        errno = e;
        return false;
    }
    const std::string marker = session + kSessionHoldFile;
    UniqueFd mark(open(marker.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0660));
    struct stat st {};
    const bool readable = mark.get() >= 0 && fstat(mark.get(), &st) == 0 && S_ISREG(st.st_mode);
    // Marked held by its size, which needs no block of the disk: a full disk does not matter.
    if (!readable || ftruncate(mark.get(), 1) != 0)
        jeq_log_message(1, "%s:%d: cannot mark the session held in %s: %s", __FILE__, __LINE__, marker.c_str(),
                        std::strerror(errno));
    g_folderFd = folder.release();
    g_markerFd = readable ? mark.release() : -1;
    g_holder = getpid();
    if (readable && st.st_size > 0) finish_stopped_holder();
    // A test stops or pauses a program here, holding the session.
    stop_point("session held");
    return true;
}

void release_session_hold()
{
    if (g_folderFd < 0) return;
    if (g_holder == getpid() && g_markerFd >= 0 && ftruncate(g_markerFd, 0) != 0)
        jeq_log_message(1, "%s:%d: cannot mark the session's hold released: %s", __FILE__, __LINE__,
                        std::strerror(errno));
    // Closing lets go of the lock (a child's inherited copies are only closed: the lock is the
    // parent's for as long as the parent holds it).
    forget_hold();
}
