// The loop-row value cache: lookups, moves when columns shift, flushing and the debug dump.
#include "ValCache.h"

#include "DataValueNode.h"
#include "LoopRowNode.h"

#include <algorithm>
#include <functional>
#include <iostream>

// Keeps, for each loop row, a vector of value-node pointers indexed by column, where a null slot
// means that nothing is cached there. Nodes enter through addToValCache and leave singly through
// takeFromValCache, by row through dropRow, or all together through flushValCache, which first
// writes them into their rows. Two counts follow the non-null slots, `used` per row and `entries`
// over all rows, so code that fills or empties a slot must adjust both. A row's map entry goes
// when its last node is taken, which keeps the early exits on an empty map effective.
DataValueNode* ValCache::nullToRef = nullptr;
size_t ValCache::entries = 0;

bool LoopRowCol::operator()(LoopRowCol a, LoopRowCol b) const {
    // std::less gives a total order even for pointers to unrelated objects, which the built-in <
    // does not promise.
    if (a.lrn != b.lrn)
        return std::less<LoopRowNode*>()(a.lrn, b.lrn);
    if (a.col == -1 || b.col == -1)
        return false;
    return a.col < b.col;
}

bool LoopRowCol::operator==(LoopRowCol compareTo) const {
    if (lrn != compareTo.lrn)
        return false;
    if (col == compareTo.col || col == -1 || compareTo.col == -1)
        return true;
    // With a row of size 3, columns 3 and 7 compare equal as ends, while 2 and 3 differ.
    size_t n = lrn->size();
    return static_cast<size_t>(static_cast<unsigned>(col)) >= n &&
           static_cast<size_t>(static_cast<unsigned>(compareTo.col)) >= n;
}

ValCache::Map& ValCache::cache() {
    // Never destroyed: rows with static storage may still drop their entries at exit.
    static Map& map = *new Map;
    return map;
}

size_t ValCache::size() {
    return entries;
}

DataValueNode*& ValCache::slotFor(LoopRowNode* lrn, int col) {
    Columns& row = cache()[lrn];
    if (static_cast<size_t>(col) >= row.slots.size())
        row.slots.resize(static_cast<size_t>(col) + 1, nullptr);
    return row.slots[col];
}

void ValCache::addToValCache(LoopRowNode* lrn, int col, DataValueNode* val) {
    if (col < 0)
        return;
    DataValueNode*& slot = slotFor(lrn, col);
    // The key exists by now, so this lookup inserts nothing and `slot` stays valid.
    Columns& row = cache()[lrn];
    if (!slot && val)
        ++row.used, ++entries;
    else if (slot && !val)
        --row.used, --entries;
    slot = val;
    if (val)
        val->setIsCache(true);
}

DataValueNode*& ValCache::getFromValCache(LoopRowNode* lrn, int col) {
    // Callers get a reference and may have written through it after an earlier miss, so the shared
    // null is reset on each call.
    nullToRef = nullptr;
    if (cache().empty())
        return nullToRef;
    auto row = cache().find(lrn);
    if (row == cache().end() || col < 0 || static_cast<size_t>(col) >= row->second.slots.size())
        return nullToRef;
    DataValueNode*& slot = row->second.slots[col];
    // A miss hands out the shared null instead of the empty slot, so a write through it can't
    // enter the cache uncounted.
    return slot ? slot : nullToRef;
}

void ValCache::removeFromValCache(LoopRowNode* lrn, int col) {
    takeFromValCache(lrn, col);
}

void ValCache::moveInValCache(LoopRowNode* lrnFrom, int colFrom, LoopRowNode* lrnTo, int colTo) {
    // The destination is emptied even when the source turns out to hold nothing; the node taken
    // from it is not deleted here.
    if (getFromValCache(lrnTo, colTo))
        takeFromValCache(lrnTo, colTo);
    DataValueNode* node = takeFromValCache(lrnFrom, colFrom);
    if (node)
        addToValCache(lrnTo, colTo, node);
}

void ValCache::clear() {
    cache().clear();
    entries = 0;
}

// Hands the node to the caller without deleting it, or returns null when nothing is cached there.
DataValueNode* ValCache::takeFromValCache(LoopRowNode* lrn, int col) {
    if (cache().empty())
        return nullptr;
    auto row = cache().find(lrn);
    if (row == cache().end() || col < 0 || static_cast<size_t>(col) >= row->second.slots.size())
        return nullptr;
    DataValueNode* node = row->second.slots[col];
    if (!node)
        return nullptr;
    row->second.slots[col] = nullptr;
    --entries;
    if (--row->second.used == 0)
        cache().erase(row);
    return node;
}

