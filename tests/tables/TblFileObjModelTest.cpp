// A randomized run of table writes, replacements, in-place changes, deletions, block renames
// and additions over many open and close cycles (update mode, compaction, rewrites in create
// mode), checked after every close against an in-memory model of the file.
#include "TblFileObj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "TblFileTestUtil.h"
#include "TestSupport.h"

using namespace tblfile_test;
using velk_test::TempDir;

namespace {

using Lines = std::vector<std::string>;
using Key = std::pair<int, std::string>; // block position, table name

// Tables are keyed by block position and not by block name, so renaming a block changes one entry
// of blocks and leaves order and content as they are.
struct Model {
    std::vector<std::string> blocks; // by position
    std::vector<Key> order;          // directory order
    std::map<Key, Lines> content;    // Dump of each table

    int BlockOf(const std::string& name) const {
        auto it = std::find(blocks.begin(), blocks.end(), name);
        return it == blocks.end() ? -1 : static_cast<int>(it - blocks.begin());
    }
    // A key joins order only when it is new, so a replaced table keeps its place, while one erased
    // and stored again goes last.
    void Store(int block, const std::string& name, Lines dump) {
        const Key key{block, name};
        if (!content.count(key))
            order.push_back(key);
        content[key] = std::move(dump);
    }
    // The key must be present: erasing the end iterator that find returns for a missing key is
    // undefined.
    void Erase(const Key& key) {
        content.erase(key);
        order.erase(std::find(order.begin(), order.end(), key));
    }
};

class RandomRun {
public:
    RandomRun(unsigned seed, const std::string& path) : _rng(seed), _path(path) {}

    // Every random choice comes from this one generator, so a seed repeats the same run. n must
    // not be 0.
    unsigned Pick(unsigned n) { return static_cast<unsigned>(_rng() % n); }

    // Gives 1 to 3 columns and 0 to 5 rows, so tables without rows occur too. Column c0 exists in
    // each table, which is why the optional index can name it.
    ISTable* RandomTable(const std::string& name) {
        const unsigned cols = 1 + Pick(3);
        std::vector<std::string> names;
        for (unsigned c = 0; c < cols; ++c)
            names.push_back("c" + std::to_string(c));
        std::vector<std::vector<std::string>> rows(Pick(6));
        for (auto& row : rows)
            for (unsigned c = 0; c < cols; ++c)
                row.push_back("v" + std::to_string(Pick(1000)));
        ISTable* t = MakeTable(name.c_str(), names, rows);
        if (Pick(3) == 0) {
            ReVarCifArray<CifString> on;
            on.Add(CifString("c0"));
            t->CreateIndex(CifString("i0"), on, 0);
        }
        return t;
    }

    // One change through the open object, mirrored in the model.
    void Step(TblFileObj& f) {
        // Of ten values, 0 to 2 store a new table, 3 and 4 replace one, 5 and 6 change one in
        // place, 7 deletes, 8 renames a block and 9 only reads. With no table left, a new one is
        // stored whatever the value, since the other branches need one to pick.
        const unsigned op = Pick(10);
        if (_model.order.empty() || op < 3) {
            std::string block;
            if (_model.blocks.empty() || Pick(4) == 0)
                block = "blk" + std::to_string(_names++);
            else
                block = _model.blocks[Pick(static_cast<unsigned>(_model.blocks.size()))];
            // Blocks, tables and renamed blocks share one counter, so no name comes up twice in a
            // run and this table is new to the model.
            const std::string name = "t" + std::to_string(_names++);
            ISTable* t = RandomTable(name);
            // Dumped before the call, because the stored object belongs to the file object
            // afterwards.
            const Lines dump = Dump(t);
            ASSERT_GE(f.WriteTable(t, block.c_str(), name.c_str()), 0);
            if (_model.BlockOf(block) < 0)
                _model.blocks.push_back(block);
            _model.Store(_model.BlockOf(block), name, dump);
            return;
        }
        const Key key = _model.order[Pick(static_cast<unsigned>(_model.order.size()))];
        const std::string block = _model.blocks[static_cast<unsigned>(key.first)];
        if (op < 5) { // a new object in its place
            ISTable* t = RandomTable(key.second);
            const Lines dump = Dump(t);
            ASSERT_EQ(f.WriteTable(t, block.c_str(), key.second.c_str()), 1);
            _model.Store(key.first, key.second, dump);
        } else if (op < 7) { // changed in place and stored again
            ISTable* t = f.GetTablePtr(block.c_str(), key.second.c_str());
            ASSERT_NE(t, nullptr);
            // Compared before the change, so a wrong load is not hidden by the new dump stored
            // below.
            ASSERT_EQ(Dump(t), _model.content[key]);
            t->AddRow();
            ReVarCifArray<CifString> values;
            for (int c = 0; c < t->GetNumColumns(); ++c)
                values.Add(CifString(("n" + std::to_string(Pick(1000))).c_str()));
            t->FillRow(values, t->GetNumRows() - 1);
            ASSERT_EQ(f.WriteTable(t, block.c_str(), key.second.c_str()), 1);
            _model.Store(key.first, key.second, Dump(t));
        } else if (op < 8) {
            ASSERT_EQ(f.DeleteTable(block.c_str(), key.second.c_str()), 0);
            _model.Erase(key);
        } else if (op < 9) {
            // The picked block may be one without tables. There is at least one block here,
            // because order is not empty.
            const int i = static_cast<int>(Pick(static_cast<unsigned>(_model.blocks.size())));
            const std::string renamed = "ren" + std::to_string(_names++);
            ASSERT_EQ(f.RenameBlock(renamed.c_str(), i), 1);
            _model.blocks[static_cast<unsigned>(i)] = renamed;
        } else {
            ASSERT_EQ(Dump(f.GetTablePtr(block.c_str(), key.second.c_str())), _model.content[key]);
        }
    }

