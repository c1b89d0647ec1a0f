// Storage algorithms shared by both array families (constructed elements and plain
// values): raw blocks, raw-byte moves, insertion with its own-source rule, the
// growth rule and reallocation. Elements are moved as raw bytes, so an element
// type must not point into itself.
#pragma once

#include "SmallBlocks.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace cif_array_core {

// Blocks of n elements, from the small-block store (or the C allocator for large ones); a
// block goes back with the element count it was taken for.
template <class T>
T* allocate(unsigned n, bool zeroed) {
    if (n == 0) {
        return nullptr;
    }
    size_t bytes = size_t(n) * sizeof(T);
    void* block = small_blocks::Take(bytes);
    if (zeroed && block != nullptr) {
        std::memset(block, 0, bytes);
    }
    return static_cast<T*>(block);
}

template <class T>
void release(T* block, unsigned n) {
    small_blocks::Give(static_cast<void*>(block), size_t(n) * sizeof(T));
}

template <class T>
void move_raw(T* to, const T* from, unsigned n) {
    if (n > 0) {
        std::memmove(static_cast<void*>(to), static_cast<const void*>(from), size_t(n) * sizeof(T));
    }
}

template <class T>
void destroy(T* data, unsigned from, unsigned to) {
    for (unsigned i = from; i < to; ++i) {
        data[i].~T();
    }
}

// Index of src inside [data, data + len), or -1: insertion reads such a source
// again after moving or replacing the block.
template <class T>
int64_t own_index(const T* data, unsigned len, const T* src) {
    auto s = reinterpret_cast<uintptr_t>(src);
    auto d = reinterpret_cast<uintptr_t>(data);
    if (data == nullptr || s < d || s >= d + uintptr_t(len) * sizeof(T)) {
        return -1;
    }
    return int64_t((s - d) / sizeof(T));
}

// Fixed-capacity insertion of n copies of src before pos; ownIndex is the
// source's position in this array before the move, or -1.
template <class T>
unsigned insert(T* data, unsigned& len, unsigned dimlen, unsigned pos, const T* src, unsigned n,
                int64_t ownIndex) {
    n = std::min(n, dimlen - len);
    if (ownIndex >= 0) {
        n = static_cast<unsigned>(std::min<int64_t>(n, int64_t(len) - ownIndex));
    }
    if (n == 0) {
        return 0;
    }
    if (pos >= len) {
        pos = len;
    } else {
        move_raw(data + pos + n, data + pos, len - pos);
    }
    len += n;
    for (unsigned i = 0; i < n; ++i) {
        const T* from = src + i;
        if (ownIndex >= 0) {
            int64_t j = ownIndex + i;
            from = data + (j >= pos ? j + n : j); // elements from pos on moved n slots
        }
        ::new (static_cast<void*>(data + pos + i)) T(*from);
    }
    return n;
}

// Growth amount before inserting n elements with `room` free slots.
inline uint64_t growth_amount(unsigned n, unsigned room, int growBy) {
    int64_t amount = int64_t(n) - room;
    int64_t step = growBy;
    if (amount < 2 * step) {
        amount = 2 * step;
    }
    if (amount < step) {
        amount = step;
    }
    return amount < 0 ? 0 : uint64_t(amount);
}

// Moves the elements into a block of dim slots; false when refused (nothing
// changes then). Elements move as raw bytes, so when every element is kept the C
// library's realloc does the move (in place, or by remapping a large block).
template <class T>
bool realloc_block(T*& data, unsigned& len, unsigned& dimlen, unsigned dim, int keep) {
    if (keep && len <= dim && dim > 0) {
        void* grown = small_blocks::Resize(static_cast<void*>(data), size_t(dimlen) * sizeof(T),
                                           size_t(dim) * sizeof(T));
        if (grown == nullptr) {
            return false;
        }
        data = static_cast<T*>(grown);
        dimlen = dim;
        return true;
    }
    T* fresh = allocate<T>(dim, false);
    if (fresh == nullptr && dim > 0) {
        return false;
    }
    if (keep) {
        destroy(data, dim, len); // the elements that no longer fit
        len = dim;
        move_raw(fresh, data, len);
    } else {
        destroy(data, 0, len);
        len = 0;
    }
    release(data, dimlen);
    data = fresh;
    dimlen = dim;
    return true;
}

template <class T>
unsigned delete_at(T* data, unsigned& len, unsigned pos, unsigned n) {
    if (pos >= len || n == 0) {
        return 0;
    }
    unsigned end = static_cast<unsigned>(std::min<uint64_t>(uint64_t(pos) + n, len));
    destroy(data, pos, end);
    move_raw(data + pos, data + end, len - end);
    len -= end - pos;
    return end - pos;
}

} // namespace cif_array_core

namespace cif_array_core {

// The three levels above the view, written once for both families. Root is the
// family's view class (CifArray<T> or PCifArray<T>); AddArg is how Add takes its
// element (by reference for constructed elements, by value for plain values).

// Variable length within a fixed capacity, over a caller's buffer.
template <class T, class Root>
class VarLevel : public Root {
public:
    VarLevel(T* buffer, unsigned dim) : Root(buffer, 0), dimlen(buffer != nullptr ? dim : 0) {}
    ~VarLevel() override {}

    void CopyN(const T* src, unsigned n) override {
        // Assign before shrinking so a source inside this array is still alive.
        unsigned m = std::min(this->len, n);
        for (unsigned i = 0; i < m; ++i) {
            this->data[i] = src[i];
        }
        if (this->len > n) {
            Shrink(this->len - n);
        }
        if (n > this->len) {
            Concatenate(src + this->len, n - this->len);
        }
    }
    unsigned DimLength() const override { return dimlen; }
    virtual unsigned InsertNAt(unsigned pos, const T* src, unsigned n) {
        return insert(this->data, this->len, dimlen, pos, src, n,
                      own_index(this->data, this->len, src));
    }

