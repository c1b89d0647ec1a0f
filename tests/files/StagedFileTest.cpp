// Staged files: the whole new text in place or the old file as it was, never a work file left
// beside it, and two writers of one file each with a temporary file of its own, so that the
// later one leaves its whole text whatever the moment the earlier one was at.
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "StagedFile.h"
#include "TestSupport.h"

using velk_test::file_exists;
using velk_test::files_in;
using velk_test::read_file;
using velk_test::TempDir;
using velk_test::write_file;

namespace {

TEST(StagedFile, TheWholeTextOrTheOldFile)
{
    TempDir dir;
    write_file(dir.file("outcome"), "old outcome\n");
    {
        StagedFile staged(dir.file("outcome"));
        ASSERT_TRUE(staged.ok()) << staged.error();
        EXPECT_EQ(read_file(dir.file("outcome")), "old outcome\n"); // nothing in place before the commit
        ASSERT_TRUE(staged.write_text("finished 30001\n"));
        ASSERT_TRUE(staged.commit()) << staged.error();
    }
    EXPECT_EQ(read_file(dir.file("outcome")), "finished 30001\n");
    EXPECT_EQ(files_in(dir.path()), std::set<std::string>{"outcome"});

    // A destination that cannot be replaced (a folder holding a file) stays as it was.
    ASSERT_EQ(mkdir(dir.file("taken").c_str(), 0700), 0);
    write_file(dir.file("taken/kept"), "kept\n");
    {
        StagedFile staged(dir.file("taken"));
        ASSERT_TRUE(staged.write_text("lost"));
        errno = 0;
        EXPECT_FALSE(staged.commit());
        EXPECT_NE(errno, 0);
        EXPECT_NE(staged.error().find(dir.file("taken")), std::string::npos) << staged.error();
    }
    EXPECT_EQ(read_file(dir.file("taken/kept")), "kept\n");
    EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"outcome", "taken"}));

    // A folder that does not exist: nothing can be staged, and errno says why.
    errno = 0;
    StagedFile nowhere(dir.file("missing/outcome"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(nowhere.ok());
    EXPECT_FALSE(nowhere.write_text("lost"));
    EXPECT_FALSE(nowhere.commit());
}

// Two writers of one outcome at once, the first held at each of its steps while the second
// writes and commits: the outcome is always one writer's whole text, both commits succeed, and
// no work file is left.
TEST(StagedFile, TwoWritersOfOneFileLeaveOneWholeText)
{
    enum class HeldAfter { Staging, Writing };
    for (const HeldAfter held : {HeldAfter::Staging, HeldAfter::Writing}) {
        SCOPED_TRACE(held == HeldAfter::Staging ? "first writer held after staging" : "first writer held after writing");
        TempDir dir;
        const std::string outcome = dir.file("finishing-status.txt");
        const std::string first = "finished 0Q0R2W4 with errors: cvs import: the disk is full\n";
        const std::string second = "finished 0Q0R2W4\n";
        StagedFile a(outcome);
        ASSERT_TRUE(a.ok());
        if (held == HeldAfter::Writing) {
            ASSERT_TRUE(a.write_text(first));
        }
        {
            StagedFile b(outcome);
            ASSERT_TRUE(b.ok());
            EXPECT_NE(b.temp_path(), a.temp_path());
            ASSERT_TRUE(b.write_text(second));
            ASSERT_TRUE(b.commit()) << b.error();
        }
        EXPECT_EQ(read_file(outcome), second);
        if (held == HeldAfter::Staging) {
            ASSERT_TRUE(a.write_text(first));
        }
        EXPECT_EQ(read_file(outcome), second);
        ASSERT_TRUE(a.commit()) << a.error();
        EXPECT_EQ(read_file(outcome), first);
        EXPECT_EQ(files_in(dir.path()), std::set<std::string>{"finishing-status.txt"});
    }
}

// Every temporary file a staged file makes is known by its name, whatever its destination (in
// a folder, with dots or ".part" of its own), as the plain name or the path; names that merely
// resemble one are not, so that a depositor's file is never taken for a writer's.
TEST(StagedFile, ItsTemporaryFilesAreKnownByTheirName)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("upload").c_str(), 0700), 0);
    for (const char* destination : {"finishing-status.txt", "Table-db.odb", "letter_out", "upload/shifts file.str",
                                    "report.part1.pdf", "x"}) {
        SCOPED_TRACE(destination);
        for (int writer = 0; writer < 3; ++writer) {
            StagedFile staged(dir.file(destination));
            ASSERT_TRUE(staged.ok()) << staged.error();
            const std::string path = staged.temp_path();
            EXPECT_TRUE(is_staged_file_name(path)) << path;
            EXPECT_TRUE(is_staged_file_name(path.substr(path.rfind('/') + 1))) << path;
        }
        EXPECT_FALSE(is_staged_file_name(destination));
        EXPECT_FALSE(is_staged_file_name(dir.file(destination)));
    }
    for (const char* name : {"report.part1.pdf", "shifts.part", "shifts.partABCDE", "shifts.partABCDEFG",
                             ".partABCDEF", "shifts.partAB-DEF", "shifts.partAB CDE", "shifts.PARTABCDEF",
                             "shifts.partABCDEF/kept.str", "shifts_partABCDEF"}) {
        EXPECT_FALSE(is_staged_file_name(name)) << name;
    }
}

// A writer holds its temporary file from the moment the file has its name until it is put in
// place or removed: a sweep of the folder, from another process, leaves the temporary file of a
// writer that still runs (held at each of its steps) and removes that of one that was killed
// there, and nothing else of the folder.
TEST(StagedFile, OnlyTheTemporaryFilesOfWritersThatAreGoneAreRemoved)
{
    enum class Step { Staged, Written };
    for (const Step step : {Step::Staged, Step::Written}) {
        SCOPED_TRACE(step == Step::Staged ? "writer held after staging" : "writer held after writing");
        TempDir dir;
        write_file(dir.file("finishing-status.txt"), "finished 30001\n");
        write_file(dir.file("shifts.partAB-DEF"), "a depositor's file\n");
        const pid_t writer = fork();
        if (writer == 0) {
            StagedFile staged(dir.file("finishing-status.txt"));
            if (!staged.ok() || (step == Step::Written && !staged.write_text("finished 30002\n"))) _exit(1);
            raise(SIGSTOP);
            _exit(staged.commit() ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(waitpid(writer, &status, WUNTRACED), writer);
        ASSERT_TRUE(WIFSTOPPED(status));
        const std::set<std::string> held = files_in(dir.path());
        ASSERT_EQ(held.size(), 3u);

        // The sweep runs in a process of its own, as a later request does.
        const auto sweep = [&] {
            const pid_t sweeper = fork();
            if (sweeper == 0) _exit(remove_abandoned_staged_files(dir.path() + "/"));
            int swept = 0;
            waitpid(sweeper, &swept, 0);
            return WIFEXITED(swept) ? WEXITSTATUS(swept) : -1;
        };
        EXPECT_EQ(sweep(), 0);
        EXPECT_EQ(files_in(dir.path()), held);
        kill(writer, SIGKILL);
        waitpid(writer, &status, 0);
        EXPECT_EQ(sweep(), 1);
        EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"finishing-status.txt", "shifts.partAB-DEF"}));
        EXPECT_EQ(read_file(dir.file("finishing-status.txt")), "finished 30001\n");
    }
}

} // namespace
