// Walks the save frames of a 2.1 tree and writes their 3.1 form.
#include "StarVersionUpgrade.h"

#include "StarDocument.h"
#include "StarTextWriter.h"
#include "TagTranslations.h"
#include "vorrant2.h"

#include <set>

namespace {

const char* const kV21CategoryTag = "_Saveframe_category";

class Upgrade {
public:
    Upgrade(const TagTranslations& table, StarTextWriter& writer, UpgradeReport& report)
        : table_(table), writer_(writer), report_(report) {}

    void frame(SaveFrameNode& frame) {
        const std::string name = frame_name(frame);
        ASTlist<DataNode*>& nodes = *frame.GiveMyDataList();
        std::string category;
        for (DataNode* n : nodes)
            if (n->isOfType(ASTnode::DATAITEMNODE) && n->myName() == kV21CategoryTag)
                category = static_cast<DataItemNode*>(n)->myValue();
        const FrameCategoryTranslation* target = table_.frame_category(category);
        if (!target) {
            report_.untranslated.push_back("save_" + name + ": save frame category '" +
                                           category + "' has no 3.1 translation; frame left out");
            return;
        }
        note("save frame category " + category + " -> " + target->sfCategory);
        writer_.begin_save_frame(name);
        writer_.item("_" + target->freeCategory + ".Sf_category", target->sfCategory);
        writer_.item("_" + target->freeCategory + ".Sf_framecode", name);
        for (DataNode* n : nodes) {
            if (n->isOfType(ASTnode::DATAITEMNODE) && n->myName() != kV21CategoryTag)
                item(*static_cast<DataItemNode*>(n), category, name);
            else if (n->isOfType(ASTnode::DATALOOPNODE))
                loop(*static_cast<DataLoopNode*>(n), category, name);
        }
        writer_.end_save_frame();
    }

private:
    static std::string frame_name(SaveFrameNode& frame) {
        std::string name = frame.myName();
        return name.rfind("save_", 0) == 0 ? name.substr(5) : name;
    }

    void note(const std::string& line) {
        if (noted_.insert(line).second)
            report_.notes.push_back(line);
    }

    std::optional<std::string> translate(const std::string& category, const std::string& tag,
                                         const std::string& frame) {
        std::optional<std::string> t = table_.tag(category, tag);
        if (!t)
            report_.untranslated.push_back("save_" + frame + ": tag " + tag + " (" + category +
                                           ") has no 3.1 translation; left out");
        else
            note(category + ": " + tag + " -> " + *t);
        return t;
    }

    void item(DataItemNode& node, const std::string& category, const std::string& frame) {
        std::optional<std::string> tag = translate(category, node.myName(), frame);
        if (!tag)
            return;
        DataValueNode* v = node.myValueNodePtr();
        std::string text = v ? v->valueText() : std::string(".");
        if (v && v->myDelimType() == DataValueNode::SEMICOLON && !text.empty() &&
            text.back() == '\n')
            text.pop_back();
        writer_.item(*tag, text, v && v->myDelimType() == DataValueNode::FRAMECODE);
    }

    void loop(DataLoopNode& node, const std::string& category, const std::string& frame) {
        if (node.getNames().empty())
            return;
        LoopNameListNode& names = *node.getNames()[0];
        std::vector<std::string> tags;
        std::vector<std::size_t> cols;
        for (std::size_t c = 0; c < names.size(); ++c)
            if (std::optional<std::string> t = translate(category, names[c]->myName(), frame)) {
                tags.push_back(*t);
                cols.push_back(c);
            }
        if (tags.empty())
            return;
        writer_.begin_loop(tags);
        std::vector<std::string> texts(cols.size());
        std::vector<const std::string*> values(cols.size());
        std::vector<bool> framecodes(cols.size());
        for (LoopRowNode* row : node.getVals()) {
            for (std::size_t i = 0; i < cols.size(); ++i) {
                DataValueNode* v = cols[i] < row->size() ? (*row)[cols[i]] : nullptr;
                texts[i] = v ? v->valueText() : std::string(".");
                if (v && v->myDelimType() == DataValueNode::SEMICOLON && !texts[i].empty() &&
                    texts[i].back() == '\n')
                    texts[i].pop_back();
                framecodes[i] = v && v->myDelimType() == DataValueNode::FRAMECODE;
                values[i] = &texts[i];
            }
            writer_.row(values, &framecodes);
        }
        writer_.end_loop();
    }

    const TagTranslations& table_;
    StarTextWriter& writer_;
    UpgradeReport& report_;
    std::set<std::string> noted_;
};

} // namespace

bool upgrade_star(StarFileNode* tree, const TagTranslations& table, std::ostream& out,
                  UpgradeReport& report, std::string& error) {
    std::string name;
    BlockNode* block = first_data_block(tree, name);
    if (!block) {
        error = "no data block\n";
        return false;
    }
    StarTextWriter writer(out);
    writer.data_block(name);
    Upgrade upgrade(table, writer, report);
    for (DataNode* node : *block->GiveMyDataList()) {
        if (node->isOfType(ASTnode::SAVEFRAMENODE))
            upgrade.frame(*static_cast<SaveFrameNode*>(node));
        else
            report.untranslated.push_back("'" + node->myName() +
                                          "' stands outside any save frame; left out");
    }
    return true;
}
