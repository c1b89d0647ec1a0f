// Directory records of the table file: key comparison and printing of TableInfo and
// BlockInfo.
#include "TableInfo.h"
#include "BlockInfo.h"

#include <cstdio>
#include <strings.h>

namespace {

// The left operand's case flag decides how two keys compare.
int CompareKeys(const char* left, const char* right, int leftCaseSense) {
    // A null key compares as the empty text, so it equals "" and sorts before any other key.
    const char* a = left != nullptr ? left : "";
    const char* b = right != nullptr ? right : "";
    // A nonzero flag ignores case: "Atom" and "atom" give 0 with flag 1, but a negative result
    // with flag 0.
    return leftCaseSense != 0 ? strcasecmp(a, b) : std::strcmp(a, b);
}

void PrintLine(const char* text) {
    std::printf("%s\n", text != nullptr ? text : "");
}

} // namespace

// Resets just the three texts; the case flag keeps its value.
void TableInfo::Clear() {
    _block.Reset();
    _name.Reset();
    _id.Reset();
}

void TableInfo::Print() const {
    PrintLine(_id.Get());
}

// Uses this record's flag and ignores other's, so records sorted together need equal flags for a
// consistent order.
bool TableInfo::operator<(const TableInfo& other) const {
    return CompareKeys(_id.Get(), other._id.Get(), _caseSense) < 0;
}

bool TableInfo::operator==(const TableInfo& other) const {
    return CompareKeys(_id.Get(), other._id.Get(), _caseSense) == 0;
}

// Negative when the key sorts before the record; the key's flag decides, not the record's.
int ThreeWay(const TableKey& key, const TableInfo& record) {
    return CompareKeys(key.id, record.GetId(), key.caseSense);
}

void BlockInfo::Print() const {
    PrintLine(_name.Get());
}

// Blocks order by name, where tables order by id.
bool BlockInfo::operator<(const BlockInfo& other) const {
    return CompareKeys(_name.Get(), other._name.Get(), _caseSense) < 0;
}

bool BlockInfo::operator==(const BlockInfo& other) const {
    return CompareKeys(_name.Get(), other._name.Get(), _caseSense) == 0;
}

int ThreeWay(const BlockKey& key, const BlockInfo& record) {
    return CompareKeys(key.name, record.GetName(), key.caseSense);
}
