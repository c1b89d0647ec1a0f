// The item store between processes and under failure: locks of concurrent opens, writers
// killed at any point of an update, and writes that the disk refuses.
#include "FileNavigator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include <sys/resource.h>

#include "ItemStoreTestUtil.h"
#include "TestSupport.h"

using namespace itemstore_test;
using velk_test::read_file;
using velk_test::TempDir;

namespace {

// The text of item i of the test files: its number and a tail whose length varies, so that
// items run across blocks at many different places.
std::string TextOf(Word i) {
    return std::to_string(i) + ":" +
           std::string(static_cast<std::size_t>(i * 37 % 1500), 'a' + i % 26);
}

// Appends string items until the store holds `count`; 0 when every write succeeded.
int AppendUpTo(FileNavigator& nav, Word first, Word count) {
    for (Word i = first; i < count; ++i) {
        Word item = -1;
        if (nav.WriteString(TextOf(i).c_str(), item) != 0 || item != i)
            return 1;
    }
    return 0;
}

int CreateFile(const std::string& path, Word count) {
    FileNavigator nav;
    if (nav.OpenFile(path.c_str(), WRITE_MODE, 0) != 0 || nav.ReadFileHeader() != 0)
        return 1;
    if (AppendUpTo(nav, 0, count) != 0)
        return 2;
    return nav.CloseFile() == 0 ? 0 : 3;
}

// Opens the file for reading and checks it holds exactly the items 0 .. n-1 of TextOf for
// some n; returns n, or -1 for a file that is not such a store.
Word ConsistentItemCount(const std::string& path) {
    FileNavigator nav;
    if (nav.OpenFile(path.c_str(), READ_MODE, 0) != 0 || nav.ReadFileHeader() != 0)
        return -1;
    const std::string file = read_file(path);
    const Word count = file.size() < 2 * 8192 ? 0 : static_cast<Word>(WordAt(file, 12));
    for (Word i = 0; i < count; ++i) {
        int err = -1;
        char* text = nav.GetString(i, err);
        const bool same = text != nullptr && TextOf(i) == text;
        std::free(text);
        if (!same)
            return -1;
    }
    int err = 0;
    nav.GetString(count, err);
    return err == INDEX_OUT_OF_RANGE ? count : -1;
}

int WaitFor(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ItemStoreProcesses, AnUpdateExcludesReadersUntilItCloses) {
    TempDir dir;
    const std::string path = dir.file("f");
    ASSERT_EQ(CreateFile(path, 3), 0);
    FileNavigator writer;
    ASSERT_EQ(writer.OpenFile(path.c_str(), UPDATE_MODE, 0), 0);
    ASSERT_EQ(writer.ReadFileHeader(), 0);
    ASSERT_EQ(AppendUpTo(writer, 3, 5), 0);
    Signal read;
    pid_t child = fork();
    if (child == 0) {
        Word seen = ConsistentItemCount(path);
        read.Raise();
        _exit(seen == 5 ? 0 : 1);
    }
    EXPECT_FALSE(read.Wait(300));
    ASSERT_EQ(writer.CloseFile(), 0);
    EXPECT_TRUE(read.Wait(10000));
    EXPECT_EQ(WaitFor(child), 0); // the reader saw the complete new content
}

TEST(ItemStoreProcesses, ReadersShareTheFile) {
    TempDir dir;
    const std::string path = dir.file("f");
    ASSERT_EQ(CreateFile(path, 3), 0);
    FileNavigator reader;
    ASSERT_EQ(reader.OpenFile(path.c_str(), READ_MODE, 0), 0);
    ASSERT_EQ(reader.ReadFileHeader(), 0);
    Signal read;
    pid_t child = fork();
    if (child == 0) {
        Word seen = ConsistentItemCount(path);
        read.Raise();
        _exit(seen == 3 ? 0 : 1);
    }
    EXPECT_TRUE(read.Wait(10000));
    EXPECT_EQ(WaitFor(child), 0);
    // A writer still has to wait for this reader.
    EXPECT_FALSE(OtherProcessCanLock(path, F_WRLCK));
}

TEST(ItemStoreCrashes, AWriterKilledDuringCloseLeavesOldOrNewContent) {
    TempDir dir;
    const std::string path = dir.file("f");
    Word count = 3000; // a large index makes the close take a while
    ASSERT_EQ(CreateFile(path, count), 0);
    std::mt19937 random(20240611);
    int sawOld = 0, sawNew = 0;
    for (int round = 0; round < 30; ++round) {
        const std::string before = FileNavigator::CommittedState(path.c_str());
        Signal closing;
        pid_t child = fork();
        if (child == 0) {
            FileNavigator nav;
            if (nav.OpenFile(path.c_str(), UPDATE_MODE, 0) != 0 || nav.ReadFileHeader() != 0)
                _exit(1);
            if (AppendUpTo(nav, count, count + 20) != 0)
                _exit(2);
            closing.Raise();
            _exit(nav.CloseFile() == 0 ? 0 : 3);
        }
        ASSERT_TRUE(closing.Wait(20000));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        kill(child, SIGKILL);
        const int status = WaitFor(child);
        ASSERT_TRUE(status == 0 || status == 128 + SIGKILL) << status;
        const Word seen = ConsistentItemCount(path);
        ASSERT_TRUE(seen == count || seen == count + 20) << "round " << round << ": " << seen;
        // The committed state tells the old content from the new one.
        EXPECT_EQ(FileNavigator::CommittedState(path.c_str()) == before, seen == count) << "round " << round;
        if (seen == count) {
            ++sawOld;
        } else {
            ++sawNew;
            count = seen;
        }
    }
    RecordProperty("old", sawOld);
    RecordProperty("new", sawNew);
}

// A write that would make the file larger than the size limit ends the process with
// SIGXFSZ: a crash at an exact byte of the file's growth.
TEST(ItemStoreCrashes, AWriterKilledAtAnyByteOfGrowthLeavesOldContent) {
    TempDir dir;
    const std::string path = dir.file("f");
    const Word count = 300;
    ASSERT_EQ(CreateFile(path, count), 0);
    const std::string original = read_file(path);
    int kills = 0;
    for (std::size_t limit = original.size();; limit += 2500) {
        velk_test::write_file(path, original);
        const std::string before = FileNavigator::CommittedState(path.c_str());
        const int status = RunInChild([&] {
            struct rlimit noCore {
                0, 0
            };
            setrlimit(RLIMIT_CORE, &noCore);
            struct rlimit size {
                limit, limit
            };
            setrlimit(RLIMIT_FSIZE, &size);
            FileNavigator nav;
            if (nav.OpenFile(path.c_str(), UPDATE_MODE, 0) != 0 || nav.ReadFileHeader() != 0)
                return 1;
            if (AppendUpTo(nav, count, count + 40) != 0)
                return 2;
            return nav.CloseFile() == 0 ? 0 : 3;
        });
        if (status == 0) {
            ASSERT_EQ(ConsistentItemCount(path), count + 40) << limit;
            EXPECT_NE(FileNavigator::CommittedState(path.c_str()), before);
            break;
        }
        ASSERT_EQ(status, 128 + SIGXFSZ) << limit;
        ASSERT_EQ(ConsistentItemCount(path), count) << limit;
        EXPECT_EQ(FileNavigator::CommittedState(path.c_str()), before) << limit;
        ++kills;
    }
    EXPECT_GT(kills, 10);
}

// The committed state of a store changes with every close that writes it (appended items, a
// deleted one), and with nothing else: not with a close that changed nothing, nor with reads.
TEST(ItemStoreCommits, TheCommittedStateChangesWithEveryWrittenClose) {
    TempDir dir;
    const std::string path = dir.file("f");
    ASSERT_EQ(CreateFile(path, 5), 0);
    EXPECT_EQ(FileNavigator::CommittedState(dir.file("missing").c_str()), "");
    const struct {
        const char* what;
        std::function<int(FileNavigator&)> change; // null: opened for update, nothing changed
        bool written;
    } cases[] = {
        {"an update that changed nothing", nullptr, false},
        {"an appended item", [](FileNavigator& n) { Word item = -1; return n.WriteString("one more", item); }, true},
        {"a deleted item", [](FileNavigator& n) { return n.Delete(0); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = FileNavigator::CommittedState(path.c_str());
        ASSERT_FALSE(before.empty());
        {
            FileNavigator reader;
            ASSERT_EQ(reader.OpenFile(path.c_str(), READ_MODE, 0), 0);
            ASSERT_EQ(reader.ReadFileHeader(), 0);
            reader.CloseFile();
        }
        EXPECT_EQ(FileNavigator::CommittedState(path.c_str()), before);
        FileNavigator nav;
        ASSERT_EQ(nav.OpenFile(path.c_str(), UPDATE_MODE, 0), 0);
        ASSERT_EQ(nav.ReadFileHeader(), 0);
        if (c.change) {
            ASSERT_EQ(c.change(nav), 0);
        }
        EXPECT_EQ(FileNavigator::CommittedState(path.c_str()), before) << "changed before the close";
        ASSERT_EQ(nav.CloseFile(), 0);
        EXPECT_EQ(FileNavigator::CommittedState(path.c_str()) != before, c.written);
    }
}

TEST(ItemStoreCrashes, WritesTheDiskRefusesAreReported) {
    TempDir dir;
    const std::string path = dir.file("f");
    const Word count = 100;
    ASSERT_EQ(CreateFile(path, count), 0);
    const std::string original = read_file(path);
    const int status = RunInChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit size {
            original.size() + 4 * 8192, original.size() + 4 * 8192
        };
        setrlimit(RLIMIT_FSIZE, &size);
        FileNavigator nav;
        if (nav.OpenFile(path.c_str(), UPDATE_MODE, 0) != 0 || nav.ReadFileHeader() != 0)
            return 1;
        Word i = count;
        int rc = 0;
        for (; i < count + 1000; ++i) {
            Word item = -1;
            rc = nav.WriteString(TextOf(i).c_str(), item);
            if (rc != 0) {
                if (item != -1)
                    return 2; // a failed append must not hand out an item number
                break;
            }
            if (item != i)
                return 3;
        }
        if (rc != FILE_WRITE_ERROR)
            return 4;
        // Trying again fails again and takes no number.
        Word item = -1;
        if (nav.WriteString(TextOf(i).c_str(), item) != FILE_WRITE_ERROR || item != -1)
            return 5;
        // There is no room for the new index: the close reports it.
        return nav.CloseFile() == FILE_WRITE_ERROR ? 0 : 6;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ConsistentItemCount(path), count);

    // A new file that cannot be written completely reads as empty, never as garbage.
    const std::string fresh = dir.file("g");
    const int created = RunInChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        // The items fit in block 1; the index block does not fit.
        struct rlimit size {
            2 * 8192 + 100, 2 * 8192 + 100
        };
        setrlimit(RLIMIT_FSIZE, &size);
        FileNavigator nav;
        if (nav.OpenFile(fresh.c_str(), WRITE_MODE, 0) != 0 || nav.ReadFileHeader() != 0)
            return 1;
        for (Word i = 0; i < 20; ++i) {
            Word item = -1;
            if (nav.WriteString(TextOf(i).c_str(), item) != 0)
                return 2;
        }
        return nav.CloseFile() == FILE_WRITE_ERROR ? 0 : 3;
    });
    EXPECT_EQ(created, 0);
    EXPECT_EQ(ConsistentItemCount(fresh), 0);
}

