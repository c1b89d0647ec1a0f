// What the CIF reader, writer and conformance checks need of a table file: its data
// blocks and tables by name. The CIF file objects give their table file through it.
#pragma once

#include "CifString.h"

#include <string>
#include <utility>
#include <vector>

class ISTable;

class CifTableStore {
public:
    virtual ~CifTableStore() = default;

    // Stores t under the block and name; takes it over when the result is 0 or more.
    virtual int WriteTable(ISTable* t, const char* blockName, const char* tableName) = 0;
    virtual int IsTablePresent(const char* blockName, const char* tableName) = 0;
    // A new copy of a stored table, owned by the caller; null when there is none.
    virtual ISTable* GetTable(const char* blockName, const char* tableName) = 0;
    // The stored table itself, owned by the store; null when there is none.
    virtual ISTable* GetTablePtr(const char* blockName, const char* tableName) = 0;
    // Adds a block and returns the name it got (made up for empty or taken names).
    virtual CifString AddDataBlock(const char* blockName) = 0;
    virtual void SetDataBlock(const char* blockName) = 0;
    // The current block: where tables stored without a block name go.
    virtual const char* GetDataBlock() = 0;
    // 0: names compare byte for byte; otherwise without regard to case.
    virtual int GetCaseSensitivity() = 0;
    // Block names by position; table names of a block in the order first stored.
    virtual std::vector<std::string> BlockNames() = 0;
    virtual std::vector<std::string> TableNames(const std::string& blockName) = 0;
    // A stored table named as its block lists it, with the table itself (owned by the
    // store; null when there is none).
    struct ListedTable {
        std::string name;
        ISTable* table;
    };
    struct ListedBlock {
        std::string name;
        std::vector<ListedTable> tables;
    };
    // Every block with its tables, in the orders above. Stores that can list the whole
    // file at once override it; by default it asks block by block and table by table.
    virtual std::vector<ListedBlock> TablesByBlock() {
        std::vector<ListedBlock> all;
        for (std::string& block : BlockNames()) {
            ListedBlock listed{std::move(block), {}};
            for (std::string& name : TableNames(listed.name)) {
                ISTable* t = GetTablePtr(listed.name.c_str(), name.c_str());
                listed.tables.push_back({std::move(name), t});
            }
            all.push_back(std::move(listed));
        }
        return all;
    }
};
