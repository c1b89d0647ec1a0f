// Block file: block counting and reads at the file's end, the cached block, refused
// operations, whole-file locks between processes, and writes that do not reach the file.
#include "BlockIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "ItemStoreTestUtil.h"
#include "TestSupport.h"

using namespace itemstore_test;
using velk_test::read_file;
using velk_test::TempDir;
using velk_test::write_file;

namespace {

// AssociateBuffer puts the address of the block buffer into the pointer it is given. ReadBlock
// fills that buffer, and WriteBlock without a data argument writes it out. No read is made here,
// so a test sees what the last call left in memory.
const char* BufferOf(BlockIO& b) {
    char* p = nullptr;
    b.AssociateBuffer(&p);
    return p;
}

// The expected count is size / 8192 + 1 for a file that holds bytes and 0 for an empty one: 8191
// bytes give 1, while 8192 and 8193 both give 2. ReadBlock answers how many bytes it found, so a
// short last block is a success with a small count.
TEST(BlockIO, CountsBlocksAndReadsAtTheEnd) {
    struct Case {
        std::size_t size;
        int numBlocks;
        Word block;
        int read;
    };
    const Case cases[] = {
        {0, 0, 0, READ_BLOCK_OUT_OF_RANGE},
        {1, 1, 0, 1},
        {8191, 1, 0, 8191},
        {8192, 2, 1, 0}, // a whole block counts one more, which reads as 0 bytes
        {8193, 2, 1, 1},
        {16384, 3, 2, 0},
        {16384, 3, 3, READ_BLOCK_OUT_OF_RANGE},
        {16384, 3, -1, READ_BLOCK_OUT_OF_RANGE},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.file("f");
        write_file(path, std::string(c.size, 'x'));
        BlockIO b;
        ASSERT_EQ(b.OpenFile(path.c_str(), O_RDONLY), 0);
        EXPECT_EQ(b.GetNumBlocks(), c.numBlocks) << c.size;
        EXPECT_EQ(b.ReadBlock(c.block), c.read) << c.size << " block " << c.block;
    }
}

TEST(BlockIO, WritingPastTheEndGrowsTheFile) {
    TempDir dir;
    const std::string path = dir.file("f");
    BlockIO b;
    ASSERT_EQ(b.OpenFile(path.c_str(), O_RDWR | O_CREAT), 0);
    EXPECT_EQ(b.GetNumBlocks(), 0);
    char* buffer = nullptr;
    b.AssociateBuffer(&buffer);
    std::memset(buffer, 'q', BLKSIZE);
    // Without a data argument the associated buffer is what gets written. Blocks 0 to 4 were not
    // written before, so the file system supplies them as zeros.
    EXPECT_EQ(b.WriteBlock(5), BLKSIZE);
    // After a write the count is the highest block plus one. It does not include the extra empty
    // block that an open counts for a file of whole blocks, as 8192 bytes count 2 in the table
    // above.
    EXPECT_EQ(b.GetNumBlocks(), 6);
    EXPECT_EQ(b.GetCurrentBlockNumber(), 5);
    b.CloseFile();
    const std::string file = read_file(path);
    ASSERT_EQ(file.size(), 6u * BLKSIZE);
    EXPECT_EQ(file.substr(0, 5 * BLKSIZE), std::string(5 * BLKSIZE, '\0'));
    EXPECT_EQ(file.substr(5 * BLKSIZE), std::string(BLKSIZE, 'q'));
}

TEST(BlockIO, TheBufferedBlockIsNotReadAgain) {
    TempDir dir;
    const std::string path = dir.file("f");
    write_file(path, std::string(BLKSIZE, 'a'));
    BlockIO b;
    ASSERT_EQ(b.OpenFile(path.c_str(), O_RDONLY), 0);
    ASSERT_EQ(b.ReadBlock(0), BLKSIZE);
    // A second descriptor changes byte 0 without the object knowing. The next ReadBlock still
    // answers a full block, but the buffer keeps its 'a', which shows that a request for the block
    // already held does not go back to the file.
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_EQ(pwrite(fd, "b", 1, 0), 1);
    close(fd);
    EXPECT_EQ(b.ReadBlock(0), BLKSIZE);
    EXPECT_EQ(BufferOf(b)[0], 'a');
}

TEST(BlockIO, RefusedOperationsAnswerTheirCodes) {
    TempDir dir;
    const std::string path = dir.file("f");
    BlockIO closed;
    EXPECT_EQ(closed.ReadBlock(0), FILE_NOT_OPEN);
    EXPECT_EQ(closed.WriteBlock(0), FILE_NOT_OPEN);
    EXPECT_EQ(closed.OpenFile(nullptr, O_RDONLY), FILENAME_INVALID);
    EXPECT_EQ(closed.OpenFile(dir.file("missing").c_str(), O_RDONLY), FILE_OPEN_ERROR);

    BlockIO b;
    ASSERT_EQ(b.OpenFile(path.c_str(), O_RDWR | O_CREAT), 0);
    char data[BLKSIZE] = {};
    EXPECT_EQ(b.WriteBlock(-1), WRITE_BLOCK_OUT_OF_RANGE);
    EXPECT_EQ(b.WriteBlock(-1, data), WRITE_BLOCK_OUT_OF_RANGE);
    EXPECT_EQ(b.WriteBlock(0, nullptr), STRING_NULL_BEFORE_WRITE);
    // Block positions are 32-bit in the format: a block at 4 GiB would wrap onto block 0.
    EXPECT_EQ(b.WriteBlock(static_cast<Word>(MAX_BLOCKS)), WRITE_BLOCK_OUT_OF_RANGE);
    // This write also gives the file the one block that is read back after the failed opens below.
    EXPECT_EQ(b.WriteBlock(0, data), BLKSIZE);

    // A failed open keeps the file that was open.
    EXPECT_EQ(b.OpenFile(nullptr, O_RDONLY), FILENAME_INVALID);
    EXPECT_EQ(b.OpenFile(dir.file("missing").c_str(), O_RDONLY), FILE_OPEN_ERROR);
    EXPECT_EQ(b.ReadBlock(0), BLKSIZE);
    // The lock outlives the failed opens as well: the file was opened for writing, so another
    // process is refused even a shared lock.
    EXPECT_FALSE(OtherProcessCanLock(path, F_RDLCK));
}

TEST(BlockIO, WriteBlockFromDataForgetsAStaleBuffer) {
    TempDir dir;
    const std::string path = dir.file("f");
    write_file(path, std::string(2 * BLKSIZE, 'a'));
    BlockIO b;
    ASSERT_EQ(b.OpenFile(path.c_str(), O_RDWR), 0);
    // Block 0 is now the buffered block. The write below takes its bytes from the caller's array
    // and not from the buffer, so if the object still took the buffer for block 0, the next
    // ReadBlock would answer the old 'a' without touching the file.
    ASSERT_EQ(b.ReadBlock(0), BLKSIZE);
    char data[BLKSIZE];
    std::memset(data, 'z', sizeof data);
    ASSERT_EQ(b.WriteBlock(0, data), BLKSIZE);
    EXPECT_EQ(b.ReadBlock(0), BLKSIZE);
    EXPECT_EQ(BufferOf(b)[0], 'z');
}

// Staged bytes read exactly as the file holds them once they are written: the file's own
// bytes, the staged bytes over them, and zeros where the file ended before them.
TEST(BlockIO, StagedBytesReadAsTheFileHoldsThemAfterTheFlush) {
    // The file starts with 8192 + 3808 = 12000 bytes. The first staged byte is at 3 * 8192 + 4000
    // = 28576, which leaves a hole of 16576 bytes that must read as zeros both before and after
    // the flush.
    TempDir dir;
    const std::string path = dir.file("f");
    write_file(path, std::string(BLKSIZE + 3808, 'x')); // ends inside block 1
    BlockIO b;
    ASSERT_EQ(b.OpenFile(path.c_str(), O_RDWR), 0);
    char* buffer = nullptr;
    b.AssociateBuffer(&buffer);
    struct Part {
        Word block;
        int from;
        int end;
        char fill;
    };
    // A run after a hole of more than a block, a gap of 3 bytes between two parts, and a
    // staged byte staged again.
    const Part parts[] = {
        {3, 4000, BLKSIZE, 'y'}, {4, 0, 5, 'z'}, {4, 8, 20, 'w'}, {4, 10, 11, 'v'}};
    for (const auto& p : parts) {
        // StageBlockPart takes its bytes from the associated buffer at the offsets they will have
        // in the block, with the end exclusive, so the fill has to go to the same range first.
        std::memset(buffer + p.from, p.fill, static_cast<std::size_t>(p.end - p.from));
        ASSERT_EQ(b.StageBlockPart(p.block, p.from, p.end), p.end - p.from);
    }
    // Staged bytes count towards the size before anything is flushed: 4 * 8192 + 20 = 32788 bytes,
    // so block 4 is the last of five.
    EXPECT_EQ(b.GetFileSize(), 4u * BLKSIZE + 20);
    EXPECT_EQ(b.GetNumBlocks(), 5);

    struct Read {
        Word block; // -1: a span
        std::uint64_t pos;
        std::size_t len;
    };
    // Block reads leave pos and len unused. The first span starts 808 bytes before the file's
    // original end and asks for bytes up to 35768, beyond the staged end at 32788, so one call
    // crosses every kind of content and the end.
    const Read reads[] = {
        {0, 0, 0},
        {1, 0, 0},
        {2, 0, 0},
        {3, 0, 0},
        {4, 0, 0},
        {-1, BLKSIZE + 3000, 3 * BLKSIZE}, // file, hole and run
        {-1, 4 * BLKSIZE + 15, 100},       // the run's end
        {-1, 2 * BLKSIZE + 100, 10},       // inside the hole
        {-1, 5 * BLKSIZE, 10},             // past everything
    };
    auto readAll = [&] {
        std::vector<std::string> out;
        for (const auto& r : reads) {
            std::int64_t got;
            std::string bytes;
            if (r.block >= 0) {
                // Without this, a block that is already buffered would be answered from memory,
                // and the comparison would not reach the staged bytes or the file.
                b.DiscardBuffer();
                got = b.ReadBlock(r.block);
                // A negative code is taken as 0 bytes here, since as an unsigned size it would be
                // enormous. The code itself is still compared, through the number put in front of
                // the bytes.
                bytes.assign(buffer, static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
            } else {
                // The filler differs from zero, so hole bytes that ReadSpan counts but does not
                // set show up as a difference.
                bytes.assign(r.len, '?');
                got = b.ReadSpan(r.pos, r.len, bytes.data());
                bytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
            }
            out.push_back(std::to_string(got) + ":" + bytes);
        }
        return out;
    };
    const auto staged = readAll();
    ASSERT_EQ(b.Flush(), 0);
    const auto written = readAll();
    for (std::size_t i = 0; i < std::size(reads); ++i)
        EXPECT_TRUE(SameBytes(staged[i], written[i])) << "read " << i;

    // The zeros are the rest of block 1, all of block 2 and the first 4000 bytes of block 3. In
    // block 4 the 'v' staged last replaces offset 10 alone: two 'w' stand before it at 8 and 9,
    // and nine after it up to 19.
    const std::string expected = std::string(BLKSIZE + 3808, 'x') +
                                 std::string(BLKSIZE - 3808 + BLKSIZE + 4000, '\0') +
                                 std::string(BLKSIZE - 4000, 'y') + "zzzzz" + std::string(3, '\0') +
                                 "wwv" + std::string(9, 'w');
    EXPECT_TRUE(SameBytes(read_file(path), expected));
}

TEST(BlockIOLocks, LockTypeFollowsTheAccessMode) {
    struct Case {
        int flags;
        bool othersMayRead;
    };
    const Case cases[] = {
        {O_RDONLY, true},
        {O_RDONLY | O_CLOEXEC, true}, // extra flags do not make a read-only open
                                      // exclusive
        {O_RDWR, false},
        {O_RDWR | O_CREAT, false},
        {O_WRONLY, false},
    };
    TempDir dir;
    const std::string path = dir.file("f");
    write_file(path, "data");
    for (const auto& c : cases) {
        BlockIO b;
        ASSERT_EQ(b.OpenFile(path.c_str(), c.flags), 0) << c.flags;
        // Another process getting a shared lock means that ours is shared too. An exclusive lock
        // is refused to it in every mode, and granted once the file is closed.
        EXPECT_EQ(OtherProcessCanLock(path, F_RDLCK), c.othersMayRead) << c.flags;
        EXPECT_FALSE(OtherProcessCanLock(path, F_WRLCK)) << c.flags;
        b.CloseFile();
        EXPECT_TRUE(OtherProcessCanLock(path, F_WRLCK)) << c.flags;
    }
}

TEST(BlockIOLocks, ReopeningTheSameFileKeepsTheLock) {
    TempDir dir;
    const std::string path = dir.file("f");
    write_file(path, "data");
    BlockIO b;
    ASSERT_EQ(b.OpenFile(path.c_str(), O_RDWR), 0);
    // The object already holds an exclusive lock on this file. Opening it again must neither wait
    // for that lock nor lose it when the earlier descriptor goes. The read-only open further down
    // then turns the lock into a shared one.
    ASSERT_EQ(b.OpenFile(path.c_str(), O_RDWR), 0);
    EXPECT_FALSE(OtherProcessCanLock(path, F_RDLCK));
    ASSERT_EQ(b.OpenFile(path.c_str(), O_RDONLY), 0);
    EXPECT_TRUE(OtherProcessCanLock(path, F_RDLCK));
    EXPECT_FALSE(OtherProcessCanLock(path, F_WRLCK));
    b.CloseFile();
    EXPECT_TRUE(OtherProcessCanLock(path, F_WRLCK));
}

// With classic POSIX record locks, closing one descriptor of a file drops all locks the process
// has on it. Two objects on one file must not show that effect, whichever of them was opened
// first.
TEST(BlockIOLocks, ClosingOneObjectKeepsTheLockOfAnother) {
    TempDir dir;
    const std::string path = dir.file("f");
    write_file(path, "data");
    {
        BlockIO writer, reader;
        ASSERT_EQ(writer.OpenFile(path.c_str(), O_RDWR), 0);
        ASSERT_EQ(reader.OpenFile(path.c_str(), O_RDONLY), 0);
        reader.CloseFile();
        EXPECT_FALSE(OtherProcessCanLock(path, F_RDLCK));
        EXPECT_EQ(writer.ReadBlock(0), 4);
    }
    {
        BlockIO writer, reader;
        ASSERT_EQ(reader.OpenFile(path.c_str(), O_RDONLY), 0);
        ASSERT_EQ(writer.OpenFile(path.c_str(), O_RDWR), 0);
        EXPECT_FALSE(OtherProcessCanLock(path, F_RDLCK));
        writer.CloseFile();
        // The exclusive user is gone: others may read, nobody may write.
        EXPECT_TRUE(OtherProcessCanLock(path, F_RDLCK));
        EXPECT_FALSE(OtherProcessCanLock(path, F_WRLCK));
    }
    // The second reader was not closed by a call, so its lock has gone with the destructor.
    EXPECT_TRUE(OtherProcessCanLock(path, F_WRLCK));
}

TEST(BlockIOLocks, TruncationWaitsForTheLock) {
    TempDir dir;
    const std::string path = dir.file("f");
    write_file(path, std::string(3 * BLKSIZE, 'x'));
    BlockIO holder;
    ASSERT_EQ(holder.OpenFile(path.c_str(), O_RDONLY), 0);
    Signal opened;
    pid_t child = fork();
    if (child == 0) {
        BlockIO b;
        // O_TRUNC handed straight to open would empty the file before any lock is asked for. The
        // parent checks that all three blocks are still there while this call waits.
        int rc = b.OpenFile(path.c_str(), O_RDWR | O_TRUNC);
        opened.Raise();
        // The child leaves at once with _exit, so it runs neither the remaining tests nor the
        // parent's destructors.
        _exit(rc == 0 ? 0 : 1);
    }
    EXPECT_FALSE(opened.Wait(300));
    EXPECT_EQ(read_file(path).size(), 3u * BLKSIZE);
    holder.CloseFile();
    EXPECT_TRUE(opened.Wait(10000));
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(path).size(), 0u);
}

// SIGUSR1 ends a process by default. An empty handler lets it interrupt a system call and do
// nothing more.
void IgnoreSignal(int) {}

TEST(BlockIOLocks, AWaitInterruptedBySignalsGoesOn) {
    TempDir dir;
    const std::string path = dir.file("f");
    write_file(path, "data");
    BlockIO holder;
    ASSERT_EQ(holder.OpenFile(path.c_str(), O_RDWR), 0);
    Signal opened;
    pid_t child = fork();
    if (child == 0) {
        struct sigaction action {};
        action.sa_handler = IgnoreSignal; // no SA_RESTART: the wait returns EINTR
        sigaction(SIGUSR1, &action, nullptr);
        BlockIO b;
        int rc = b.OpenFile(path.c_str(), O_RDONLY);
        opened.Raise();
        _exit(rc == 0 ? 0 : 1);
    }
    for (int i = 0; i < 3; ++i) {
        // The pause before the first signal gives the child time to install its handler and reach
        // the lock wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(child, SIGUSR1);
    }
    // Silence after three signals means that the open has neither failed with the interruption nor
    // got through while the lock is held.
    EXPECT_FALSE(opened.Wait(200));
    holder.CloseFile();
    EXPECT_TRUE(opened.Wait(10000));
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(BlockIO, AWriteTheFileCannotTakeIsAnError) {
    TempDir dir;
    const std::string path = dir.file("f");
    // The size limit and the ignored signal apply to a whole process, so they are set in a child.
    // The codes from 10 to 15 tell which step went wrong.
    int result = RunInChild([&] {
        // The default action of SIGXFSZ would kill the child. When it is ignored, a write beyond
        // the limit fails with an error that WriteBlock can report.
        signal(SIGXFSZ, SIG_IGN);
        // The limit is 24676 bytes. Blocks 0 to 2 end at 24576, block 3 has room for 100 bytes,
        // and block 4 starts beyond the limit.
        struct rlimit limit {
            3 * BLKSIZE + 100, 3 * BLKSIZE + 100
        };
        setrlimit(RLIMIT_FSIZE, &limit);
        BlockIO b;
        if (b.OpenFile(path.c_str(), O_RDWR | O_CREAT) != 0)
            return 10;
        for (Word n = 0; n < 3; ++n)
            if (b.WriteBlock(n) != BLKSIZE)
                return 11;
        if (b.WriteBlock(3) != FILE_WRITE_ERROR) // only 100 bytes fit: a short write
            return 12;
        if (b.WriteBlock(4) != FILE_WRITE_ERROR) // nothing fits
            return 13;
        char data[BLKSIZE] = {};
        if (b.WriteBlock(5, data) != FILE_WRITE_ERROR)
            return 14;
        // The failures must not leave the object unusable: a block below the limit can still be
        // written.
        return b.WriteBlock(1) == BLKSIZE ? 0 : 15;
    });
    EXPECT_EQ(result, 0);
}

} // namespace
