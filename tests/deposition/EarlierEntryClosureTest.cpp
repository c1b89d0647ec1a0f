// The flag that closes a session for an earlier entry: written whole and read back, and a flag
// that cannot be written (no inode left on a small disk made by the test, no folder) is
// reported as not written, with nothing left behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "../faults/FaultProcess.h"
#include "EarlierEntryClosure.h"
#include "TestSupport.h"

namespace {

using velk_test::file_exists;
using velk_test::files_in;

// Makes empty files in folder until the file system has no inode left; false when it never ran out.
bool use_every_inode(const std::string& folder)
{
    for (int i = 0; i < 100000; ++i) {
        const int fd = open((folder + "/taken" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) return errno == ENOSPC;
        close(fd);
    }
    return false;
}

TEST(EarlierEntryClosure, TheFlagIsWrittenWholeOrReportedAsNotWritten)
{
    velk_test::TempDir tmp;
    const std::string room = tmp.file("room"), full = tmp.file("full");
    ASSERT_EQ(mkdir(room.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(full.c_str(), 0700), 0);
    fault_test::SmallDisk disk(full, "1m,nr_inodes=16");
    const bool noInode = disk.mounted() && use_every_inode(full);
    const struct Case {
        const char* what;
        std::string folder;
        int error; // 0: written
    } cases[] = {
        {"a folder with room", room, 0},
        {"no folder", tmp.file("missing"), ENOENT},
        {"a disk without an inode left", full, ENOSPC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.error == ENOSPC && !noInode)
            GTEST_SKIP() << "no small disk can be mounted here: the case of a full disk needs the right to mount a "
                            "tmpfs";
        const std::set<std::string> before = files_in(c.folder);
        errno = 0;
        const bool written = close_session_for_earlier_entry(c.folder + "/", "30001");
        EXPECT_EQ(written, c.error == 0);
        if (c.error == 0) {
            EXPECT_EQ(earlier_entry_closing_session(c.folder + "/"), std::optional<std::string>("30001"));
            EXPECT_EQ(files_in(c.folder), std::set<std::string>{"lockFlagFileQarn"});
        } else {
            EXPECT_EQ(errno, c.error);
            EXPECT_EQ(earlier_entry_closing_session(c.folder + "/"), std::nullopt);
            EXPECT_EQ(files_in(c.folder), before);
        }
    }
}

} // namespace
