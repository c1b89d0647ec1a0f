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
    char operator[](size_t i) const { return bytes[i]; }
    std::string_view view() const { return std::string_view(bytes, len); }
    const char* begin() const { return bytes; }
    const char* end() const { return bytes + len; }

    void reserve(size_t n) {
        if (n > cap)
            resize_storage(n);
    }
    void clear() { len = 0; }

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
    // A text of a run of plain values, for appendWords.
    struct Word {
        const char* at;
        uint32_t len;
    };
    // Appends the values `words` (each its delimiter byte and text) at once, `total` bytes
    // with the delimiters, and puts the offset of each into `starts`. Each text must be
    // followed in its own storage by readable bytes up to 16 from its start, so that a short
    // text is copied in one move. The storage ends as large as appending the values one by one
    // would make it; the caller has checked that the bytes stay below 2^32.
    void appendWords(char delim, const Word* words, size_t n, size_t total, uint32_t* starts) {
        if (len + total > cap)
            resize_storage(capacityAfter(words, n));
        char* to = bytes + len;
        char* const limit = bytes + cap;
        uint32_t at = len;
        for (size_t i = 0; i < n; ++i) {
            size_t k = words[i].len;
            starts[i] = at;
            to[0] = delim;
            if (k <= 16 && to + 17 <= limit)
                std::memcpy(to + 1, words[i].at, 16);
            else
                copy_short(to + 1, words[i].at, k);
            to += 1 + k;
            at += static_cast<uint32_t>(1 + k);
        }
        len = at;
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

private:
    // The room appending the values one by one would leave, doubling as grow_to does.
    size_t capacityAfter(const Word* words, size_t n) const {
        size_t c = cap, need = len;
        for (size_t i = 0; i < n; ++i) {
            need += 1 + words[i].len;
            if (need > c) {
                size_t doubled = 2 * c;
                c = need > doubled ? need : doubled;
                if (c > UINT32_MAX)
                    c = UINT32_MAX;
            }
        }
        return c;
    }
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
    // Short texts in at most two overlapping moves of a word or half a word.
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
        } else if (n > 16) {
            std::memcpy(to, from, n);
        }
    }

    char* bytes = nullptr;
    uint32_t len = 0;
    uint32_t cap = 0;
};
