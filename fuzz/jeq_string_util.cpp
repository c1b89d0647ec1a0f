// Fuzz target: every string cleaner on arbitrary bytes, checking the buffer is
// never overrun, never lengthened, and that jeq_clean_string leaves its promises.
#include "jeq_string_util.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The input, cut at its first zero byte, goes through the in-place cleaners, the two strip
// functions and strsim, and a broken expectation aborts. Each cleaner gets a fresh copy, so one
// cannot affect the next. The copies hold just the text and its terminator, which lets a memory
// checker see a write one byte too far.
bool is_w(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> input(data, data + size);
    input.push_back('\0');
    size_t length = std::strlen(input.data());

    void (*const cleaners[])(char*) = {
        jeq_clean_string, jeq_clean_string_dash,   jeq_delete_newline_in_string, dovy_clean_string,
        jeq_align_string, jeq_set_string_to_lower, jeq_set_string_to_upper};
    for (auto clean : cleaners) {
        std::vector<char> buffer(input.data(), input.data() + length + 1);
        clean(buffer.data());
        if (std::strlen(buffer.data()) > length) {
            std::abort();
        }
    }

    std::vector<char> clean(input.data(), input.data() + length + 1);
    jeq_clean_string(clean.data());
    size_t n = std::strlen(clean.data());
    for (size_t i = 0; i < n; ++i) {
        bool edge = (i == 0 || i == n - 1) && is_w(clean[i]);
        // In "a", two spaces, "b", the second space at i = 2 aborts, while a single inner space
        // passes.
        bool run = i > 0 && is_w(clean[i]) && is_w(clean[i - 1]);
        if (edge || run || clean[i] == '\t' || clean[i] == '\n') {
            std::abort();
        }
    }

    std::vector<char> strip(input.data(), input.data() + length + 1);
    if (jeq_strip_leading_blanks(strip.data()) < 0 || jeq_strip_trailing_blanks(strip.data()) < 0) {
        std::abort();
    }

    // A length of 7 splits into 3 and 4 characters; only the first half needs a terminator added,
    // as the second ends at the input's own.
    size_t half = length / 2;
    std::vector<char> text(input.data(), input.data() + half);
    text.push_back('\0');
    // The limit runs from 0 to 7, and the last argument is 1 exactly when the limit is odd, as
    // both come from size.
    int distance = strsim(text.data(), input.data() + half, static_cast<int>(size % 8), size & 1);
    if (distance < -1 || distance > static_cast<int>(size % 8)) {
        std::abort();
    }
    return 0;
}
