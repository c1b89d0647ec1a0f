// Tests of the stored record run of a table: item counts of the current layout, round trips
// through a real item store file, hand-written runs of the older layouts and of version 3,
// and stored index trees that cannot be trusted.
#include "ISTableTestUtil.h"

#include <gtest/gtest.h>

#include "FileNavigator.h"
#include "TestSupport.h"

#include <cstdlib>
#include <functional>

using namespace istable_test;

namespace {

// A store file in a temporary folder: written by one function, then opened for reading.
class Store {
public:
    // Members are set up in the order of their declaration, so _dir must stay declared before
    // _path, which is built from it.
    Store() : _path(_dir.path() + "/run.odb") {}

    // Runs write on a new file and closes it.
    void Write(const std::function<void(FileNavigator&)>& write) {
        // The callback runs between reading the header and closing, so its first item gets number
        // 0. A failed ASSERT inside the callback ends the callback alone; the file is still closed
        // afterwards.
        FileNavigator nav;
        ASSERT_EQ(nav.OpenFile(_path.c_str(), WRITE_MODE, 0), 0);
        ASSERT_EQ(nav.ReadFileHeader(), 0);
        write(nav);
        ASSERT_EQ(nav.CloseFile(), 0);
    }
    // Uses EXPECT because ASSERT cannot stand in a function that returns a value. The navigator
    // ends with this call, so whatever the tests look at later has to be held by the table itself.
    int Read(Table& t, Word first = 0) {
        FileNavigator nav;
        EXPECT_EQ(nav.OpenFile(_path.c_str(), READ_MODE, 0), 0);
        EXPECT_EQ(nav.ReadFileHeader(), 0);
        return t.GetObject(first, &nav);
    }

private:
    velk_test::TempDir _dir;
    std::string _path;
};

// Append helpers for hand-written runs.
void Str(FileNavigator& nav, const char* text) {
    Word item;
    ASSERT_EQ(nav.WriteString(text, item), 0);
}
void W(FileNavigator& nav, Word value) {
    Word item;
    ASSERT_EQ(nav.WriteWord(value, item), 0);
}
// The data pointer of an empty vector may be null, and the store has a separate error for null
// arrays. The address of none gives it a valid pointer to go with the count of 0; Us and Ss do the
// same.
void Ws(FileNavigator& nav, std::vector<Word> values) {
    Word item;
    Word none = 0;
    ASSERT_EQ(nav.WriteWords(values.empty() ? &none : values.data(),
                             static_cast<uWord>(values.size()), item),
              0);
}
void Us(FileNavigator& nav, std::vector<uWord> values) {
    Word item;
    uWord none = 0;
    ASSERT_EQ(nav.WriteUWords(values.empty() ? &none : values.data(),
                              static_cast<uWord>(values.size()), item),
              0);
}
void Ss(FileNavigator& nav, std::vector<const char*> texts) {
    Word item;
    char* none = nullptr;
    // The store takes char**, so the const of the literals has to be cast away. This holds only as
    // long as the writer does not change the texts.
    ASSERT_EQ(nav.WriteStrings(texts.empty() ? &none : const_cast<char**>(texts.data()),
                               static_cast<uWord>(texts.size()), item),
              0);
}

// Items the table's run takes: the run starts at item 0 and a word appended after it gets
// the next number.
Word RunLength(Table& t) {
    // Because the run starts at 0, the number given to the word after it equals the number of
    // items in the run. If that append fails, the -1 stays and the comparison in the caller fails.
    Store store;
    Word length = -1;
    store.Write([&](FileNavigator& nav) {
        EXPECT_EQ(t.WriteObject(&nav), 0);
        ASSERT_EQ(nav.WriteWord(0, length), 0);
    });
    return length;
}

// Fifteen items are always there and each column adds one, even without rows. An index adds its
// column list, seven head words and six items per node: with one column and three nodes that is 15
// + 1 + 8 + 18 = 42.
TEST(ISTableRecord, ItemCountsOfTheCurrentLayout) {
    Table plain({"a", "b"}, {{"1", "x"}, {"2", "y"}, {"3", "z"}});
    EXPECT_EQ(RunLength(plain), 15 + 2);
    Table indexed({"a"}, {{"1"}, {"2"}, {"3"}});
    auto cols = Ints({0});
    indexed.CreateIndex("i", cols);
    EXPECT_EQ(RunLength(indexed), 15 + 1 + (8 + 6 * 3));
    Table empty({"a", "b"}, {});
    EXPECT_EQ(RunLength(empty), 17);
}

// Builds a table with the awkward cases together: a key, further indices, one ignoring case over
// two columns, a deleted row and a column longer than the others. The copy must show the same
// state, including what is out of date.
TEST(ISTableRecord, RoundTripKeepsEverything) {
    Table t({"id", "n", "ci"}, {{"a", "7", "X"}, {"b", "-3", "y"}, {"c", "10", "Z"}, {"d", "", ""}},
            {ISTable::DT_STRING, ISTable::DT_INTEGER, ISTable::DT_STRING | ISTable::CASE_INSENSE});
    auto key = Strs({"id"});
    t.CreateKey(key);
    auto n = Ints({1});
    t.CreateIndex("n", n);
    auto ci = Ints({2, 0});
    t.CreateIndex("ci", ci);
    t.DeleteRow(1);
    CifString extra("tail");
    t.AddElementToColumn(extra, 0); // a ragged column and a row without index nodes
    t.Rename("atom site");

    Store store;
    store.Write([&](FileNavigator& nav) { EXPECT_EQ(t.WriteObject(&nav), 0); });
    Table back("junk");
    ASSERT_EQ(store.Read(back), 0);

    EXPECT_STREQ(back.GetName(), "atom site");
    // Four given rows and the one made by the longer column make five. Rows counts the deleted row
    // too, while GetNumRows leaves it out and gives 4.
    EXPECT_EQ(back.Rows(), 5u);
    EXPECT_EQ(back.GetNumRows(), 4);
    EXPECT_EQ(back._numDels, 1);
    EXPECT_EQ(back._version, 4);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(TakeStrs(back.GetColumn(c)), TakeStrs(t.GetColumn(c)));
        EXPECT_EQ(back.Option(c), t.Option(c));
        EXPECT_EQ(back._precision[c], 15u);
    }
    EXPECT_EQ(back.ColumnLength(1), 4);
    ASSERT_EQ(back._key.Length(), 1u);
    EXPECT_EQ(back._key[0], 0);
    // The key brought an index of its own at position 0, so "n" is at 1 and "ci" at 2.
    ASSERT_EQ(back.GetNumIndices(), 3);
    EXPECT_EQ(back.IndexName(2), "ci");
    EXPECT_EQ(back.ListOf(2), (std::vector<int>{2, 0}));
    EXPECT_EQ(back._unique[0], 1u);
    EXPECT_EQ(back._indices[2].GetTblIndexType(), eTBL_INDEX_TYPE_CIS_STRING);
    // The stale indices stay stale, as they were written.
    EXPECT_EQ(back.CheckIndices(true), 0);
    // The same number of nodes shows that reading took the stored trees as they were. Only the
    // explicit rebuild below brings in the added row, after which the full check passes.
    EXPECT_EQ(back._indices[0].NumNodes(), t._indices[0].NumNodes());
    back.RebuildIndices();
    EXPECT_EQ(back.CheckIndices(), 0);
    auto z = Strs({"z"});
    auto ciCol = Ints({2});
    int err = 0;
    // The stored cell is "Z" and the search asks for "z": the hit in row 2 shows that the column's
    // case option came through the file.
    EXPECT_EQ(Take(back.Search(z, ciCol, err)), (std::vector<int>{2}));
}

