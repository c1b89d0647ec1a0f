// The strings a CIF read stores its values in. Short values recur all over a file (codes,
// flags, small numbers), and loops repeat values down their columns: a text met before
// shares the string made for it, which costs a comparison of two words instead of an
// allocation. Texts of at most 16 bytes are known by their bytes, zero-padded to two words.
#pragma once

#include "CifString.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace cif_shared_detail {

// Per length up to 16: the bits of the first n bytes of two words.
struct Masks {
    uint64_t lo[17] = {};
    uint64_t hi[17] = {};
    constexpr Masks() {
        for (size_t n = 0; n <= 16; ++n) {
            for (size_t i = 0; i < n; ++i) {
                (i < 8 ? lo[n] : hi[n]) |= uint64_t{0xFF} << (8 * (i % 8));
            }
        }
    }
};
inline constexpr Masks MASKS{};

} // namespace cif_shared_detail

class CifSharedValues {
public:
    static constexpr size_t SHORT_MAX = 16;
    static constexpr uint32_t NO_TEXT = 0xFFFFFFFFu; // a key no text has

    // A text's length and, for a short text, its bytes zero-padded to two words. A value
    // text holds no NUL byte (the scanner ends it there), so equal keys mean equal texts.
    struct Key {
        uint64_t lo = 0;
        uint64_t hi = 0;
        uint32_t n = NO_TEXT;
        bool operator==(const Key& k) const { return n == k.n && lo == k.lo && hi == k.hi; }
    };

    // The key of the n bytes at p, which must be followed by 16 readable bytes (the
    // scanner's buffer always is).
    static Key KeyInBuffer(const char* p, size_t n) {
        Key k;
        k.n = static_cast<uint32_t>(n);
        if (n <= SHORT_MAX) {
            std::memcpy(&k.lo, p, 8);
            std::memcpy(&k.hi, p + 8, 8);
            k.lo &= cif_shared_detail::MASKS.lo[n];
            k.hi &= cif_shared_detail::MASKS.hi[n];
        }
        return k;
    }
    // The same for bytes anywhere.
    static Key KeyOf(const char* p, size_t n) {
        char padded[2 * SHORT_MAX] = {};
        std::memcpy(padded, p, n <= SHORT_MAX ? n : 0);
        Key k = KeyInBuffer(padded, n);
        return k;
    }

    // A column's last value: the string and the key of its text (NO_TEXT for a text field,
    // which is never shared).
    struct Last {
        Key key;
        CifString value;
        // Whether the text at p, of key k, is this value's.
        bool Holds(const Key& k, const char* p) const {
            if (k.n > SHORT_MAX) {
                return k.n == key.n && std::memcmp(value.Text(), p, k.n) == 0;
            }
            return k == key;
        }
        void Set(const Key& k, const CifString& s) {
            key = k;
            value = s;
        }
    };

    CifSharedValues() : _slots(SLOTS) {}

    // The string for the text at p of key k: the one made for an equal text before if the
    // cache still holds it, else a new one (which a short text leaves in the cache).
    CifString Get(const Key& k, const char* p) {
        if (k.n > SHORT_MAX) {
            return CifString(p, k.n);
        }
        Slot& slot = _slots[SlotOf(k)];
        if (!(slot.key == k)) {
            slot.key = k;
            slot.value = CifString(p, k.n);
        }
        return slot.value;
    }
    // The same as the last value of a column.
    void Put(Last& last, const Key& k, const char* p) {
        if (k.n <= SHORT_MAX) {
            Slot& slot = _slots[SlotOf(k)];
            if (slot.key == k) {
                last.Set(k, slot.value);
                return;
            }
        }
        PutNew(last, k, p);
    }

private:
    static constexpr size_t SLOTS = 4096; // direct-mapped: a new text replaces the old one

    // The top bits of a product depend on every bit of its factor; the low ones do not.
    static size_t SlotOf(const Key& k) {
        uint64_t h = k.lo * 0x9E3779B97F4A7C15ULL ^ (k.hi + k.n) * 0xC2B2AE3D27D4EB4FULL;
        h = (h ^ (h >> 32)) * 0x9E3779B97F4A7C15ULL;
        return static_cast<size_t>(h >> 52); // 12 bits: SLOTS
    }

    struct Slot {
        Key key;
        CifString value;
    };
    void PutNew(Last& last, const Key& k, const char* p);

    std::vector<Slot> _slots;
};
