// The small-block store: blocks of every size kept apart and reused, every chunk of a size
// given back once none of its blocks is in use, resizing that keeps the bytes, and the lock
// that several threads take. The store's own steps are called directly, so the sanitizer
// build (where strings and arrays take plain storage) checks them too.
#include "SmallBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

using small_blocks::ClassOf;
using small_blocks::g_classes;
using small_blocks::GiveSlow;
using small_blocks::TakeSlow;

struct Held {
    unsigned char* block;
    std::size_t bytes;
    unsigned char mark;
};

bool Intact(const Held& h) {
    return std::all_of(h.block, h.block + h.bytes, [&](unsigned char c) { return c == h.mark; });
}

// More blocks of each size than one chunk holds, all written, none overlapping another.
TEST(SmallBlocks, BlocksOfEverySizeStayApartAndAreReusedOnceGivenBack) {
    const std::size_t sizes[] = {1, 15, 16, 17, 40, 100, 255, 256};
    std::vector<Held> held;
    unsigned char mark = 1;
    for (std::size_t bytes : sizes) {
        const std::size_t count = 2 * small_blocks::CHUNK_BYTES / bytes + 3;
        for (std::size_t i = 0; i < count; ++i) {
            auto* b = static_cast<unsigned char*>(TakeSlow(bytes));
            ASSERT_NE(b, nullptr);
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(b) % alignof(std::max_align_t), 0u);
            std::memset(b, mark, bytes);
            held.push_back({b, bytes, mark});
            mark = static_cast<unsigned char>(mark % 250 + 1);
        }
    }
    for (const Held& h : held) {
        ASSERT_TRUE(Intact(h)) << h.bytes << "-byte block overwritten";
    }
    // Give half back in a mixed order, take as many again: the new ones come from the freed
    // ones and overwrite none that is still held.
    std::mt19937 order(7);
    std::shuffle(held.begin(), held.end(), order);
    const std::size_t half = held.size() / 2;
    std::vector<unsigned char*> freed;
    for (std::size_t i = half; i < held.size(); ++i) {
        freed.push_back(held[i].block);
        GiveSlow(held[i].block, held[i].bytes);
    }
    std::sort(freed.begin(), freed.end());
    for (std::size_t i = half; i < held.size(); ++i) {
        auto* b = static_cast<unsigned char*>(TakeSlow(held[i].bytes));
        ASSERT_TRUE(std::binary_search(freed.begin(), freed.end(), b))
            << "a " << held[i].bytes << "-byte block came from fresh room, not the free ones";
        std::memset(b, 0xFF, held[i].bytes);
        held[i] = {b, held[i].bytes, 0xFF};
    }
    for (const Held& h : held) {
        ASSERT_TRUE(Intact(h)) << h.bytes << "-byte block overwritten";
    }
    for (const Held& h : held) {
        GiveSlow(h.block, h.bytes);
    }
}

TEST(SmallBlocks, ASizeNoLongerInUseKeepsOneChunkAndStartsItAgain) {
    // 224 bytes: a size no string or array of the test program takes between these steps.
    const std::size_t bytes = 224;
    small_blocks::SizeClass& c = g_classes[ClassOf(bytes)];
    const std::size_t liveBefore = c.live;
    std::vector<void*> blocks;
    for (std::size_t i = 0; i < 3 * small_blocks::CHUNK_BYTES / bytes; ++i) {
        blocks.push_back(TakeSlow(bytes));
    }
    for (void* b : blocks) {
        GiveSlow(b, bytes);
    }
    if (liveBefore != 0) {
        GTEST_SKIP() << "blocks of this size are in use elsewhere in this process";
    }
    EXPECT_EQ(c.live, 0u);
    ASSERT_NE(c.chunks, nullptr);
    void* next = nullptr;
    std::memcpy(&next, c.chunks, sizeof next);
    EXPECT_EQ(next, nullptr) << "chunks of an unused size were kept";
    EXPECT_EQ(c.free, nullptr);
    // Taken again, the block is the kept chunk's first.
    void* again = TakeSlow(bytes);
    EXPECT_EQ(static_cast<unsigned char*>(again),
              static_cast<unsigned char*>(c.chunks) + 16);
    GiveSlow(again, bytes);
}

TEST(SmallBlocks, ResizeKeepsTheBytesBetweenSizesAndAllocators) {
    struct Case {
        std::size_t from, to;
    } const cases[] = {
        {10, 12},    // one class: the block stays
        {10, 100},   // to a larger class
        {200, 30},   // to a smaller class
        {100, 4000}, // from the store to the C allocator
        {4000, 50},  // and back
        {3000, 9000} // the C allocator throughout
    };
    for (const Case& k : cases) {
        auto* b = static_cast<unsigned char*>(small_blocks::Take(k.from));
        ASSERT_NE(b, nullptr);
        for (std::size_t i = 0; i < k.from; ++i) {
            b[i] = static_cast<unsigned char>(i * 7 + 3);
        }
        auto* r = static_cast<unsigned char*>(small_blocks::Resize(b, k.from, k.to));
        ASSERT_NE(r, nullptr);
        for (std::size_t i = 0; i < std::min(k.from, k.to); ++i) {
            ASSERT_EQ(r[i], static_cast<unsigned char>(i * 7 + 3))
                << k.from << " -> " << k.to << " lost byte " << i;
        }
        std::memset(r, 0, k.to);
        small_blocks::Give(r, k.to);
    }
}

// With several threads every step takes the store's lock: no block goes to two holders.
TEST(SmallBlocks, SeveralThreadsNeverShareABlock) {
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 20000;
    std::vector<std::thread> threads;
    std::vector<int> faults(THREADS, 0);
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([t, &faults] {
            const auto mark = static_cast<unsigned char>(t + 1);
            std::vector<unsigned char*> mine;
            for (int r = 0; r < ROUNDS; ++r) {
                if (r % 3 == 2 && !mine.empty()) {
                    unsigned char* b = mine.back();
                    mine.pop_back();
                    faults[t] += b[0] != mark || b[15] != mark;
                    GiveSlow(b, 16);
                    continue;
                }
                auto* b = static_cast<unsigned char*>(TakeSlow(16));
                std::memset(b, mark, 16);
                mine.push_back(b);
            }
            for (unsigned char* b : mine) {
                faults[t] += b[0] != mark || b[15] != mark;
                GiveSlow(b, 16);
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    for (int t = 0; t < THREADS; ++t) {
        EXPECT_EQ(faults[t], 0) << "thread " << t << " found its block written by another";
    }
}

} // namespace
