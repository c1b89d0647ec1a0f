// Letter case of names: the names of frames, categories, tags and tables, and the other words
// the site compares as STAR and CIF compare names, without regard to the case of ASCII letters
// (bytes outside A-Z and a-z are compared as they are).
#pragma once

#include <string>
#include <string_view>

// The letter in lower case; any other byte as it is.
constexpr char lower_letter(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text in lower case.
std::string lower_case(std::string_view text);

// Whether the two texts are the same name: equal once both are in lower case.
bool same_name(std::string_view a, std::string_view b);
