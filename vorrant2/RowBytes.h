// RowBytes: the byte store of a loop row's values, a delimiter byte before each text. A plain
// growable buffer rather than a string: appending a value, which parsing does for every value
// of a loop, copies a short text in a few moves without a library call, and the storage comes
// from the node pool.
#pragma once

#include "NodePool.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

class RowBytes {
public:
    RowBytes() = default;
    RowBytes(const RowBytes& other) { *this = other; }
    RowBytes& operator=(const RowBytes& other) {
        if (this != &other) {
            len = 0;
            reserve(other.len);
            if (other.len > 0)
                std::memcpy(bytes, other.bytes, other.len);
            len = other.len;
        }
        return *this;
    }
    ~RowBytes() { vorrant_pool::give(bytes, cap); }

    size_t size() const { return len; }
    // The bytes that may be read from begin(): those of the storage, also past size().
    size_t capacity() const { return cap; }
    char operator[](size_t i) const { return bytes[i]; }
    std::string_view view() const { return std::string_view(bytes, len); }
    const char* begin() const { return bytes; }
    const char* end() const { return bytes + len; }

    void reserve(size_t n) {
        if (n > cap)
            resize_storage(n);
    }
    void clear() { len = 0; }

    // Appends values one after another with the place of the storage held in registers, for
    // the parser's scan of plain values, which stores nothing else meanwhile. Each value is
    // appended as append would; the bytes belong to the RowBytes again at finish().
    class Appender {
    public:
        explicit Appender(RowBytes& r) : row(r), bytes(r.bytes), len(r.len), cap(r.cap) {}
        uint32_t size() const { return len; }
        // `text` must be followed in its own storage by readable bytes up to 16 from its
        // start, so that a short text is copied in one move. False, appending nothing, when
        // the bytes would reach 2^32.
        bool appendPadded(char delim, const char* text, size_t n) {
            size_t need = len + 1 + n;
            if (need > cap) {
                if (need > UINT32_MAX)
                    return false;
                grow(need);
            }
            char* to = bytes + len;
            to[0] = delim;
            if (n <= 16 && len + 17 <= size_t(cap))
                std::memcpy(to + 1, text, 16);
            else
                copy_short(to + 1, text, n);
            len = static_cast<uint32_t>(need);
            return true;
        }
        void finish() { row.len = len; }

    private:
        void grow(size_t need) {
            row.len = len;
            row.grow_to(need);
            bytes = row.bytes;
            cap = row.cap;
        }
        RowBytes& row;
        char* bytes;
        uint32_t len;
        uint32_t cap;
    };

    // The delimiter byte and then the text, at the end.
    void append(char delim, std::string_view text) {
        size_t n = text.size();
        size_t need = len + 1 + n;
        if (need > cap)
            grow_to(need);
        char* to = bytes + len;
        to[0] = delim;
        copy_short(to + 1, text.data(), n);
        len = need;
    }
    // The same at byte `at`, moving what follows.
    void insert(size_t at, char delim, std::string_view text) {
        size_t n = 1 + text.size();
        reserve_more(n);
        std::memmove(bytes + at + n, bytes + at, len - at);
        bytes[at] = delim;
        if (!text.empty())
            std::memcpy(bytes + at + 1, text.data(), text.size());
        len += n;
    }
    void erase(size_t from, size_t n) {
        std::memmove(bytes + from, bytes + from + n, len - from - n);
        len -= n;
    }
    // Bytes [from, from + n) become the delimiter byte and the text.
    void replace(size_t from, size_t n, char delim, std::string_view text) {
        erase(from, n);
        insert(from, delim, text);
    }

    // Copies n bytes, a short text in at most four overlapping moves of 16 bytes, or two of a word
    // or half a word.
    static void copy_short(char* to, const char* from, size_t n) {
        if (n >= 8 && n <= 16) {
            uint64_t a, b;
            std::memcpy(&a, from, 8);
            std::memcpy(&b, from + n - 8, 8);
            std::memcpy(to, &a, 8);
            std::memcpy(to + n - 8, &b, 8);
        } else if (n >= 4 && n < 8) {
            uint32_t a, b;
            std::memcpy(&a, from, 4);
            std::memcpy(&b, from + n - 4, 4);
            std::memcpy(to, &a, 4);
            std::memcpy(to + n - 4, &b, 4);
        } else if (n > 0 && n < 4) {
            to[0] = from[0];
            to[n / 2] = from[n / 2];
            to[n - 1] = from[n - 1];
        } else if (n > 16 && n <= 32) {
            char a[16], b[16];
            std::memcpy(a, from, 16);
            std::memcpy(b, from + n - 16, 16);
            std::memcpy(to, a, 16);
            std::memcpy(to + n - 16, b, 16);
        } else if (n > 32 && n <= 64) {
            char a[16], b[16], c[16], d[16];
            std::memcpy(a, from, 16);
            std::memcpy(b, from + 16, 16);
            std::memcpy(c, from + n - 32, 16);
            std::memcpy(d, from + n - 16, 16);
            std::memcpy(to, a, 16);
            std::memcpy(to + 16, b, 16);
            std::memcpy(to + n - 32, c, 16);
            std::memcpy(to + n - 16, d, 16);
        } else if (n > 64) {
            std::memcpy(to, from, n);
        }
    }

private:
    void reserve_more(size_t n) {
        if (len + n > cap)
            grow_to(len + n);
    }
    // Room for `need` bytes (at most 2^32 - 1, as the row's offsets are 32-bit), doubling.
    void grow_to(size_t need) {
        size_t doubled = 2 * size_t(cap);
        size_t n = need > doubled ? need : doubled;
        resize_storage(n > UINT32_MAX ? UINT32_MAX : n);
    }
    void resize_storage(size_t n) {
        auto* grown = static_cast<char*>(vorrant_pool::take(n));
        if (len > 0)
            std::memcpy(grown, bytes, len);
        vorrant_pool::give(bytes, cap);
        bytes = grown;
        cap = static_cast<uint32_t>(n);
    }

    char* bytes = nullptr;
    uint32_t len = 0;
    uint32_t cap = 0;
};
