// The site's table of NMR-STAR 2.1 to 3.1 translations: save frame categories with their 3.1
// name and free-tag category, and tags translated within a 2.1 save frame category ("*": any).
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

struct FrameCategoryTranslation {
    std::string sfCategory;   // the 3.1 value of Sf_category
    std::string freeCategory; // the category of the frame's free tags in 3.1
};

class TagTranslations {
public:
    // False, with `error` set, when the file is not STAR text or holds no translation.
    bool load(const std::string& path, std::string& error);

    const FrameCategoryTranslation* frame_category(const std::string& v21Category) const;
    // The 3.1 tag; nullopt when the table has none or says "." (no counterpart).
    std::optional<std::string> tag(const std::string& v21Category, const std::string& v21Tag) const;

private:
    std::unordered_map<std::string, FrameCategoryTranslation> frames_;
    std::unordered_map<std::string, std::string> tags_; // key: category + " " + tag
};
