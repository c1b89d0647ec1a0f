// Checks the process runner every program test relies on: streams, status,
// standard input and environment must reach the child and come back intact.
#include "TestSupport.h"

#include <gtest/gtest.h>

using velk_test::run_program;
using velk_test::RunOptions;

namespace {

struct ShellCase {
    const char* script;
    RunOptions options;
    int status;
    const char* out;
    const char* err;
};

TEST(RunProgram, ShellCases) {
    // The shell kills itself with signal 9, and the runner must report that as 128 + 9 = 137. The
    // HOME case prints "unset" only if the variable is missing altogether, since the form without
    // a colon treats an empty value as set.
    const ShellCase cases[] = {
        {"printf out; printf err >&2; exit 3", {}, 3, "out", "err"},
        {"cat", {.stdin_data = "line 1\nline 2"}, 0, "line 1\nline 2", ""},
        {"printf %s \"$VELK_X\"", {.env = {{"VELK_X", "a b"}}}, 0, "a b", ""},
        {"printf %s \"${HOME-unset}\"", {.clear_env = true}, 0, "unset", ""},
        {"kill -9 $$", {}, 128 + 9, "", ""},
        {"pwd", {.cwd = "/"}, 0, "/\n", ""},
    };
    for (const auto& c : cases) {
        auto r = run_program("/bin/sh", {"-c", c.script}, c.options);
        EXPECT_EQ(r.status, c.status) << c.script;
        EXPECT_EQ(r.out, c.out) << c.script;
        EXPECT_EQ(r.err, c.err) << c.script;
    }
}

// Four MiB is more than a pipe normally holds. A runner that wrote all the input before reading
// would block on cat's full input pipe while cat blocked on its full output pipe.
TEST(RunProgram, LargeInputAndOutputDoNotDeadlock) {
    std::string big(4 << 20, 'x');
    velk_test::RunOptions options;
    options.stdin_data = big;
    auto r = run_program("/bin/cat", {}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.size(), big.size());
}

TEST(TempDir, IsRemovedWithItsContent) {
    // The path is copied outside the inner block because the directory object, whose destructor
    // does the removal, is gone by the last check.
    std::string path;
    {
        velk_test::TempDir dir;
        path = dir.path();
        velk_test::write_file(dir.file("a.txt"), "x");
        EXPECT_TRUE(velk_test::file_exists(dir.file("a.txt")));
    }
    EXPECT_FALSE(velk_test::file_exists(path));
}

} // namespace
