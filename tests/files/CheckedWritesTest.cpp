// Checked writes: whole writes to descriptors through short writes, and the close of a
// written stream that reports an earlier write error.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <future>
#include <string>

#include <unistd.h>

#include "CheckedWrites.h"

namespace {

// A pipe takes far less than these bytes at once, so the writes are short ones that must
// be continued; a pipe nobody reads refuses the write.
TEST(WriteAll, WritesEveryByteThroughShortWritesAndReportsAClosedReader)
{
    std::signal(SIGPIPE, SIG_IGN);
    const std::string text(1 << 20, 'q');
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    auto reader = std::async(std::launch::async, [fd = fds[0]] {
        std::string got;
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
        close(fd);
        return got;
    });
    EXPECT_TRUE(write_all(fds[1], text));
    EXPECT_TRUE(write_all(fds[1], "tail", 4));
    close(fds[1]);
    EXPECT_EQ(reader.get(), text + "tail");

    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    EXPECT_FALSE(write_all(fds[1], text));
    close(fds[1]);
}

// A stream whose writes failed (a full device) is reported at its close, whatever the close
// itself says; a stream whose bytes all went is not.
TEST(CloseWrittenStream, ReportsTheFirstFailedWrite)
{
    struct Case {
        const char* path;
        int error; // 0: every byte went
    } cases[] = {{"/dev/null", 0}, {"/dev/full", ENOSPC}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::FILE* out = std::fopen(c.path, "w");
        ASSERT_NE(out, nullptr);
        std::fputs(std::string(100000, 'x').c_str(), out);
        EXPECT_EQ(close_written_stream(out), c.error);
    }
}

} // namespace