TEST(ISTableRecord, ReadingReplacesWhatTheTableHeld) {
    Table t({"id"}, {{"a"}, {"b"}});
    Store store;
    store.Write([&](FileNavigator& nav) { t.WriteObject(&nav); });
    // The target has more rows and columns than the stored table, as well as a key and a deleted
    // row. A delete count left over from before would show as one live row instead of two.
    Table back({"x", "y"}, {{"1", "2"}, {"3", "4"}, {"5", "6"}});
    auto key = Strs({"x"});
    back.CreateKey(key);
    back.DeleteRow(2);
    ASSERT_EQ(store.Read(back), 0);
    EXPECT_EQ(back.GetNumColumns(), 1);
    EXPECT_EQ(back.Rows(), 2u);
    EXPECT_EQ(back.GetNumRows(), 2);
    EXPECT_EQ(back.GetNumIndices(), 0);
    EXPECT_EQ(back._key.Length(), 0u);
    EXPECT_EQ(back.CheckIndices(), 0);
}

TEST(ISTableRecord, UniqueKeyStillActsAfterReading) {
    Table t({"id"}, {{"a"}, {"b"}});
    auto key = Strs({"id"});
    t.CreateKey(key);
    Store store;
    store.Write([&](FileNavigator& nav) { t.WriteObject(&nav); });
    Table back;
    ASSERT_EQ(store.Read(back), 0);
    EXPECT_EQ(back.CheckIndices(), 0);
    // Row 2 repeats the "b" of row 1. A unique index turns such a row into a deleted one, so this
    // shows that both the unique mark and the tree work after reading.
    back.AddRow();
    auto dup = Strs({"b"});
    back.FillRow(dup, 2);
    EXPECT_EQ(back.IsDelete(2), 1);
}

