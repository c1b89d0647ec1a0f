// The storage pools of the tree nodes: blocks of each size come from chunks, are reused once
// given back, never overlap, and a size whose blocks are all back returns its chunks.
#include "NodePool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

using vorrant_pool::SizePools;

namespace {

bool aligned(const void* p) {
    return reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t) == 0;
}

TEST(NodePool, BlocksAreDistinctAlignedAndReused) {
    SizePools pools;
    const std::size_t sizes[] = {1, 16, 17, 100, 200, SizePools::kMaxPooled};
    for (std::size_t size : sizes) {
        void* a = pools.take(size);
        void* b = pools.take(size);
        ASSERT_NE(a, b) << size;
        EXPECT_TRUE(aligned(a) && aligned(b)) << size;
        // Each block holds its whole size without touching the other.
        std::memset(a, 0xAA, size);
        std::memset(b, 0x55, size);
        EXPECT_EQ(static_cast<unsigned char*>(a)[size - 1], 0xAA) << size;
        EXPECT_EQ(pools.liveBlocks(size), 2u) << size;
        pools.give(a, size);
        EXPECT_EQ(pools.take(size), a) << "a block given back is the next one handed out";
        pools.give(a, size);
        pools.give(b, size);
    }
}

TEST(NodePool, SizesKeepApartAndReturnTheirChunksWhenAllBlocksAreBack) {
    SizePools pools;
    // More blocks than one chunk holds, of two sizes taken in turn.
    const std::size_t small = 40, large = 300;
    const std::size_t count = 3 * SizePools::kChunkBytes / large;
    std::vector<void*> smalls, larges;
    std::set<uintptr_t> starts;
    for (std::size_t i = 0; i < count; ++i) {
        smalls.push_back(pools.take(small));
        larges.push_back(pools.take(large));
        EXPECT_TRUE(starts.insert(reinterpret_cast<uintptr_t>(smalls.back())).second);
        EXPECT_TRUE(starts.insert(reinterpret_cast<uintptr_t>(larges.back())).second);
    }
    EXPECT_GE(pools.chunks(large), 3u);
    EXPECT_EQ(pools.liveBlocks(small), count);
    for (void* p : larges)
        pools.give(p, large);
    EXPECT_EQ(pools.chunks(large), 0u) << "every large block is back";
    EXPECT_GT(pools.chunks(small), 0u) << "the small blocks are still in use";
    for (std::size_t i = 0; i + 1 < smalls.size(); ++i)
        pools.give(smalls[i], small);
    EXPECT_GT(pools.chunks(small), 0u);
    pools.give(smalls.back(), small);
    EXPECT_EQ(pools.chunks(small), 0u);
    // A pool emptied this way serves again.
    void* again = pools.take(small);
    EXPECT_TRUE(aligned(again));
    EXPECT_EQ(pools.chunks(small), 1u);
    pools.give(again, small);
}

} // namespace
