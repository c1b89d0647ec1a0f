// The converter's view of a table file: tables by data block and name, the way the table file
// object hands them out. The program puts the table file object behind it; tests put tables
// held in memory behind it, so every step can be tried on small in-memory tables.
#pragma once

#include <string>
#include <vector>

class ISTable;

class TableFile {
public:
    virtual ~TableFile() = default;

    // Names of the data blocks, in file order.
    virtual std::vector<std::string> GetBlockNames() = 0;
    // Names of the block's tables in the file's order; empty when the block has none.
    virtual std::vector<std::string> GetTableNames(const char* block) = 0;
    // The file's own object for the table (changed in place, never freed by the caller), the
    // same object on every call; null when the block or the table does not exist.
    virtual ISTable* GetTablePtr(const char* block, const char* name) = 0;
    virtual bool IsTablePresent(const char* block, const char* name) = 0;
    // Stores the table under the name and takes it over; a table of that name keeps its place
    // in the order and the former object is destroyed unless it is `table` itself. Negative
    // when refused (the object then stays the caller's).
    virtual int WriteTable(ISTable* table, const char* block, const char* name) = 0;
    // Removes the table and destroys its object; negative when there is no such table.
    virtual int DeleteTable(const char* block, const char* name) = 0;
};
