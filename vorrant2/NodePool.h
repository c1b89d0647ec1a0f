// Storage for the syntax tree's most numerous nodes (loop rows, names, values, items). A parse
// makes tens of thousands of them and a tree's destruction frees them all, one by one; taking
// them from chunks through a free list per size costs a few instructions where the C allocator
// costs a hundred or more. A size whose blocks are all given back returns its chunks, so a
// deleted tree leaves no storage behind. Like the rest of the library it serves one thread.
// Sanitizer builds give the nodes plain storage, which the sanitizers check block by block.
#pragma once

#include <cstddef>
#include <new>

namespace vorrant_pool {

// Blocks of sizes up to kMaxPooled bytes in steps of kGrain, each size with its own free list.
class SizePools {
public:
    static constexpr std::size_t kGrain = 16;
    static constexpr std::size_t kMaxPooled = 512;
    static constexpr std::size_t kChunkBytes = 64 * 1024;

    SizePools() = default;
    SizePools(const SizePools&) = delete;
    SizePools& operator=(const SizePools&) = delete;
    ~SizePools();

    // A block of 1 to kMaxPooled bytes, aligned for any node. Inline: a parse takes a block
    // for nearly every node and value it makes.
    void* take(std::size_t size) {
        SizeClass& c = classes[classOf(size)];
        if (FreeBlock* b = c.free) {
            c.free = b->next;
            ++c.live;
            return b;
        }
        const std::size_t blockSize = (classOf(size) + 1) * kGrain;
        if (c.fresh == nullptr || static_cast<std::size_t>(c.freshEnd - c.fresh) < blockSize)
            startChunk(c);
        void* b = c.fresh;
        c.fresh += blockSize;
        ++c.live;
        return b;
    }
    // A block that take(size) handed out.
    void give(void* block, std::size_t size) noexcept {
        SizeClass& c = classes[classOf(size)];
        auto* b = static_cast<FreeBlock*>(block);
        b->next = c.free;
        c.free = b;
        if (--c.live == 0)
            release(c);
    }
    // Blocks handed out and not given back, and chunks held, for one size.
    std::size_t liveBlocks(std::size_t size) const { return classes[classOf(size)].live; }
    std::size_t chunks(std::size_t size) const;

private:
    struct FreeBlock {
        FreeBlock* next;
    };
    struct Chunk {
        Chunk* next;
        alignas(std::max_align_t) unsigned char bytes[1];
    };
    struct SizeClass {
        FreeBlock* free = nullptr;
        Chunk* chunks = nullptr;
        unsigned char* fresh = nullptr; // the next block of the newest chunk never handed out
        unsigned char* freshEnd = nullptr;
        std::size_t live = 0;
    };
    static std::size_t classOf(std::size_t size) { return (size - 1) / kGrain; }
    static void startChunk(SizeClass& c);
    static void release(SizeClass& c) noexcept;

    SizeClass classes[kMaxPooled / kGrain];
};

// Sanitizer builds give the nodes plain storage, which the sanitizers check block by block.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPlainStorage = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kPlainStorage = true;
#else
inline constexpr bool kPlainStorage = false;
#endif
#else
inline constexpr bool kPlainStorage = false;
#endif

inline SizePools& nodePools() {
    // Never destroyed: nodes with static storage may be deleted during exit.
    static SizePools& pools = *new SizePools;
    return pools;
}

// The nodes' storage; sizes above SizePools::kMaxPooled go to the plain allocator.
inline void* take(std::size_t size) {
    if (kPlainStorage || size == 0 || size > SizePools::kMaxPooled)
        return ::operator new(size);
    return nodePools().take(size);
}
inline void give(void* block, std::size_t size) noexcept {
    if (block == nullptr)
        return;
    if (kPlainStorage || size == 0 || size > SizePools::kMaxPooled) {
        ::operator delete(block);
        return;
    }
    nodePools().give(block, size);
}

// A standard allocator over take and give, for the small arrays that nodes hold.
template <class T>
struct PoolAllocator {
    using value_type = T;
    PoolAllocator() = default;
    template <class U>
    PoolAllocator(const PoolAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(take(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { give(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const PoolAllocator<U>&) const {
        return true;
    }
};

} // namespace vorrant_pool

// Declares, inside a node class, that its objects take their storage from the pool. The size
// a delete expression passes is that of the object's own class, which take was called with.
#define VORRANT_POOLED_NODE                                                                        \
    static void* operator new(std::size_t size) {                                                  \
        return vorrant_pool::take(size);                                                           \
    }                                                                                              \
    static void operator delete(void* block, std::size_t size) noexcept {                          \
        vorrant_pool::give(block, size);                                                           \
    }
