// The site's table of NMR-STAR 2.1 to 3.1 translations: save frame categories with their 3.1
// name and free-tag category, tags translated within a 2.1 save frame category ("*": any), the
// 2.1 save frame categories whose frames are rows of one 3.1 list frame, and values that 3.1
// says otherwise.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

struct FrameCategoryTranslation {
    std::string sfCategory;   // the 3.1 value of Sf_category
    std::string freeCategory; // the category of the frame's free tags in 3.1
};

class TagTranslations {
public:
    // False, with `error` set, when the file is not STAR text or holds no translation.
    bool load(const std::string& path, std::string& error);

    const FrameCategoryTranslation* frame_category(const std::string& v21Category) const;
    // The 3.1 tag; nullopt when the table has none or gives a null value ("." for no
    // counterpart, or "?" or nothing).
    std::optional<std::string> tag(const std::string& v21Category, const std::string& v21Tag) const;
    // The free-tag category of the one 3.1 frame that lists the frames of a 2.1 category as
    // rows (Experiment_list for the experiments, one frame each in 2.1); null when they stay
    // frames of their own.
    const std::string* list_category(const std::string& v21Category) const;
    // Whether the table translates some value of the tag.
    bool translates_values(const std::string& v21Category, const std::string& v21Tag) const {
        return valueTags_.count(v21Category + " " + v21Tag) > 0;
    }
    // The 3.1 value of a 2.1 tag's value: the value itself unless the table says otherwise.
    const std::string& value(const std::string& v21Category, const std::string& v21Tag,
                             const std::string& v21Value) const;

private:
    std::unordered_map<std::string, FrameCategoryTranslation> frames_;
    std::unordered_map<std::string, std::string> tags_; // key: category + " " + tag
    std::unordered_map<std::string, std::string> lists_; // 2.1 category -> list category
    std::unordered_map<std::string, std::string> values_; // category + " " + tag + "\n" + value
    std::unordered_set<std::string> valueTags_;            // category + " " + tag
};
