// The reserved words of STAR, spelled once for the library: the scanner takes them as keywords
// and headings, and the writer quotes a value that begins with one, since written bare it is no
// value to a reader. Letter case never counts.
#pragma once

#include <cstddef>
#include <string_view>

namespace star_words {

inline constexpr std::string_view kData = "data_";
inline constexpr std::string_view kGlobal = "global_";
inline constexpr std::string_view kLoop = "loop_";
inline constexpr std::string_view kSave = "save_";
inline constexpr std::string_view kStop = "stop_";

inline constexpr std::string_view kAll[] = {kData, kGlobal, kLoop, kSave, kStop};

constexpr char lowerCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char upperCase(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr size_t shortestWord() {
    size_t n = kAll[0].size();
    for (std::string_view w : kAll)
        n = w.size() < n ? w.size() : n;
    return n;
}

// No text shorter than this begins with a reserved word.
inline constexpr size_t kShortest = shortestWord();

// The bytes a reserved word may begin with, in either case: a word that begins with no other
// byte is none of them, which settles nearly every word at its first byte.
struct FirstLetters {
    bool of[256] = {};
    constexpr FirstLetters() {
        for (std::string_view w : kAll) {
            of[static_cast<unsigned char>(lowerCase(w[0]))] = true;
            of[static_cast<unsigned char>(upperCase(w[0]))] = true;
        }
    }
};
inline constexpr FirstLetters kFirstLetters;

// Whether `text` begins with `word` (in lower case), letter case not counting.
constexpr bool beginsWith(std::string_view text, std::string_view word) {
    if (text.size() < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (lowerCase(text[i]) != word[i])
            return false;
    return true;
}

// Whether `text` is exactly `word` (in lower case), letter case not counting.
constexpr bool equals(std::string_view text, std::string_view word) {
    return text.size() == word.size() && beginsWith(text, word);
}

} // namespace star_words
