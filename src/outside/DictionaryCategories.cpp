// Reads the kept categories through the STAR parser: the tag map's loop when the file has one,
// otherwise every value of "_category.id", given as a single item or in a loop.
#include "DictionaryCategories.h"

#include "FrameNames.h"
#include "StarDocument.h"
#include "vorrant2.h"

#include <memory>

namespace {

// Turns a parsed STAR dictionary into four maps between NMR-STAR tag categories, interface tables
// and saveframe categories. The load fills them through one add step, taking the tag map first and
// plain category names only when the tag map gave nothing, and the queries all go through one
// lookup. Keys are lower-cased both when stored and when asked for, while the values keep the
// dictionary's spelling. Until a load has succeeded, the queries find nothing.
const char* const kCategoryTag = "_category.id";
const char* const kStarCategoryTag = "_Tag_map.Star_tag_category";
const char* const kInterfaceTableTag = "_Tag_map.Interface_table";
const char* const kSaveframeCategoryTag = "_Tag_map.Saveframe_category";

// When the parser returns no list for the tag, the result is an empty vector, so callers detect an
// absent column by its length.
std::vector<std::string> loop_values(DataLoopNode* loop, const char* tag) {
    std::vector<std::string> values;
    std::unique_ptr<ASTlist<DataValueNode*>> found(loop->returnLoopValues(tag));
    if (found)
        for (DataValueNode* v : *found)
            values.push_back(v->valueText());
    return values;
}

} // namespace

void DictionaryCategories::add(const std::string& starCategory, const std::string& table,
                               const std::string* saveframeCategory) {
    // emplace keeps the entry already there, so the first row wins for a repeated key. For
    // freeTable_ this order is the rule itself: if two rows give the same saveframe category, the
    // table of the earlier row holds the free tags.
    toTable_.emplace(lower_case(starCategory), table);
    toStar_.emplace(lower_case(table), starCategory);
    if (saveframeCategory != nullptr) {
        toFrame_.emplace(lower_case(table), *saveframeCategory);
        freeTable_.emplace(lower_case(*saveframeCategory), table);
    }
}

bool DictionaryCategories::load(const std::string& path, std::string& error) {
    std::unique_ptr<StarDocument> doc = StarDocument::parse(path, error);
    if (!doc)
        return false;
    std::unique_ptr<List<ASTnode*>> maps(
        doc->tree()->searchForTypeByTag(ASTnode::DATALOOPNODE, kStarCategoryTag));
    for (ASTnode* hit : *maps) {
        auto* loop = static_cast<DataLoopNode*>(hit);
        std::vector<std::string> categories = loop_values(loop, kStarCategoryTag);
        std::vector<std::string> tables = loop_values(loop, kInterfaceTableTag);
        std::vector<std::string> frames = loop_values(loop, kSaveframeCategoryTag);
        // The three vectors are matched by row index, so a row counts only when it has both a
        // category and a table. A missing saveframe value passes null, which leaves that table out
        // of toFrame_ and freeTable_.
        for (std::size_t i = 0; i < categories.size() && i < tables.size(); ++i)
            add(categories[i], tables[i], i < frames.size() ? &frames[i] : nullptr);
    }
    if (toTable_.empty()) {
        std::unique_ptr<List<ASTnode*>> hits(doc->tree()->searchByTag(kCategoryTag));
        for (ASTnode* hit : *hits) {
            if (hit->isOfType(ASTnode::DATAITEMNODE)) {
                const std::string name = static_cast<DataItemNode*>(hit)->myValue();
                // The name stands for both category and table, with no saveframe category, so
                // saveframe_category and free_table give nullopt for such a dictionary.
                add(name, name);
            } else if (hit->isOfType(ASTnode::DATALOOPNODE)) {
                for (const std::string& name :
                     loop_values(static_cast<DataLoopNode*>(hit), kCategoryTag))
                    add(name, name);
            }
        }
    }
    if (toTable_.empty()) {
        error = path + ": the dictionary names no category (no " + kCategoryTag + " value and no " +
                kStarCategoryTag + " loop)\n";
        return false;
    }
    return true;
}

namespace {

std::optional<std::string> lookup(const std::unordered_map<std::string, std::string>& map,
                                  const std::string& key) {
    // With "Entity" stored under "entity", asking for "ENTITY" gives back "Entity".
    auto it = map.find(lower_case(key));
    if (it == map.end())
        return std::nullopt;
    return it->second;
}

} // namespace

std::optional<std::string> DictionaryCategories::find(const std::string& category) const {
    return lookup(toTable_, category);
}

std::optional<std::string> DictionaryCategories::star_category(const std::string& table) const {
    return lookup(toStar_, table);
}

std::optional<std::string>
DictionaryCategories::saveframe_category(const std::string& table) const {
    return lookup(toFrame_, table);
}

std::optional<std::string>
DictionaryCategories::free_table(const std::string& saveframeCategory) const {
    return lookup(freeTable_, saveframeCategory);
}
