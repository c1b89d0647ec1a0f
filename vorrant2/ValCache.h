// LoopRowCol (a row/column key) and ValCache, the process-wide map from loop-row values to the
// value nodes made for them on first use. The cache owns those nodes until a flush writes them
// back into their rows and deletes them.
#pragma once

#include <climits>
#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

class DataValueNode;
class LoopRowNode;

class LoopRowCol {
public:
    LoopRowCol() : lrn(nullptr), col(INT_MAX) {}
    LoopRowCol(LoopRowNode* r, int c) : lrn(r), col(c) {}

    // Strict ordering for the cache: rows by address, then columns.
    bool operator()(LoopRowCol a, LoopRowCol b) const;
    // Iterator equality: column -1 equals every column of its row, and every column at or
    // beyond the row's size counts as its end.
    bool operator==(LoopRowCol compareTo) const;
    bool operator!=(LoopRowCol compareTo) const { return !(*this == compareTo); }

    LoopRowNode* lrn;
    int col;
};

class ValCache {
public:
    ValCache() = delete;

    // Writes every cached node back into its row and deletes it; the cache is empty afterwards.
    static void flushValCache();
    static void debugDump();
    // Number of cached values (for tests and diagnostics).
    static size_t size();

protected:
    friend class DataLoopNode;
    friend class DataValueNode;
    friend class LoopRowNode;
    friend class LoopTableNode;

    // Per row, one slot per column up to the highest cached one. A lookup hashes the row and
    // indexes its slots; a slot reference stays valid until a column of that row is inserted
    // or removed.
    struct Columns {
        std::vector<DataValueNode*> slots;
        size_t used = 0;
    };
    using Map = std::unordered_map<LoopRowNode*, Columns>;

    static void addToValCache(LoopRowNode* lrn, int col, DataValueNode* val);
    static void moveInValCache(LoopRowNode* lrnFrom, int colFrom, LoopRowNode* lrnTo, int colTo);
    static DataValueNode*& getFromValCache(LoopRowNode* lrn, int col);
    static void removeFromValCache(LoopRowNode* lrn, int col);
    static void clear();

    // Row-wide helpers, each logarithmic in the cache size plus the row's own entries.
    static DataValueNode* takeFromValCache(LoopRowNode* lrn, int col);
    // A column was inserted at / removed from `col` of the row: later entries move with it.
    static void insertColumn(LoopRowNode* lrn, int col);
    static void eraseColumn(LoopRowNode* lrn, int col);
    static std::vector<std::pair<int, DataValueNode*>> entriesOf(LoopRowNode* lrn);
    static void dropRow(LoopRowNode* lrn, bool deleteNodes);
    static int columnOf(LoopRowNode* lrn, const DataValueNode* node);

    // The slot of (row, column), created empty when missing.
    static DataValueNode*& slotFor(LoopRowNode* lrn, int col);
    static Map& cache();
    static DataValueNode* nullToRef;
    static size_t entries;
};
