// Tests of the session flag store: what a new store holds, the flag operations, what
// another process finds in the file afterwards, files that cannot be opened, and the crash
// clean-up of a process killed while it waits to open the store.
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "DepositionFixtures.h"
#include "QarnUtils.h"
#include "jeq_misclib.h"

using namespace deposition_test;

namespace {

const char* kBlock = "QarnUtilsBlock";

// Reads a table of the store in a second process and hands its rows back.
Rows InspectInChild(const std::string& path, const std::string& table) {
    velk_test::TempDir out;
    const std::string dump = out.file("rows");
    const pid_t pid = fork();
    if (pid == 0) {
        std::ofstream os(dump);
        for (const auto& row : RowsIn(path, kBlock, table)) {
            for (const auto& c : row) os << c << '\x1f';
            os << '\n';
        }
        os.close();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    Rows rows;
    std::istringstream in(velk_test::read_file(dump));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        std::string c;
        for (char ch : line) {
            if (ch == '\x1f') {
                cells.push_back(c);
                c.clear();
            } else {
                c += ch;
            }
        }
        rows.push_back(cells);
    }
    return rows;
}

class QarnUtilsTest : public ::testing::Test {
protected:
    velk_test::TempDir dir_;
    std::string path_ = dir_.file("QarnUtils.odb");
};

TEST_F(QarnUtilsTest, NewStoreHoldsTheThreeTables) {
    { QarnUtils q(path_.c_str()); }
    EXPECT_EQ(InspectInChild(path_, "flat_info"), (Rows{{"yes", "yes", "", ""}}));
    EXPECT_EQ(InspectInChild(path_, "category_info"), Rows{});
    EXPECT_EQ(InspectInChild(path_, "editable_flags"), Rows{});
}

TEST_F(QarnUtilsTest, ExtraIterationsBySaveframe) {
    {
        QarnUtils q(path_.c_str());
        EXPECT_EQ(q.GetNumExtraIterationsFor("Sample", -1), 0);
        EXPECT_EQ(q.SetNumExtraIterationsFor("Sample", 4, 2), 1);
    }
    struct Case {
        const char* key;
        int sfId;
        int expected;
    } cases[] = {{"Sample", -1, 2}, {"Sample", 4, 2}, {"Sample", 5, 0}, {"sample", -1, 0},
                 {"Other", -1, 0}};
    QarnUtils q(path_.c_str());
    for (const Case& c : cases)
        EXPECT_EQ(q.GetNumExtraIterationsFor(c.key, c.sfId), c.expected) << c.key << " " << c.sfId;
    q.SetNumExtraIterationsFor("Sample", 5, 3);
    EXPECT_EQ(q.GetNumExtraIterationsFor("Sample", 5), 3);
    q.Close();
    EXPECT_EQ(InspectInChild(path_, "category_info"), (Rows{{"Sample", "3", "5"}}));
}

TEST_F(QarnUtilsTest, EmailListsAndDestinationAnswers) {
    {
        QarnUtils q(path_.c_str());
        q.AddToPrevEmailList("a");
        q.AddToPrevEmailList("b");
        q.AddToCurEmailList("a");
        q.AddToCurEmailList("b");
        EXPECT_EQ(std::string(q.GetCurEmailList().Text()), "a,b");
        q.SetActualQOXFlag(false);
        EXPECT_FALSE(q.GetActualQOXFlag());
        EXPECT_TRUE(q.GetActualQARNFlag());
    }
    EXPECT_EQ(InspectInChild(path_, "flat_info"), (Rows{{"no", "yes", ",a,,b,", "a,b"}}));
    {
        QarnUtils q(path_.c_str());
        q.DelCurEmailList();
    }
    EXPECT_EQ(InspectInChild(path_, "flat_info"), (Rows{{"no", "yes", ",a,,b,", ""}}));
}

TEST_F(QarnUtilsTest, OldFlatTableWithoutColumns) {
    WriteTables(path_, kBlock, {{"flat_info", {"QARN_deposition"}, {{"yes"}}}});
    QarnUtils q(path_.c_str());
    EXPECT_EQ(std::string(q.GetCurEmailList().Text()), "__");
    EXPECT_EQ(std::string(q.GetPrevEmailList().Text()), "**");
    EXPECT_FALSE(q.GetActualQOXFlag());
    EXPECT_TRUE(q.GetActualQARNFlag());
    EXPECT_FALSE(q.GetUploadInstructionsSeenFlag());
}

TEST_F(QarnUtilsTest, UploadInstructionsFlagIsStored) {
    {
        QarnUtils q(path_.c_str());
        EXPECT_FALSE(q.GetUploadInstructionsSeenFlag());
        q.SetUploadInstructionsSeenFlag(true);
    }
    QarnUtils q(path_.c_str());
    EXPECT_TRUE(q.GetUploadInstructionsSeenFlag());
}

TEST_F(QarnUtilsTest, EditableCells) {
    CifString why("locked by upload");
    CifString other("other");
    {
        QarnUtils q(path_.c_str());
        q.SetEditable("_Entry.Title", 0, false, other);
        q.SetEditable("_Entry.Title", 0, false, why); // updates the same row
        q.SetEditable("_Entry.Title", 1, true, other); // a new row at the top
    }
    EXPECT_EQ(InspectInChild(path_, "editable_flags"),
              (Rows{{"_Entry.Title", "1", "t", "other"}, {"_Entry.Title", "0", "f", "locked by upload"}}));
    QarnUtils q(path_.c_str());
    CifString reason("untouched");
    EXPECT_FALSE(q.GetEditable("_Entry.Title", 0, reason));
    EXPECT_EQ(std::string(reason.Text()), "locked by upload");
    reason = "untouched";
    EXPECT_TRUE(q.GetEditable("_Entry.Title", 7, reason));
    EXPECT_EQ(std::string(reason.Text()), "untouched");
    q.SetAllEditable();
    EXPECT_TRUE(q.GetEditable("_Entry.Title", 0, reason));
    q.Close();
    EXPECT_EQ(InspectInChild(path_, "editable_flags"), Rows{});
}

TEST_F(QarnUtilsTest, DestinationAnswersOfTheEntryInterview) {
    const std::string data = dir_.file("Table-db.odb");
    WriteTables(data, "b", {{"Entry_interview", {"QOX_deposition", "QARN_deposition"}, {{"yes", "no"}}}});
    std::unique_ptr<CifFileObj> file = OpenFile(data);
    ISTable* ei = file->GetTablePtr("b", "Entry_interview");
    QarnUtils q(path_.c_str());
    q.WriteCorrectDestinationFlags(file.get(), "b");   // stores the depositor's answers
    EXPECT_TRUE(q.GetActualQOXFlag());
    EXPECT_FALSE(q.GetActualQARNFlag());
    q.TempOverrideDestinationFlags(file.get(), "b");
    EXPECT_EQ(RowsOf(ei), (Rows{{"no", "yes"}}));
    q.ReadCorrectDestinationFlags(file.get(), "b");
    EXPECT_EQ(RowsOf(ei), (Rows{{"yes", "no"}}));
    CifString unknown("?");
    ei->UpdateCell(unknown, 0, 0);
    q.ReadCorrectDestinationFlags(file.get(), "b");
    EXPECT_EQ(RowsOf(ei), (Rows{{"?", "no"}}));
}

// An existing file that cannot be opened as a table file is never emptied or rewritten; a
// missing or empty one is created.
// A file of no bytes where the store stood is as damaged as one that does not read: both
// are kept for inspection. Only a missing store is made, put in place whole.
TEST_F(QarnUtilsTest, OnlyAMissingFileIsCreated) {
    velk_test::TempDir logDir;
    const std::string log = logDir.file("log");
    jeq_open_log("QarnUtilsTest", log.c_str());
    jeq_set_debug_level(2);
    struct Case {
        const char* name;
        const char* content; // null: no file
        bool created;
    } cases[] = {{"damaged file", "not a table file, kept for inspection\n", false},
                 {"empty file", "", false},
                 {"missing file", nullptr, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(path_.c_str());
        if (c.content != nullptr) velk_test::write_file(path_, c.content);
        {
            QarnUtils q(path_.c_str());
            q.AddToCurEmailList("a@b");
            EXPECT_EQ(std::string(q.GetCurEmailList().Text()), "a@b");
        }
        if (c.created) {
            EXPECT_EQ(InspectInChild(path_, "flat_info"), (Rows{{"yes", "yes", "", "a@b"}}));
        } else {
            EXPECT_EQ(velk_test::read_file(path_), c.content);
        }
        const std::string folder = path_.substr(0, path_.rfind('/'));
        for (const std::string& name : velk_test::files_in(folder))
            EXPECT_EQ(name.find(".new."), std::string::npos) << name;
    }
    jeq_close_log();
    EXPECT_NE(velk_test::read_file(log).find("Cannot open " + path_ + " as a binary CifFileObj."),
              std::string::npos);
}

// The child's system call number, or -1 while it runs.
long SyscallOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    in >> number;
    return number;
}

// A crash while the store is being opened removes the file with a message and ends the
// process with the signal number; the next request starts a fresh, readable store.
TEST_F(QarnUtilsTest, CrashWhileOpeningRemovesTheFile) {
    { QarnUtils q(path_.c_str()); q.AddToCurEmailList("old"); }
    const std::string err = dir_.file("stderr");
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        char c;
        if (read(go[0], &c, 1) != 1) _exit(100);
        QarnUtils q(path_.c_str()); // waits for the parent's lock
        _exit(0);
    }
    {
        std::unique_ptr<CifFileObj> holder = OpenFile(path_); // exclusive lock
        ASSERT_EQ(write(go[1], "x", 1), 1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (SyscallOf(pid) != SYS_fcntl && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(SyscallOf(pid), SYS_fcntl);
        kill(pid, SIGSEGV);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), SIGSEGV);
        holder.reset();
    }
    close(go[0]);
    close(go[1]);
    EXPECT_EQ(velk_test::read_file(err),
              "SIGNAL 11 CAUGHT IN QARNUTILS!  Removing the file called '" + path_ +
                  "'.  See trac ticket #20431.\n");
    EXPECT_FALSE(velk_test::file_exists(path_));
    { QarnUtils q(path_.c_str()); }
    EXPECT_EQ(InspectInChild(path_, "flat_info"), (Rows{{"yes", "yes", "", ""}}));
}

// A process killed at any moment of its open, update and close cycles leaves a store the
// next request reads.
TEST_F(QarnUtilsTest, KilledMidUpdateLeavesTheStoreReadable) {
    { QarnUtils q(path_.c_str()); }
    for (int delayMs : {5, 40, 120}) {
        SCOPED_TRACE(delayMs);
        const pid_t pid = fork();
        if (pid == 0) {
            for (int i = 0;; ++i) {
                QarnUtils q(path_.c_str());
                q.SetNumExtraIterationsFor(("cat" + std::to_string(i % 50)).c_str(), i, i);
                CifString why("reason");
                q.SetEditable("_T.c", i, false, why);
                q.AddToPrevEmailList("x");
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        const Rows flat = InspectInChild(path_, "flat_info");
        ASSERT_EQ(flat.size(), 1u);
        EXPECT_EQ(flat[0][0], "yes");
        QarnUtils q(path_.c_str());
        EXPECT_GE(q.GetNumExtraIterationsFor("cat0", -1), 0);
    }
}

} // namespace
