// BlockInfo: the directory record of one data block of a table file. Its name is the key of
// the block tree; a block's position in that tree is its number.
#pragma once

#include "OwnedText.h"

class BlockInfo {
public:
    explicit BlockInfo(int caseSense = 0) : _caseSense(caseSense) {}
    BlockInfo(const char* name, int caseSense) : _name(name), _caseSense(caseSense) {}
    BlockInfo(const BlockInfo&) = default;
    BlockInfo& operator=(const BlockInfo&) = default;
    BlockInfo(BlockInfo&&) noexcept = default;
    BlockInfo& operator=(BlockInfo&&) noexcept = default;
    ~BlockInfo() = default;

    void Clear() { _name.Reset(); }
    void DeleteElement() { _name.Reset(); }

    char* GetName() const { return _name.Get(); }
    void SetName(const char* name) { _name.Set(name); }
    int GetCaseSense() const { return _caseSense; }

    // Writes the name and a newline to standard output.
    void Print() const;

    // Names compare byte for byte, or without regard to case when this (left) record's
    // case flag is set; a missing name compares as the empty text.
    bool operator<(const BlockInfo& other) const;
    bool operator==(const BlockInfo& other) const;

private:
    OwnedText _name;
    int _caseSense;
};

// A block name to look a record up by, compared as a record of that name and case flag would
// be, without a record made for the search.
struct BlockKey {
    const char* name;
    int caseSense;
};
// Below 0, 0 or above 0 as the key orders before, with or after the record.
int ThreeWay(const BlockKey& key, const BlockInfo& record);
