// The session's shared small files: field bytes of Category.current, the view address
// round trip, and the progress file that a reader polls while another process rewrites it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "SessionFiles.h"
#include "SessionLock.h"
#include "TestSupport.h"

using velk_test::file_exists;
using velk_test::read_file;
using velk_test::TempDir;
using velk_test::write_file;

namespace {

std::string written_fields(std::initializer_list<const char*> values)
{
    TempDir dir;
    FILE* f = std::fopen(dir.file("f").c_str(), "wb");
    for (const char* v : values) putfield(f, v);
    // Closed before reading, since the fields may still sit in the stream's buffer.
    std::fclose(f);
    return read_file(dir.file("f"));
}

TEST(Fields, WrittenBytes)
{
    using namespace std::string_literals;
    struct Case {
        std::initializer_list<const char*> values;
        std::string bytes;
    };
    // Each field ends with a NUL; empty and null are both written as "?", and carriage returns are
    // dropped. The s suffix keeps the embedded NULs in the expected text.
    const Case cases[] = {
        {{"cat", "vcat", "block"}, "cat\0vcat\0block\0"s},
        {{"", nullptr}, "?\0?\0"s},
        {{"two\r\nlines\r"}, "two\nlines\0"s},
    };
    for (const Case& c : cases) EXPECT_EQ(written_fields(c.values), c.bytes);
}

TEST(Fields, ReadingCountsAndCutsLongFields)
{
    TempDir dir;
    // getfield returns the full length, 6, although buf holds three characters and the NUL, and it
    // reads past the whole field. skipfield passes "gh", so "tail" comes next; at the end of the
    // file the result is 0 with an empty buffer.
    write_file(dir.file("f"), std::string("abcdef\0gh\0tail", 14));
    FILE* f = std::fopen(dir.file("f").c_str(), "rb");
    char buf[4];
    EXPECT_EQ(getfield(f, buf, 4), 6);
    EXPECT_STREQ(buf, "abc");
    skipfield(f);
    EXPECT_EQ(getfield(f, buf, 4), 4) << "the last field ends at the end of the file";
    EXPECT_STREQ(buf, "tai");
    EXPECT_EQ(getfield(f, buf, 4), 0);
    EXPECT_STREQ(buf, "");
    std::fclose(f);
}

TEST(ViewAddress, RoundTripAndMissingParts)
{
    TempDir dir;
    const std::string d = dir.path() + "/";
    char block[4096] = "old-b", cat[4096] = "old-c", vcat[4096] = "old-v";

    get_current_view_address(d.c_str(), block, cat, vcat);
    EXPECT_STREQ(cat, "old-c") << "a missing file leaves the buffers";

    // The arguments go block, cat, vcat, but the file holds cat, vcat, block: 7 + 12 + 12 = 31
    // bytes.
    set_current_view_address(d.c_str(), "entry_block", "Sample", "Sample_view");
    EXPECT_EQ(read_file(d + "Category.current"),
              std::string("Sample\0Sample_view\0entry_block\0", 31));
    // With an empty category the call changes nothing, so the earlier address is read back.
    set_current_view_address(d.c_str(), "other", "", "x");
    get_current_view_address(d.c_str(), block, cat, vcat);
    EXPECT_STREQ(cat, "Sample");
    EXPECT_STREQ(vcat, "Sample_view");
    EXPECT_STREQ(block, "entry_block");

    // Fields missing from an existing file are emptied, unlike a missing file, which leaves the
    // buffers alone.
    write_file(d + "Category.current", std::string("Only\0", 5));
    get_current_view_address(d.c_str(), block, cat, vcat);
    EXPECT_STREQ(cat, "Only");
    EXPECT_STREQ(vcat, "");
    EXPECT_STREQ(block, "");
}

TEST(ProgressFile, HoldsExactlyTwoLines)
{
    TempDir dir;
    const std::string session = dir.path() + "/";
    // Longer than the new text, so old bytes would show if the rewrite did not shorten the file.
    write_file(session + "/progressBar.txt", "an older and much longer content\nwith\nmore lines\n");
    update_progress_bar(session.c_str(), "Converting", 40);
    EXPECT_EQ(read_file(session + "/progressBar.txt"), "Converting\n40\n");
    EXPECT_FALSE(file_exists(lock_file_name((session + "/progressBar.txt").c_str())));
    update_progress_bar((dir.path() + "/missing/").c_str(), "x", 1);  // nothing to report
}

TEST(ProgressFile, ReaderNeverSeesItEmptyOrTorn)
{
    TempDir dir;
    const std::string session = dir.path() + "/";
    const std::string file = session + "/progressBar.txt";
    // The legend follows from i, and its tail varies from 0 to 1960 dots, so the reader can
    // rebuild the text from the number in the second line and notice a mix of two writes.
    auto legend = [](int i) { return "Step " + std::to_string(i) + std::string(i % 50 * 40, '.'); };
    // Written before the fork, so the first read already finds a file.
    update_progress_bar(session.c_str(), legend(0).c_str(), 0);

    const int rounds = 1000;
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        for (int i = 1; i <= rounds; ++i) update_progress_bar(session.c_str(), legend(i).c_str(), i);
        _exit(0);
    }
    int reads = 0, bad = 0;
    std::string last_bad;
    for (;;) {
        const std::string text = read_file(file);
        ++reads;
        const std::size_t nl = text.find('\n');
        const int value = nl == std::string::npos ? -1 : std::atoi(text.c_str() + nl + 1);
        if (value < 0 || text != legend(value) + "\n" + std::to_string(value) + "\n") {
            ++bad;
            last_bad = text;
        }
        if (value == rounds) break;
        // The writer may have finished after the last read, so the file is read once more and must
        // hold the final round.
        if (waitpid(writer, nullptr, WNOHANG) == writer) {
            EXPECT_EQ(read_file(file), legend(rounds) + "\n" + std::to_string(rounds) + "\n");
            break;
        }
    }
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(bad, 0) << "of " << reads << " reads; last: [" << last_bad << "]";
    EXPECT_GT(reads, 10);
}

} // namespace
