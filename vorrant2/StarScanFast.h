// The STAR scanner's state and its byte-level helpers, shared by the scanner and the parser's
// loop of row values, which scans plain values itself with the position kept in registers.
#pragma once

#include "StarReservedWords.h"
#include "StarScanner.h"

#include <cctype>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace star_scan_detail {

// A token decided earlier and handed out by a later call: the inserted loop tokens and the
// value that follows a sub-row token (its text lies in the input).
struct Pending {
    int code;
    size_t at, len;
    int line, col;
};

// The tokens waiting to be handed out, first to last. A step of the scanner leaves at most two.
class PendingTokens {
public:
    bool empty() const { return count == 0; }
    void push_back(const Pending& p) { slots[(first + count++) % kSlots] = p; }
    void push_front(const Pending& p) {
        first = (first + kSlots - 1) % kSlots;
        slots[first] = p;
        ++count;
    }
    Pending pop_front() {
        Pending p = slots[first];
        first = (first + 1) % kSlots;
        --count;
        return p;
    }
    void clear() { first = count = 0; }

private:
    static constexpr unsigned kSlots = 8;
    Pending slots[kSlots];
    unsigned first = 0, count = 0;
};

// An allocator whose new elements are left as they are instead of being zeroed.
template <class T>
struct UnfilledAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnfilledAllocator<U>;
    };
    UnfilledAllocator() = default;
    template <class U>
    UnfilledAllocator(const UnfilledAllocator<U>&) {}
    template <class U>
    void construct(U* p) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

struct Scanner {
    std::vector<std::string*> spareTexts; // token strings given back by the parser
    // The whole text, followed by kLookAhead NUL bytes so that sixteen bytes can be looked at
    // from any position in it; `end` is where the text ends. Read straight into its storage:
    // growing it leaves the new bytes as they are, for the read to fill.
    std::vector<char, UnfilledAllocator<char>> input;
    size_t end = 0;
    size_t pos = 0;
    bool loaded = false;
    bool atLineStart = true;
    PendingTokens pending;
};

inline constexpr size_t kLookAhead = 16;

inline bool isBlank(unsigned char c) {
    return c == ' ' || c == '\t';
}

inline bool isLineEndChar(unsigned char c) {
    return c == '\n' || c == '\r';
}

// Bits, one per byte of the sixteen at p: of the bytes below 0x21 (which end a word), and of
// the bytes that are neither blank nor tab.
#if defined(__SSE2__)
inline unsigned lowBits(const char* p) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x20)), x)));
}
inline unsigned unblankBits(const char* p) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i blank =
        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\t')));
    return ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xFFFFu;
}
// Of the line feeds and carriage returns.
inline unsigned lineEndBits(const char* p) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i ends =
        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\r')));
    return static_cast<unsigned>(_mm_movemask_epi8(ends));
}
// Of the line ends and of one quote character.
template <char Quote>
inline unsigned quoteOrLineEndBits(const char* p) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n')),
                                  _mm_cmpeq_epi8(x, _mm_set1_epi8('\r'))),
                     _mm_cmpeq_epi8(x, _mm_set1_epi8(Quote)));
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
}
#else
template <char Quote>
inline unsigned quoteOrLineEndBits(const char* p) {
    unsigned m = 0;
    for (unsigned i = 0; i < 16; ++i)
        m |= static_cast<unsigned>(p[i] == Quote ||
                                   isLineEndChar(static_cast<unsigned char>(p[i])))
             << i;
    return m;
}
inline unsigned lineEndBits(const char* p) {
    unsigned m = 0;
    for (unsigned i = 0; i < 16; ++i)
        m |= static_cast<unsigned>(isLineEndChar(static_cast<unsigned char>(p[i]))) << i;
    return m;
}
inline unsigned lowBits(const char* p) {
    unsigned m = 0;
    for (unsigned i = 0; i < 16; ++i)
        m |= static_cast<unsigned>(static_cast<unsigned char>(p[i]) < 0x21) << i;
    return m;
}
inline unsigned unblankBits(const char* p) {
    unsigned m = 0;
    for (unsigned i = 0; i < 16; ++i)
        m |= static_cast<unsigned>(!isBlank(static_cast<unsigned char>(p[i]))) << i;
    return m;
}
#endif

