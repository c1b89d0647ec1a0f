// The CIF scanner's hot path, for the reader's own sources: white space skipped and words
// cut sixteen bytes at a time, and the tokens that make up the bulk of a file (bare values,
// item names, "." and "?") decided without leaving the caller's loop. Everything else goes
// to the scanner's full rules.
#pragma once

#include "CifReservedWords.h"
#include "CifScanner.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cif_scan {

// White space of CIF: blank, tab, carriage return and line feed. A carriage return counts
// wherever it stands, so text from any platform scans alike.
struct ByteTables {
    bool white[256] = {};
    // Bytes that start a token the full rules must decide: a word starting with any other
    // byte is a bare value.
    bool special[256] = {};
    constexpr ByteTables() {
        for (unsigned char c : {' ', '\t', '\r', '\n'}) {
            white[c] = true;
            special[c] = true;
        }
        for (unsigned char c : {';', '#', '_', '\'', '"', '.', '?'}) {
            special[c] = true;
        }
        for (unsigned c = 0; c < 256; ++c) {
            special[c] = special[c] || cif_words::SCANNED_FIRST.of[c];
        }
        special[0] = true; // a NUL byte ends the text the parser sees
    }
};
inline constexpr ByteTables BYTES;

inline bool IsWhite(char c) {
    return BYTES.white[static_cast<unsigned char>(c)];
}

inline unsigned LowestBit(unsigned m) {
    return static_cast<unsigned>(__builtin_ctz(m));
}

// Bits, one per byte of the sixteen at p, of the white-space bytes and of the line feeds;
// of the bytes at or below 0x20 (white space, NUL and the other control bytes).
#if defined(__SSE2__)
inline void WhiteBits(const char* p, unsigned& white, unsigned& lf) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i l = _mm_cmpeq_epi8(x, _mm_set1_epi8('\n'));
    __m128i w = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')), l),
                             _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\t')),
                                          _mm_cmpeq_epi8(x, _mm_set1_epi8('\r'))));
    white = static_cast<unsigned>(_mm_movemask_epi8(w));
    lf = static_cast<unsigned>(_mm_movemask_epi8(l));
}
inline unsigned LowBits(const char* p) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x20)), x)));
}
#else
inline void WhiteBits(const char* p, unsigned& white, unsigned& lf) {
    white = lf = 0;
    for (unsigned i = 0; i < 16; ++i) {
        white |= static_cast<unsigned>(IsWhite(p[i])) << i;
        lf |= static_cast<unsigned>(p[i] == '\n') << i;
    }
}
inline unsigned LowBits(const char* p) {
    unsigned m = 0;
    for (unsigned i = 0; i < 16; ++i) {
        m |= static_cast<unsigned>(static_cast<unsigned char>(p[i]) <= 0x20) << i;
    }
    return m;
}
#endif

// The first `n` (below 16) of sixteen bits.
inline unsigned FirstBits(size_t n) {
    return n >= 16 ? 0xFFFFu : (1u << n) - 1;
}

inline unsigned CountBits(unsigned m) {
    unsigned n = 0;
    for (; m != 0; m &= m - 1) {
        ++n;
    }
    return n;
}

// True when the `rest` bytes at p begin with the keyword (lower case) in any case.
inline bool IsKeyword(const char* p, size_t rest, std::string_view keyword) {
    return cif_words::BeginsWith(std::string_view(p, rest < keyword.size() ? rest : keyword.size()),
                                 keyword);
}

// Skips white space from `at` up to `lim`, counting line feeds in `line`; `bol` tells
// whether the last byte skipped was a line feed. True when a byte that is no white space
// lies at `at`; false when `at` reached `lim`.
inline bool SkipWhite(const char* b, size_t& at, size_t lim, int& line, bool& bol) {
    size_t i = at;
    for (;;) {
        if (i >= lim) {
            at = i;
            return false;
        }
        unsigned white, lf;
        WhiteBits(b + i, white, lf);
        unsigned valid = FirstBits(lim - i);
        unsigned stop = ~white & valid;
        if (stop != 0) {
            unsigned k = LowestBit(stop);
            unsigned lines = lf & ((1u << k) - 1);
            if (lines != 0) {
                line += static_cast<int>(CountBits(lines));
            }
            if (k > 0) {
                bol = b[i + k - 1] == '\n';
            }
            at = i + k;
            return true;
        }
        lf &= valid;
        if (lf != 0) {
            line += static_cast<int>(CountBits(lf));
        }
        i += lim - i < 16 ? lim - i : 16;
        bol = b[i - 1] == '\n';
    }
}