    unsigned InsertAt(unsigned pos, const Root& a) { return InsertNAt(pos, a.Data(), a.Length()); }
    unsigned Concatenate(const T* src, unsigned n) { return InsertNAt(this->len, src, n); }
    unsigned Concatenate(const Root& a) { return InsertNAt(this->len, a.Data(), a.Length()); }
    unsigned DeleteAt(unsigned pos, unsigned n) { return delete_at(this->data, this->len, pos, n); }
    unsigned Shrink(unsigned n) {
        n = std::min(n, this->len);
        return DeleteAt(this->len - n, n);
    }
    void Clear() { DeleteAt(0, this->len); }
    void CleanUpElements(unsigned from, unsigned to) { destroy(this->data, from, to); }

protected:
    VarLevel(const VarLevel&) = delete;
    VarLevel& operator=(const VarLevel&) = delete;

    unsigned dimlen;
};

// Storage owned by the array.
template <class T, class Base>
class DymLevel : public Base {
public:
    explicit DymLevel(unsigned n) : Base(allocate<T>(n, false), n) {}
    // The copy has the source's capacity, not its length.
    DymLevel(const DymLevel& a) : Base(allocate<T>(a.DimLength(), true), a.DimLength()) {
        Base::InsertNAt(0, a.data, a.len);
    }
    DymLevel& operator=(const DymLevel& a) {
        if (this != &a) {
            this->CopyN(a.data, a.len);
        }
        return *this;
    }
    ~DymLevel() override {
        this->CleanUpElements(0, this->len);
        release(this->data, this->dimlen);
    }
};

// Storage that grows; the step at least doubles at every growth.
template <class T, class Base, class Root, class AddArg>
class ReVarLevel : public Base {
public:
    ReVarLevel() : Base(1), grow_by(1) {}
    // No storage until the first element: for an array that may well stay empty.
    explicit ReVarLevel(unsigned capacity) : Base(capacity), grow_by(1) {}
    ReVarLevel(const ReVarLevel& a) : Base(a), grow_by(a.grow_by) {}
    ReVarLevel& operator=(const ReVarLevel& a) {
        if (this != &a) {
            this->CopyN(a.data, a.len); // the step is not copied
        }
        return *this;
    }
    ReVarLevel& operator=(const Root& a) {
        if (static_cast<const Root*>(this) != &a) {
            this->CopyN(a.Data(), a.Length());
        }
        return *this;
    }

    void CopyN(const T* src, unsigned n) override {
        if (n > this->dimlen) {
            // Grows even with a step of 0: Grow sets the step to the amount.
            Grow(static_cast<unsigned>(
                std::max<int64_t>(2 * int64_t(grow_by), int64_t(n) - this->dimlen)));
        }
        Base::CopyN(src, n);
    }
    unsigned InsertNAt(unsigned pos, const T* src, unsigned n) override {
        int64_t own = own_index(this->data, this->len, src);
        unsigned room = this->dimlen - this->len;
        if (n > room && grow_by != 0) {
            uint64_t amount = growth_amount(n, room, grow_by);
            if (amount <= INT32_MAX) {
                Grow(static_cast<unsigned>(amount));
            }
        }
        return insert(this->data, this->len, this->dimlen, pos, src, n, own);
    }
    // Appending into free room needs no growth and moves nothing, so the general
    // insertion (own-source rule, growth check) is skipped on this hot path.
    virtual unsigned Add(AddArg x) {
        if (this->len < this->dimlen) {
            ::new (static_cast<void*>(this->data + this->len)) T(x);
            ++this->len;
            return 1;
        }
        return InsertNAt(this->len, &x, 1);
    }
    // Add for a caller that holds the array by its own type: no virtual dispatch.
    unsigned Append(AddArg x) { return ReVarLevel::Add(x); }
    // Makes room for n more elements at the end, growing as an insertion of n would, and
    // returns their storage with the length already counting them: the caller constructs
    // each one there (or moves one's bytes in) before the array is used again. Null, and
    // nothing changed, when the array cannot grow that far.
    T* AppendRaw(unsigned n) {
        unsigned room = this->dimlen - this->len;
        if (n > room && grow_by != 0) {
            uint64_t amount = growth_amount(n, room, grow_by);
            if (amount <= INT32_MAX) {
                Grow(static_cast<unsigned>(amount));
            }
        }
        if (n > this->dimlen - this->len) {
            return nullptr;
        }
        T* at = this->data + this->len;
        this->len += n;
        return at;
    }

    int Grow(unsigned amount) {
        if (amount > INT32_MAX) {
            return 0; // no step that large: the capacity would pass 32 bits
        }
        grow_by = static_cast<int>(amount);
        int64_t dim = int64_t(this->dimlen) + grow_by;
        if (dim < 0 || dim > int64_t(UINT32_MAX)) {
            return 0;
        }
        return Realloc(static_cast<unsigned>(dim), 1);
    }
    void ChgGrowByInc(int step) { grow_by = step; }
    int Realloc(unsigned dim, int keep) {
        if (grow_by == 0) {
            return 0;
        }
        return realloc_block(this->data, this->len, this->dimlen, dim, keep) ? 1 : 0;
    }
    // Destroys the elements and frees the storage; later growth or destruction is harmless.
    void DeleteElement() {
        this->CleanUpElements(0, this->len);
        release(this->data, this->dimlen);
        this->data = nullptr;
        this->len = 0;
        this->dimlen = 0;
    }

protected:
    int grow_by;
};

} // namespace cif_array_core