// Appended bytes that never reach the file are never indexed: on a full device the close
// reports it, and after a failed write found at an append nothing more is written, even once
// the room comes back.
TEST(ItemStoreCrashes, AppendedBytesTheFileNeverTakesAreNeverIndexed) {
    if (velk_test::file_exists("/dev/full")) {
        FileNavigator nav;
        ASSERT_EQ(nav.OpenFile("/dev/full", UPDATE_MODE, 0), 0);
        ASSERT_EQ(nav.ReadFileHeader(), 0);
        Word item = -1;
        const int rc = nav.WriteString("lost", item);
        ASSERT_TRUE(rc == 0 || (rc == FILE_WRITE_ERROR && item == -1)) << rc;
        if (rc == 0) {
            int err = -1;
            char* text = nav.GetString(item, err);
            EXPECT_STREQ(text, "lost");
            std::free(text);
        }
        EXPECT_EQ(nav.CloseFile(), FILE_WRITE_ERROR);
    }

    TempDir dir;
    const std::string path = dir.file("f");
    const Word count = 100;
    ASSERT_EQ(CreateFile(path, count), 0);
    const std::string original = read_file(path);
    const int status = RunInChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit size {};
        if (getrlimit(RLIMIT_FSIZE, &size) != 0)
            return 1;
        const rlim_t roomy = size.rlim_cur;
        size.rlim_cur = original.size() + 4 * 8192;
        if (setrlimit(RLIMIT_FSIZE, &size) != 0)
            return 1;
        FileNavigator nav;
        if (nav.OpenFile(path.c_str(), UPDATE_MODE, 0) != 0 || nav.ReadFileHeader() != 0)
            return 1;
        int rc = 0;
        for (Word i = count; rc == 0 && i < count + 5000; ++i) {
            Word item = -1;
            rc = nav.WriteString(TextOf(i).c_str(), item);
            if (rc != 0 && item != -1)
                return 2;
        }
        if (rc != FILE_WRITE_ERROR)
            return 3;
        size.rlim_cur = roomy;
        if (setrlimit(RLIMIT_FSIZE, &size) != 0)
            return 1;
        Word item = -1;
        if (nav.WriteString("later", item) != FILE_WRITE_ERROR || item != -1)
            return 4;
        return nav.CloseFile() == FILE_WRITE_ERROR ? 0 : 5;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ConsistentItemCount(path), count);
    EXPECT_TRUE(SameBytes(read_file(path).substr(0, 8192), original.substr(0, 8192)));
}

} // namespace