// The first position from `from` on, at most `end`, whose byte has its bit set in Bits.
template <unsigned (*Bits)(const char*)>
inline size_t firstMarked(const Scanner& s, size_t from) {
    const char* b = s.input.data();
    for (size_t i = from;; i += 16) {
        if (unsigned m = Bits(b + i)) {
            size_t at = i + static_cast<size_t>(__builtin_ctz(m));
            return at < s.end ? at : s.end;
        }
        if (i + 16 >= s.end)
            return s.end;
    }
}

// The same over pointers: the first byte from `from` on, at most `stop` (the text's end),
// whose bit is set.
template <unsigned (*Bits)(const char*)>
inline const char* firstMarkedIn(const char* from, const char* stop) {
    for (const char* q = from;; q += 16) {
        if (unsigned m = Bits(q)) {
            const char* at = q + __builtin_ctz(m);
            return at < stop ? at : stop;
        }
        if (q + 16 >= stop)
            return stop;
    }
}

// The first position from `from` on, at most `end`, that holds a byte below 0x21.
inline size_t wordEnd(const Scanner& s, size_t from) {
    return firstMarked<lowBits>(s, from);
}

// The first position from `from` on, at most `end`, that holds a line feed or a carriage return.
inline size_t lineEnd(const Scanner& s, size_t from) {
    return firstMarked<lineEndBits>(s, from);
}

// The first position from `from` on, at most `end`, that holds neither a blank nor a tab.
inline size_t blanksEnd(const Scanner& s, size_t from) {
    return firstMarked<unblankBits>(s, from);
}

// Skips the blanks, tabs and line feeds from `pos` on that give no token (a line feed before
// ";" opens a text field, which is the rules' business), counting lines and columns as the
// scanner does; returns the position after them.
inline size_t skipPlainSpace(const Scanner& s, size_t pos, int& line, int& col, bool& atLineStart) {
    const char* b = s.input.data();
    for (;;) {
        unsigned char c = static_cast<unsigned char>(b[pos]);
        if (c == ' ' || c == '\t') {
            size_t next = blanksEnd(s, pos + 1);
            col += static_cast<int>(next - pos);
            pos = next;
            atLineStart = false;
        } else if (c == '\n' && pos < s.end && b[pos + 1] != ';') {
            ++line;
            col = 1;
            ++pos;
            atLineStart = true;
        } else {
            return pos;
        }
    }
}

// Counts a value against its row: a completed row is followed by a row-end token, or announces
// a nested row before the next value. For a value that opens no nested row itself.
inline void countRowValue(Scanner& s) {
    in_loop_header = 0;
    if (++cur_val == loop_sizes[cur_nest]) {
        cur_val = 0;
        if (loop_sizes[cur_nest + 1] == kNoLoopLevel)
            s.pending.push_back({FAKE_TOKEN_ROW_END, 0, 0, 0, 0});
        else
            subrow_pending = true;
    }
}

inline std::string_view inputText(const Scanner& s, size_t at, size_t len) {
    return std::string_view(s.input.data() + at, len);
}

// The words the scanner knows, in rule order: a word matches exactly or, for the headings,
// followed by at least one more character. Letter case does not count.
struct KeywordRule {
    std::string_view word;
    bool needsMore;
    int code;
};

inline constexpr KeywordRule kKeywords[] = {
    {star_words::kLoop, false, LOOP},        {star_words::kStop, false, STOP},
    {star_words::kData, true, DATA_HEADING}, {star_words::kGlobal, false, GLOBAL_HEADING},
    {star_words::kSave, true, SAVE_HEADING}, {star_words::kSave, false, SAVE_END},
};

inline int keywordCode(std::string_view w) {
    if (w.size() < star_words::kShortest ||
        !star_words::kFirstLetters.of[static_cast<unsigned char>(w[0])])
        return 0;
    for (const KeywordRule& k : kKeywords) {
        bool matches = k.needsMore ? w.size() > k.word.size() && star_words::beginsWith(w, k.word)
                                   : star_words::equals(w, k.word);
        if (matches)
            return k.code;
    }
    return 0;
}

// Bytes that can start a token the fast path of star_scan leaves to the rules: quotes, tags,
// comments, frame codes, and the first letters of the keywords.
struct PlainStarts {
    bool plain[256] = {};
    constexpr PlainStarts() {
        for (unsigned c = 0x21; c < 256; ++c)
            plain[c] = !star_words::kFirstLetters.of[c];
        for (unsigned char c : {'"', '\'', '_', '#', '$'})
            plain[c] = false;
    }
};
inline constexpr PlainStarts kPlainStarts;

// The scanner of the process. Never destroyed: it survives static destruction order.
extern Scanner* const theScanner;

} // namespace star_scan_detail
