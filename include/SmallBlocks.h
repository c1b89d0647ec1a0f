// SmallBlocks: the storage of the library's small blocks (string representations and the
// storage of short arrays). A CIF read makes hundreds of thousands of them and destroying its
// tables frees them all again; taking them from chunks through a free list per size costs a
// few instructions where the C allocator costs a hundred or more, and wastes no header per
// block. Larger blocks go to the C allocator. A block is given back with the size it was
// taken with. While the process has one thread the store takes no lock; once it has several,
// every step takes one. A size whose blocks are all given back returns its chunks. Sanitizer
// builds give every block plain storage, which the sanitizers check block by block.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <sys/single_threaded.h>

namespace small_blocks {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool POOLED = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool POOLED = false;
#else
inline constexpr bool POOLED = true;
#endif
#else
inline constexpr bool POOLED = true;
#endif

inline constexpr std::size_t GRAIN = 16;
inline constexpr std::size_t LARGEST = 256; // larger blocks come from the C allocator
inline constexpr std::size_t CLASSES = LARGEST / GRAIN;
inline constexpr std::size_t CHUNK_BYTES = 64 * 1024;

// Whether blocks of this many bytes come from the store (else from the C allocator).
inline bool Pooled(std::size_t bytes) {
    return POOLED && bytes != 0 && bytes <= LARGEST;
}

// The free blocks and fresh room of one size.
struct SizeClass {
    struct FreeBlock {
        FreeBlock* next;
    };
    FreeBlock* free = nullptr;
    unsigned char* fresh = nullptr; // the next never-used block of the newest chunk
    unsigned char* freshEnd = nullptr;
    void* chunks = nullptr; // the chunks taken, each holding the next one's address first
    std::size_t live = 0;   // blocks handed out and not given back
};

extern SizeClass g_classes[CLASSES];

void* TakeSlow(std::size_t bytes) noexcept;
void GiveSlow(void* block, std::size_t bytes) noexcept;

inline std::size_t ClassOf(std::size_t bytes) {
    return (bytes - 1) / GRAIN;
}

// A block of `bytes` bytes (aligned for any value), null when none can be had.
inline void* Take(std::size_t bytes) noexcept {
    if (!Pooled(bytes)) {
        return std::malloc(bytes);
    }
    SizeClass& c = g_classes[ClassOf(bytes)];
    if (__libc_single_threaded && c.free != nullptr) {
        SizeClass::FreeBlock* b = c.free;
        c.free = b->next;
        ++c.live;
        return b;
    }
    return TakeSlow(bytes);
}

// Gives back a block Take(bytes) handed out (null: nothing).
inline void Give(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) {
        return;
    }
    if (!Pooled(bytes)) {
        std::free(block);
        return;
    }
    SizeClass& c = g_classes[ClassOf(bytes)];
    if (__libc_single_threaded && c.live > 1) {
        auto* b = static_cast<SizeClass::FreeBlock*>(block);
        b->next = c.free;
        c.free = b;
        --c.live;
        return;
    }
    GiveSlow(block, bytes);
}

// The block resized from `from` to `to` bytes, its first min(from, to) bytes kept; null (the
// block untouched) when refused.
inline void* Resize(void* block, std::size_t from, std::size_t to) noexcept {
    if (block == nullptr) {
        return Take(to);
    }
    if (!Pooled(from) && !Pooled(to)) {
        return std::realloc(block, to);
    }
    if (Pooled(from) && Pooled(to) && ClassOf(from) == ClassOf(to)) {
        return block;
    }
    void* fresh = Take(to);
    if (fresh == nullptr) {
        return nullptr;
    }
    std::memcpy(fresh, block, from < to ? from : to);
    Give(block, from);
    return fresh;
}

} // namespace small_blocks
