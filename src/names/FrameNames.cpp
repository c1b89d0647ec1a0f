// How frames are named and found by their names: one rule for the forms, the uploads, the
// archive writer and the converter, so that each finds the frame the others name.
#include "FrameNames.h"

#include "CifString.h"

#include <string_view>

namespace {

constexpr std::string_view kLabelWord = "_label";
constexpr std::string_view kIdWord = "ID";

// Where the label word of a column's name begins: "_label" in any case ending the name, after
// the name's first character; npos for a name that does not end so ("Isotopic_labeling" holds
// no label word, "X_labeling_label" is a label of X_labeling).
std::size_t label_word_at(std::string_view column)
{
    if (column.size() <= kLabelWord.size())
        return std::string_view::npos;
    const std::size_t at = column.size() - kLabelWord.size();
    return same_name(column.substr(at), kLabelWord) ? at : std::string_view::npos;
}

std::string id_key(const std::string& category, const std::string& id) { return lower_case(category) + "\n" + id; }

} // namespace

bool is_frame_word(std::string_view framecode)
{
    for (const char c : framecode)
        if (ends_frame_word(c))
            return false;
    return true;
}

std::string frame_word(std::string framecode)
{
    for (char& c : framecode)
        if (ends_frame_word(c))
            c = '_';
    return framecode;
}

std::string frame_name_key(const std::string& framecode) { return lower_case(frame_word(framecode)); }

std::optional<std::string> label_category(const std::string& column)
{
    const std::size_t at = label_word_at(column);
    if (at == std::string::npos)
        return std::nullopt;
    return column.substr(0, at);
}

std::optional<std::string> label_id_column(const std::string& label)
{
    const std::size_t at = label_word_at(label);
    if (at == std::string::npos)
        return std::nullopt;
    return label.substr(0, at + 1) + std::string(kIdWord);
}

bool is_label_id_column(const std::string& label, const std::string& column)
{
    const std::optional<std::string> twin = label_id_column(label);
    return twin && same_name(*twin, column);
}

std::size_t FrameDirectory::add(const std::string& category, const std::string& name, const std::string& id)
{
    const std::size_t frame = frames_.size();
    frames_.push_back({lower_case(category), is_null_value(id) ? std::string() : id});
    categories_.insert(frames_.back().category);
    if (!frames_.back().id.empty())
        ids_.insert(id_key(category, id));
    if (!is_null_value(name))
        byName_[frame_name_key(name)].push_back(frame);
    return frame;
}

void FrameDirectory::know_category(const std::string& category) { categories_.insert(lower_case(category)); }

bool FrameDirectory::knows_category(const std::string& category) const
{
    return categories_.count(lower_case(category)) != 0;
}

const std::vector<std::size_t>* FrameDirectory::named(const std::string& name) const
{
    if (is_null_value(name))
        return nullptr;
    const auto it = byName_.find(frame_name_key(name));
    return it != byName_.end() ? &it->second : nullptr;
}

std::size_t FrameDirectory::linked(const std::string& category, const std::string& label,
                                   const std::string& storedId) const
{
    const std::vector<std::size_t>* frames = named(label);
    if (frames == nullptr)
        return kNone;
    const std::string own = lower_case(category);
    const bool known = categories_.count(own) != 0;
    const bool idGiven = !is_null_value(storedId);
    std::size_t first = kNone;
    for (const std::size_t f : *frames) {
        if (known && frames_[f].category != own)
            continue;
        if (idGiven && frames_[f].id == storedId)
            return f;
        if (first == kNone)
            first = f;
    }
    return first;
}

bool FrameDirectory::holds_id(const std::string& category, const std::string& id) const
{
    return !is_null_value(id) && ids_.count(id_key(category, id)) != 0;
}