TEST(ISTableRecord, NamesAndTags) {
    struct Case {
        const char* stored;
        const char* name;
    };
    // A tagged name loses its tag; an untagged one is the oldest layout, read whole.
    const Case cases[] = {{"t $$$2", "t"}, {"my table $$$2", "my table"}, {"plain", "plain"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Store store;
        store.Write([&](FileNavigator& nav) {
            Str(nav, c.stored);
            // The tag decides which items must follow. The tagged run has a version, a key list,
            // delete flags and index items; the untagged one goes straight to five counts and ends
            // after its columns.
            if (std::string(c.stored).find("$$$2") != std::string::npos) {
                for (Word w : {4, 0})
                    W(nav, w);
                Ws(nav, {});
                // One column, one row and no deleted row come first here. These numbers have to
                // agree with the names, cells and flags written below them.
                for (Word w : {1, 1, 0, 5})
                    W(nav, w);
                Ss(nav, {"col"});
                Us(nav, {15});
                Str(nav, "\x10");
                Ss(nav, {"v"});
                Us(nav, {0});
                W(nav, 0);
                Ss(nav, {});
                Us(nav, {});
            } else {
                for (Word w : {1, 1, 5, 1, 1})
                    W(nav, w);
                Ws(nav, {});
                Ss(nav, {"col"});
                Us(nav, {15});
                Str(nav, "\x10");
                Ss(nav, {"v"});
            }
        });
        Table t;
        EXPECT_EQ(store.Read(t), 0);
        EXPECT_STREQ(t.GetName(), c.name);
        EXPECT_EQ(t.Cell(0, 0), "v");
        EXPECT_EQ(t.CheckIndices(), 0);
    }
}

// Hand-written runs of the two older layouts: the A and B counts decide the result; the
// table keeps what it read either way and every row is live.
TEST(ISTableRecord, OlderLayouts) {
    // Both older layouts share one writer. The error for a count of zero does not discard the
    // columns already read, while a column count that differs from the names leaves no rows at
    // all.
    struct Case {
        const char* name;
        bool tagged;
        Word a, b;
        Word columns; // stored column count
        int result;
        unsigned rows;
    };
    const Case cases[] = {
        {"tagged, A and B positive", true, 2, 1, 2, 0, 3},
        {"tagged, A zero", true, 0, 1, 2, INTERNAL_INCONSISTENCY_ERROR, 3},
        {"untagged", false, 1, 2, 2, 0, 3},
        {"untagged, B zero", false, 1, 0, 2, INTERNAL_INCONSISTENCY_ERROR, 3},
        {"column count differs from the names", true, 1, 1, 3, INTERNAL_INCONSISTENCY_ERROR, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Store store;
        store.Write([&](FileNavigator& nav) {
            Str(nav, c.tagged ? "old $$$1" : "old");
            // The tagged form has two more items before the counts, the second being the key list.
            // That is why the key is expected with one column for the tagged cases and empty for
            // the others.
            if (c.tagged) {
                W(nav, 2);
                Ws(nav, {1});
            }
            for (Word w : {c.columns, 3, 5, c.a, c.b})
                W(nav, w);
            Ws(nav, {9, 9});
            Ss(nav, {"id", "v"});
            Us(nav, {15, 15});
            // One character per column holds that column's option, so the second one makes
            // Option(1) equal to 0x11 below.
            Str(nav, "\x10\x11");
            Ss(nav, {"a", "b", "c"});
            Ss(nav, {"1", "2", "3"});
            // As many lists follow the columns as the count b says. The table does not take them
            // over as indices: it ends with none.
            for (Word i = 0; i < c.b; ++i)
                Ws(nav, {7});
        });
        Table t;
        EXPECT_EQ(store.Read(t), c.result);
        EXPECT_STREQ(t.GetName(), "old");
        EXPECT_EQ(t.Rows(), c.rows);
        EXPECT_EQ(t.GetNumRows(), static_cast<int>(c.rows));
        // The refused case has no cells, so looking at one would reach outside the table.
        if (c.rows > 0) {
            EXPECT_EQ(t.Cell(1, 2), "3");
            EXPECT_EQ(t.Option(1), 0x11);
            EXPECT_EQ(t._key.Length(), c.tagged ? 1u : 0u);
        }
        EXPECT_EQ(t.GetNumIndices(), 0);
        EXPECT_EQ(t.CheckIndices(), 0);
    }
}

// One index over column 0 of rows "b", "a" (row 1 deleted), in the short form of version 3
// or the full form of version 4, with its nodes given by the caller.
void WriteIndexedRun(FileNavigator& nav, Word version,
                     const std::function<void(FileNavigator&)>& tree) {
    Str(nav, "t $$$2");
    W(nav, version);
    W(nav, 1);
    Ws(nav, {0});
    // One column, three rows, one of them deleted. The flags {0, 1, 0} below mark row 1, and the
    // two have to agree.
    for (Word w : {1, 3, 1, 5})
        W(nav, w);
    Ss(nav, {"id"});
    Us(nav, {15});
    Str(nav, "\x10");
    Ss(nav, {"b", "a", "c"});
    Us(nav, {0, 1, 0});
    W(nav, 1);
    Ss(nav, {"key"});
    Us(nav, {1});
    Us(nav, {0});
    // The tree comes last, so a case can write too few items and make the run end inside it.
    tree(nav);
}

// A sound tree of version 4: rows 0 ("b ") and 2 ("c "), row 1's node detached.
void SoundTree(FileNavigator& nav, const char* key0 = "b ") {
    // Seven head words, of which the last is the number of nodes that follow. Version 3 has only
    // four of them, also ending with the node count.
    for (Word w : {0, 0, 2, 0, 0, 0, 3})
        W(nav, w);
    // Node 0 is the top: it has node 2 to its right and therefore height 2. Node 1 belongs to the
    // deleted row and has no links, but it stays in the list because links are positions in it.
    // Each key is the cell text followed by a space.
    const struct {
        const char* data;
        Word index, parent, left, right, height;
    } nodes[] = {{key0, 0, -1, -1, 2, 2}, {"a ", 1, -1, -1, -1, 1}, {"c ", 2, 0, -1, -1, 1}};
    for (const auto& n : nodes) {
        Str(nav, n.data);
        for (Word w : {n.index, n.parent, n.left, n.right, n.height})
            W(nav, w);
    }
}

// Whatever the stored tree looks like, the table must end up with a working index. A version 3
// tree or a key that differs from its row is replaced with result 0; broken links, order or length
// are also reported as an error.
TEST(ISTableRecord, StoredTreesAreCheckedOrRebuilt) {
    struct Case {
        const char* name;
        Word version;
        std::function<void(FileNavigator&)> tree;
        int result;
    };
    const Case cases[] = {
        {"version 4, sound tree kept", 4, [](FileNavigator& nav) { SoundTree(nav); }, 0},
        {"version 3, short tree rebuilt", 3,
         [](FileNavigator& nav) {
             for (Word w : {0, 0, 2, 3})
                 W(nav, w);
             // The row number and links are the same for all three nodes and so describe no usable
             // tree. The index can pass the checks below only if it is built again from the rows.
             for (const char* k : {"b ", "a ", "c "}) {
                 Str(nav, k);
                 for (Word w : {0, -1, -1, -1, 1})
                     W(nav, w);
             }
         },
         0},
        {"version 4, key that disagrees with its row", 4,
         [](FileNavigator& nav) { SoundTree(nav, "a "); }, 0},
        {"version 4, links that point outside the nodes", 4,
         [](FileNavigator& nav) {
             for (Word w : {0, 0, 2, 0, 0, 0, 1})
                 W(nav, w);
             Str(nav, "b ");
             // The left link is 7 although a single node is stored. Following it without a range
             // check would read outside the node list.
             for (Word w : {0, -1, 7, -1, 1})
                 W(nav, w);
         },
         INTERNAL_INCONSISTENCY_ERROR},
        {"version 4, tree items missing", 4, [](FileNavigator& nav) { W(nav, 0); },
         INTERNAL_INCONSISTENCY_ERROR},
        {"version 4, keys out of order", 4,
         [](FileNavigator& nav) {
             // "c " hangs left of "b ": a descent for "c " would never find it.
             for (Word w : {0, 0, 2, 0, 0, 0, 3})
                 W(nav, w);
             const struct {
                 const char* data;
                 Word index, parent, left, right, height;
             } nodes[] = {
                 {"b ", 0, -1, 2, -1, 2}, {"a ", 1, -1, -1, -1, 1}, {"c ", 2, 0, -1, -1, 1}};
             for (const auto& n : nodes) {
                 Str(nav, n.data);
                 for (Word w : {n.index, n.parent, n.left, n.right, n.height})
                     W(nav, w);
             }
         },
         INTERNAL_INCONSISTENCY_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Store store;
        store.Write([&](FileNavigator& nav) { WriteIndexedRun(nav, c.version, c.tree); });
        Table t;
        EXPECT_EQ(store.Read(t), c.result);
        // These checks are the same for good and bad trees, so an error result still leaves the
        // index, the key and the live row count in place.
        ASSERT_EQ(t.GetNumIndices(), 1);
        EXPECT_EQ(t._key.Length(), 1u);
        EXPECT_EQ(t.GetNumRows(), 2);
        EXPECT_EQ(t.CheckIndices(), 0);
        CifString cVal("c");
        int err = 0;
        EXPECT_EQ(Take(t.SearchColumn(cVal, 0, err)), (std::vector<int>{2}));
        // The number stays at 1, so the search did not add an index of its own.
        EXPECT_EQ(t.GetNumIndices(), 1) << "the stored index served the search";

        // Written again it is a version-4 run that reads back the same.
        Store again;
        again.Write([&](FileNavigator& nav) { EXPECT_EQ(t.WriteObject(&nav), 0); });
        Table back;
        EXPECT_EQ(again.Read(back), 0);
        EXPECT_EQ(back._version, 4);
        EXPECT_EQ(back.CheckIndices(), 0);
        EXPECT_EQ(back.ListOf(0), (std::vector<int>{0}));
    }
}

// A run that ends early (here right after its counts) is refused, and the table keeps no
// column count without the columns behind it: it still takes columns and rows.
TEST(ISTableRecord, TruncatedRunLeavesAUsableTable) {
    // Both runs stop after the counts, which promise three columns and two rows. The table must
    // fall back to zero columns, or the next AddColumn would be placed behind columns that do not
    // exist.
    for (bool tagged : {true, false}) {
        SCOPED_TRACE(tagged);
        Store store;
        store.Write([&](FileNavigator& nav) {
            Str(nav, tagged ? "cut $$$2" : "cut");
            if (tagged) {
                W(nav, 4);
                W(nav, 0);
                Ws(nav, {});
            }
            for (Word w : {3, 2, 0})
                W(nav, w);
        });
        Table t;
        EXPECT_EQ(store.Read(t), INTERNAL_INCONSISTENCY_ERROR);
        EXPECT_EQ(t.GetNumColumns(), 0);
        EXPECT_EQ(t.AddColumn("a"), 0);
        EXPECT_EQ(t.AddRow(), 1);
        EXPECT_EQ(t.CheckIndices(), 0);
    }
}

TEST(ISTableRecord, FailuresAreReported) {
    Table t({"a"}, {{"1"}});
    Table u;
    // A null navigator is answered with an error code by the table and by the index tree, each
    // with its own constant, both when writing and when reading.
    EXPECT_EQ(t.WriteObject(nullptr), ERROR_NO_FILE_NAVIGATOR);
    EXPECT_EQ(u.GetObject(0, nullptr), ERROR_NO_FILE_NAVIGATOR);
    TblIndexObj tree;
    Word pos = 0;
    EXPECT_EQ(tree.WriteObject(nullptr), TblIndexObj::NO_FILE_NAVIGATOR);
    EXPECT_EQ(tree.GetObject(pos, nullptr, 4), TblIndexObj::NO_FILE_NAVIGATOR);

    // A store open for reading refuses every append: the writer says so.
    Store store;
    store.Write([&](FileNavigator& nav) { W(nav, 1); });
    velk_test::TempDir dir;
    FileNavigator nav;
    const std::string path = dir.path() + "/ro.odb";
    {
        FileNavigator w;
        ASSERT_EQ(w.OpenFile(path.c_str(), WRITE_MODE, 0), 0);
        ASSERT_EQ(w.ReadFileHeader(), 0);
        W(w, 1);
        ASSERT_EQ(w.CloseFile(), 0);
    }
    ASSERT_EQ(nav.OpenFile(path.c_str(), READ_MODE, 0), 0);
    ASSERT_EQ(nav.ReadFileHeader(), 0);
    // The table passes on the code it got from the store instead of replacing it with one of its
    // own.
    EXPECT_EQ(t.WriteObject(&nav), FILE_IS_READ_MODE);
    // Item 0 is a word, not a name: nothing to read.
    EXPECT_EQ(u.GetObject(0, &nav), INTERNAL_INCONSISTENCY_ERROR);
    EXPECT_EQ(u.GetObject(5, &nav), INTERNAL_INCONSISTENCY_ERROR);
}

TEST(TblIndexObjRecord, WriteThenGetReproducesTheTree) {
    // The using declarations make these inherited members public in Probe, so the test can compare
    // the inner state of two trees directly.
    struct Probe : TblIndexObj {
        using TblIndexObj::_current;
        using TblIndexObj::_nodes;
        using TblIndexObj::_numElem;
        using TblIndexObj::_reserved1;
        using TblIndexObj::_root;
    };
    Probe src;
    src.SetTblIndexType(eTBL_INDEX_TYPE_CIS_STRING);
    for (const char* k : {"m", "B", "x", "a", "Q"})
        src.Add(CifString(k));
    // Deleting one record leaves its node in the list without links. The stored tree therefore has
    // five nodes but four elements, and both numbers must survive the round trip.
    src.GoToRecord(2);
    src.Delete();
    // A value other than zero shows that this field is really stored and read, not just set up the
    // same way on both sides.
    src._reserved1 = 7;
    velk_test::TempDir dir;
    const std::string path = dir.path() + "/tree.odb";
    Word first = -1;
    {
        FileNavigator nav;
        ASSERT_EQ(nav.OpenFile(path.c_str(), WRITE_MODE, 0), 0);
        ASSERT_EQ(nav.ReadFileHeader(), 0);
        W(nav, 99); // the tree does not start at item 0
        // WriteObject returns the number of the first item it wrote. That is 1 here because the 99
        // above took item 0.
        first = src.WriteObject(&nav);
        ASSERT_EQ(nav.CloseFile(), 0);
    }
    EXPECT_EQ(first, 1);
    FileNavigator nav;
    ASSERT_EQ(nav.OpenFile(path.c_str(), READ_MODE, 0), 0);
    ASSERT_EQ(nav.ReadFileHeader(), 0);
    Probe back;
    Word pos = first;
    ASSERT_EQ(back.GetObject(pos, &nav, 4), 0);
    // Reading moves pos to the item after the tree, ready for whatever follows it: 1 + 7 + 5 * 6 =
    // 38.
    EXPECT_EQ(pos, first + 7 + 5 * 6);
    EXPECT_EQ(back._root, src._root);
    EXPECT_EQ(back._current, src._current);
    EXPECT_EQ(back._numElem, 4);
    EXPECT_EQ(back._reserved1, 7);
    EXPECT_EQ(back.GetTblIndexType(), eTBL_INDEX_TYPE_CIS_STRING);
    ASSERT_EQ(back._nodes.Length(), 5u);
    for (unsigned i = 0; i < 5; ++i) {
        const auto& a = src._nodes[i];
        const auto& b = back._nodes[i];
        EXPECT_STREQ(a.data.Text(), b.data.Text());
        EXPECT_EQ(std::vector<int>({a.index, a.parent, a.left, a.right, a.height}),
                  std::vector<int>({b.index, b.parent, b.left, b.right, b.height}));
    }
    EXPECT_EQ(back.CheckStructure(), 0);
    // "Q" was the fifth key added and is still node 4, so the deletion did not renumber the nodes.
    EXPECT_EQ(back.Seek(CifString("Q")), 4);
}

} // namespace