void ValCache::insertColumn(LoopRowNode* lrn, int col) {
    if (cache().empty())
        return;
    auto row = cache().find(lrn);
    if (row == cache().end())
        return;
    std::vector<DataValueNode*>& slots = row->second.slots;
    // Inserting at 1 moves a node from column 2 to 3. The new slot is null, so the counts hold,
    // and a column past the last slot shifts nothing.
    if (static_cast<size_t>(col) < slots.size())
        slots.insert(slots.begin() + col, nullptr);
}

void ValCache::eraseColumn(LoopRowNode* lrn, int col) {
    if (cache().empty())
        return;
    auto row = cache().find(lrn);
    if (row == cache().end())
        return;
    std::vector<DataValueNode*>& slots = row->second.slots;
    // The counts are not touched here, so the column's own node must have been taken out
    // beforehand.
    if (static_cast<size_t>(col) < slots.size())
        slots.erase(slots.begin() + col);
}

// Returns copied pairs in ascending column order, so the caller can change the cache while walking
// them.
std::vector<std::pair<int, DataValueNode*>> ValCache::entriesOf(LoopRowNode* lrn) {
    std::vector<std::pair<int, DataValueNode*>> out;
    if (cache().empty())
        return out;
    auto row = cache().find(lrn);
    if (row == cache().end())
        return out;
    for (size_t c = 0; c < row->second.slots.size(); ++c)
        if (row->second.slots[c])
            out.emplace_back(static_cast<int>(c), row->second.slots[c]);
    return out;
}

void ValCache::dropRow(LoopRowNode* lrn, bool deleteNodes) {
    // Most trees never make a value node for a row: their rows need no lookup at all.
    if (cache().empty())
        return;
    auto row = cache().find(lrn);
    if (row == cache().end())
        return;
    // The slots are moved out and the row erased before any delete, so the cache no longer names
    // these nodes when their destructors run.
    std::vector<DataValueNode*> slots = std::move(row->second.slots);
    entries -= row->second.used;
    cache().erase(row);
    if (!deleteNodes)
        return;
    for (DataValueNode* node : slots)
        if (node && !node->getDeleteStatus())
            delete node;
}

int ValCache::columnOf(LoopRowNode* lrn, const DataValueNode* node) {
    if (cache().empty())
        return -1;
    auto row = cache().find(lrn);
    // A null node is refused because the search would otherwise match an empty slot.
    if (row == cache().end() || !node)
        return -1;
    const auto& slots = row->second.slots;
    auto it = std::find(slots.begin(), slots.end(), node);
    return it == slots.end() ? -1 : static_cast<int>(it - slots.begin());
}

void ValCache::flushValCache() {
    Map all = std::move(cache());
    // A moved-from map has unspecified contents, so it is cleared explicitly. The write-back below
    // then runs against an empty cache.
    cache().clear();
    entries = 0;
    for (auto& [row, cols] : all) {
        for (size_t c = 0; c < cols.slots.size(); ++c) {
            DataValueNode* node = cols.slots[c];
            if (!node)
                continue;
            row->privateSetElementAt(static_cast<int>(c), *node);
            if (!node->getDeleteStatus())
                delete node;
        }
    }
}

void ValCache::debugDump() {
    std::vector<std::pair<LoopRowCol, DataValueNode*>> sorted;
    for (auto& [row, cols] : cache())
        for (size_t c = 0; c < cols.slots.size(); ++c)
            if (cols.slots[c])
                sorted.emplace_back(LoopRowCol(row, static_cast<int>(c)), cols.slots[c]);
    // The map iterates in no fixed order. The collected columns are never -1, so the comparator
    // orders them strictly.
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return LoopRowCol()(a.first, b.first); });
    std::cerr << "DebugDump ValCache: Cache has " << sorted.size() << " entries.\n";
    std::cerr << std::string(43, '=') << "\n";
    int i = 0;
    for (auto& [key, node] : sorted) {
        std::cerr << i++ << "\tlrn=[" << static_cast<const void*>(key.lrn) << "], col=" << key.col
                  << ", dvn=[" << static_cast<const void*>(node) << "]:" << node->myDelimType()
                  << node->myValue() << "\n";
    }
}
