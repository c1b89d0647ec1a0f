// Regular-expression searches for the tests, compiled here once for every test program.
#include "TextPatterns.h"

#include <map>
#include <regex>
#include <utility>

namespace velk_test {
namespace {

// A pattern is compiled once per test process; tests search pages in loops.
const std::regex& compiled(const std::string& pattern, bool ignoreCase) {
    // The flag is part of the key because the same pattern compiles differently when case is
    // ignored. Entries are never erased and map nodes do not move, so returned references stay
    // valid as the cache grows. A malformed pattern throws std::regex_error before an entry is
    // added.
    static std::map<std::pair<std::string, bool>, std::regex> cache;
    auto key = std::make_pair(pattern, ignoreCase);
    auto it = cache.find(key);
    if (it == cache.end()) {
        auto flags = std::regex::ECMAScript;
        if (ignoreCase) flags |= std::regex::icase;
        it = cache.emplace(std::move(key), std::regex(pattern, flags)).first;
    }
    return it->second;
}

// Index 0 is the whole match. A group that took no part becomes an empty string so later groups
// keep their numbers: "(a)|(b)" on "b" gives "b", "", "b".
MatchGroups groups_of(const std::smatch& m) {
    MatchGroups groups;
    groups.reserve(m.size());
    for (const auto& g : m) groups.push_back(g.matched ? g.str() : std::string());
    return groups;
}

} // namespace

// Finds the first match anywhere in the text; groups is left untouched when there is none.
bool re_search(const std::string& text, const std::string& pattern, MatchGroups* groups,
               bool ignoreCase) {
    std::smatch m;
    if (!std::regex_search(text, m, compiled(pattern, ignoreCase))) return false;
    if (groups != nullptr) *groups = groups_of(m);
    return true;
}

// The pattern must cover the whole text: "b" is found in "abc" by re_search but does not match
// here.
bool re_match(const std::string& text, const std::string& pattern, MatchGroups* groups) {
    std::smatch m;
    if (!std::regex_match(text, m, compiled(pattern, false))) return false;
    if (groups != nullptr) *groups = groups_of(m);
    return true;
}

std::vector<MatchGroups> re_find_all(const std::string& text, const std::string& pattern,
                                     bool ignoreCase) {
    std::vector<MatchGroups> all;
    const std::regex& re = compiled(pattern, ignoreCase);
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
        all.push_back(groups_of(*it));
    return all;
}

std::string re_replace(const std::string& text, const std::string& pattern,
                       const std::string& replacement) {
    // Replaces every match, and "$1" or "$&" in the replacement stand for a group or the whole
    // match; a literal dollar is written "$$".
    return std::regex_replace(text, compiled(pattern, false), replacement);
}

} // namespace velk_test
