// The table file object in one process: the directory it writes, the four modes, storing,
// fetching and deleting tables, block names and status flags, ownership of stored tables,
// unreadable tables, damaged directories, compaction and close results.
#include "TblFileObj.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

#include "ItemStoreTestUtil.h"
#include "TblFileTestUtil.h"
#include "TestSupport.h"

using namespace tblfile_test;
using velk_test::file_exists;
using velk_test::read_file;
using velk_test::TempDir;
using velk_test::write_file;

namespace {

using Rows = std::vector<std::vector<std::string>>;
using Lines = std::vector<std::string>;

// Two columns and no index make a run of 17 items, and the positions expected in the tests below
// are built on that number.
const Rows kRows = {{"1", "one"}, {"2", "two"}};

// A file made in create mode from (block, table) pairs, each table with columns id, v.
void CreateFile(const std::string& path,
                const std::vector<std::pair<const char*, const char*>>& tables) {
    // An ASSERT that fails in this helper ends the helper only, and the calling test goes on.
    TblFileObj f(0);
    ASSERT_EQ(f.OpenFile(path.c_str(), WRITE_MODE), 0);
    for (const auto& [block, name] : tables)
        ASSERT_GE(f.WriteTable(MakeTable(name, {"id", "v"}, kRows), block, name), 0);
    // The file is written here: without MAKE_BIN, a create-mode close leaves the disk untouched.
    ASSERT_EQ(f.CloseFile(TblFileObj::MAKE_BIN, 0), 0);
}

// The expected dump of a table made by CreateFile: for "t2" the lines "t2:id,v", "1|one" and
// "2|two". The table was never stored in a file object, so it is deleted here.
Lines TableOf(const char* name) {
    ISTable* t = MakeTable(name, {"id", "v"}, kRows);
    Lines out = Dump(t);
    delete t;
    return out;
}

TEST(TblFileObj, CreateModeWritesOneRunPerTableAndTheDirectory) {
    TempDir dir;
    const std::string path = dir.file("t.odb");
    CreateFile(path, {{"b", "t1"}, {"b", "t2"}});

    const Directory d = ReadDirectory(path);
    ASSERT_EQ(d.rc, 0);
    // A table id joins the block's position and the table's name: t1 in block 0 becomes "_0_t1".
    // The third list repeats the block position for each table.
    EXPECT_EQ(d.strings[0], (Lines{"_0_t1", "_0_t2"}));
    EXPECT_EQ(d.strings[1], (Lines{"t1", "t2"}));
    EXPECT_EQ(d.strings[2], (Lines{"0", "0"}));
    EXPECT_EQ(d.strings[3], (Lines{"b"}));
    // The two order lists stay empty, which stands for the stored order.
    EXPECT_TRUE(d.words[0].empty());
    EXPECT_TRUE(d.words[1].empty());
    ASSERT_EQ(d.words[2].size(), 2u);
    // A two-column table without indices is a run of 17 items: exactly two runs, then the
    // directory.
    EXPECT_EQ(d.words[2], (std::vector<Word>{0, 17}));
    // The directory is seven items, four string lists and three word lists, so the file holds 34 +
    // 7 = 41.
    EXPECT_EQ(d.items, 2 * 17 + 7);

    TblFileObj f(path.c_str(), READ_MODE, 0);
    EXPECT_EQ(TableNames(f), (Lines{"t1", "t2"}));
    EXPECT_EQ(Dump(f.GetTablePtr("b", "t2")), TableOf("t2"));
    EXPECT_STREQ(f.GetDataBlock(), "b");
}

TEST(TblFileObj, FilesWithoutTablesOrWithoutADirectory) {
    TempDir dir;
    const std::string empty = dir.file("empty.odb");
    {
        TblFileObj f(0);
        f.OpenFile(empty.c_str(), WRITE_MODE);
        EXPECT_EQ(f.CloseFile(TblFileObj::MAKE_BIN, 0), 0);
    }
    EXPECT_EQ(ReadDirectory(empty).items, 7);
    {
        TblFileObj f(0);
        EXPECT_EQ(f.OpenFile(empty.c_str(), READ_MODE), 0);
        // Starts at -1 so that the 0 expected below can only come from the call.
        int n = -1;
        // A file without any table gives a null list, unlike a block without tables in a file that
        // has some, which gives an empty one.
        EXPECT_EQ(f.GetTableNames(n), nullptr);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(f.GetNumBlocks(), 0);
    }

    const std::string fresh = dir.file("fresh.odb");
    {
        TblFileObj f(0);
        // The open creates the file and returns this code because there is no directory to read,
        // yet the object is open for storing. The first run then starts at item 0.
        EXPECT_EQ(f.OpenFile(fresh.c_str(), UPDATE_MODE), FILE_HEADER_INCONSISTENCY);
        EXPECT_TRUE(file_exists(fresh));
        EXPECT_EQ(f.WriteTable(MakeTable("t", {"id", "v"}, kRows), "b", "t"), 0);
        EXPECT_EQ(f.CloseFile(TblFileObj::DONT_MAKE_BIN, 0), 0);
    }
    TblFileObj f(fresh.c_str(), READ_MODE, 0);
    EXPECT_EQ(Dump(f.GetTablePtr("b", "t")), TableOf("t"));

    TblFileObj missing(0);
    // Read mode reports the missing file and must not create it.
    EXPECT_LT(missing.OpenFile(dir.file("none.odb").c_str(), READ_MODE), 0);
    EXPECT_FALSE(file_exists(dir.file("none.odb")));
}

TEST(TblFileObj, CreateModeWithoutTheWriteRequestLeavesTheFileAlone) {
    TempDir dir;
    const std::string path = dir.file("t.odb");
    {
        TblFileObj f(path.c_str(), WRITE_MODE, 0);
        // The object goes out of scope without a close call, so no write was requested.
        f.WriteTable(MakeTable("t", {"a"}, {}), "b", "t");
    }
    EXPECT_FALSE(file_exists(path)) << "nothing is created";

    CreateFile(path, {{"b", "old"}});
    // The whole content is compared, so even an added index or directory would show.
    const std::string before = read_file(path);
    {
        TblFileObj f(path.c_str(), WRITE_MODE, 0);
        f.WriteTable(MakeTable("t", {"a"}, {}), "b", "t");
        EXPECT_EQ(f.CloseFile(TblFileObj::DONT_MAKE_BIN, 0), 0);
        // A close that really ends the session leaves a mode of -1. Here the object stays in
        // create mode, so its tables can still be fetched.
        EXPECT_EQ(f.GetFileMode(), WRITE_MODE) << "the tables and the mode stay";
        EXPECT_NE(f.GetTablePtr("b", "t"), nullptr);
    }
    EXPECT_EQ(read_file(path), before);
    // The same after an update-mode open that already appended a table: the store stays
    // open in create mode, and neither its items nor the tables get into the file's index.
    {
        TblFileObj f(0);
        ASSERT_EQ(f.OpenFile(path.c_str(), UPDATE_MODE), 0);
        // The new run starts after t "old" with 17 items and the directory with 7, so at item 24.
        ASSERT_EQ(f.WriteTable(MakeTable("u", {"a"}, {}), "b", "u"), 24);
        ASSERT_EQ(f.OpenFile(path.c_str(), WRITE_MODE), 0);
        f.WriteTable(MakeTable("t", {"a"}, {}), "b", "t");
    }
    // Still 17 + 7 items: the run appended for "u" is not reachable through the index.
    EXPECT_EQ(ReadDirectory(path).items, 24);
    TblFileObj r(path.c_str(), READ_MODE, 0);
    EXPECT_EQ(TableNames(r), (Lines{"old"}));
}

TEST(TblFileObj, AnUpdateThatFallsBackToCreateModeWritesTheFileOnce) {
    TempDir dir;
    const std::string path = dir.file("flags.odb");
    TblFileObj f(0);
    ASSERT_EQ(f.OpenFile(path.c_str(), UPDATE_MODE), FILE_HEADER_INCONSISTENCY);
    // The same object is opened a second time without a close in between, and the create mode
    // replaces the update mode.
    ASSERT_EQ(f.OpenFile(path.c_str(), WRITE_MODE), 0);
    f.WriteTable(MakeTable("t1", {"id", "v"}, kRows), "blk", "t1");
    f.WriteTable(MakeTable("t2", {"id", "v"}, kRows), "blk", "t2");
    EXPECT_EQ(f.CloseFile(TblFileObj::MAKE_BIN, 0), 0);
    // 41 items, the same as for a file made directly in create mode.
    EXPECT_EQ(ReadDirectory(path).items, 2 * 17 + 7) << "no index of the discarded store";
    TblFileObj r(path.c_str(), READ_MODE, 0);
    EXPECT_EQ(Dump(r.GetTablePtr("blk", "t2")), TableOf("t2"));
}

TEST(TblFileObj, UpdateModeStoresATableAgainAtTheClose) {
    TempDir dir;
    const std::string path = dir.file("t.odb");
    CreateFile(path, {{"b", "t1"}, {"b", "t2"}});
    {
        TblFileObj f(path.c_str(), UPDATE_MODE, 0);
        ISTable* t = f.GetTablePtr("b", "t2");
        ASSERT_NE(t, nullptr);
        // The arguments are value, column, row, so this changes "two" in the second row.
        CifString changed("zwei");
        t->UpdateCell(changed, 1, 1);
        const std::string before = read_file(path);
        // A table already in the directory gives 1, while a new one gives the first item of its
        // run.
        EXPECT_EQ(f.WriteTable(t, "b", "t2"), 1);
        EXPECT_EQ(read_file(path), before) << "nothing is written before the close";
        // A loaded table changed without WriteTable is not written.
        CifString lost("lost");
        f.GetTablePtr("b", "t1")->UpdateCell(lost, 1, 0);
        EXPECT_EQ(f.CloseFile(TblFileObj::DONT_MAKE_BIN, 0), 0);
    }
    const Directory d = ReadDirectory(path);
    EXPECT_EQ(d.strings[1], (Lines{"t1", "t2"})) << "the table keeps its place";
    // t1 keeps its run at 0, and t2 now points to item 41, behind the first 41 items.
    EXPECT_EQ(d.words[2], (std::vector<Word>{0, 2 * 17 + 7}))
        << "the new run follows the old directory";
    // Old runs and directories stay where they are: 41 items, then 17 for the new run and 7 for
    // the new directory, 65 in all.
    EXPECT_EQ(d.items, 2 * 17 + 7 + 17 + 7);

    TblFileObj r(path.c_str(), READ_MODE, 0);
    EXPECT_EQ(Dump(r.GetTablePtr("b", "t2")), (Lines{"t2:id,v", "1|one", "2|zwei"}));
    EXPECT_EQ(Dump(r.GetTablePtr("b", "t1")), TableOf("t1"));
}

// What an update-mode open does to the file, by what happened before the close: a close
// that stores nothing new leaves every byte as it was (no run, no directory, no index),
// whatever was handed back; anything that really changes the file is written.
TEST(TblFileObj, AnUpdateCloseWritesOnlyRealChanges) {
    // The result of the search is of no interest and is deleted at once. What matters is the side
    // effect: a first search gives the table an index.
    const auto search = [](ISTable* t, const char* key) {
        CifString value(key);
        int err = 0;
        delete t->SearchColumn(value, 0, err);
    };
    // Changes the second cell of the second row, "two" at the start, and hands the table back.
    const auto setCell = [](TblFileObj& f, const char* value) {
        ISTable* t = f.GetTablePtr("b", "t2");
        CifString v(value);
        t->UpdateCell(v, 1, 1);
        return f.WriteTable(t, "b", "t2");
    };
    struct Case {
        const char* what;
        // Held as std::function because some of the actions capture the helpers above, which
        // outlive the table of cases.
        std::function<void(TblFileObj&)> act;
        bool unchanged;
        // The dump of block "b", table "t2" after reopening. It is "<null>" when the block was
        // renamed, since "b" then finds nothing.
        Lines t2;
        Lines tables;
        Lines blocks;
    };
    const Lines t2 = TableOf("t2");
    const Lines both{"t1", "t2"};
    const Lines b{"b"};
    const Case cases[] = {
        {"nothing done", [](TblFileObj&) {}, true, t2, both, b},
        {"a loaded table handed back as it is",
         [](TblFileObj& f) { EXPECT_EQ(f.WriteTable(f.GetTablePtr("b", "t2"), "b", "t2"), 1); }, true,
         t2, both, b},
        {"a copy of a stored table handed back",
         [](TblFileObj& f) { f.WriteTable(f.GetTable("b", "t2"), "b", "t2"); }, true, t2, both, b},
        {"a cell changed and changed back",
         [&](TblFileObj& f) {
             // Two stores, but the cell ends as it began, so the close finds the same content and
             // writes no run.
             setCell(f, "zwei");
             setCell(f, "two");
         },
         true, t2, both, b},
        {"searched after loading: the index is new, so the run changes",
         [&](TblFileObj& f) {
             // No cell changes here. The index made by the search is part of the run, so the
             // stored run differs from the loaded one.
             search(f.GetTablePtr("b", "t2"), "1");
             f.WriteTable(f.GetTablePtr("b", "t2"), "b", "t2");
         },
         false, t2, both, b},
        {"a cell changed", [&](TblFileObj& f) { setCell(f, "zwei"); }, false,
         Lines{"t2:id,v", "1|one", "2|zwei"}, both, b},
        {"a table deleted", [](TblFileObj& f) { f.DeleteTable("b", "t1"); }, false, t2, Lines{"t2"}, b},
        {"a table stored and deleted again",
         [](TblFileObj& f) {
             // A new table's run is appended when it is stored, so the bytes differ although the
             // list of tables ends as it began.
             f.WriteTable(MakeTable("t3", {"a"}, {}), "b", "t3");
             f.DeleteTable("b", "t3");
         },
         false, t2, both, b},
        {"a block added", [](TblFileObj& f) { f.AddDataBlock("c"); }, false, t2, both, Lines{"b", "c"}},
        {"a block renamed", [](TblFileObj& f) { f.RenameBlock("c", 0); }, false, Lines{"<null>"}, both,
         Lines{"c"}},
    };
    for (const Case& c : cases) {
        // A directory for each case, so that one action cannot affect the file of the next.
        TempDir dir;
        const std::string path = dir.file("t.odb");
        CreateFile(path, {{"b", "t1"}, {"b", "t2"}});
        const std::string before = read_file(path);
        {
            TblFileObj f(path.c_str(), UPDATE_MODE, 0);
            c.act(f);
            EXPECT_EQ(f.CloseFile(TblFileObj::DONT_MAKE_BIN, 0), 0) << c.what;
        }
        // Compares two truth values: the bytes must be equal exactly when the case says so.
        EXPECT_EQ(read_file(path) == before, c.unchanged) << c.what;
        TblFileObj r(path.c_str(), READ_MODE, 0);
        EXPECT_EQ(Dump(r.GetTablePtr("b", "t2")), c.t2) << c.what;
        EXPECT_EQ(TableNames(r), c.tables) << c.what;
        EXPECT_EQ(BlockNames(r), c.blocks) << c.what;
    }
}

// A table stored with its index: searching it again moves only the index's cursor, which
// no reader relies on, so handing it back writes nothing; a row added is written.
TEST(TblFileObj, AnIndexedTableSearchedAgainIsNotWrittenAgain) {
    TempDir dir;
    const std::string path = dir.file("flags.odb");
    CreateFile(path, {{"b", "t2"}});
    // Each call is a whole session of its own: open, search, perhaps add a row, hand back and
    // close.
    const auto searchAndHandBack = [&](const char* key, bool addRow) {
        TblFileObj f(path.c_str(), UPDATE_MODE, 0);
        ISTable* t = f.GetTablePtr("b", "t2");
        CifString value(key);
        int err = 0;
        delete t->SearchColumn(value, 0, err);
        if (addRow) {
            ReVarCifArray<CifString> row;
            row.Add(CifString("3"));
            row.Add(CifString("three"));
            // AddRow gives the new number of rows: with two rows before, 3 - 1 = 2 is the index of
            // the row to fill.
            t->FillRow(row, t->AddRow() - 1);
        }
        f.WriteTable(t, "b", "t2");
        EXPECT_EQ(f.CloseFile(TblFileObj::DONT_MAKE_BIN, 0), 0);
    };
    searchAndHandBack("1", false); // the first search makes the index: written once
    // Taken after the index has been written, so the next session is compared with a run that
    // already holds it.
    const std::string indexed = read_file(path);
    searchAndHandBack("2", false);
    EXPECT_EQ(read_file(path), indexed);
    searchAndHandBack("2", true);
    // A changed table gets a new run behind the old content, so the file grows.
    EXPECT_GT(read_file(path).size(), indexed.size());
    TblFileObj r(path.c_str(), READ_MODE, 0);
    EXPECT_EQ(Dump(r.GetTablePtr("b", "t2")), (Lines{"t2:id,v", "1|one", "2|two", "3|three"}));
}

TEST(TblFileObj, ModesThatCannotStoreRefuseAndTheCallerKeepsTheTable) {
    TempDir dir;
    const std::string path = dir.file("t.odb");
    CreateFile(path, {{"b", "t1"}});
    struct Case {
        // The rows separate two refusals: -177 when the object is in read mode or was never
        // opened, and -1 when the block or table name is empty or null.
        int mode; // -1: never opened
        const char* block;
        const char* name;
        int expected;
    };
    const Case cases[] = {
        {READ_MODE, "b", "t9", -177}, {-1, "b", "t9", -177},          {UPDATE_MODE, "b", "", -1},
        {WRITE_MODE, "", "t9", -1},   {WRITE_MODE, "b", nullptr, -1},
    };
    for (const auto& c : cases) {
        TblFileObj f(0);
        if (c.mode != -1)
            f.OpenFile(path.c_str(), c.mode);
        ISTable* t = MakeTable("t9", {"a"}, {});
        EXPECT_EQ(f.WriteTable(t, c.block, c.name), c.expected) << c.mode;
        // A refused store does not take the table over, so the caller has to release it.
        delete t; // still the caller's: no double release when the object goes
    }
    TblFileObj f(0);
    // A null table is refused with -1 even though this object has not been opened.
    EXPECT_EQ(f.WriteTable(nullptr, "b", "t"), -1);
}

TEST(TblFileObj, FetchingKeepsOneObjectAndCopiesOnRequest) {
    TempDir dir;
    const std::string path = dir.file("t.odb");
    // Both blocks hold a table named t1, so a lookup that ignored the block would fail below.
    CreateFile(path, {{"b", "t1"}, {"c", "t1"}});
    TblFileObj f(path.c_str(), READ_MODE, 0);
    ISTable* p = f.GetTablePtr("b", "t1");
    ASSERT_NE(p, nullptr);
    // Repeated fetches give the same object, which f owns and the test must not delete.
    EXPECT_EQ(f.GetTablePtr("b", "t1"), p);
    EXPECT_NE(f.GetTablePtr("c", "t1"), p);
    ISTable* c1 = f.GetTable("b", "t1");
    ISTable* c2 = f.GetTable("b", "t1");
    EXPECT_NE(c1, p);
    // Each GetTable call makes a separate object, and the caller deletes each one.
    EXPECT_NE(c1, c2);
    EXPECT_EQ(Dump(c1), Dump(p));
    delete c1;
    delete c2;
    ISTable* unloaded = f.GetTable("c", "t1"); // read fresh, not kept
    EXPECT_EQ(Dump(unloaded), TableOf("t1"));
    delete unloaded;

    // Unknown, empty and null names, for the block and for the table, all have to answer "absent"
    // without failing.
    for (const auto& [block, name] : std::vector<std::pair<const char*, const char*>>{
             {"b", "t2"}, {"x", "t1"}, {"b", ""}, {"b", nullptr}, {nullptr, "t1"}, {"", "t1"}}) {
        EXPECT_EQ(f.GetTablePtr(block, name), nullptr);
        EXPECT_EQ(f.IsTablePresent(block, name), 0);
    }
    EXPECT_EQ(f.IsTablePresent("c", "t1"), 1);
    f.SetDataBlock("c");
    // The form with one argument looks in the current block. Comparing pointers works because the
    // loaded table is kept.
    EXPECT_EQ(f.GetTablePtr("t1"), f.GetTablePtr("c", "t1"));
}

TEST(TblFileObj, TablesThatCannotBeReadAreMissingNotEmpty) {
    TempDir dir;
    const std::string path = dir.file("t.odb");
    CreateFile(path, {{"b", "t1"}, {"b", "t2"}});
    {
        // Damage t1's run: its column names (item 8 of the run) can no longer be read.
        FileNavigator nav;
        // The run of t1 starts at item 0, so item 8 of the run is also item 8 of the file. The
        // header has to be read before an item can be marked.
        ASSERT_EQ(nav.OpenFile(path.c_str(), UPDATE_MODE, 0), 0);
        ASSERT_EQ(nav.ReadFileHeader(), 0);
        ASSERT_EQ(nav.Delete(8), 0);
        ASSERT_EQ(nav.CloseFile(), 0);
    }
    {
        TblFileObj f(path.c_str(), READ_MODE, 0);
        EXPECT_EQ(f.GetTablePtr("b", "t1"), nullptr);
        EXPECT_EQ(f.GetTable("b", "t1"), nullptr);
        // Presence is answered from the directory, which still lists t1 although its run cannot be
        // loaded.
        EXPECT_EQ(f.IsTablePresent("b", "t1"), 1);
        EXPECT_EQ(Dump(f.GetTablePtr("b", "t2")), TableOf("t2"));
        // After the close only what was loaded is still there.
        EXPECT_EQ(f.CloseFile(TblFileObj::DONT_MAKE_BIN, 0), 0);
        // A finished close resets the mode to -1, but the tables already in memory stay with the
        // object.
        EXPECT_EQ(f.GetFileMode(), -1);
        EXPECT_NE(f.GetTablePtr("b", "t2"), nullptr);
    }
    {
        TblFileObj f(path.c_str(), READ_MODE, 0);
        // Closed before any table was fetched, so nothing is in memory to fall back on.
        f.CloseFile(TblFileObj::DONT_MAKE_BIN, 0);
        EXPECT_EQ(f.GetTablePtr("b", "t2"), nullptr) << "no store to read from";
        EXPECT_EQ(f.GetTable("b", "t2"), nullptr);
    }
    // An unreadable table can still be replaced in update mode.
    {
        TblFileObj f(path.c_str(), UPDATE_MODE, 0);
        // Replacing needs only the directory entry and not the old run, so it works where loading
        // fails. The result is 1, as for any table stored again.
        EXPECT_EQ(f.WriteTable(MakeTable("t1", {"id", "v"}, kRows), "b", "t1"), 1);
        EXPECT_EQ(f.CloseFile(TblFileObj::DONT_MAKE_BIN, 0), 0);
    }
    TblFileObj f(path.c_str(), READ_MODE, 0);
    EXPECT_EQ(Dump(f.GetTablePtr("b", "t1")), TableOf("t1"));
}

TEST(TblFileObj, WriteThroughModeAppendsAtOnceAndKeepsNothing) {
    TempDir dir;
    const std::string path = dir.file("t.odb");
    CreateFile(path, {{"b", "old"}});
    {
        TblFileObj f(path.c_str(), PERM_WRITE_MODE, 0);
        // Position 0 although the file held a table: this mode starts the file anew, which is why
        // "old" is gone from the list below.
        EXPECT_EQ(f.WriteTable(MakeTable("t1", {"id", "v"}, kRows), "b", "t1"), 0);
        // Writing at once makes the position known straight away: 17 items of t1 come before it.
        EXPECT_EQ(f.WriteTable(MakeTable("t2", {"id", "v"}, kRows), "b", "t2"), 17);
        EXPECT_EQ(f.GetTablePtr("b", "t1"), nullptr) << "the store cannot read";
        EXPECT_EQ(f.CloseFile(TblFileObj::DONT_MAKE_BIN, 0), 0);
    }
    TblFileObj f(path.c_str(), READ_MODE, 0);
    EXPECT_EQ(TableNames(f), (Lines{"t1", "t2"}));
    EXPECT_EQ(Dump(f.GetTablePtr("b", "t2")), TableOf("t2"));
}

TEST(TblFileObj, StoredTablesBelongToTheFileObject) {
    TempDir dir;
    const std::string path = dir.file("t.odb");
    // Create mode: a second object under one name replaces (and releases) the first; the
    // same object stored twice stays alive.
    {
        TblFileObj f(path.c_str(), WRITE_MODE, 0);
        ISTable* first = MakeTable("x", {"a"}, {{"1"}});
        EXPECT_EQ(f.WriteTable(first, "b", "x"), 0);
        ISTable* second = MakeTable("x", {"a"}, {{"2"}});
        // This releases the first object, so the pointer named first must not be used from here
        // on.
        EXPECT_EQ(f.WriteTable(second, "b", "x"), 0);
        // Storing the object that is already held must not release it, or the next line would
        // return a dangling pointer.
        EXPECT_EQ(f.WriteTable(second, "b", "x"), 0);
        EXPECT_EQ(f.GetTablePtr("b", "x"), second);
        EXPECT_EQ(f.CloseFile(TblFileObj::MAKE_BIN, 0), 0);
    }
    // Update mode: a loaded table stored under a second name moves there; the first name
    // reads its own run again.
    {
        TblFileObj f(path.c_str(), UPDATE_MODE, 0);
        ISTable* x = f.GetTablePtr("b", "x");
        ASSERT_NE(x, nullptr);
        // One column makes a run of 16 items, one fewer than the two-column tables, and the
        // directory adds 7, so the result is 23.
        EXPECT_EQ(f.WriteTable(x, "b", "y"), 16 + 7) << "appended after the run and the directory";
        EXPECT_EQ(f.GetTablePtr("b", "y"), x);
        ISTable* again = f.GetTablePtr("b", "x");
        // x now belongs to the name y, so fetching the first name loads its run into a new object.
        EXPECT_NE(again, x);
        EXPECT_EQ(Dump(again), (Lines{"x:a", "2"}));
        EXPECT_EQ(f.WriteTable(again, "b", "x"), 1);
        EXPECT_EQ(f.WriteTable(again, "b", "x"), 1);
        EXPECT_EQ(f.CloseFile(TblFileObj::DONT_MAKE_BIN, 0), 0);
    }
    TblFileObj f(path.c_str(), READ_MODE, 0);
    // Stored as y, the table still carries its own name x, so the dump starts with "x:a".
    EXPECT_EQ(Dump(f.GetTablePtr("b", "y")), (Lines{"x:a", "2"}));
    EXPECT_EQ(Dump(f.GetTablePtr("b", "x")), (Lines{"x:a", "2"}));
}

TEST(TblFileObj, DeletingRenumbersOnlyTheSlotsAboveAndMarksTheRun) {
    TempDir dir;
    const std::string path = dir.file("t.odb");
    {
        // t2 carries an index, so its run holds index objects as well.
        TblFileObj f(path.c_str(), WRITE_MODE, 0);
        f.WriteTable(MakeTable("t1", {"id", "v"}, kRows), "b", "t1");
        ISTable* t2 = MakeTable("t2", {"id", "v"}, kRows);
        ReVarCifArray<CifString> cols;
        cols.Add(CifString("id"));
        ASSERT_EQ(t2->CreateIndex(CifString("byId"), cols, 1), 0);
        f.WriteTable(t2, "b", "t2");
        f.WriteTable(MakeTable("t3", {"id", "v"}, kRows), "b", "t3");
        f.WriteTable(MakeTable("t4", {"id", "v"}, kRows), "b", "t4");
        ASSERT_EQ(f.CloseFile(TblFileObj::MAKE_BIN, 0), 0);
    }
    // The first item of each table's run, noted before the deletions so that the marks can be
    // checked afterwards.
    const std::vector<Word> firsts = ReadDirectory(path).words[2];
    {
        // The probe gives the test a view of the slots of loaded tables, which the plain object
        // does not offer.
        FileProbe f(path, UPDATE_MODE);
        ISTable* t1 = f.GetTablePtr("b", "t1");
        ISTable* t2 = f.GetTablePtr("b", "t2");
        ISTable* t4 = f.GetTablePtr("b", "t4");
        EXPECT_EQ(f.DeleteTable("b", "t3"), 0) << "never loaded";
        // Three tables are loaded, so the last slot is number 2 once the deleted t3 takes none.
        EXPECT_EQ(f._lastTableInMem, 2);
        EXPECT_EQ(f.Slot(0), t1);
        EXPECT_EQ(f.Slot(1), t2);
        EXPECT_EQ(f.Slot(2), t4);
        EXPECT_EQ(f.DeleteTable("b", "t2"), 0);
        EXPECT_EQ(f._lastTableInMem, 1);
        // t4 moves down from slot 2 to slot 1 when t2 goes, while t1 in slot 0 stays.
        EXPECT_EQ(f.Slot(1), t4);
        // The same pointer must come back: renumbering moves the slot and does not reload the
        // table.
        EXPECT_EQ(f.GetTablePtr("b", "t4"), t4);
        EXPECT_EQ(f.GetTablePtr("b", "t2"), nullptr);
        // A known block without such a table gives -1, while an unknown block or an empty table
        // name gives TABLE_NOT_FOUND.
        EXPECT_EQ(f.DeleteTable("b", "t2"), -1);
        EXPECT_EQ(f.DeleteTable("x", "t1"), TABLE_NOT_FOUND);
        EXPECT_EQ(f.DeleteTable("b", ""), TABLE_NOT_FOUND);
        EXPECT_EQ(f.CloseFile(TblFileObj::DONT_MAKE_BIN, 0), 0);
    }
    // The store is opened below the table layer, since the directory no longer leads to the
    // deleted runs.
    FileNavigator nav;
    ASSERT_EQ(nav.OpenFile(path.c_str(), READ_MODE, 0), 0);
    ASSERT_EQ(nav.ReadFileHeader(), 0);
    // Every item of the loaded t2's run is marked, and nothing after it.
    for (Word k = firsts[1]; k < firsts[2]; ++k) {
        int err = 0;
        // The string is not needed, only the code in err. Releasing a null result is harmless.
        std::free(nav.GetString(k, err));
        EXPECT_EQ(err, DATA_ITEM_HAS_BEEN_DELETED) << k;
    }
    int err = 0;
    std::free(nav.GetString(firsts[2], err));
    EXPECT_EQ(err, 0) << "t3 was never loaded: its run stays unmarked";
    TblFileObj f(path.c_str(), READ_MODE, 0);
    EXPECT_EQ(TableNames(f), (Lines{"t1", "t4"}));
}

TEST(TblFileObj, DirectoryOrderIsTheOrderOfFirstStoring) {
    TempDir dir;
    const std::string path = dir.file("t.odb");
    // The directory starts as t3, t1, t2, t0, with t2 in the second block.
    CreateFile(path, {{"b", "t3"}, {"b", "t1"}, {"c", "t2"}, {"b", "t0"}});
    {
        TblFileObj f(path.c_str(), UPDATE_MODE, 0);
        f.WriteTable(MakeTable("t1", {"a"}, {}), "b", "t1"); // stored again: keeps its place
        // Deleting drops the entry and the later ones close up, so the t3 stored next is a new
        // table at the end.
        f.DeleteTable("b", "t3");
        f.WriteTable(MakeTable("t3", {"a"}, {}), "b", "t3"); // deleted and new: goes last
        f.CloseFile(TblFileObj::DONT_MAKE_BIN, 0);
    }
    TblFileObj f(path.c_str(), READ_MODE, 0);
    int n = 0;
    EXPECT_EQ(TableNames(f), (Lines{"t1", "t2", "t0", "t3"}));
    EXPECT_EQ(TableNames(f, "b"), (Lines{"t1", "t0", "t3"}));
    EXPECT_EQ(TableNames(f, "c"), (Lines{"t2"}));
    // An unknown block gives a null list and a count of 0.
    EXPECT_EQ(f.GetTableNames("nope", n), nullptr);
    EXPECT_EQ(n, 0);
    // The one-pass listing of the whole file gives each block's list in the same order.
    const std::vector<std::vector<std::string>> byBlock = f.TableNamesByBlock();
    ASSERT_EQ(byBlock.size(), 2u);
    // The outer list goes by block position, so 0 is "b" and 1 is "c".
    EXPECT_EQ(byBlock[0], TableNames(f, "b"));
    EXPECT_EQ(byBlock[1], TableNames(f, "c"));
}

TEST(TblFileObj, BlockNamesPositionsAndRenaming) {
    TempDir dir;
    const std::string path = dir.file("t.odb");
    {
        TblFileObj f(path.c_str(), WRITE_MODE, 0);
        // A block can exist without tables, and it has to survive the close and the reopening
        // below.
        f.AddDataBlock("empty");
        f.WriteTable(MakeTable("t", {"a"}, {{"1"}}), "full", "t");
        EXPECT_EQ(f.GetNumBlocks(), 2);
        EXPECT_EQ(f.GetBlockOrder("full"), 1);
        EXPECT_EQ(f.GetBlockOrder("none"), -1);
        // With two blocks the valid positions are 0 and 1, so -1 and 2 test just outside both
        // ends.
        EXPECT_EQ(TakeText(f.GetBlockName(-1)), "<null>");
        EXPECT_EQ(TakeText(f.GetBlockName(2)), "<null>");
        EXPECT_EQ(f.RenameBlock("x", -1), -1);
        EXPECT_EQ(f.RenameBlock("x", 2), -1);
        // The new name applies to lookups at once, before anything is written. The table in the
        // block is found under it and no longer under "full".
        EXPECT_EQ(f.RenameBlock("renamed", 1), 1);
        EXPECT_STREQ(f.GetDataBlock(), "full") << "the current block name is not changed";
        EXPECT_EQ(f.GetTablePtr("full", "t"), nullptr);
        EXPECT_NE(f.GetTablePtr("renamed", "t"), nullptr);
        f.CloseFile(TblFileObj::MAKE_BIN, 0);
    }
    TblFileObj f(path.c_str(), READ_MODE, 0);
    int n = 0;
    EXPECT_EQ(BlockNames(f), (Lines{"empty", "renamed"}));
    EXPECT_EQ(Dump(f.GetTablePtr("renamed", "t")), (Lines{"t:a", "1"}));
    char** none = f.GetTableNames("empty", n);
    EXPECT_NE(none, nullptr) << "a block without tables in a file with tables";
    EXPECT_EQ(n, 0);
    // The array is the caller's to release, even when it holds no names.
    delete[] none;
    f.SetDataBlock(1);
    EXPECT_STREQ(f.GetDataBlock(), "renamed");
    // A position beyond the last block is ignored, so the current block stays as it was.
    f.SetDataBlock(5);
    EXPECT_STREQ(f.GetDataBlock(), "renamed");
}

TEST(TblFileObj, AddDataBlockNamesBlocksThatHaveNoNameOrATakenOne) {
    struct Case {
        // Added first, in this order. The names are distinct and not empty, so each is taken as it
        // stands and the status stays 0.
        std::vector<const char*> existing;
        const char* name;
        // The number starts at one more than the count of blocks and rises while the name is
        // taken. With "x", " # 2" and " # 4" there are three blocks, so 4 is tried, found taken,
        // and 5 is used.
        const char* expected;
        // 0 for a name used as given, 1 for a taken name that got a number, 3 for a missing or
        // empty one.
        int status;
        int blocks; // afterwards
    };
    const Case cases[] = {
        {{"a", "b"}, nullptr, " # 3", 3, 3},
        {{"a", "b"}, "", " # 3", 3, 3},
        {{"a", "b"}, "a", "a # 3", 1, 3},
        {{"a", "b"}, "c", "c", 0, 3},
        {{}, nullptr, " # 1", 3, 1},
        // Numbering goes on until the name is free: blocks never merge.
        {{"a", "a # 3"}, "a", "a # 4", 1, 3},
        {{" # 1", " # 2"}, nullptr, " # 3", 3, 3},
        {{"x", " # 2", " # 4"}, nullptr, " # 5", 3, 4},
    };
    for (const auto& c : cases) {
        TblFileObj f(0);
        for (const char* name : c.existing)
            ASSERT_STREQ(f.AddDataBlock(name).Text(), name);
        ASSERT_EQ(f.GetStatusInd(), 0);
        EXPECT_STREQ(f.AddDataBlock(c.name).Text(), c.expected) << c.expected;
        EXPECT_EQ(f.GetStatusInd(), c.status) << c.expected;
        EXPECT_EQ(f.GetNumBlocks(), c.blocks) << c.expected;
        // " # 1" is the name a new object starts with, whether or not such a block exists.
        EXPECT_STREQ(f.GetDataBlock(), " # 1") << "the current block is not changed";
    }
}

TEST(TblFileObj, BlockNamesReadFromAFileSetTheStatusFlags) {
    struct Case {
        std::vector<const char*> blocks;
        // In these rows the place of the # decides: as second character, in " # 1" or "a#", it
        // gives 2, and further on, in "w # 4" or "ab#", it gives 1. The values of several blocks
        // combine, so one of each gives 3.
        int status;
    };
    const Case cases[] = {
        {{" # 1"}, 2},  {{"w # 4"}, 1}, {{" # 1", "w # 4"}, 3},
        {{"plain"}, 0}, {{"a#"}, 2},    {{"ab#"}, 1},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.file("t.odb");
        {
            TblFileObj f(path.c_str(), WRITE_MODE, 0);
            // Each block holds a table of the same name, which is allowed because the block is
            // part of the table's id.
            for (const char* b : c.blocks)
                f.WriteTable(MakeTable("t", {"a"}, {}), b, "t");
            ASSERT_EQ(f.CloseFile(TblFileObj::MAKE_BIN, 0), 0);
        }
        TblFileObj f(path.c_str(), READ_MODE, 0);
        EXPECT_EQ(f.GetStatusInd(), c.status) << c.blocks[0];
        EXPECT_STREQ(f.GetDataBlock(), c.blocks[0]) << "the first block becomes current";
    }
}

TEST(TblFileObj, ACaseBlindFileFindsNamesWhateverTheirCase) {
    TempDir dir;
    const std::string path = dir.file("t.odb");
    CreateFile(path, {{"Block", "table"}});
    // Case handling is chosen by the last argument at the open and not by the file: the same file
    // is opened both ways here.
    TblFileObj blind(path.c_str(), READ_MODE, 1);
    EXPECT_NE(blind.GetTablePtr("BLOCK", "TaBle"), nullptr);
    EXPECT_EQ(blind.GetBlockOrder("block"), 0);
    TblFileObj exact(path.c_str(), READ_MODE, 0);
    // One lookup differs in the block's case and the next in the table's, so each name is tested
    // by itself.
    EXPECT_EQ(exact.GetTablePtr("BLOCK", "table"), nullptr);
    EXPECT_EQ(exact.GetTablePtr("Block", "TABLE"), nullptr);
}

TEST(TblFileObj, TableIdsAndBlockIds) {
    FileProbe f(0);
    f.AddDataBlock("a");
    f.AddDataBlock("b");
    // With 1 as last argument the block is given by name and turned into its position, so "b"
    // becomes 1.
    EXPECT_EQ(TakeText(f._BuildTableId("b", "t", 1)), "_1_t");
    // With 0 the block text is taken as the id itself, and "7" is used although there are just two
    // blocks.
    EXPECT_EQ(TakeText(f._BuildTableId("7", "t", 0)), "_7_t");
    // A null block leaves the id part empty, while an unknown block name or an empty table name
    // gives no id at all.
    EXPECT_EQ(TakeText(f._BuildTableId(nullptr, "t", 1)), "__t");
    EXPECT_EQ(TakeText(f._BuildTableId("zz", "t", 1)), "<null>");
    EXPECT_EQ(TakeText(f._BuildTableId("a", "", 1)), "<null>");
    EXPECT_EQ(TakeText(f._GetInternalBlockId("b")), "1");
    EXPECT_EQ(TakeText(f._GetExternalBlockName("1")), "b");
    // The whole text has to be a number: "1x" is refused and not read as 1.
    EXPECT_EQ(TakeText(f._GetExternalBlockName("1x")), "<null>");
    EXPECT_EQ(TakeText(f._GetExternalBlockName("")), "<null>");
    EXPECT_EQ(f._GetIndexFromId(nullptr), -100);
}

// Directories written by hand: lists of unequal length are refused, order lists are
// followed, and an item of the wrong kind gives the item store's code.
TEST(TblFileObj, DirectoriesWrittenByOthers) {
    struct Case {
        const char* what;
        // Written as the first order list. Empty keeps the stored order, {1, 0} lists t2 before
        // t1, and {1, 1} is refused because it names one position twice and the other not at all.
        std::vector<Word> tableOrder;
        int namesCount; // names written (2 is consistent)
        // Puts a word list where the first string list belongs.
        bool wordsForIds;
        int expected;
        Lines order;
    };
    const Case cases[] = {
        {"stored order", {}, 2, false, 0, {"t1", "t2"}},
        {"order list", {1, 0}, 2, false, 0, {"t2", "t1"}},
        {"short names", {}, 1, false, FILE_HEADER_INCONSISTENCY, {}},
        {"not a permutation", {1, 1}, 2, false, FILE_HEADER_INCONSISTENCY, {}},
        {"wrong kind", {}, 2, true, EXPECTED_STRINGS_TYPE, {}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.file("t.odb");
        CreateFile(path, {{"b", "t1"}, {"b", "t2"}});
        {
            FileNavigator nav;
            // The runs made by CreateFile stay. Seven more items are appended behind its
            // directory, and the last seven are the directory the open reads.
            ASSERT_EQ(nav.OpenFile(path.c_str(), UPDATE_MODE, 0), 0);
            ASSERT_EQ(nav.ReadFileHeader(), 0);
            Word item = 0;
            char id1[] = "_0_t1", id2[] = "_0_t2", n1[] = "t1", n2[] = "t2", zero[] = "0",
                 b[] = "b";
            char* ids[] = {id1, id2};
            char* names[] = {n1, n2};
            char* blockIds[] = {zero, zero};
            char* blocks[] = {b};
            // The runs of t1 and t2 as CreateFile laid them out. The list also serves as the word
            // list of the wrong kind.
            Word firsts[] = {0, 17};
            Word dummy = 0;
            if (c.wordsForIds)
                nav.WriteWords(firsts, 2, item);
            else
                nav.WriteStrings(ids, 2, item);
            // With a count of 1 this list is shorter than the ids and block ids, which have two
            // entries.
            nav.WriteStrings(names, static_cast<uWord>(c.namesCount), item);
            nav.WriteStrings(blockIds, 2, item);
            nav.WriteStrings(blocks, 1, item);
            std::vector<Word> order = c.tableOrder;
            // The data pointer of an empty vector may be null, so the call gets the address of
            // dummy with a count of 0.
            nav.WriteWords(order.empty() ? &dummy : order.data(), static_cast<uWord>(order.size()),
                           item);
            // The second order list must be written even when empty, since the lists are told
            // apart by their place among the seven.
            nav.WriteWords(&dummy, 0, item);
            nav.WriteWords(firsts, 2, item);
            ASSERT_EQ(nav.CloseFile(), 0);
        }
        TblFileObj f(0);
        EXPECT_EQ(f.OpenFile(path.c_str(), READ_MODE), c.expected) << c.what;
        // After a refused directory no names are listed, not even those of the lists that could be
        // read.
        EXPECT_EQ(TableNames(f), c.order) << c.what;
    }
}

TEST(TblFileObj, CloseReportsWritesThatFail) {
    TempDir dir;
    TblFileObj f(0);
    // The folder does not exist, but create mode touches the disk only at the close, so the
    // failure shows there.
    f.OpenFile(dir.file("no-such-dir/t.odb").c_str(), WRITE_MODE);
    f.WriteTable(MakeTable("t", {"a"}, {}), "b", "t");
    EXPECT_LT(f.CloseFile(TblFileObj::MAKE_BIN, 0), 0);
    EXPECT_EQ(f.GetFileMode(), WRITE_MODE) << "nothing was written: the tables stay";

    // A file size limit makes the appends fail: the close says so, and the file keeps the
    // tables it had.
    const std::string path = dir.file("t.odb");
    CreateFile(path, {{"b", "t1"}});
    // Run in a child process because the size limit and the ignored signal would otherwise stay in
    // force for the later tests.
    const int status = itemstore_test::RunInChild([&] {
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write fail with an error that the store can report.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        // The limit is the present size, so whatever is appended goes beyond it.
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(read_file(path).size());
        setrlimit(RLIMIT_FSIZE, &limit);
        TblFileObj u(path.c_str(), UPDATE_MODE, 0);
        // Larger than the store's append buffer, so the failure shows during the write itself.
        std::vector<std::vector<std::string>> rows(30000, {"a long enough cell value"});
        const int stored = u.WriteTable(MakeTable("big", {"a"}, rows), "b", "big");
        const int closed = u.CloseFile(TblFileObj::DONT_MAKE_BIN, 0);
        // Both calls have to report the failure: the store when the append fails, and the close
        // again later.
        return stored < 0 && closed < 0 ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    TblFileObj r(path.c_str(), READ_MODE, 0);
    EXPECT_EQ(Dump(r.GetTablePtr("b", "t1")), TableOf("t1"));
    // The failed table must not appear in the directory, so the file reads as it did before the
    // child ran.
    EXPECT_EQ(r.IsTablePresent("b", "big"), 0);
}

TEST(TblFileObj, CompactionKeepsEveryTableAndBlock) {
    TempDir dir;
    const std::string path = dir.file("t.odb");
    CreateFile(path, {{"b", "t1"}, {"c", "t2"}});
    for (int round = 0; round < 3; ++round) {
        TblFileObj f(path.c_str(), UPDATE_MODE, 0);
        ISTable* t = f.GetTablePtr("b", "t1");
        CifString v(std::to_string(round).c_str());
        // Column 1 of the first row holds the round number, so the last round leaves "2" there.
        t->UpdateCell(v, 1, 0);
        f.WriteTable(t, "b", "t1");
        if (round == 2) {
            f.AddDataBlock("empty");
            // The second argument asks for compaction. It happens in the last round only, together
            // with a new block that has no table to carry it.
            EXPECT_EQ(f.CloseFile(TblFileObj::DONT_MAKE_BIN, 1), 0);
        }
    }
    const Directory d = ReadDirectory(path);
    // 41 items, as in a file just made: no earlier run of t1 and no earlier directory is left.
    EXPECT_EQ(d.items, 2 * 17 + 7) << "one run per table and one directory";
    EXPECT_EQ(d.strings[3], (Lines{"b", "c", "empty"}));
    EXPECT_FALSE(file_exists(path + ".tmp"));
    TblFileObj f(path.c_str(), READ_MODE, 0);
    EXPECT_EQ(Dump(f.GetTablePtr("b", "t1")), (Lines{"t1:id,v", "1|2", "2|two"}));
    EXPECT_EQ(Dump(f.GetTablePtr("c", "t2")), TableOf("t2"));
}

// A compaction copies into a file of its own: a file that stands beside the table file under
// a name another writer could be using is neither written into nor renamed into place, and
// the compacted file keeps the table file's permissions.
TEST(TblFileObj, CompactionWritesIntoACopyOfItsOwn) {
    TempDir dir;
    const std::string path = dir.file("t.odb");
    CreateFile(path, {{"b", "t1"}});
    // Set to a value that a newly created file would hardly have by default, so that permissions
    // lost in the copying would show.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const std::string other = "another writer's copy\n";
    write_file(path + ".tmp", other);
    {
        TblFileObj f(path.c_str(), UPDATE_MODE, 0);
        // Gives the close a change to write as well as a file to compact.
        f.AddDataBlock("empty");
        EXPECT_EQ(f.CloseFile(TblFileObj::DONT_MAKE_BIN, 1), 0);
    }
    EXPECT_EQ(read_file(path + ".tmp"), other);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permission bits for the comparison.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    TblFileObj f(path.c_str(), READ_MODE, 0);
    EXPECT_EQ(Dump(f.GetTablePtr("b", "t1")), TableOf("t1"));
    // Listing the folder also shows that the compaction left no copy of its own behind.
    EXPECT_EQ(velk_test::files_in(dir.path()), (std::set<std::string>{"t.odb", "t.odb.tmp"}))
        << "the table file and the other writer's copy only";
}

} // namespace
