// Reads the category names of a DDL2 dictionary through the STAR parser: every value of the
// tag "_category.id", whether given as a single item or in a loop.
#include "DictionaryCategories.h"

#include "StarDocument.h"
#include "vorrant2.h"

#include <algorithm>
#include <cctype>
#include <memory>

namespace {

const char* const kCategoryTag = "_category.id";

} // namespace

std::string lower_case(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool DictionaryCategories::load(const std::string& path, std::string& error) {
    std::unique_ptr<StarDocument> doc = StarDocument::parse(path, error);
    if (!doc)
        return false;
    std::unique_ptr<List<ASTnode*>> hits(doc->tree()->searchByTag(kCategoryTag));
    for (ASTnode* hit : *hits) {
        if (hit->isOfType(ASTnode::DATAITEMNODE)) {
            const std::string name = static_cast<DataItemNode*>(hit)->myValue();
            byLowerName_.emplace(lower_case(name), name);
        } else if (hit->isOfType(ASTnode::DATALOOPNODE)) {
            std::unique_ptr<ASTlist<DataValueNode*>> values(
                static_cast<DataLoopNode*>(hit)->returnLoopValues(kCategoryTag));
            for (DataValueNode* v : *values)
                byLowerName_.emplace(lower_case(v->valueText()), v->valueText());
        }
    }
    if (byLowerName_.empty()) {
        error = path + ": the dictionary defines no category (no " + kCategoryTag + " value)\n";
        return false;
    }
    return true;
}

std::optional<std::string> DictionaryCategories::find(const std::string& category) const {
    auto it = byLowerName_.find(lower_case(category));
    if (it == byLowerName_.end())
        return std::nullopt;
    return it->second;
}
