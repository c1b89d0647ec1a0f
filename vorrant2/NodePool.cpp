// The node pool: chunks carved into blocks of one size, a free list per size, and the chunks of
// a size returned as soon as none of its blocks is in use.
#include "NodePool.h"

#include <cstdint>
#include <cstdlib>

namespace vorrant_pool {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPlainStorage = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPlainStorage = true;
#else
constexpr bool kPlainStorage = false;
#endif
#else
constexpr bool kPlainStorage = false;
#endif

SizePools& nodePools() {
    // Never destroyed: nodes with static storage may be deleted during exit.
    static SizePools& pools = *new SizePools;
    return pools;
}

} // namespace

SizePools::~SizePools() {
    for (SizeClass& c : classes)
        release(c);
}

void* SizePools::take(std::size_t size) {
    SizeClass& c = classes[classOf(size)];
    if (FreeBlock* b = c.free) {
        c.free = b->next;
        ++c.live;
        return b;
    }
    const std::size_t blockSize = (classOf(size) + 1) * kGrain;
    if (c.fresh == nullptr || static_cast<std::size_t>(c.freshEnd - c.fresh) < blockSize) {
        auto* chunk = static_cast<Chunk*>(std::malloc(kChunkBytes));
        if (chunk == nullptr)
            throw std::bad_alloc();
        chunk->next = c.chunks;
        c.chunks = chunk;
        c.fresh = chunk->bytes;
        c.freshEnd = reinterpret_cast<unsigned char*>(chunk) + kChunkBytes;
    }
    void* b = c.fresh;
    c.fresh += blockSize;
    ++c.live;
    return b;
}

void SizePools::give(void* block, std::size_t size) noexcept {
    SizeClass& c = classes[classOf(size)];
    auto* b = static_cast<FreeBlock*>(block);
    b->next = c.free;
    c.free = b;
    if (--c.live == 0)
        release(c);
}

std::size_t SizePools::chunks(std::size_t size) const {
    std::size_t n = 0;
    for (const Chunk* k = classes[classOf(size)].chunks; k != nullptr; k = k->next)
        ++n;
    return n;
}

void SizePools::release(SizeClass& c) noexcept {
    while (c.chunks != nullptr) {
        Chunk* next = c.chunks->next;
        std::free(c.chunks);
        c.chunks = next;
    }
    c.free = nullptr;
    c.fresh = c.freshEnd = nullptr;
}

void* take(std::size_t size) {
    if (kPlainStorage || size == 0 || size > SizePools::kMaxPooled)
        return ::operator new(size);
    return nodePools().take(size);
}

void give(void* block, std::size_t size) noexcept {
    if (block == nullptr)
        return;
    if (kPlainStorage || size == 0 || size > SizePools::kMaxPooled) {
        ::operator delete(block);
        return;
    }
    nodePools().give(block, size);
}

} // namespace vorrant_pool
