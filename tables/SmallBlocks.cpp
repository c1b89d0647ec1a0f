// The small-block store: chunks carved into blocks of one size, a free list per size, a lock
// once the process has several threads, and the chunks of a size returned as soon as none of
// its blocks is in use.
#include "SmallBlocks.h"

#include <mutex>

namespace small_blocks {

SizeClass g_classes[CLASSES];

namespace {

std::mutex& StoreLock() {
    // Never destroyed: blocks of objects with static storage are given back during exit.
    static std::mutex& lock = *new std::mutex;
    return lock;
}

// Takes the store's lock only while the process has several threads. The flag cannot change
// under a step of the only thread: only that thread could start another.
class Guard {
public:
    Guard() : _locked(!__libc_single_threaded) {
        if (_locked) {
            StoreLock().lock();
        }
    }
    ~Guard() {
        if (_locked) {
            StoreLock().unlock();
        }
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    bool _locked;
};

void* NextChunk(void* chunk) {
    void* next = nullptr;
    std::memcpy(&next, chunk, sizeof next);
    return next;
}

// A chunk starts with the address of the chunk taken before it; its blocks follow, aligned as
// malloc aligns.
constexpr std::size_t CHUNK_HEADER = 16;

bool NewChunk(SizeClass& c) {
    void* chunk = std::malloc(CHUNK_BYTES);
    if (chunk == nullptr) {
        return false;
    }
    std::memcpy(chunk, &c.chunks, sizeof c.chunks);
    c.chunks = chunk;
    c.fresh = static_cast<unsigned char*>(chunk) + CHUNK_HEADER;
    c.freshEnd = static_cast<unsigned char*>(chunk) + CHUNK_BYTES;
    return true;
}

// No block of the size is in use: every chunk but the newest goes back, and the newest is
// used again from its start, so that a block taken and given back over and over does not
// take and return a chunk each time.
void ReleaseChunks(SizeClass& c) {
    void* kept = c.chunks;
    void* chunk = NextChunk(kept);
    while (chunk != nullptr) {
        void* next = NextChunk(chunk);
        std::free(chunk);
        chunk = next;
    }
    std::memset(kept, 0, sizeof(void*));
    c.free = nullptr;
    c.fresh = static_cast<unsigned char*>(kept) + CHUNK_HEADER;
    c.freshEnd = static_cast<unsigned char*>(kept) + CHUNK_BYTES;
}

} // namespace

void* TakeSlow(std::size_t bytes) noexcept {
    Guard guard;
    SizeClass& c = g_classes[ClassOf(bytes)];
    if (SizeClass::FreeBlock* b = c.free) {
        c.free = b->next;
        ++c.live;
        return b;
    }
    const std::size_t size = (ClassOf(bytes) + 1) * GRAIN;
    if (static_cast<std::size_t>(c.freshEnd - c.fresh) < size && !NewChunk(c)) {
        return nullptr;
    }
    void* b = c.fresh;
    c.fresh += size;
    ++c.live;
    return b;
}

void GiveSlow(void* block, std::size_t bytes) noexcept {
    Guard guard;
    SizeClass& c = g_classes[ClassOf(bytes)];
    auto* b = static_cast<SizeClass::FreeBlock*>(block);
    b->next = c.free;
    c.free = b;
    if (--c.live == 0) {
        ReleaseChunks(c);
    }
}

} // namespace small_blocks
