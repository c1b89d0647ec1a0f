// Cleaning of posted form values: trims control characters and blanks at both ends and
// keeps only the characters a table cell may hold.
#include "FormValueCleaning.h"

#include <cstring>

namespace {

bool is_trimmed(char c) { return static_cast<unsigned char>(c) <= 32; }

char* new_text(const char* text, std::size_t n)
{
    char* out = new char[n + 1];
    std::memcpy(out, text, n);
    out[n] = '\0';
    return out;
}

} // namespace

char* strip_special_chars(const char* value)
{
    if (value == nullptr) return new_text("", 0);
    std::size_t end = std::strlen(value);
    while (end > 0 && is_trimmed(value[end - 1])) --end;
    // A "?" that was the whole value, blanks after it aside, means "no value".
    if (end == 0 || (end == 1 && value[0] == '?')) return new_text("", 0);
    std::size_t begin = 0;
    while (begin < end && is_trimmed(value[begin])) ++begin;

    char* out = new char[end - begin + 1];
    std::size_t n = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const char c = value[i];
        if (!is_trimmed(c) || c == ' ' || c == '\n' || c == '\r') out[n++] = c;
        else if (c == '\t') out[n++] = ' ';
    }
    out[n] = '\0';
    return out;
}
