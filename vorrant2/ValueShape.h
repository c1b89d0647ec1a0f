// What the writer needs to know of a bare value's text to lay it out: what its first byte may
// begin (a number, white space, another token, a reserved word), whether the text reads as a
// plain decimal number and where its integer part ends, and whether a row's stored texts hold
// any byte no bare word holds. Measuring a loop table asks this of every bare value, and keeps
// what the writer then needs of it in a byte (its kind), so each answer costs a table look-up or
// a short scan, and the bytes of a whole row are checked in blocks of 16.
#pragma once

#include "DataValueNode.h"
#include "StarReservedWords.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace value_shape {

// Classes of a value's first byte.
enum FirstByte : unsigned char {
    kSign = 1,           // "+" or "-" (the lowest bit: the first byte's bit in a mask of bytes)
    kMayBeNumber = 2,    // a digit, a sign or a point
    kWhiteSpace = 4,     // what isspace takes: blank, tab, line ends, vertical tab, form feed
    kStartsOther = 8,    // starts a token other than a bare word (DataValueNode's rule)
    kReservedFirst = 16, // may begin a reserved word (in either case)
};

struct FirstByteTable {
    unsigned char of[256] = {};
    constexpr FirstByteTable() {
        for (unsigned c = 0; c < 256; ++c) {
            unsigned char k = 0;
            if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')
                k |= kMayBeNumber;
            if (c == ' ' || (c >= '\t' && c <= '\r'))
                k |= kWhiteSpace;
            if (star_value_bytes::kValueBytes.of[c] & star_value_bytes::kStartsOther)
                k |= kStartsOther;
            if (star_words::kFirstLetters.of[c])
                k |= kReservedFirst;
            if (c == '+' || c == '-')
                k |= kSign;
            of[c] = k;
        }
    }
};
inline constexpr FirstByteTable kFirstByte;

inline unsigned firstByteClass(char c) {
    return kFirstByte.of[static_cast<unsigned char>(c)];
}

constexpr bool isDigit(char c) {
    return static_cast<unsigned char>(c - '0') <= 9;
}

// Of a text of `n` bytes (at least one) without white space: whether it is an optional sign,
// digits, an optional point and digits, and the bytes before its point (all of them when it
// has none).
struct NumberShape {
    bool number;
    uint32_t intLength;
};

[[gnu::always_inline]] constexpr NumberShape numberShape(const char* text, size_t n) {
    size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    while (i < n && isDigit(text[i]))
        ++i;
    auto intLength = static_cast<uint32_t>(i);
    if (i < n && text[i] == '.')
        for (++i; i < n && isDigit(text[i]);)
            ++i;
    return {i == n, intLength};
}

#if defined(__SSE2__)
// 16 bytes as one of the compiler's vectors, which loops keep in registers (where the same work on
// __m128i values would be copied from register to register).
using Bytes16 = unsigned char __attribute__((vector_size(16)));

inline Bytes16 load16(const void* at) {
    Bytes16 x;
    std::memcpy(&x, at, sizeof x);
    return x;
}

inline void store16(void* at, Bytes16 x) {
    std::memcpy(at, &x, sizeof x);
}

// Each byte the greater of the two.
inline Bytes16 greater16(Bytes16 a, Bytes16 b) {
    return a > b ? a : b;
}
#endif

inline uint64_t eightBytes(const char* at) {
    uint64_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
}

// The longest text shortNumberShape looks at.
inline constexpr size_t kShortNumberBytes = 15;

// numberShape of a text of 1 to kShortNumberBytes bytes without white space, read 16 bytes at a
// time from its start (the bytes past the text may be anything): the text is a number when its
// first byte that is no digit, a sign that begins it not counting, is its end, or a point after
// which the next such byte is its end. `first` is the class of its first byte.
[[gnu::always_inline]] inline NumberShape shortNumberShape(const char* text, size_t n,
                                                           unsigned first) {
#if defined(__SSE2__)
    auto block = [text] { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text)); };
    const __m128i offDigits = _mm_sub_epi8(block(), _mm_set1_epi8('0'));
    const __m128i digit =
        _mm_cmpeq_epi8(_mm_subs_epu8(offDigits, _mm_set1_epi8(9)), _mm_setzero_si128());
    // The bytes that end a run of digits, the text's end among them (never none).
    const uint32_t ends =
        ~(static_cast<uint32_t>(_mm_movemask_epi8(digit)) | (first & kSign)) | (1u << n);
    const auto at = static_cast<uint32_t>(__builtin_ctz(ends));
    if (at == n)
        return {true, at};
    const auto points =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block(), _mm_set1_epi8('.'))));
    const auto next = static_cast<uint32_t>(__builtin_ctz(ends & (ends - 1)));
    return {((points >> at) & 1) != 0 && next == n, at};
