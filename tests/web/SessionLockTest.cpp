// The session lock between real processes: a second locker waits for the first, a killed
// holder frees the lock, and planted or foreign lock files are refused untouched.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "SessionLock.h"
#include "TestSupport.h"

using velk_test::file_exists;
using velk_test::read_file;
using velk_test::TempDir;
using velk_test::write_file;

namespace {

// Appends a line to a shared journal in one write.
void note(const std::string& journal, const std::string& line)
{
    // O_APPEND puts a write at the end of the file as it is at that moment, so lines from several
    // processes follow one another in the order they were written and do not overwrite each other.
    const int fd = open(journal.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    const std::string text = line + "\n";
    // _exit ends the forked child at once, without running the exit handlers and test state it
    // copied from the parent. The code 3 then reaches finish() as a status other than 0.
    if (write(fd, text.data(), text.size()) < 0) _exit(3);
    close(fd);
}

// A forked locker that tells its parent through a pipe when it holds the lock.
struct Locker {
    pid_t pid = -1;
    int ready = -1;  // read end: one byte once the lock is held

    Locker(const std::string& path, const std::string& journal, const std::string& name,
           int hold_ms)
    {
        int fds[2];
        // The pipe has to exist before the fork, so that both processes inherit its two ends.
        EXPECT_EQ(pipe(fds), 0);
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            note(journal, name + " waits");
            // The exit code tells the causes apart: 2 for a lock that was not granted, 3 for a
            // failed write. The child must end with _exit on each path, or it would return into
            // the test body and run it a second time.
            if (acquire_lock(path.c_str()) != 1) _exit(2);
            note(journal, name + " holds");
            // The byte goes out after the "holds" line, so once wait_held() returns true the
            // journal already contains that line.
            if (write(fds[1], "x", 1) != 1) _exit(3);
            usleep(hold_ms * 1000);
            // Noted while the lock is still held. After release_lock a waiting process could write
            // its "holds" line first, and the journal would show the wrong order.
            note(journal, name + " releases");
            release_lock(path.c_str());
            _exit(0);
        }
        // The parent must drop its copy of the write end. Otherwise a child that dies before it
        // gets the lock would leave wait_held() blocked, because read reports end of file only
        // when no writer is left.
        close(fds[1]);
        ready = fds[0];
    }
    // Closes only the pipe. The child is neither ended nor reaped here; that is what finish() is
    // for.
    ~Locker() { close(ready); }
    bool wait_held() const
    {
        char c;
        // Blocks until the child holds the lock. If the child ends without it, read returns 0 and
        // the result is false.
        return read(ready, &c, 1) == 1;
    }
    // Waits for the child to end and returns the raw wait status, not the exit code: 0 means a
    // normal exit with code 0, while exit code 2 shows up as 512 and a signal also gives a value
    // other than 0.
    int finish() const
    {
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }
};

class SessionLockTest : public ::testing::Test {
protected:
    // The lock file lies in /tmp, outside the temporary folder, so it has to be removed
    // separately, even after a test that failed halfway.
    void TearDown() override { unlink(lock_file_name(path.c_str()).c_str()); }
    // Must stay declared before path and journal, whose initialisers use it: members are
    // initialised in the order of their declaration.
    TempDir dir;
    const std::string path = dir.path() + "/session/";
    const std::string journal = dir.file("journal");
};

TEST_F(SessionLockTest, LockFileNameReplacesEverySlash)
{
    EXPECT_EQ(lock_file_name("/a/b/"), "/tmp/lock-@a@b@");
    EXPECT_EQ(lock_file_name("rel/x.txt"), "/tmp/lock-rel@x.txt");
    ASSERT_EQ(acquire_lock(path.c_str()), 1);
    struct stat st;
    // lstat does not follow links, so a symbolic link in place of the lock file would fail the
    // check for a regular file.
    ASSERT_EQ(lstat(lock_file_name(path.c_str()).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    release_lock(path.c_str());
    EXPECT_FALSE(file_exists(lock_file_name(path.c_str())));
}

TEST_F(SessionLockTest, SecondProcessWaitsForTheFirst)
{
    // The first locker holds for 300 ms and the clock starts shortly after it reported the lock.
    // The second should therefore wait nearly 300 ms; the bound of 200 ms below leaves 100 ms for
    // delays in scheduling.
    Locker first(path, journal, "first", 300);
    ASSERT_TRUE(first.wait_held());
    const auto start = std::chrono::steady_clock::now();
    Locker second(path, journal, "second", 0);
    ASSERT_TRUE(second.wait_held());
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(first.finish(), 0);
    EXPECT_EQ(second.finish(), 0);
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    // Read only after both children have ended, since the second writes "releases" after the byte
    // that wait_held() waits for. The order also relies on the second noting "waits" within the
    // first one's 300 ms.
    EXPECT_EQ(read_file(journal), "first waits\nfirst holds\nsecond waits\nfirst releases\n"
                                  "second holds\nsecond releases\n");
}

TEST_F(SessionLockTest, KilledHolderFreesTheLock)
{
    // A hold of 60 seconds outlasts the test, so the lock comes free through the kill and not
    // through a normal release.
    Locker holder(path, journal, "holder", 60000);
    ASSERT_TRUE(holder.wait_held());
    Locker waiter(path, journal, "waiter", 0);
    // Gives the waiter 100 ms to reach acquire_lock, so that it is normally already waiting when
    // the holder dies.
    usleep(100000);
    kill(holder.pid, SIGKILL);
    // Only reaps the child. Its status reports SIGKILL, so it is not compared with 0.
    holder.finish();
    ASSERT_TRUE(waiter.wait_held());
    EXPECT_EQ(waiter.finish(), 0);
    // The killed holder left its name behind; the next process still gets the lock.
    ASSERT_EQ(acquire_lock(path.c_str()), 1);
    release_lock(path.c_str());
}

TEST_F(SessionLockTest, ReleaseWithoutLockIsHarmless)
{
    release_lock(path.c_str());
    ASSERT_EQ(acquire_lock(path.c_str()), 1);
    release_lock(path.c_str());
    release_lock(path.c_str());
}

TEST_F(SessionLockTest, PlantedOrForeignLockFilesAreRefusedUntouched)
{
    const std::string name = lock_file_name(path.c_str());
    const std::string victim = dir.file("victim");
    write_file(victim, "precious");
    struct Case {
        const char* what;
        // A plain function pointer, which the lambdas below convert to because they capture
        // nothing. They get the lock name and the victim as arguments, and a failed ASSERT in them
        // leaves only the lambda.
        void (*plant)(const std::string& name, const std::string& victim);
        bool needs_root = false;  // to give a file away
    };
    const Case cases[] = {
        {"link to a file", [](const std::string& n, const std::string& v) {
             ASSERT_EQ(symlink(v.c_str(), n.c_str()), 0);
         }},
        {"dangling link", [](const std::string& n, const std::string& v) {
             ASSERT_EQ(symlink((v + ".new").c_str(), n.c_str()), 0);
         }},
        {"folder", [](const std::string& n, const std::string&) {
             ASSERT_EQ(mkdir(n.c_str(), 0700), 0);
         }},
        {"another user's file", [](const std::string& n, const std::string&) {
             write_file(n, "theirs");
             ASSERT_EQ(chown(n.c_str(), 65534, 65534), 0);
         }, true},
    };
    for (const Case& c : cases) {
        // Changing a file's owner to another user needs root, so without it this case is skipped
        // rather than failed.
        if (c.needs_root && geteuid() != 0) continue;
        c.plant(name, victim);
        EXPECT_EQ(acquire_lock(path.c_str()), 0) << c.what;
        // Called although the lock was refused: a release without a lock must not reach the victim
        // through the planted link either.
        release_lock(path.c_str());
        EXPECT_EQ(read_file(victim), "precious") << c.what;
        // Opening the dangling link with O_CREAT would create its target, so the target's absence
        // shows that the link was not followed.
        EXPECT_FALSE(file_exists(victim + ".new")) << c.what;
        // unlink does not remove a folder, hence rmdir as the second try. The name has to be free
        // again before the next case plants something there.
        if (unlink(name.c_str()) != 0) rmdir(name.c_str());
    }
}

TEST_F(SessionLockTest, ExistingLockFileIsNotEmptied)
{
    const std::string name = lock_file_name(path.c_str());
    write_file(name, "left by a peer");
    chmod(name.c_str(), 0600);
    ASSERT_EQ(acquire_lock(path.c_str()), 1);
    // Read while the lock is held, because release_lock removes the file. The old text shows that
    // taking the lock did not truncate it.
    EXPECT_EQ(read_file(name), "left by a peer");
    release_lock(path.c_str());
}

} // namespace
