// The categories a converter keeps, read from the dictionary given with -f: either a DDL2
// dictionary (every "_category.id" value keeps its own name) or the site's tag map (loop of
// _Tag_map.Star_tag_category and _Tag_map.Interface_table: NMR-STAR tag category and the
// interface table it becomes, with the saveframe category in _Tag_map.Saveframe_category; the
// first table the map lists for a saveframe category holds the frame's free tags).
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

class DictionaryCategories {
public:
    // False, with `error` set, when the file is not STAR text or names no category.
    bool load(const std::string& path, std::string& error);

    // The interface table of an NMR-STAR tag category, compared without regard to case.
    std::optional<std::string> find(const std::string& category) const;
    // The NMR-STAR tag category of an interface table, compared without regard to case.
    std::optional<std::string> star_category(const std::string& table) const;
    // The saveframe category the tag map gives an interface table (compared without regard to
    // case); nullopt for a DDL2 dictionary or a table the map does not name.
    std::optional<std::string> saveframe_category(const std::string& table) const;
    // The interface table of a saveframe category's free tags: the first one the tag map lists
    // for it (compared without regard to case); nullopt when the map lists none.
    std::optional<std::string> free_table(const std::string& saveframeCategory) const;
    std::size_t size() const { return toTable_.size(); }

private:
    void add(const std::string& starCategory, const std::string& table,
             const std::string* saveframeCategory = nullptr);

    std::unordered_map<std::string, std::string> toTable_; // lower-case star category -> table
    std::unordered_map<std::string, std::string> toStar_;  // lower-case table -> star category
    std::unordered_map<std::string, std::string> toFrame_; // lower-case table -> saveframe category
    std::unordered_map<std::string, std::string> freeTable_; // lower-case saveframe category -> table
};
