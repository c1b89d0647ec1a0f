// The categories a DDL2 dictionary defines (its "_category.id" values): the converters keep
// only tables the session's dictionary knows, under the dictionary's own spelling.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

class DictionaryCategories {
public:
    // False, with `error` set, when the file is not STAR text or defines no category.
    bool load(const std::string& path, std::string& error);

    // The dictionary's spelling of a category name compared without regard to case.
    std::optional<std::string> find(const std::string& category) const;
    std::size_t size() const { return byLowerName_.size(); }

private:
    std::unordered_map<std::string, std::string> byLowerName_;
};

std::string lower_case(std::string text);
