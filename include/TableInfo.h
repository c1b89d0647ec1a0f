// TableInfo: the directory record of one table of a table file: its id (the key of the
// table tree), name, block, where its record run starts and where its loaded object lives.
#pragma once

#include "OwnedText.h"

class TableInfo {
public:
    explicit TableInfo(int caseSense = 0) : _caseSense(caseSense) {}
    TableInfo(const char* id, int caseSense) : _id(id), _caseSense(caseSense) {}
    TableInfo(const TableInfo&) = default;
    TableInfo& operator=(const TableInfo&) = default;
    TableInfo(TableInfo&&) noexcept = default;
    TableInfo& operator=(TableInfo&&) noexcept = default;
    ~TableInfo() = default;

    // Release the three texts.
    void Clear();
    void DeleteElement() { Clear(); }

    void SetBlock(const char* block) { _block.Set(block); }
    void SetName(const char* name) { _name.Set(name); }
    void SetId(const char* id) { _id.Set(id); }
    void SetObjectId(int objectId) { _objectId = objectId; }
    void SetMemId(int memId) { _memId = memId; }
    void SetNumItems(int numItems) { _numItems = numItems; }
    void SetModified(int modified) { _modified = modified; }

    char* GetBlock() const { return _block.Get(); }
    char* GetName() const { return _name.Get(); }
    char* GetId() const { return _id.Get(); }
    int GetObjectId() const { return _objectId; }
    int GetMemId() const { return _memId; }
    int GetNumItems() const { return _numItems; }
    int GetModified() const { return _modified; }
    int GetCaseSense() const { return _caseSense; }

    // Writes the id and a newline to standard output.
    void Print() const;

    // Ids compare byte for byte, or without regard to case when this (left) record's case
    // flag is set; a missing id compares as the empty text.
    bool operator<(const TableInfo& other) const;
    bool operator==(const TableInfo& other) const;

private:
    OwnedText _block;
    OwnedText _name;
    OwnedText _id;
    int _objectId = 0;
    int _memId = 0;
    int _numItems = 0;
    int _modified = 0;
    int _caseSense;
};

// A table id to look a record up by, compared as a record of that id and case flag would be,
// without a record (and its copy of the id) made for the search.
struct TableKey {
    const char* id;
    int caseSense;
};
// Below 0, 0 or above 0 as the key orders before, with or after the record.
int ThreeWay(const TableKey& key, const TableInfo& record);