#else
    return numberShape(text, n);
#endif
}

// Whether any of the `n` bytes at `text` is one no bare word holds: 0x20 or below (blanks, line
// ends, other control bytes) or 0x7F.
inline bool holdsBlankOrControl(const char* text, size_t n) {
    // Whether a word of bytes holds one below 0x21 or one of 0x7F, each byte looked at alone.
    auto marked = [](auto w) {
        using Word = decltype(w);
        constexpr Word kOnes = static_cast<Word>(0x0101010101010101u);
        Word del = w ^ (kOnes * 0x7F);
        return ((((w - kOnes * 0x21) & ~w) | ((del - kOnes) & ~del)) & (kOnes * 0x80)) != 0;
    };
    if (n >= 8) {
        // Eight bytes at a time, the last eight overlapping those before when n is no multiple.
        size_t i = 0;
        for (; i + 8 < n; i += 8)
            if (marked(eightBytes(text + i)))
                return true;
        return marked(eightBytes(text + n - 8));
    }
    if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, text, 4);
        std::memcpy(&b, text + n - 4, 4);
        return marked(a) || marked(b);
    }
    for (size_t i = 0; i < n; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c <= 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

// What the stored bytes of a row (`len` bytes, of which the first `capacity` may be read) hold
// besides texts: whether no byte of them is 0x20 or below or 0x7F but the delimiter byte of
// each of its `values` (delimiter codes are below 16), so that no text of the row holds a byte
// that no bare word holds; and, when so, whether every delimiter byte is that of a bare value.
struct RowTexts {
    bool words;
    bool allBare;
};

inline RowTexts rowTexts(const char* bytes, size_t len, size_t capacity, size_t values) {
#if defined(__SSE2__)
    // Counted per lane, each lane of a byte counting at most 255 blocks.
    constexpr size_t kMostBytes = 255 * 16;
    if (len >= 1 && len <= kMostBytes && capacity >= 16) {
        const __m128i low = _mm_set1_epi8(0x20);
        const __m128i del = _mm_set1_epi8(0x7F);
        const __m128i bare = _mm_set1_epi8(static_cast<char>(DataValueNode::NON));
        __m128i counts = _mm_setzero_si128();
        __m128i bareCounts = _mm_setzero_si128();
        auto count = [&](const char* at, __m128i lanes) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            __m128i marks =
                _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(x, low), x), _mm_cmpeq_epi8(x, del));
            counts = _mm_sub_epi8(counts, _mm_and_si128(marks, lanes));
            bareCounts = _mm_sub_epi8(bareCounts, _mm_and_si128(_mm_cmpeq_epi8(x, bare), lanes));
        };
        const __m128i all = _mm_set1_epi8(-1);
        size_t at = 0;
        for (; at + 16 <= len; at += 16)
            count(bytes + at, all);
        if (at < len) {
            // The last bytes, in a block that starts at them (when the storage reaches that far)
            // or ends with the row, the lanes of no byte or of a byte already counted masked off.
            alignas(16) static constexpr unsigned char kLanes[48] = {
                0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0,
                0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
            size_t rest = len - at;
            bool forward = at + 16 <= capacity;
            const char* block = forward ? bytes + at : bytes + len - 16;
            const unsigned char* lanes = forward ? kLanes + 32 - rest : kLanes + rest;
            count(block, _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes)));
        }
        auto total = [](__m128i c) {
            __m128i sums = _mm_sad_epu8(c, _mm_setzero_si128());
            return static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
                   static_cast<size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
        };
        bool words = total(counts) == values;
        return {words, words && total(bareCounts) == values};
    }
#endif
    size_t marked = 0, bareMarked = 0;
    for (size_t i = 0; i < len; ++i) {
        auto c = static_cast<unsigned char>(bytes[i]);
        marked += (c <= 0x20 || c == 0x7F) ? 1 : 0;
        bareMarked += c == DataValueNode::NON ? 1 : 0;
    }
    (void)capacity;
    bool words = marked == values;
    return {words, words && bareMarked == values};
}

