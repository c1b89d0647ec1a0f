// Tables held in memory behind the converter's table-file view, kept in the order stored,
// the way the table file object keeps its directory; and small builders and readers of tables
// for the converter's tests.
#pragma once

#include "ISTable.h"
#include "TableCells.h"
#include "TableFile.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// Stands in for the converter's table file by keeping tables in a vector, looked up by block and
// name in a linear search. It owns each table stored in it: the pointers it hands out stay valid
// until the table is deleted or replaced, or the file object goes away. The functions after the
// class build a table from plain strings and turn one back into strings, so a test can make a
// table, add it, run the converter and compare cells.
class MemTableFile : public TableFile {
public:
    explicit MemTableFile(std::string block) { _blocks.push_back(std::move(block)); }

    std::vector<std::string> GetBlockNames() override { return _blocks; }

    std::vector<std::string> GetTableNames(const char* block) override {
        std::vector<std::string> names;
        for (const Entry& e : _tables) {
            if (e.block == block) {
                names.push_back(e.name);
            }
        }
        return names;
    }

    ISTable* GetTablePtr(const char* block, const char* name) override {
        Entry* e = find(block, name);
        return e == nullptr ? nullptr : e->table.get();
    }

    bool IsTablePresent(const char* block, const char* name) override {
        return find(block, name) != nullptr;
    }

    // Takes ownership of the table. Returns 1 if the name was already in the block and 0 if a new
    // entry was appended; a replaced table keeps its place in the order.
    int WriteTable(ISTable* table, const char* block, const char* name) override {
        if (Entry* e = find(block, name)) {
            // Writing back the table already held must not reach reset, which would delete it and
            // leave the entry pointing at freed memory.
            if (e->table.get() != table) {
                e->table.reset(table);
            }
            return 1;
        }
        _tables.push_back({block, name, std::unique_ptr<ISTable>(table)});
        return 0;
    }

    int DeleteTable(const char* block, const char* name) override {
        auto it = std::find_if(_tables.begin(), _tables.end(),
                               [&](const Entry& e) { return e.block == block && e.name == name; });
        if (it == _tables.end()) {
            return -1;
        }
        // Destroys the table too, so pointers obtained earlier for it dangle.
        _tables.erase(it);
        return 0;
    }

    // Adds a table to the first block.
    ISTable* add(ISTable* table) {
        // Stored under the table's own name, so adding a second table of that name destroys the
        // first.
        WriteTable(table, _blocks.front().c_str(), table->GetName());
        return table;
    }

private:
    struct Entry {
        std::string block;
        std::string name;
        std::unique_ptr<ISTable> table;
    };

    // The result points into the vector and holds only until an entry is added or erased.
    Entry* find(const char* block, const char* name) {
        for (Entry& e : _tables) {
            if (e.block == block && e.name == name) {
                return &e;
            }
        }
        return nullptr;
    }

    // Never empty, since the constructor puts in one name; add() relies on that.
    std::vector<std::string> _blocks;
    std::vector<Entry> _tables;
};

using Cells = std::vector<std::vector<std::string>>;

// A new table with the columns and rows given.
inline ISTable* make_table(const char* name, const std::vector<std::string>& columns,
                           const Cells& rows = {}) {
    // The caller owns the result until it is passed to a file's add().
    auto* table = new ISTable(name, 0);
    for (const std::string& c : columns) {
        table->AddColumn(c.c_str());
    }
    for (const auto& row : rows) {
        std::vector<CifString> values;
        for (const std::string& v : row) {
            values.emplace_back(v.c_str());
        }
        append_row(table, values);
    }
    return table;
}

// Every live row of the table as texts (missing cells empty).
inline Cells rows_of(ISTable* table) {
    Cells result;
    // An absent table reads like one without rows, so a test that must tell them apart checks the
    // pointer itself.
    if (table == nullptr) {
        return result;
    }
    for (int row = 0; row < table->GetNumRows(); ++row) {
        std::vector<std::string> cells;
        for (const CifString& c : row_cells(table, row)) {
            cells.emplace_back(c.Text());
        }
        result.push_back(cells);
    }
    return result;
}

inline std::vector<std::string> columns_of(ISTable* table) {
    std::vector<std::string> names;
    // The returned array belongs to the caller, and the unique_ptr frees it. Unlike rows_of, this
    // needs a table that is not null.
    std::unique_ptr<ReVarCifArray<CifString>> all(table->GetColumnNames());
    for (unsigned col = 0; col < all->Length(); ++col) {
        names.emplace_back((*all)[col].Text());
    }
    return names;
}
