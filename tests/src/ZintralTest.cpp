// Runs the interactive 7-bit cleaner as a process: replies fed through a pipe or typed in turn on
// a pseudo-terminal; checks the output file, the prompts with their line numbers, the tab
// columns, that the output stays 7-bit whatever is typed, and that a failed copy or an output
// that is the input leaves the files as they were.
#include "PtySession.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

using velk_test::files_in;
using velk_test::program_path;
using velk_test::read_file;
using velk_test::run_program;
using velk_test::TempDir;
using velk_test::write_file;

namespace velk_test {
// Names the parameter of the dialogue tests in test listings.
void PrintTo(PtySession::Output output, std::ostream* os) {
    *os << (output == PtySession::Output::Pipe ? "Pipe" : "Terminal");
}
} // namespace velk_test

namespace {

// The question asked for one high byte.
std::string prompt(int code, int line) {
    return "Found ASCII CODE = " + std::to_string(code) + " CHAR = ('" +
           std::string(1, static_cast<char>(code)) + "') in line " + std::to_string(line) +
           ": Replace with ->";
}

std::string prompts(const std::vector<std::pair<int, int>>& asked) {
    std::string all;
    for (const auto& [code, line] : asked)
        all += prompt(code, line);
    return all;
}

struct CleanCase {
    const char* what;
    std::string input;
    std::string replies;
    std::string output;
    std::vector<std::pair<int, int>> asked; // byte value and line number of each prompt
};

TEST(Zintral, CopiesExpandsTabsAndReplacesHighBytes) {
    const std::string long_reply = std::string(254, 'x') + "yz\n";
    const CleanCase cases[] = {
        {"empty input", "", "", "", {}},
        {"tabs to the next stop of 8",
         "\tx\nab\tc\n\ty\nabcdefg\th\tz\n",
         "",
         "        x\nab      c\n        y\nabcdefg h       z\n",
         {}},
        {"7-bit controls, DEL and CR pass",
         "a\x01\x7f\r\n\x1b[0m\r\n",
         "",
         "a\x01\x7f\r\n\x1b[0m\r\n",
         {}},
        {"Latin-1 byte on line 3", "l1\nl2\ncaf\xe9!\n", "e\n", "l1\nl2\ncafe!\n", {{233, 3}}},
        {"only the first character of a reply", "\xe9\xe8", "xyz\nq\n", "xq", {{233, 1}, {232, 1}}},
        {"a replacement takes one column", "\xe9\tb\n", "e\n", "e       b\n", {{233, 1}}},
        {"an empty reply drops the byte",
         "a\xe9\tb\n\xe9\n",
         "\n\n",
         "a       b\n\n",
         {{233, 1}, {233, 2}}},
        {"UTF-8 input asks once per byte",
         "x\n\xc3\xa9t\n",
         "e\n\n",
         "x\net\n",
         {{195, 2}, {169, 2}}},
        {"a high reply is asked again",
         "\xb5m\n",
         "\xc2\xb5\n\xff\nu\n",
         "um\n",
         {{181, 1}, {181, 1}, {181, 1}}},
        {"a long reply is read in pieces", "\xe9\xe8", long_reply, "xy", {{233, 1}, {232, 1}}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_file(dir.file("in.txt"), c.input);
        const auto r =
            run_program(program_path("zintral"), {dir.file("in.txt"), dir.file("out.txt")},
                        {.stdin_data = c.replies});
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_EQ(r.out, prompts(c.asked)) << c.what;
        EXPECT_EQ(read_file(dir.file("out.txt")), c.output) << c.what;
    }
}

TEST(Zintral, RefusesWrongArgumentCounts) {
    const std::vector<std::string> cases[] = {{}, {"a"}, {"a", "b", "c"}};
    for (const auto& args : cases) {
        const auto r = run_program(program_path("zintral"), args);
        EXPECT_EQ(r.status, 1) << args.size();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Error: needs 2 arguments: inputfile  outputfile\n");
    }
}

TEST(Zintral, ReportsFilesThatCannotBeOpened) {
    TempDir dir;
    write_file(dir.file("in.txt"), "text\n");
    const std::string missing_in = dir.file("missing.txt");
    const std::string bad_out = dir.file("no-such-folder/out.txt");

    auto r = run_program(program_path("zintral"), {missing_in, dir.file("out.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error opening '" + missing_in + "': No such file or directory\n");
    EXPECT_FALSE(velk_test::file_exists(dir.file("out.txt"))) << "output made for no input";

    r = run_program(program_path("zintral"), {dir.file("in.txt"), bad_out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error opening '" + bad_out + "': No such file or directory\n");
}

// A copy that fails part-way must not end as a success.
TEST(Zintral, FailedCopiesEndWithStatusOne) {
    TempDir dir;
    write_file(dir.file("in.txt"), "caf\xe9\xe8\n");
    struct FailCase {
        const char* what;
        std::string in, out, replies, err;
    };
    const FailCase cases[] = {
        {"replies run out", dir.file("in.txt"), dir.file("out.txt"), "e\n",
         "Error: no reply on the standard input; '" + dir.file("out.txt") + "' is not written\n"},
        {"input is unreadable", dir.path(), dir.file("out2.txt"), "",
         "Error reading '" + dir.path() + "': Is a directory\n"},
        {"output is full", dir.file("in.txt"), "/dev/full", "e\ne\n",
         "Error writing '/dev/full': No space left on device\n"},
    };
    for (const auto& c : cases) {
        if (c.out == "/dev/full" && !velk_test::file_exists("/dev/full"))
            continue;
        if (c.out != "/dev/full")
            write_file(c.out, "earlier output\n");
        const auto r =
            run_program(program_path("zintral"), {c.in, c.out}, {.stdin_data = c.replies});
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        if (c.out != "/dev/full") {
            EXPECT_EQ(read_file(c.out), "earlier output\n") << c.what << ": output replaced";
        }
    }
    EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"in.txt", "out.txt", "out2.txt"}))
        << "a private file was left behind";
}

// The output may not be the input under any name: writing it would destroy the input.
TEST(Zintral, RefusesToWriteOverItsInput) {
    TempDir dir;
    const std::string text = "caf\xe9\n";
    write_file(dir.file("in.txt"), text);
    ASSERT_EQ(link(dir.file("in.txt").c_str(), dir.file("hard.txt").c_str()), 0);
    ASSERT_EQ(symlink("in.txt", dir.file("soft.txt").c_str()), 0);
    for (const char* name : {"in.txt", "hard.txt", "soft.txt"}) {
        const std::string out = dir.file(name);
        const auto r = run_program(program_path("zintral"), {dir.file("in.txt"), out},
                                   {.stdin_data = "e\n"});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.out, "") << name;
        EXPECT_EQ(r.err, "Error: the output '" + out + "' is the input file itself\n") << name;
        EXPECT_EQ(read_file(dir.file("in.txt")), text) << name;
    }
}

// The finished copy replaces the output's content but keeps its permissions, and writes
// through a link to the file the link names.
TEST(Zintral, ReplacedOutputKeepsItsModeAndLinks) {
    TempDir dir;
    write_file(dir.file("in.txt"), "\tnew\n");
    write_file(dir.file("out.txt"), "old\n");
    ASSERT_EQ(chmod(dir.file("out.txt").c_str(), 0640), 0);
    ASSERT_EQ(symlink("out.txt", dir.file("link.txt").c_str()), 0);
    const auto r = run_program(program_path("zintral"), {dir.file("in.txt"), dir.file("link.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir.file("out.txt")), "        new\n");
    struct stat st {};
    ASSERT_EQ(lstat(dir.file("out.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(lstat(dir.file("link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(Zintral, TakesPathsLongerThan255Characters) {
    TempDir dir;
    const std::string folder = dir.file(std::string(200, 'd'));
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string in = folder + "/" + std::string(100, 'n') + ".in";
    const std::string out = folder + "/" + std::string(100, 'n') + ".out";
    ASSERT_GT(in.size(), 255u);
    write_file(in, "\tok\n");
    const auto r = run_program(program_path("zintral"), {in, out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(out), "        ok\n");
}

// The dialogue as a user has it: each prompt must be visible before the reply is typed, also
// when the prompts go through a pipe (a terminal alone would flush them on every read).
// The file mixes tabs, a Latin-1 byte and a UTF-8 character; one reply is a non-ASCII key.
class ZintralDialogue : public testing::TestWithParam<velk_test::PtySession::Output> {};

TEST_P(ZintralDialogue, RepliesTypedInTurn) {
    TempDir dir;
    write_file(dir.file("in.txt"), "name\tvalue\nna\xefve\t1\n\tcr\xc3\xa8me\n");
    velk_test::PtySession session(program_path("zintral"),
                                  {dir.file("in.txt"), dir.file("out.txt")}, GetParam());
    const struct {
        int code, line;
        std::string reply;
    } turns[] = {
        {0xef, 2, "\xc3\xaf\n"}, // a UTF-8 key: asked again for the same byte
        {0xef, 2, "i\n"},
        {0xc3, 3, "e\n"},
        {0xa8, 3, "\n"}, // the second byte of the pair is dropped
    };
    for (const auto& turn : turns) {
        ASSERT_TRUE(session.expect(prompt(turn.code, turn.line)))
            << "no prompt for " << turn.code << "; so far: " << session.output();
        session.type(turn.reply);
    }
    EXPECT_EQ(session.wait(), 0) << session.output();
    EXPECT_EQ(read_file(dir.file("out.txt")), "name    value\nnaive   1\n        creme\n");
}

INSTANTIATE_TEST_SUITE_P(PromptsOn, ZintralDialogue,
                         testing::Values(velk_test::PtySession::Output::Terminal,
                                         velk_test::PtySession::Output::Pipe),
                         [](const auto& info) {
                             return info.param == velk_test::PtySession::Output::Pipe ? "Pipe"
                                                                                      : "Terminal";
                         });

} // namespace
