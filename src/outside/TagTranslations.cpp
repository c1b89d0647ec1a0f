// Reads the translation table's two loops with the STAR parser.
#include "TagTranslations.h"

#include "CifString.h"
#include "StarDocument.h"
#include "vorrant2.h"

#include <memory>
#include <vector>

namespace {

// The columns of the first loop holding `tags`, row by row; empty when there is none.
std::vector<std::vector<std::string>> loop_columns(StarFileNode* tree,
                                                   const std::vector<std::string>& tags) {
    std::vector<std::vector<std::string>> rows;
    std::unique_ptr<List<ASTnode*>> loops(
        tree->searchForTypeByTag(ASTnode::DATALOOPNODE, tags[0]));
    if (loops->size() == 0)
        return rows;
    auto* loop = static_cast<DataLoopNode*>((*loops)[0]);
    LoopNameListNode& names = *loop->getNames()[0];
    // Column positions are kept in the order of `tags`, so the table file may order its columns
    // freely: r[0] in load is the first tag asked for, wherever the loop has it.
    std::vector<long> cols;
    for (const std::string& t : tags) {
        long found = -1;
        // The scan runs to the end, so of two columns with the same name the last one counts.
        for (std::size_t c = 0; c < names.size(); ++c)
            if (names[c]->myName() == t)
                found = static_cast<long>(c);
        // One missing column discards the whole loop: `rows` is still empty here, and the caller
        // sees the same result as for no loop.
        if (found < 0)
            return rows;
        cols.push_back(found);
    }
    for (LoopRowNode* row : loop->getVals()) {
        std::vector<std::string> values;
        // A row shorter than its columns is filled up with ".", so each row has as many values as
        // `tags`; load indexes up to r[3] without checking and depends on this.
        for (long c : cols)
            values.push_back(static_cast<std::size_t>(c) < row->size()
                                 ? (*row)[static_cast<std::size_t>(c)]->valueText()
                                 : std::string("."));
        rows.push_back(std::move(values));
    }
    return rows;
}

} // namespace

// Rows are entered by assignment, so of two rows with the same key the later wins. The maps hold
// strings of their own and outlive the parsed document, which ends with this call.
bool TagTranslations::load(const std::string& path, std::string& error) {
    std::unique_ptr<StarDocument> doc = StarDocument::parse(path, error);
    if (!doc)
        return false;
    for (auto& r : loop_columns(doc->tree(), {"_Sf_category_translation.V21_sf_category",
                                              "_Sf_category_translation.V3_sf_category",
                                              "_Sf_category_translation.V3_free_category"}))
        frames_[r[0]] = {r[1], r[2]};
    for (auto& r : loop_columns(doc->tree(), {"_Tag_translation.V21_sf_category",
                                              "_Tag_translation.V21_tag",
                                              "_Tag_translation.V3_tag"}))
        tags_[r[0] + " " + r[1]] = r[2];
    for (auto& r : loop_columns(doc->tree(), {"_Sf_rows_translation.V21_sf_category",
                                              "_Sf_rows_translation.V3_list_category"}))
        lists_[r[0]] = r[1];
    for (auto& r : loop_columns(doc->tree(), {"_Value_translation.V21_sf_category",
                                              "_Value_translation.V21_tag",
                                              "_Value_translation.V21_value",
                                              "_Value_translation.V3_value"})) {
        // The value comes last in the key, after a line end, so blanks within it cannot blur where
        // the tag stops. The set filled next uses the key without the value, which is what
        // translates_values looks up.
        values_[r[0] + " " + r[1] + "\n" + r[2]] = r[3];
        valueTags_.insert(r[0] + " " + r[1]);
    }
    // Only the frame and tag loops are required; a table without list or value translations still
    // loads.
    if (frames_.empty() || tags_.empty()) {
        error = path + ": no translation table (loops of _Sf_category_translation and "
                       "_Tag_translation)\n";
        return false;
    }
    return true;
}

const FrameCategoryTranslation* TagTranslations::frame_category(const std::string& c) const {
    auto it = frames_.find(c);
    return it == frames_.end() ? nullptr : &it->second;
}

// For category "c" and tag "_T" the keys tried are "c _T", then "* _T". A row found under the
// first key ends the search even when it holds ".", so a category can switch off a translation
// given for "*".
std::optional<std::string> TagTranslations::tag(const std::string& category,
                                                const std::string& v21Tag) const {
    auto it = tags_.find(category + " " + v21Tag);
    if (it == tags_.end())
        it = tags_.find("* " + v21Tag);
    if (it == tags_.end() || is_null_value(it->second))
        return std::nullopt;
    return it->second;
}

const std::string* TagTranslations::list_category(const std::string& v21Category) const {
    auto it = lists_.find(v21Category);
    return it == lists_.end() ? nullptr : &it->second;
}

// The result refers either to the table or to the `v21Value` argument itself, so a caller passing
// a temporary must not keep the reference. Unlike tag(), there is no second try under "*".
const std::string& TagTranslations::value(const std::string& v21Category,
                                          const std::string& v21Tag,
                                          const std::string& v21Value) const {
    auto it = values_.find(v21Category + " " + v21Tag + "\n" + v21Value);
    return it == values_.end() ? v21Value : it->second;
}
