// The node pool: chunks carved into blocks of one size, a free list per size, and the chunks of
// a size returned as soon as none of its blocks is in use.
#include "NodePool.h"

#include <cstdint>
#include <cstdlib>

namespace vorrant_pool {

SizePools::~SizePools() {
    for (SizeClass& c : classes)
        release(c);
}

void SizePools::startChunk(SizeClass& c) {
    auto* chunk = static_cast<Chunk*>(std::malloc(kChunkBytes));
    if (chunk == nullptr)
        throw std::bad_alloc();
    chunk->next = c.chunks;
    c.chunks = chunk;
    c.fresh = chunk->bytes;
    c.freshEnd = reinterpret_cast<unsigned char*>(chunk) + kChunkBytes;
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

} // namespace vorrant_pool
