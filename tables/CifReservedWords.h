// The reserved words of CIF, spelled once for the table library: the words the CIF scanner
// acts on, and the writer's guard that quotes a value beginning with any reserved word, since
// written bare it is no value to a reader. Letter case never counts.
#pragma once

#include <cstddef>
#include <string_view>

namespace cif_words {

inline constexpr std::string_view DATA = "data_";
inline constexpr std::string_view GLOBAL = "global_";
inline constexpr std::string_view LOOP = "loop_";
inline constexpr std::string_view SAVE = "save_";
inline constexpr std::string_view STOP = "stop_";

// Every word the grammar reserves: the writer quotes a value that begins with one.
inline constexpr std::string_view RESERVED[] = {DATA, GLOBAL, LOOP, SAVE, STOP};
// The words the scanner takes as more than a value; the others it reads as values.
inline constexpr std::string_view SCANNED[] = {DATA, LOOP, STOP};

constexpr char LowerCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char UpperCase(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when the first bytes of `text` spell `word` (in lower case) in any letter case.
constexpr bool BeginsWith(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) {
        return false;
    }
    for (size_t i = 0; i < word.size(); ++i) {
        if (LowerCase(text[i]) != word[i]) {
            return false;
        }
    }
    return true;
}

// The first letters of a list of words, in either case, as a byte table.
struct FirstLetters {
    bool of[256] = {};
    template <size_t N>
    constexpr explicit FirstLetters(const std::string_view (&words)[N]) {
        for (std::string_view w : words) {
            of[static_cast<unsigned char>(LowerCase(w[0]))] = true;
            of[static_cast<unsigned char>(UpperCase(w[0]))] = true;
        }
    }
};

inline constexpr FirstLetters RESERVED_FIRST{RESERVED};
inline constexpr FirstLetters SCANNED_FIRST{SCANNED};

} // namespace cif_words
