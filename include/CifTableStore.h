// What the CIF reader, writer and conformance checks need of a table file: its data
// blocks and tables by name. The CIF file objects give their table file through it.
#pragma once

#include "CifString.h"

#include <string>
#include <string_view>
#include <vector>

class ISTable;

// Takes the blocks and tables of a store as the store lists them; the names are valid
// only during the call.
class CifTableVisitor {
public:
    virtual ~CifTableVisitor() = default;
    virtual void Block(std::string_view name) = 0;
    // A table of the block named last.
    virtual void Table(std::string_view name, ISTable* table) = 0;
};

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
    // Every block, each followed by its tables with the stored tables themselves (null for
    // one that cannot be had), in the orders above. Stores that can walk the whole file at
    // once override it; by default it asks block by block and table by table.
    virtual void ListTables(CifTableVisitor& visitor) {
        for (const std::string& block : BlockNames()) {
            visitor.Block(block);
            for (const std::string& name : TableNames(block)) {
                visitor.Table(name, GetTablePtr(block.c_str(), name.c_str()));
            }
        }
    }
};