    // A new object is opened, so names and cells come from the file and not from tables still in
    // memory.
    void Check() {
        TblFileObj f(0);
        ASSERT_EQ(f.OpenFile(_path.c_str(), READ_MODE), 0);
        ASSERT_EQ(BlockNames(f), _model.blocks);
        Lines names;
        for (const auto& key : _model.order)
            names.push_back(key.second);
        ASSERT_EQ(TableNames(f), names);
        for (const auto& key : _model.order) {
            const std::string& block = _model.blocks[static_cast<unsigned>(key.first)];
            ASSERT_EQ(Dump(f.GetTablePtr(block.c_str(), key.second.c_str())), _model.content[key])
                << block << "/" << key.second;
        }
    }

    // Writes every table of the model anew in create mode, blocks in their positions.
    void Rewrite() {
        TblFileObj f(0);
        f.OpenFile(_path.c_str(), WRITE_MODE);
        // Blocks are added first and in order, including those without tables, so that the
        // positions in the model's keys stay right.
        for (const auto& b : _model.blocks)
            ASSERT_STREQ(f.AddDataBlock(b.c_str()).Text(), b.c_str());
        TblFileObj old(_path.c_str(), READ_MODE, 0);
        for (const auto& key : _model.order) {
            const char* block = _model.blocks[static_cast<unsigned>(key.first)].c_str();
            // GetTable hands out a copy that the caller owns, so it can be given to f while old
            // keeps its own tables.
            ISTable* t = old.GetTable(block, key.second.c_str());
            ASSERT_NE(t, nullptr);
            ASSERT_EQ(f.WriteTable(t, block, key.second.c_str()), 0);
        }
        // The reader must be closed first: a create-mode close cannot empty the file while another
        // object of this process uses it.
        old.CloseFile(TblFileObj::DONT_MAKE_BIN, 0);
        ASSERT_EQ(f.CloseFile(TblFileObj::MAKE_BIN, 0), 0);
    }

    void Session() {
        const unsigned kind = Pick(8);
        // A rewrite needs an existing file, so a first session that draws 0 goes on as a plain
        // update.
        if (kind == 0 && _started) {
            Rewrite();
            return;
        }
        TblFileObj f(0);
        const int rc = f.OpenFile(_path.c_str(), UPDATE_MODE);
        // The first open finds no file and reports a missing directory, but the object can still
        // store tables.
        ASSERT_EQ(rc, _started ? 0 : FILE_HEADER_INCONSISTENCY);
        _started = true;
        const unsigned steps = 1 + Pick(8);
        for (unsigned s = 0; s < steps; ++s) {
            Step(f);
            // A failed ASSERT leaves only Step, so the loop has to look for it and stop.
            if (testing::Test::HasFatalFailure())
                return;
        }
        // A kind of 1 asks for compaction at the close, about one session in eight.
        ASSERT_EQ(f.CloseFile(TblFileObj::DONT_MAKE_BIN, kind == 1 ? 1 : 0), 0);
    }

private:
    std::mt19937 _rng;
    std::string _path;
    Model _model;
    int _names = 0;
    bool _started = false;
};

TEST(TblFileObjModel, RandomSessionsAgreeWithTheModel) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        TempDir dir;
        RandomRun run(seed, dir.file("t.odb"));
        for (int session = 0; session < 40; ++session) {
            run.Session();
            ASSERT_FALSE(testing::Test::HasFatalFailure())
                << "seed " << seed << " session " << session;
            // Checking after each session ties a difference to the session that caused it, not to
            // the end of the run.
            run.Check();
            ASSERT_FALSE(testing::Test::HasFatalFailure())
                << "seed " << seed << " session " << session;
        }
    }
}

} // namespace
