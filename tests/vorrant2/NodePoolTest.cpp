// The storage pools of the tree nodes: blocks of each size come from chunks, are reused once
// given back, never overlap, and a size whose blocks are all back returns its chunks; and the
// two holders of pooled bytes, a row's value bytes and a pooled text.
#include "NodePool.h"
#include "PoolText.h"
#include "RowBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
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

// Values appended through an appender read as the same bytes as values appended one by one,
// whatever room the row had, with texts on either side of the single-move length and above it.
TEST(RowBytes, AnAppenderAppendsAsAppendDoes) {
    std::string source = "a bc defgh 0123456789abcde 0123456789abcdef 0123456789abcdefg ";
    source += std::string(300, 'x');
    const std::size_t textEnd = source.size();
    source += std::string(16, '\0'); // the readable bytes after every text
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at < textEnd;) {
        std::size_t stop = std::min(source.find(' ', at), textEnd);
        words.push_back(std::string_view(source.data() + at, stop - at));
        at = stop + 1;
    }
    words.push_back(std::string_view(source.data() + textEnd, 0)); // an empty text
    const struct {
        std::size_t reserved;
        const char* before; // a value already in the row
    } cases[] = {{0, ""}, {1, "q"}, {18, "q"}, {64, ""}, {1000, "first"}};
    for (const auto& c : cases) {
        RowBytes one, appended;
        one.reserve(c.reserved);
        appended.reserve(c.reserved);
        if (*c.before) {
            one.append('\2', c.before);
            appended.append('\2', c.before);
        }
        RowBytes::Appender out(appended);
        for (std::string_view w : words) {
            one.append('\1', w);
            out.appendPadded('\1', w.data(), w.size());
            EXPECT_EQ(out.size(), one.size());
        }
        out.finish();
        EXPECT_EQ(appended.view(), one.view()) << "reserved " << c.reserved;
    }
}

TEST(PoolText, HoldsCopiesAndReplacesItsText) {
    const std::string longText(SizePools::kMaxPooled + 20, 'n'); // beyond the pooled sizes
    for (const std::string& text : {std::string(), std::string("_Atom_chem_shift.Val"), longText}) {
        PoolText a(text);
        EXPECT_EQ(a.view(), text);
        EXPECT_EQ(a.size(), text.size());
        PoolText b(a);
        a.assign("other");
        EXPECT_EQ(b.str(), text) << "a copy keeps its own bytes";
        const PoolText& same = b;
        b = same;
        EXPECT_EQ(b.view(), text);
        b.assign(b.view().substr(b.size() / 2)); // from its own bytes
        EXPECT_EQ(b.view(), std::string_view(text).substr(text.size() / 2));
        a = b;
        EXPECT_EQ(a.view(), b.view());
    }
}

} // namespace