// End of the word at `from`: the first white space, or `lim`. `nul` becomes the first NUL
// byte in the word, or its end.
inline size_t WordEnd(const char* b, size_t from, size_t lim, size_t& nul) {
    nul = static_cast<size_t>(-1);
    size_t i = from;
    for (;;) {
        unsigned low = LowBits(b + i);
        while (low != 0) {
            size_t k = i + LowestBit(low);
            if (k >= lim) {
                nul = nul < lim ? nul : lim;
                return lim;
            }
            if (IsWhite(b[k])) {
                nul = nul < k ? nul : k;
                return k;
            }
            if (b[k] == '\0' && nul == static_cast<size_t>(-1)) {
                nul = k; // a NUL or another control byte belongs to the word
            }
            low &= low - 1;
        }
        i += 16;
        if (i >= lim) {
            nul = nul < lim ? nul : lim;
            return lim;
        }
    }
}

} // namespace cif_scan

inline bool CifScanner::SkipWhite() {
    return cif_scan::SkipWhite(_buf.data(), _at, _lim, _lineNo, _bol);
}

inline size_t CifScanner::WordEnd(size_t from) {
    return cif_scan::WordEnd(_buf.data(), from, _lim, _wordNul);
}

inline void CifScanner::SetWordToken(size_t from, size_t to) {
    _token = std::string_view(_buf.data() + from, (to < _wordNul ? to : _wordNul) - from);
}

// The next token: bare values, item names, "." and "?" outside a text field are decided
// here; every other case goes through the full rules.
inline int CifScanner::NextToken() {
    if (_inTextField == 0 && SkipWhite()) {
        const char* b = _buf.data();
        unsigned char c = static_cast<unsigned char>(b[_at]);
        if (!cif_scan::BYTES.special[c]) {
            size_t end = WordEnd(_at);
            SetWordToken(_at, end);
            _at = end;
            _bol = false;
            return VALUE;
        }
        if (c == '.' || c == '?') {
            if (_at + 1 == _lim || cif_scan::IsWhite(b[_at + 1])) {
                ++_at;
                _bol = false;
                return c == '.' ? DOT : QUESTION;
            }
        } else if (c == '_' && _at + 1 < _lim && !cif_scan::IsWhite(b[_at + 1])) {
            return ProcessUnderscore(WordEnd(_at));
        }
    }
    return Lex();
}

// Values as long as they come: bare values, "." and "?" are cut here with the scan
// position kept in registers, the rest through the full rules. Each value token goes to
// sink(token, text), the text being a VALUE's (valid until the next token); the first
// token that is no value is returned.
template <class Sink>
inline int CifScanner::TakeValues(Sink& sink) {
    for (;;) {
        if (_inTextField == 0) {
            const char* b = _buf.data();
            size_t at = _at;
            const size_t lim = _lim;
            int line = _lineNo;
            bool bol = _bol;
            while (cif_scan::SkipWhite(b, at, lim, line, bol)) {
                unsigned char c = static_cast<unsigned char>(b[at]);
                if (!cif_scan::BYTES.special[c]) {
                    size_t nul;
                    size_t end = cif_scan::WordEnd(b, at, lim, nul);
                    std::string_view text(b + at, nul - at);
                    at = end;
                    bol = false;
                    sink(VALUE, text);
                    continue;
                }
                if ((c == '.' || c == '?') && (at + 1 == lim || cif_scan::IsWhite(b[at + 1]))) {
                    ++at;
                    bol = false;
                    sink(c == '.' ? DOT : QUESTION, std::string_view());
                    continue;
                }
                break;
            }
            _at = at;
            _lineNo = line;
            _bol = bol;
        }
        int token = Lex();
        if (token != VALUE && token != DOT && token != QUESTION && token != TEXTFIELD) {
            return token;
        }
        sink(token, TokenText());
    }
}