// Whether a row's stored bytes are those of the usual row, whose values are all bare words of
// bytes from 0x21 to 0x7E (rowTexts {true, true}); false may be said of such a row, when its
// bytes are not from 16 to 255 * 16.
inline bool rowOfBareWords(const char* bytes, size_t len, size_t values) {
#if defined(__SSE2__)
    if (len < 16 || len > 255 * 16)
        return false;
    // The least and the greatest byte, each delimiter byte of a bare value taken as a word's
    // byte, and the number of those delimiter bytes, counted per lane.
    const Bytes16 bare = Bytes16{} + static_cast<unsigned char>(DataValueNode::NON);
    Bytes16 least = ~Bytes16{};
    Bytes16 greatest = {};
    Bytes16 bareCounts = {};
    auto block = [&](Bytes16 x, Bytes16 isBare, Bytes16 counted) {
        bareCounts -= counted;
        greatest = greater16(greatest, x);
        const Bytes16 asWord = x | (isBare & 0x20);
        least = least < asWord ? least : asWord;
    };
    const char* at = bytes;
    for (const char* const lastBlock = bytes + len - 16; at <= lastBlock; at += 16) {
        const Bytes16 x = load16(at);
        const Bytes16 isBare = reinterpret_cast<Bytes16>(x == bare);
        block(x, isBare, isBare);
    }
    if (const auto rest = static_cast<size_t>(bytes + len - at); rest > 0) {
        // The last bytes in the block that ends with the row, the delimiter bytes already
        // counted not counted again.
        alignas(16) static constexpr char kNew[32] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
                                                      0,  0,  0,  0,  0,  -1, -1, -1, -1, -1, -1,
                                                      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
        const Bytes16 x = load16(bytes + len - 16);
        const Bytes16 isBare = reinterpret_cast<Bytes16>(x == bare);
        block(x, isBare, isBare & load16(kNew + rest));
    }
    const __m128i low = reinterpret_cast<__m128i>(least);
    const __m128i high = reinterpret_cast<__m128i>(greatest);
    const __m128i inRange =
        _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(low, _mm_set1_epi8(0x21)), low),
                      _mm_cmpeq_epi8(_mm_min_epu8(high, _mm_set1_epi8(0x7E)), high));
    if (_mm_movemask_epi8(inRange) != 0xFFFF)
        return false;
    const __m128i sums = _mm_sad_epu8(reinterpret_cast<__m128i>(bareCounts), _mm_setzero_si128());
    return static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
               static_cast<size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8))) ==
           values;
#else
    (void)bytes;
    (void)len;
    (void)values;
    return false;
#endif
}

// rowTexts at less cost for the usual row (rowOfBareWords).
inline RowTexts rowTextsOfBareWords(const char* bytes, size_t len, size_t capacity, size_t values) {
    if (rowOfBareWords(bytes, len, values))
        return {true, true};
    return rowTexts(bytes, len, capacity, values);
}

inline bool rowTextsAreWords(const char* bytes, size_t len, size_t capacity, size_t values) {
    return rowTexts(bytes, len, capacity, values).words;
}

// Whether a bare value would read back as something else: the value's own rule
// (DataValueNode::bareWordMisreads), its scan of every byte spared when the row's texts are
// known to be words.
[[gnu::always_inline]] inline bool misreadsBare(const char* text, size_t n, bool words) {
    if (n == 0)
        return true;
    unsigned first = firstByteClass(text[0]);
    return (first & kStartsOther) != 0 || (!words && holdsBlankOrControl(text, n)) ||
           ((first & kReservedFirst) != 0 && n >= star_words::kShortest &&
            DataValueNode::startsWithReservedWordAfterFirst(std::string_view(text, n)));
}

// What measuring a table tells the writer of each stored value, a byte each: a bare value
// written as a number (numberKind: its bytes before the point, up to kMostIntLength, and whether
// it has a point), a bare value written as a word that is no number, or any other value
// (delimited, or bare but written with delimiters), which the writer looks at itself. The kinds
// are few, so that a column's layout of each can be a short table.
inline constexpr unsigned char kMostIntLength = 15;
inline constexpr unsigned char kWord = 2 * kMostIntLength + 2;
inline constexpr unsigned char kOther = kWord + 1;
inline constexpr size_t kKinds = kOther + 1;

// What measuring a table keeps of a value (its shape), 32 bits: its width before the point (the
// low byte), its decimals plus one (the byte above; 0 for a value that gives no decimals) and its
// kind (the third byte); the bits above the kind belong to the measure.
constexpr uint32_t packShape(uint32_t pre, uint32_t decimalsPlusOne, unsigned kind) {
    return pre | decimalsPlusOne << 8 | static_cast<uint32_t>(kind) << 16;
}
constexpr unsigned kindOf(uint32_t shape) {
    return (shape >> 16) & 0xFF;
}

// The kind of a number with `intLength` (at most kMostIntLength) bytes before its point and a
// point or none.
constexpr unsigned char numberKind(uint32_t intLength, bool point) {
    return static_cast<unsigned char>(2 * intLength + (point ? 1 : 0));
}
constexpr uint32_t intLengthOf(unsigned kind) {
    return kind >> 1;
}
constexpr bool hasPoint(unsigned kind) {
    return (kind & 1) != 0;
}

} // namespace value_shape
