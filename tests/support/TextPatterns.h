// Regular-expression searches for the tests' page and log readers. The expressions are
// compiled in the support library alone, so a test file reads pages without including
// <regex>, whose templates cost each including file seconds of compile time.
#pragma once

#include <string>
#include <vector>

namespace velk_test {

// ECMAScript syntax, as std::regex takes it. A match's groups: [0] the whole match, then each
// parenthesised group ("" for a group that took no part).
using MatchGroups = std::vector<std::string>;

// Whether `pattern` matches somewhere in `text`; the first match's groups go to `groups`.
bool re_search(const std::string& text, const std::string& pattern, MatchGroups* groups = nullptr,
               bool ignoreCase = false);
// Whether `pattern` matches the whole of `text`.
bool re_match(const std::string& text, const std::string& pattern, MatchGroups* groups = nullptr);
// Every match of `pattern` in `text`, in order.
std::vector<MatchGroups> re_find_all(const std::string& text, const std::string& pattern,
                                     bool ignoreCase = false);
// `text` with every match replaced by `replacement` ($1 ... name groups).
std::string re_replace(const std::string& text, const std::string& pattern,
                       const std::string& replacement);

} // namespace velk_test
