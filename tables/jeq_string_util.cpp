// String cleaning functions. Each cleaner is a few passes over the string; a pass
// that deletes characters as it goes is done by compacting in place, which gives
// the same result as deleting one character at a time without the quadratic cost.
#include "jeq_string_util.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr int kDelete = -1;

// The character to keep, as a value that can never equal kDelete (not even 0xFF).
int keep(char c) {
    return static_cast<unsigned char>(c);
}

// W: blank, tab, newline (carriage return and the rest are not white space here).
bool is_w(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// The C locale's white space.
bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Bytes that read as at most 32 when taken as signed: 0 to 32 and 128 to 255.
bool is_low(char c) {
    return static_cast<signed char>(c) <= 32;
}

bool is_alnum(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// The loop "for i from `first` while i < current length - `stopBeforeEnd`",
// where `act(prev, cur, next)` returns kDelete to delete character i (the scan
// then examines position i again) or the character to keep at i. prev is the
// character now before i, next the one after it (0 at the end).
template <class Act>
void scan(char* s, size_t first, size_t stopBeforeEnd, Act act) {
    size_t n = std::strlen(s);
    if (first >= n) {
        return;
    }
    size_t w = first; // characters kept so far
    size_t r = first; // next character to examine
    while (r + stopBeforeEnd < n) {
        char prev = w > 0 ? s[w - 1] : '\0';
        char next = r + 1 < n ? s[r + 1] : '\0';
        int keep = act(prev, s[r], next);
        if (keep != kDelete) {
            s[w++] = static_cast<char>(keep);
        }
        ++r;
    }
    while (r < n) {
        s[w++] = s[r++];
    }
    s[w] = '\0';
}

void delete_leading_w(char* s) {
    size_t k = 0;
    while (is_w(s[k])) {
        ++k;
    }
    if (k > 0) {
        std::memmove(s, s + k, std::strlen(s + k) + 1);
    }
}

// Each run of W shrinks to its last character.
void collapse_w_runs(char* s) {
    scan(s, 0, 0,
         [](char, char cur, char next) { return is_w(cur) && is_w(next) ? kDelete : keep(cur); });
}

void tabs_and_newlines_to_blanks(char* s) {
    for (; *s != '\0'; ++s) {
        if (*s == '\t' || *s == '\n') {
            *s = ' ';
        }
    }
}

void cut_trailing_w(char* s) {
    size_t n = std::strlen(s);
    while (n > 0 && is_w(s[n - 1])) {
        s[--n] = '\0';
    }
}

} // namespace

int jeq_strip_trailing_blanks(char* s) {
    if (s == nullptr) {
        return 0;
    }
    size_t n = std::strlen(s);
    while (n > 0 && is_low(s[n - 1])) {
        s[--n] = '\0';
    }
    return static_cast<int>(n);
}

int jeq_strip_leading_blanks(char* s) {
    if (s == nullptr) {
        return 0;
    }
    size_t n = std::strlen(s);
    size_t k = 0;
    while (k < n && is_low(s[k])) {
        ++k;
    }
    std::memmove(s, s + k, n - k);
    std::memset(s + (n - k), 0, k);
    return static_cast<int>(n - k);
}

void jeq_clean_string(char* s) {
    if (s == nullptr) {
        return;
    }
    delete_leading_w(s);
    collapse_w_runs(s);
    scan(s, 1, 0,
         [](char prev, char cur, char) { return prev == '(' && cur == ' ' ? kDelete : keep(cur); });
    tabs_and_newlines_to_blanks(s);
    cut_trailing_w(s);
}

void jeq_clean_string_dash(char* s) {
    if (s == nullptr) {
        return;
    }
    scan(s, 1, 1, [](char prev, char cur, char next) {
        bool afterParen = prev == '(' && (cur == ' ' || cur == '\n');
        bool beforeDash = cur == ' ' && (next == '-' || next == '*');
        return afterParen || beforeDash ? kDelete : keep(cur);
    });
    delete_leading_w(s);
    collapse_w_runs(s);
    tabs_and_newlines_to_blanks(s);
    cut_trailing_w(s);
}

void jeq_delete_newline_in_string(char* s) {
    if (s == nullptr) {
        return;
    }
    scan(s, 1, 0, [](char prev, char cur, char) {
        if (cur != '\n') {
            return keep(cur);
        }
        return is_alnum(prev) ? keep(' ') : kDelete;
    });
    jeq_clean_string(s);
}

void dovy_clean_string(char* s) {
    if (s == nullptr) {
        return;
    }
    delete_leading_w(s);
    scan(s, 1, 1, [](char prev, char cur, char next) {
        if (cur == '\t' || cur == '\n') {
            return is_alnum(prev) && is_alnum(next) ? keep(cur) : kDelete;
        }
        return cur == ' ' && prev == '(' ? kDelete : keep(cur);
    });
    cut_trailing_w(s);
    tabs_and_newlines_to_blanks(s);
}

void jeq_align_string(char* s) {
    if (s == nullptr) {
        return;
    }
    size_t k = 0;
    while (is_c_space(s[k])) {
        ++k;
    }
    size_t end = k;
    while (s[end] != '\0' && !is_c_space(s[end])) {
        ++end;
    }
    std::memmove(s, s + k, end - k);
    s[end - k] = '\0';
}

void jeq_set_string_to_lower(char* s) {
    for (; s != nullptr && *s != '\0'; ++s) {
        *s = static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
    }
}

void jeq_set_string_to_upper(char* s) {
    for (; s != nullptr && *s != '\0'; ++s) {
        *s = static_cast<char>(std::toupper(static_cast<unsigned char>(*s)));
    }
}

int strsim(const char* text, const char* pattern, int limit, int foldCase) {
    if (text == nullptr || pattern == nullptr || *text == '\0' || *pattern == '\0') {
        return -1;
    }
    size_t n = std::strlen(text);
    size_t m = std::strlen(pattern);
    struct FreeDeleter {
        void operator()(int* p) const { std::free(p); }
    };
    std::unique_ptr<int, FreeDeleter> rows(
        static_cast<int*>(std::malloc(2 * (n + 1) * sizeof(int))));
    if (!rows) {
        return -1;
    }
    int* previous = rows.get();
    int* current = previous + n + 1;
    auto fold = [foldCase](char c) {
        return foldCase ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c;
    };
    for (size_t i = 0; i <= n; ++i) {
        previous[i] = static_cast<int>(i);
    }
    for (size_t j = 1; j <= m; ++j) {
        char p = fold(pattern[j - 1]);
        int gap = p == '*' ? 0 : 1;
        current[0] = previous[0] + gap;
        int best = current[0];
        for (size_t i = 1; i <= n; ++i) {
            int substitute = (p == '*' || p == '?' || p == fold(text[i - 1])) ? 0 : 1;
            current[i] =
                std::min({current[i - 1] + gap, previous[i] + gap, previous[i - 1] + substitute});
            best = std::min(best, current[i]);
        }
        if (best > limit) {
            return -1; // no later row can come back under the limit
        }
        std::swap(previous, current);
    }
    return previous[n] <= limit ? previous[n] : -1;
}
