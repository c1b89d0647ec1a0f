// Request folders of the upload area, each locked (flock on the folder itself) by its request.
// A request makes and locks its folder holding the area's lock file shared; one that looks for
// abandoned folders holds it exclusively, and only when it is free at once, so no request ever
// waits for a sweep but briefly and no folder is seen unlocked before its request locked it.
#include "UploadArea.h"

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CgiStartup.h"
#include "DescriptorHolders.h"
#include "VelkGlobals.h"

namespace {

// Beside the area, so that the area holds nothing but request folders.
constexpr const char* kAreaLockName = "upload-area.lock";
// A request removes at most this many abandoned folders, so that none pays for many kills.
constexpr std::size_t kRemovedAtMost = 8;

// The request's own folder, locked until the process ends (a forked child shares the lock).
int g_requestFolder = -1;

bool lock(int fd, int how)
{
    while (flock(fd, how) != 0)
        if (errno != EINTR) return false;
    return true;
}

// A folder of the area that no request holds, locked by this process (so that no other sweep
// takes it too) until it is removed.
struct Abandoned {
    std::string name;
    int lock;
};

std::vector<Abandoned> abandoned_folders(const std::string& area, const std::string& own)
{
    std::vector<Abandoned> found;
    const UniqueFolder dir(opendir(area.c_str()));
    if (!dir) return found;
    while (const dirent* e = readdir(dir.get())) {
        const std::string_view name = e->d_name;
        if (found.size() >= kRemovedAtMost) break;
        if (name == own || !velk_is_plain_name(name)) continue;
        const int fd = openat(dirfd(dir.get()), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            found.push_back({e->d_name, fd});
        else
            close(fd);
    }
    return found;
}

void remove_abandoned_folders(int areaLock, const std::string& area, const std::string& own)
{
    // A request making its folder holds the area's lock: a later request looks instead.
    if (flock(areaLock, LOCK_EX | LOCK_NB) != 0) return;
    const std::vector<Abandoned> abandoned = abandoned_folders(area, own);
    flock(areaLock, LOCK_UN);
    for (const Abandoned& folder : abandoned) {
        remove_request_upload_directory((area + folder.name).c_str());
        close(folder.lock);
    }
}

// The area's lock file, beside it; -1 when it cannot be opened (a full disk: no sweep then).
int open_area_lock(const std::string& area)
{
    std::string beside = area;
    while (!beside.empty() && beside.back() == '/') beside.pop_back();
    beside = beside.substr(0, beside.rfind('/') + 1);
    return open((beside + kAreaLockName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0660);
}

} // namespace

void remove_abandoned_upload_folders(const std::string& area)
{
    const UniqueFd areaLock(open_area_lock(area));
    if (areaLock.get() >= 0) remove_abandoned_folders(areaLock.get(), area, "");
}

bool make_request_upload_folder(const std::string& area, const std::string& path, mode_t mode)
{
    const UniqueFd areaLock(open_area_lock(area));
    if (areaLock.get() >= 0) lock(areaLock.get(), LOCK_SH);
    bool made = mkdir(path.c_str(), mode) == 0 || errno == EEXIST;
    if (made) {
        chmod(path.c_str(), mode);
        g_requestFolder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        made = g_requestFolder >= 0 && lock(g_requestFolder, LOCK_EX);
    }
    const int e = errno;
    if (areaLock.get() >= 0) {
        flock(areaLock.get(), LOCK_UN);
        std::string own = path;
        while (!own.empty() && own.back() == '/') own.pop_back();
        own = own.substr(own.rfind('/') + 1);
        remove_abandoned_folders(areaLock.get(), area, own);
    }
    errno = e;
    return made;
}

void remove_request_upload_directory(const char* path)
{
    if (path == nullptr) return;
    // Only a folder of a plain name directly in the upload area is ever removed.
    const std::string area = std::string(VELK_SYS_TMP_PATH) + "upload/";
    std::string_view folder(path);
    while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
    if (folder.size() <= area.size() || folder.substr(0, area.size()) != area) return;
    const std::string_view name = folder.substr(area.size());
    if (!velk_is_plain_name(name)) return;
    std::error_code ignored;
    // remove_all never descends through a link: a link is removed as a link.
    std::filesystem::remove_all(std::filesystem::path(area) / name, ignored);
}
