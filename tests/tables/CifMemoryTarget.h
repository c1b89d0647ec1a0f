// A table file held in memory for the CIF tests: blocks named as the table
// file names them, tables stored, replaced and copied, and a text dump of everything.
#pragma once

#include "CifParser.h"
#include "ISTable.h"

#include <strings.h>

#include <memory>
#include <string>
#include <vector>

namespace velk_test {

// A file object held in memory that names blocks as the table file does: an empty or
// taken name gets " # " and the block count plus one.
class MemoryTarget : public CifTableStore {
public:
    // A nonzero flag means that names are compared without regard to case; 0 means an exact
    // comparison.
    explicit MemoryTarget(int caseSense = 0) : _caseSense(caseSense) {}

    // Takes ownership of the table when it succeeds, returning 0 for a new table and 1 for a
    // replaced one.
    int WriteTable(ISTable* t, const char* block, const char* name) override {
        // The refusal comes before anything is touched: no block is added, the stored table stays,
        // and the caller still owns t.
        if (refuse != 0) {
            return refuse;
        }
        Block& b = FindOrAdd(block);
        _current = block;
        for (auto& entry : b.tables) {
            if (Same(entry.first, name)) {
                // Storing the very table already held must not reset the pointer, as that would
                // delete the table and keep a dangling pointer to it.
                if (entry.second.get() != t) {
                    entry.second.reset(t);
                }
                return 1;
            }
        }
        b.tables.emplace_back(name, std::unique_ptr<ISTable>(t));
        return 0;
    }
    int IsTablePresent(const char* block, const char* name) override {
        return Find(block, name) != nullptr ? 1 : 0;
    }
    // Hands out a copy that the caller owns. Changes to it reach the store only through
    // WriteTable, so a refused write leaves the stored table as it was.
    ISTable* GetTable(const char* block, const char* name) override {
        ISTable* t = Find(block, name);
        if (t == nullptr) {
            return nullptr;
        }
        // Column by column, so the fake needs no more of the table than the parser does.
        auto* copy = new ISTable(t->GetName(), _caseSense);
        // The list of names and each column's cells are allocated for the caller, hence the
        // deletes below.
        ReVarCifArray<CifString>* names = t->GetColumnNames();
        for (int c = 0; c < t->GetNumColumns(); ++c) {
            copy->AddColumn((*names)[c].Text());
            ReVarCifArray<CifString>* cells = t->GetColumn(c);
            if (cells->Length() > 0) {
                copy->AppendToColumn(*cells, c);
            }
            delete cells;
        }
        delete names;
        return copy;
    }
    CifString AddDataBlock(const char* name) override {
        std::string r = name != nullptr ? name : "";
        // With one block stored, a second "x" becomes "x # 2"; an empty name in an empty store
        // becomes " # 1".
        if (r.empty() || FindBlock(r) != nullptr) {
            r += " # " + std::to_string(_blocks.size() + 1);
        }
        // The made-up name may itself be taken already. Then no second block is added, and the
        // name returned is that of the existing one.
        if (FindBlock(r) == nullptr) {
            _blocks.push_back({r, {}});
        }
        return CifString(r.c_str());
    }
    // Only remembers the name. The block itself is created by AddDataBlock or by the first
    // WriteTable into it.
    void SetDataBlock(const char* name) override { _current = name; }
    // Adds a block without naming rules, as a table file's RenameBlock can leave it.
    void AddRawBlock(const std::string& name) { _blocks.push_back({name, {}}); }
    const char* GetDataBlock() override { return _current.c_str(); }
    int GetCaseSensitivity() override { return _caseSense; }

    // Blocks and tables as text: "data_<block>" lines, then "<table>[cols] row;row".
    std::string Dump() {
        std::string out;
        for (auto& b : _blocks) {
            out += "data_" + b.name + "\n";
            for (auto& [name, t] : b.tables) {
                out += name + "[";
                for (int c = 0; c < t->GetNumColumns(); ++c) {
                    ReVarCifArray<CifString>* names = t->GetColumnNames();
                    out += (c ? "," : "") + std::string((*names)[c].Text());
                    delete names;
                }
                out += "]";
                for (int r = 0; r < t->GetNumRows(); ++r) {
                    // The first row follows a space and later rows a semicolon, so a table without
                    // rows ends at its closing bracket.
                    out += r ? ";" : " ";
                    for (int c = 0; c < t->GetNumColumns(); ++c) {
                        const char* v = "";
                        t->GetCell(&v, c, r);
                        out += (c ? "," : "") + std::string(v);
                    }
                }
                out += "\n";
            }
        }
        return out;
    }

    // Unlike GetTable, this gives the stored table itself, which the store still owns; replacing
    // the table makes the pointer invalid.
    ISTable* GetTablePtr(const char* block, const char* name) override { return Find(block, name); }
    ISTable* Table(const char* block, const char* name) { return Find(block, name); }
    std::vector<std::string> BlockNames() override {
        std::vector<std::string> names;
        for (auto& b : _blocks) {
            names.push_back(b.name);
        }
        return names;
    }
    std::vector<std::string> TableNames(const std::string& block) override {
        std::vector<std::string> names;
        if (Block* b = FindBlock(block)) {
            for (auto& entry : b->tables) {
                names.push_back(entry.first);
            }
        }
        return names;
    }

    // While nonzero, each WriteTable fails with this value as its status. Tests can set it between
    // two reads.
    int refuse = 0;

private:
    struct Block {
        std::string name;
        // A vector of pairs rather than a map, so tables are dumped in the order in which they
        // were first stored.
        std::vector<std::pair<std::string, std::unique_ptr<ISTable>>> tables;
    };
    bool Same(const std::string& a, const char* b) const {
        return _caseSense ? strcasecmp(a.c_str(), b) == 0 : a == b;
    }
    Block* FindBlock(const std::string& name) {
        for (auto& b : _blocks) {
            if (Same(b.name, name.c_str())) {
                return &b;
            }
        }
        return nullptr;
    }
    // The reference points into _blocks and holds only until another block is added; WriteTable is
    // done with it before that can happen.
    Block& FindOrAdd(const char* name) {
        if (Block* b = FindBlock(name)) {
            return *b;
        }
        _blocks.push_back({name, {}});
        return _blocks.back();
    }
    ISTable* Find(const char* block, const char* name) {
        Block* b = FindBlock(block);
        if (b == nullptr) {
            return nullptr;
        }
        for (auto& entry : b->tables) {
            if (Same(entry.first, name)) {
                return entry.second.get();
            }
        }
        return nullptr;
    }

    int _caseSense;
    // This is the name AddDataBlock would give an unnamed first block. Items that come before any
    // heading therefore end up under "data_ # 1" in the dump.
    std::string _current = " # 1";
    std::vector<Block> _blocks;
};

} // namespace velk_test
