// The table file between processes and within one: readers wait for an update, updaters take
// turns without losing changes, the update-then-create fall-back keeps the file locked until
// its close, a writer killed while closing leaves the old or the new tables, and objects of
// one process share the file's store.
#include "TblFileObj.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ItemStoreTestUtil.h"
#include "TblFileTestUtil.h"
#include "TestSupport.h"

using namespace tblfile_test;
using itemstore_test::RunInChild;
using itemstore_test::Signal;
using velk_test::TempDir;

namespace {

using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

int WaitFor(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The cell (column 0, row 0) of a table, or "<none>".
std::string FirstCell(TblFileObj& f, const char* block, const char* name) {
    ISTable* t = f.GetTablePtr(block, name);
    CifString v("<none>");
    if (t != nullptr)
        t->GetCell(v, 0, 0);
    return v.Text();
}

void SetFirstCell(ISTable* t, const std::string& value) {
    CifString v(value.c_str());
    t->UpdateCell(v, 0, 0);
}

void CreateCounter(const std::string& path) {
    TblFileObj f(path.c_str(), WRITE_MODE, 0);
    f.WriteTable(MakeTable("counter", {"n"}, {{"0"}}), "b", "counter");
    ASSERT_EQ(f.CloseFile(TblFileObj::MAKE_BIN, 0), 0);
}

TEST(TblFileObjProcesses, AReaderWaitsWhileAnotherProcessUpdates) {
    TempDir dir;
    const std::string path = dir.file("t.odb");
    CreateCounter(path);
    Signal opened;
    const pid_t writer = fork();
    if (writer == 0) {
        TblFileObj f(path.c_str(), UPDATE_MODE, 0);
        opened.Raise();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ISTable* t = f.GetTablePtr("b", "counter");
        SetFirstCell(t, "changed");
        f.WriteTable(t, "b", "counter");
        _exit(f.CloseFile(TblFileObj::DONT_MAKE_BIN, 0) == 0 ? 0 : 1);
    }
    ASSERT_TRUE(opened.Wait(10000));
    EXPECT_FALSE(itemstore_test::OtherProcessCanLock(path, F_RDLCK));
    TblFileObj r(path.c_str(), READ_MODE, 0); // waits for the writer's close
    EXPECT_EQ(FirstCell(r, "b", "counter"), "changed");
    EXPECT_EQ(WaitFor(writer), 0);
}

TEST(TblFileObjProcesses, UpdatersTakeTurnsAndNoChangeIsLost) {
    TempDir dir;
    const std::string path = dir.file("t.odb");
    CreateCounter(path);
    constexpr int kProcesses = 4;
    constexpr int kRounds = 15;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = fork();
        if (child == 0) {
            for (int round = 0; round < kRounds; ++round) {
                TblFileObj f(path.c_str(), UPDATE_MODE, 0);
                ISTable* t = f.GetTablePtr("b", "counter");
                if (t == nullptr)
                    _exit(2);
                CifString v;
                t->GetCell(v, 0, 0);
                SetFirstCell(t, std::to_string(std::stoi(v.Text()) + 1));
                f.WriteTable(t, "b", "counter");
                const std::string own = "p" + std::to_string(p) + "r" + std::to_string(round);
                f.WriteTable(MakeTable(own.c_str(), {"x"}, {{own}}), "b", own.c_str());
                if (f.CloseFile(TblFileObj::DONT_MAKE_BIN, 0) != 0)
                    _exit(3);
            }
            _exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children)
        EXPECT_EQ(WaitFor(child), 0);
    TblFileObj f(path.c_str(), READ_MODE, 0);
    EXPECT_EQ(FirstCell(f, "b", "counter"), std::to_string(kProcesses * kRounds));
    EXPECT_EQ(TableNames(f).size(), static_cast<std::size_t>(kProcesses * kRounds + 1));
    EXPECT_EQ(FirstCell(f, "b", "p3r14"), "p3r14");
}

// The flag store's pattern: an update-mode open of a missing file, then create mode on the
// same object, then the close with the write request. Readers started at any point of it
// wait for that close and find every table.
TEST(TblFileObjProcesses, TheFallBackToCreateModeHoldsTheLockUntilItsClose) {
    TempDir dir;
    const std::string path = dir.file("flags.odb");
    constexpr int kTables = 40;
    Signal updateOpen;
    Signal createOpen;
    const pid_t writer = fork();
    if (writer == 0) {
        TblFileObj f(0);
        if (f.OpenFile(path.c_str(), UPDATE_MODE) != FILE_HEADER_INCONSISTENCY)
            _exit(2);
        updateOpen.Raise();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        f.OpenFile(path.c_str(), WRITE_MODE);
        createOpen.Raise();
        std::vector<std::vector<std::string>> rows(500, {"cell", "value"});
        for (int i = 0; i < kTables; ++i) {
            const std::string name = "t" + std::to_string(i);
            f.WriteTable(MakeTable(name.c_str(), {"a", "b"}, rows), "blk", name.c_str());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        _exit(f.CloseFile(TblFileObj::MAKE_BIN, 0) == 0 ? 0 : 1);
    }
    std::vector<pid_t> readers;
    const auto startReader = [&] {
        const pid_t child = fork();
        if (child == 0) {
            TblFileObj r(0);
            if (r.OpenFile(path.c_str(), READ_MODE) != 0)
                _exit(1);
            _exit(static_cast<int>(TableNames(r).size()) == kTables ? 0 : 2);
        }
        readers.push_back(child);
    };
    ASSERT_TRUE(updateOpen.Wait(10000));
    startReader(); // while the update-mode store is open
    ASSERT_TRUE(createOpen.Wait(10000));
    startReader(); // in create mode, before anything is written
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    startReader(); // during the close
    for (pid_t child : readers)
        EXPECT_EQ(WaitFor(child), 0) << "a reader got in before the close finished";
    EXPECT_EQ(WaitFor(writer), 0);
}

// Thirty tables changed and stored again, then a close that a kill interrupts at a random
// moment: the file always opens, and every table comes from the same generation.
TEST(TblFileObjProcesses, AWriterKilledWhileClosingLeavesTheOldOrTheNewTables) {
    TempDir dir;
    const std::string path = dir.file("t.odb");
    constexpr int kTables = 30;
    {
        TblFileObj f(path.c_str(), WRITE_MODE, 0);
        std::vector<std::vector<std::string>> rows(400, {"0", "padding text"});
        for (int i = 0; i < kTables; ++i) {
            const std::string name = "t" + std::to_string(i);
            f.WriteTable(MakeTable(name.c_str(), {"gen", "pad"}, rows), "b", name.c_str());
        }
        ASSERT_EQ(f.CloseFile(TblFileObj::MAKE_BIN, 0), 0);
    }
    std::mt19937 rng(7);
    int generation = 0;
    for (int round = 0; round < 16; ++round) {
        Signal closing;
        const std::string next = std::to_string(generation + 1);
        const pid_t writer = fork();
        if (writer == 0) {
            TblFileObj f(path.c_str(), UPDATE_MODE, 0);
            for (int i = 0; i < kTables; ++i) {
                const std::string name = "t" + std::to_string(i);
                ISTable* t = f.GetTablePtr("b", name.c_str());
                SetFirstCell(t, next);
                f.WriteTable(t, "b", name.c_str());
            }
            closing.Raise();
            _exit(f.CloseFile(TblFileObj::DONT_MAKE_BIN, 0) == 0 ? 0 : 1);
        }
        ASSERT_TRUE(closing.Wait(20000));
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 40000));
        kill(writer, SIGKILL);
        WaitFor(writer);

        TblFileObj r(0);
        ASSERT_EQ(r.OpenFile(path.c_str(), READ_MODE), 0) << "round " << round;
        const std::string first = FirstCell(r, "b", "t0");
        ASSERT_TRUE(first == next || first == std::to_string(generation)) << first;
        for (int i = 1; i < kTables; ++i)
            ASSERT_EQ(FirstCell(r, "b", ("t" + std::to_string(i)).c_str()), first)
                << "round " << round;
        if (first == next)
            ++generation;
    }
}

TEST(TblFileObjProcesses, ObjectsOfOneProcessShareTheFilesStore) {
    TempDir dir;
    const std::string path = dir.file("t.odb");
    CreateCounter(path);
    {
        TblFileObj a(path.c_str(), UPDATE_MODE, 0);
        TblFileObj b(0);
        ASSERT_EQ(b.OpenFile(path.c_str(), READ_MODE), 0) << "no wait on this process's own lock";
        ASSERT_EQ(a.WriteTable(MakeTable("added", {"x"}, {{"1"}}), "b", "added"), 16 + 7);
        // A reader that joins now sees the directory in force, not a's pending run.
        TblFileObj c(0);
        ASSERT_EQ(c.OpenFile(path.c_str(), READ_MODE), 0);
        EXPECT_EQ(TableNames(c), (Lines{"counter"}));
        // Emptying the file while others use it cannot wait for them: refused.
        TblFileObj d(path.c_str(), WRITE_MODE, 0);
        d.WriteTable(MakeTable("other", {"x"}, {}), "b", "other");
        EXPECT_LT(d.CloseFile(TblFileObj::MAKE_BIN, 0), 0);
        EXPECT_EQ(a.CloseFile(TblFileObj::DONT_MAKE_BIN, 0), 0);
        // The store stays open for b and c: the file is still locked against others.
        EXPECT_FALSE(itemstore_test::OtherProcessCanLock(path, F_WRLCK));
        TblFileObj e(path.c_str(), READ_MODE, 0);
        EXPECT_EQ(TableNames(e), (Lines{"counter", "added"}));
        EXPECT_EQ(FirstCell(b, "b", "counter"), "0");
    }
    EXPECT_TRUE(itemstore_test::OtherProcessCanLock(path, F_WRLCK));
    TblFileObj f(path.c_str(), READ_MODE, 0);
    EXPECT_EQ(TableNames(f), (Lines{"counter", "added"}));
    // A reading store turns into an updating one when an update joins it.
    TblFileObj g(path.c_str(), UPDATE_MODE, 0);
    EXPECT_EQ(g.WriteTable(MakeTable("more", {"x"}, {}), "b", "more"), 2 * (16 + 7));
    EXPECT_EQ(g.CloseFile(TblFileObj::DONT_MAKE_BIN, 0), 0);
    EXPECT_EQ(FirstCell(f, "b", "counter"), "0");
}

} // namespace
