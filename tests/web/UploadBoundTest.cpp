// The bound of an upload: a copy that stops before the byte past its limit (edges of the limit
// and of the copy's own buffer, a reader that went away) and the size in the pages' words.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "TestSupport.h"
#include "UploadBound.h"

using velk_test::read_file;
using velk_test::TempDir;
using velk_test::write_file;

namespace {

TEST(UploadBound, TheCopyStopsBeforeTheBytePastTheLimit)
{
    const struct Case {
        std::size_t given;
        long long limit;
        BoundedCopy result;
        std::size_t kept;
    } cases[] = {
        {0, 10, BoundedCopy::Complete, 0},
        {10, 10, BoundedCopy::Complete, 10},
        {11, 10, BoundedCopy::OverLimit, 10},
        {1, 0, BoundedCopy::OverLimit, 0},
        // Past the copy's own buffer of 65536 bytes, the limit inside the second read.
        {200000, 65537, BoundedCopy::OverLimit, 65537},
        {200000, 200000, BoundedCopy::Complete, 200000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.given) + " bytes, limit " + std::to_string(c.limit));
        TempDir dir;
        std::string text(c.given, 'x');
        for (std::size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('a' + i % 26);
        write_file(dir.file("in"), text);
        const int in = open(dir.file("in").c_str(), O_RDONLY);
        const int out = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(in, 0);
        ASSERT_GE(out, 0);
        EXPECT_EQ(copy_within(in, out, c.limit), c.result);
        close(in);
        close(out);
        EXPECT_EQ(read_file(dir.file("out")), text.substr(0, c.kept));
    }
}

// A reader that went away (a filter that ended) fails the copy; the process goes on.
TEST(UploadBound, AReaderThatEndedFailsTheCopy)
{
    TempDir dir;
    write_file(dir.file("in"), std::string(100000, 'x'));
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    const int in = open(dir.file("in").c_str(), O_RDONLY);
    EXPECT_EQ(copy_within(in, ends[1], VELK_UPLOAD_LIMIT), BoundedCopy::WriteFailed);
    close(in);
    close(ends[1]);
}

TEST(UploadBound, SizesInThePagesWords)
{
    const std::pair<long long, const char*> cases[] = {
        {209715200, "209715200 bytes (200.00 Megabytes)"},
        {2147483649LL, "2147483649 bytes ( 2.00 Gigabytes)"},
        {1024, "1024 bytes (1024.00 bytes)"},
        {1536, "1536 bytes ( 1.50 Kilobytes)"},
    };
    for (const auto& [bytes, words] : cases) EXPECT_EQ(size_in_words(bytes), words);
}

} // namespace
