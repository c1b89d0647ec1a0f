// Walks the save frames of a 2.1 tree and writes their 3.1 form: frames of their own, or, for
// a category 3.1 lists as rows, the rows of one list frame; loops with the columns 3.1 entries
// carry that 2.1 leaves to the reader to work out, and the frame items it states elsewhere.
#include "StarVersionUpgrade.h"

#include "StarDocument.h"
#include "StarReservedWords.h"
#include "StarTextWriter.h"
#include "StarToInterface.h"
#include "TagTranslations.h"
#include "vorrant2.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

namespace {

const char* const kV21CategoryTag = "_Saveframe_category";
const char* const kNull = "?";
const char* const kNone = ".";

// How a column that 3.1 entries carry is worked out from a loop of the 2.1 text.
enum class Derivation {
    IsotopeOfAtomType,   // the isotope of the row's atom type
    RowOrdinal,          // the row's number in its loop, from 1
    CopyOfSource,        // the value of its source column
    ItemOfFrame,         // an item the loop's frame gives all its rows (its ID, its entity)
    NameOfComponent,     // the name of the entity the row's label refers to, else the label
    EntityOfLabel,       // the ID of the entity the row's label refers to, else "."
    ItemOfNamedListRow,  // an item of the first list row (experiment) of that name
};

struct DerivedColumn {
    const char* category; // the 3.1 loop category
    const char* column;   // added when the loop lacks it
    const char* source;   // the column it is worked out from; null: none
    Derivation how;
    const char* item = nullptr;  // the list row's or the frame's item
    // The column it follows; null: its source, or first when it has none. When the loop lacks
    // that column it goes last.
    const char* after = nullptr;
};

constexpr DerivedColumn kDerivedColumns[] = {
    {"Atom_chem_shift", "Atom_isotope_number", "Atom_type", Derivation::IsotopeOfAtomType},
    {"Atom_chem_shift", "Entity_assembly_ID", nullptr, Derivation::ItemOfFrame, "Entity_assembly_ID", "ID"},
    {"Atom_chem_shift", "Entity_ID", nullptr, Derivation::ItemOfFrame, "Entity_ID", "Entity_assembly_ID"},
    {"Atom_chem_shift", "Seq_ID", "Comp_index_ID", Derivation::CopyOfSource},
    {"Atom_chem_shift", "Auth_comp_ID", "Comp_ID", Derivation::CopyOfSource, nullptr, "Ambiguity_code"},
    {"Atom_chem_shift", "Auth_atom_ID", "Atom_ID", Derivation::CopyOfSource, nullptr, "Auth_comp_ID"},
    {"Atom_chem_shift", "Assigned_chem_shift_list_ID", nullptr, Derivation::ItemOfFrame, "ID", "Auth_atom_ID"},
    {"Sample_component", "ID", nullptr, Derivation::RowOrdinal},
    {"Sample_component", "Mol_common_name", "Entity_label", Derivation::NameOfComponent, nullptr, "ID"},
    {"Sample_component", "Entity_ID", "Entity_label", Derivation::EntityOfLabel},
    {"Entity_natural_src", "ID", nullptr, Derivation::RowOrdinal},
    {"Entity_natural_src", "Entity_ID", "Entity_label", Derivation::EntityOfLabel, nullptr, "ID"},
    {"Entity_experimental_src", "ID", nullptr, Derivation::RowOrdinal},
    {"Entity_experimental_src", "Entity_ID", "Entity_label", Derivation::EntityOfLabel, nullptr, "ID"},
    {"Entity_assembly", "ID", nullptr, Derivation::RowOrdinal},
    {"Entity_assembly", "Entity_ID", "Entity_label", Derivation::EntityOfLabel},
    {"Chem_shift_experiment", "Experiment_ID", "Experiment_name", Derivation::ItemOfNamedListRow, "ID"},
    {"Chem_shift_experiment", "Sample_label", "Experiment_name", Derivation::ItemOfNamedListRow,
     "Sample_label"},
};

// Label columns that 2.1 uses for every component of a sample, an entity or not, and that 3.1
// keeps for entities: the label of a component that is no entity of the entry becomes "." (its
// name is kept as the component's common name).
struct EntityLabel {
    const char* category;
    const char* column;
};
constexpr EntityLabel kEntityLabels[] = {{"Sample_component", "Entity_label"}};

// 3.1 entries number the save frames of each category from 1 in file order and give the
// number as the frame's ID; 2.1 frames carry none. A few categories are identified otherwise:
// the entry by its accession number (translated when the 2.1 file has one, never numbered),
// a chemical component by its code, the first of these items the frame gives.
struct FrameIdentifier {
    const char* category;     // the 3.1 free category
    const char* codeItems[2]; // 3.1 items whose value is the ID; none for the entry
};

constexpr FrameIdentifier kFrameIdentifiers[] = {
    {"Entry", {nullptr, nullptr}},
    {"Chem_comp", {"QARN_code", "PDB_code"}},
};

// Items the upgrade itself gives a frame: the version of the text it writes (the 2.1 file's
// own version is translated as the original one).
struct OwnItem {
    const char* category; // the 3.1 free category
    const char* item;
    const char* value;
};
constexpr OwnItem kOwnItems[] = {{"Entry", "NMR_STAR_version", "3.1"}};

// Items of a 3.1 frame that a 2.1 file states only in other frames: the entry's method subtype
// is the type its samples state. Written, as the file gives it, when the frame gives none of
// its own and every frame that states the source item states the same value; never guessed
// when they differ or none states it.
struct GatheredItem {
    const char* category; // the 3.1 free category of the frame that gets the item
    const char* item;
    const char* source;   // the 3.1 tag of the frames' item whose common value it takes
};
constexpr GatheredItem kGatheredItems[] = {{"Entry", "Experimental_method_subtype", "_Sample.Type"}};

// The 3.1 category of the frames that are entities, which components, sources and shift
// lists refer to, and the loop that lists the components of the assembly.
const char* const kEntityCategory = "Entity";
const char* const kComponentName = "_Entity_assembly.Entity_assembly_name";
const char* const kComponentLabel = "_Entity_assembly.Entity_label";
// The free item by which a frame (a shift list) names the component its rows belong to.
const char* const kFrameComponentItem = "Entity_assembly_name";

// Frames that 3.1 entries also sum up in a list frame of their own, one loop row per frame
// (its ID, its framecode as the name, and its free tags): the spectrometers.
struct SummaryList {
    const char* frameCategory; // the 3.1 free category of the frames summed up
    const char* sfCategory;    // the list frame's category, also its framecode
    const char* loopCategory;  // the category of its loop
};

constexpr SummaryList kSummaryLists[] = {
    {"NMR_spectrometer", "NMR_spectrometer_list", "NMR_spectrometer_view"},
};

// The isotope 3.1 entries give the shifts of an atom type.
struct Isotope {
    const char* atomType;
    const char* number;
};
constexpr Isotope kIsotopes[] = {{"H", "1"}, {"C", "13"}, {"N", "15"}, {"P", "31"}};

const char* isotope_of(const std::string& atomType) {
    for (const Isotope& i : kIsotopes)
        if (atomType == i.atomType)
            return i.number;
    return kNull;
}

bool given(const std::string& value) {
    return !value.empty() && value != kNull && value != kNone;
}

// A 2.1 value as the 3.1 text takes it: a text field without the line end that closes its
// last line.
std::string text_of(const DataValueNode* v) {
    std::string text = v ? v->valueText() : std::string(kNone);
    if (v && v->myDelimType() == DataValueNode::SEMICOLON && !text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

bool is_framecode(const DataValueNode* v) {
    return v && v->myDelimType() == DataValueNode::FRAMECODE;
}

std::string frame_name(SaveFrameNode& frame) {
    std::string name = frame.myName();
    return name.rfind(star_words::kSave, 0) == 0 ? name.substr(star_words::kSave.size()) : name;
}

std::string category_of(SaveFrameNode& frame) {
    for (DataNode* n : *frame.GiveMyDataList())
        if (n->isOfType(ASTnode::DATAITEMNODE) && n->myName() == kV21CategoryTag)
            return static_cast<DataItemNode*>(n)->myValue();
    return "";
}

bool is_name_tag(const std::string& tag) {
    std::string category, item;
    return split_tag(tag, category, item) && item == "Name";
}

// A value of the 3.1 text with whether it names a save frame.
struct Value {
    std::string text;
    bool framecode = false;
};

// A frame written as a row of a list: its items (without category) in the order met.
struct ListRow {
    std::vector<std::pair<std::string, Value>> items;
};

// One column of a 3.1 loop: a translated 2.1 column or a derived one.
struct LoopColumn {
    std::string tag;
    long source = -1;                    // the 2.1 loop's column, or -1 for a derived one
    bool translatesValues = false;
    bool entityLabel = false;            // keeps only a reference to an entity
    const DerivedColumn* rule = nullptr; // for a derived column
    std::size_t from = 0;                // the column of the 3.1 loop it is worked out from
};

// The values met of a gathered item's source: the first, and whether another differed.
struct Gathered {
    std::string value;
    bool stated = false;
    bool differs = false;
};

// What a frame gives every row of its loops: its ID and the component its rows belong to.
using FrameItems = std::map<std::string, std::string>;

// The ID a frame has in 3.1: the one to write (empty when the frame gives its own or none is
// known) and the one other frames refer to.
struct FrameIdentity {
    std::string written;
    std::string id;
};

// A frame as read before any is written: its translated free items and its ID.
struct PreparedFrame {
    std::map<std::string, std::string> items;
    FrameIdentity identity;
};

// A component of the assembly: its name and the label that refers to its entity.
struct Component {
    std::string name;
    std::string label;
    bool framecode = false;
};

class Upgrade {
public:
    Upgrade(const TagTranslations& table, StarTextWriter& writer, UpgradeReport& report)
        : table_(table), writer_(writer), report_(report) {}

    // What the frames need of each other, read before any is written: the names and IDs of
    // the frames labels refer to, the components of the assembly, and the rows of the frames a
    // list holds.
    void prepare(BlockNode& block) {
        for (DataNode* node : *block.GiveMyDataList()) {
            if (!node->isOfType(ASTnode::SAVEFRAMENODE))
                continue;
            SaveFrameNode& frame = *static_cast<SaveFrameNode*>(node);
            const std::string category = category_of(frame);
            const std::string name = frame_name(frame);
            for (DataNode* n : *frame.GiveMyDataList()) {
                std::optional<std::string> tag;
                if (n->isOfType(ASTnode::DATAITEMNODE))
                    tag = table_.tag(category, n->myName());
                if (tag)
                    gather(*tag, table_.value(category, n->myName(),
                                              text_of(static_cast<DataItemNode*>(n)->myValueNodePtr())));
                if (tag && is_name_tag(*tag))
                    frameNames_.emplace(name, text_of(static_cast<DataItemNode*>(n)->myValueNodePtr()));
                else if (n->isOfType(ASTnode::DATALOOPNODE) && components_.empty())
                    read_components(*static_cast<DataLoopNode*>(n), category);
            }
            const FrameCategoryTranslation* target = table_.frame_category(category);
            if (!target)
                continue;
            if (table_.list_category(category)) {
                list_row(frame, category);
                continue;
            }
            PreparedFrame prepared{free_items(frame, category), {}};
            prepared.identity = frame_id(prepared.items, target->freeCategory);
            if (target->freeCategory == kEntityCategory)
                entityIds_.emplace(name, prepared.identity.id);
            prepared_.emplace(&frame, std::move(prepared));
        }
    }

    void frame(SaveFrameNode& frame) {
        const std::string name = frame_name(frame);
        const std::string category = category_of(frame);
        const FrameCategoryTranslation* target = table_.frame_category(category);
        if (!target) {
            leave_out(LeftOut::Kind::Frame, category, name, "",
                      "save frame category '" + category + "' has no 3.1 translation; frame left out");
            return;
        }
        if (const std::string* list = table_.list_category(category)) {
            report_list_row(frame, category);
            if (listWritten_.insert(category).second)
                list_frame(category, *target, *list);
            return;
        }
        note("save frame category " + category + " -> " + target->sfCategory);
        writer_.begin_save_frame(name);
        writer_.item("_" + target->freeCategory + ".Sf_category", target->sfCategory);
        writer_.item("_" + target->freeCategory + ".Sf_framecode", name);
        const PreparedFrame& prepared = prepared_.at(&frame);
        const std::map<std::string, std::string>& items = prepared.items;
        const FrameIdentity& identity = prepared.identity;
        if (!identity.written.empty())
            writer_.item("_" + target->freeCategory + ".ID", identity.written);
        for (const OwnItem& own : kOwnItems)
            if (target->freeCategory == own.category)
                writer_.item("_" + target->freeCategory + "." + own.item, own.value);
        write_gathered(items, target->freeCategory);
        summarise(items, target->freeCategory, name, identity.id);
        const FrameItems rowItems = frame_items(items, identity);
        for (DataNode* n : *frame.GiveMyDataList()) {
            if (n->isOfType(ASTnode::DATAITEMNODE) && n->myName() != kV21CategoryTag)
                item(*static_cast<DataItemNode*>(n), category, name);
            else if (n->isOfType(ASTnode::DATALOOPNODE))
                loop(*static_cast<DataLoopNode*>(n), category, name, rowItems);
        }
        writer_.end_save_frame();
    }

    // The list frames that sum up frames written before, after all of them.
    void finish() {
        for (const SummaryList& list : kSummaryLists) {
            auto it = summaries_.find(list.frameCategory);
            if (it == summaries_.end() || it->second.empty())
                continue;
            note(std::string("frames of category ") + list.frameCategory + " -> rows of " + list.loopCategory +
                 " in " + list.sfCategory);
            lists_[list.loopCategory] = std::move(it->second);
            list_frame(list.loopCategory, FrameCategoryTranslation{list.sfCategory, list.loopCategory},
                       list.sfCategory);
        }
    }

    void leave_out(LeftOut::Kind kind, const std::string& category, const std::string& frame,
                   const std::string& tag, const std::string& reason) {
        report_.leftOut.push_back(LeftOut{kind, category, frame, tag, reason});
    }

private:
    // The components of the assembly, from the first loop that lists them.
    void read_components(DataLoopNode& node, const std::string& category) {
        if (node.getNames().empty())
            return;
        LoopNameListNode& names = *node.getNames()[0];
        long nameColumn = -1, labelColumn = -1;
        for (std::size_t c = 0; c < names.size(); ++c) {
            const std::optional<std::string> tag = table_.tag(category, names[c]->myName());
            if (tag == kComponentName)
                nameColumn = static_cast<long>(c);
            else if (tag == kComponentLabel)
                labelColumn = static_cast<long>(c);
        }
        if (nameColumn < 0 && labelColumn < 0)
            return;
        for (LoopRowNode* row : node.getVals()) {
            auto cell = [&](long c) -> DataValueNode* {
                return c >= 0 && static_cast<std::size_t>(c) < row->size() ? (*row)[static_cast<std::size_t>(c)]
                                                                            : nullptr;
            };
            components_.push_back(Component{nameColumn >= 0 ? text_of(cell(nameColumn)) : kNone,
                                            labelColumn >= 0 ? text_of(cell(labelColumn)) : kNone,
                                            is_framecode(cell(labelColumn))});
        }
    }

    // A value of a gathered item's source, as a frame states it.
    void gather(const std::string& tag, const std::string& value) {
        if (!given(value))
            return;
        for (std::size_t i = 0; i < std::size(kGatheredItems); ++i) {
            if (tag != kGatheredItems[i].source)
                continue;
            Gathered& g = gathered_[i];
            if (!g.stated)
                g = Gathered{value, true, false};
            else if (value != g.value)
                g.differs = true;
        }
    }

    // The gathered items of a frame of the 3.1 category that gives none of them itself.
    void write_gathered(const std::map<std::string, std::string>& items, const std::string& freeCategory) {
        for (std::size_t i = 0; i < std::size(kGatheredItems); ++i) {
            const GatheredItem& rule = kGatheredItems[i];
            const Gathered& g = gathered_[i];
            if (freeCategory != rule.category || items.count(rule.item) || !g.stated || g.differs)
                continue;
            note("_" + freeCategory + "." + rule.item + " from the common " + rule.source);
            writer_.item("_" + freeCategory + "." + rule.item, g.value);
        }
    }

    // The ID of the entity a label refers to, or null when it refers to none.
    const std::string* entity_of(const std::string& label, bool framecode) const {
        if (!framecode)
            return nullptr;
        auto it = entityIds_.find(label);
        return it == entityIds_.end() ? nullptr : &it->second;
    }

    // The items a frame gives the rows of its loops: its ID, and for a frame that names a
    // component of the assembly (a shift list) that component's number and its entity's ID.
    // A frame that names no component of an assembly of one component belongs to that one.
    FrameItems frame_items(const std::map<std::string, std::string>& items, const FrameIdentity& identity) const {
        FrameItems rowItems{{"ID", identity.id.empty() ? kNull : identity.id},
                            {"Entity_assembly_ID", kNull},
                            {"Entity_ID", kNull}};
        auto named = items.find(kFrameComponentItem);
        const bool names = named != items.end() && given(named->second);
        for (std::size_t i = 0; i < components_.size(); ++i) {
            if (names ? components_[i].name != named->second : components_.size() != 1)
                continue;
            rowItems["Entity_assembly_ID"] = std::to_string(i + 1);
            const std::string* entity = entity_of(components_[i].label, components_[i].framecode);
            rowItems["Entity_ID"] = entity ? *entity : kNull;
            break;
        }
        return rowItems;
    }

    // A frame that a list frame sums up: its row there.
    void summarise(const std::map<std::string, std::string>& items, const std::string& freeCategory,
                   const std::string& name, const std::string& id) {
        for (const SummaryList& list : kSummaryLists) {
            if (freeCategory != list.frameCategory)
                continue;
            ListRow row;
            row.items.emplace_back("ID", Value{id});
            row.items.emplace_back("Name", Value{name});
            for (const auto& [item, value] : items)
                if (item != "ID" && item != "Name")
                    row.items.emplace_back(item, Value{value});
            summaries_[list.frameCategory].push_back(std::move(row));
        }
    }

    // The 3.1 items of a frame's free tags with their values as the frame writes them, without
    // reporting.
    std::map<std::string, std::string> free_items(SaveFrameNode& frame, const std::string& category) const {
        std::map<std::string, std::string> items;
        for (DataNode* n : *frame.GiveMyDataList()) {
            if (!n->isOfType(ASTnode::DATAITEMNODE))
                continue;
            std::string tagCategory, item;
            if (std::optional<std::string> tag = table_.tag(category, n->myName());
                tag && split_tag(*tag, tagCategory, item))
                items.emplace(item, table_.value(category, n->myName(),
                                                 text_of(static_cast<DataItemNode*>(n)->myValueNodePtr())));
        }
        return items;
    }

    // The ID a 3.1 entry gives the frame: the frame's own, a code, or its number in its
    // category. Every frame of the category counts towards the numbers.
    FrameIdentity frame_id(const std::map<std::string, std::string>& items, const std::string& freeCategory) {
        const std::size_t number = ++framesOf_[freeCategory];
        if (auto own = items.find("ID"); own != items.end())
            return {"", own->second};
        for (const FrameIdentifier& rule : kFrameIdentifiers) {
            if (freeCategory != rule.category)
                continue;
            for (const char* item : rule.codeItems) {
                if (item == nullptr)
                    continue;
                auto it = items.find(item);
                if (it != items.end() && given(it->second))
                    return {it->second, it->second};
            }
            return {};
        }
        return {std::to_string(number), std::to_string(number)};
    }

    void note(const std::string& line) {
        if (noted_.insert(line).second)
            report_.notes.push_back(line);
    }

    std::optional<std::string> translate(const std::string& category, const std::string& tag,
                                         const std::string& frame) {
        std::optional<std::string> t = table_.tag(category, tag);
        if (!t)
            leave_out(LeftOut::Kind::Tag, category, frame, tag,
                      "tag " + tag + " (" + category + ") has no 3.1 translation; left out");
        else
            note(category + ": " + tag + " -> " + *t);
        return t;
    }

    void item(DataItemNode& node, const std::string& category, const std::string& frame) {
        std::optional<std::string> tag = translate(category, node.myName(), frame);
        if (!tag)
            return;
        DataValueNode* v = node.myValueNodePtr();
        writer_.item(*tag, table_.value(category, node.myName(), text_of(v)), is_framecode(v));
    }

    // One frame of a category 3.1 lists as rows: its number in the list (from 1, in file
    // order) and its translated free tags. What it leaves out is reported where the frame stands.
    void list_row(SaveFrameNode& frame, const std::string& category) {
        std::vector<ListRow>& rows = lists_[category];
        rows.emplace_back();
        ListRow& row = rows.back();
        row.items.emplace_back("ID", Value{std::to_string(rows.size())});
        for (DataNode* n : *frame.GiveMyDataList()) {
            if (!n->isOfType(ASTnode::DATAITEMNODE) || n->myName() == kV21CategoryTag)
                continue;
            std::optional<std::string> tag = table_.tag(category, n->myName());
            std::string tagCategory, item;
            if (!tag || !split_tag(*tag, tagCategory, item))
                continue;
            DataValueNode* v = static_cast<DataItemNode*>(n)->myValueNodePtr();
            row.items.emplace_back(item, Value{table_.value(category, n->myName(), text_of(v)), is_framecode(v)});
            if (item == "Name")
                namedRows_.emplace(row.items.back().second.text, std::make_pair(category, rows.size() - 1));
        }
    }

    // What a frame written as a list row leaves out: its untranslated tags and its loops.
    void report_list_row(SaveFrameNode& frame, const std::string& category) {
        const std::string name = frame_name(frame);
        for (DataNode* n : *frame.GiveMyDataList()) {
            if (n->isOfType(ASTnode::DATALOOPNODE)) {
                auto& loop = *static_cast<DataLoopNode*>(n);
                if (!loop.getNames().empty())
                    for (std::size_t c = 0; c < loop.getNames()[0]->size(); ++c)
                        leave_out(LeftOut::Kind::Tag, category, name, (*loop.getNames()[0])[c]->myName(),
                                  "a loop in a frame listed as a row; left out");
            } else if (n->isOfType(ASTnode::DATAITEMNODE) && n->myName() != kV21CategoryTag) {
                translate(category, n->myName(), name);
            }
        }
    }

    // An item of the first list row of that name: "?" when no row has the name, "." when the
    // row lacks the item, as its column of the list shows it.
    Value list_item(const std::string& name, const std::string& item) const {
        auto it = namedRows_.find(name);
        if (it == namedRows_.end())
            return {kNull};
        for (const auto& [i, v] : lists_.at(it->second.first)[it->second.second].items)
            if (i == item)
                return v;
        return {kNone};
    }

    // The frames of a category 3.1 lists as rows: one frame named after the 3.1 category with
    // its list category's free tags, and a loop of one row per frame.
    void list_frame(const std::string& category, const FrameCategoryTranslation& target,
                    const std::string& listCategory) {
        note("save frames of category " + category + " -> rows of " + listCategory + " in " +
             target.sfCategory);
        std::vector<std::string> items;
        std::map<std::string, std::size_t> columnOf;
        for (const ListRow& row : lists_[category])
            for (const auto& [item, value] : row.items)
                if (columnOf.emplace(item, items.size()).second)
                    items.push_back(item);
        std::vector<std::string> tags;
        for (const std::string& item : items)
            tags.push_back("_" + target.freeCategory + "." + item);
        writer_.begin_save_frame(target.sfCategory);
        writer_.item("_" + listCategory + ".Sf_category", target.sfCategory);
        writer_.item("_" + listCategory + ".Sf_framecode", target.sfCategory);
        writer_.item("_" + listCategory + ".ID", std::to_string(++framesOf_[listCategory]));
        writer_.begin_loop(tags);
        const std::string none = kNone;
        std::vector<const std::string*> values(items.size());
        std::vector<bool> framecodes(items.size());
        for (const ListRow& row : lists_[category]) {
            std::fill(values.begin(), values.end(), &none);
            std::fill(framecodes.begin(), framecodes.end(), false);
            for (const auto& [item, value] : row.items) {
                values[columnOf[item]] = &value.text;
                framecodes[columnOf[item]] = value.framecode;
            }
            writer_.row(values, &framecodes);
        }
        writer_.end_loop();
        writer_.end_save_frame();
    }

    // The derived columns a loop of the 3.1 category lacks, each in its place.
    void add_derived_columns(std::vector<LoopColumn>& columns) {
        std::string category, item;
        if (!split_tag(columns[0].tag, category, item))
            return;
        auto position = [&](const std::string& tag) -> long {
            for (std::size_t i = 0; i < columns.size(); ++i)
                if (columns[i].tag == tag)
                    return static_cast<long>(i);
            return -1;
        };
        for (const DerivedColumn& rule : kDerivedColumns) {
            const std::string tag = "_" + category + "." + rule.column;
            if (category != rule.category || position(tag) >= 0)
                continue;
            if (rule.source && position("_" + category + "." + rule.source) < 0)
                continue;
            const char* anchor = rule.after ? rule.after : rule.source;
            long at = 0;
            if (anchor) {
                const long found = position("_" + category + "." + anchor);
                at = found < 0 ? static_cast<long>(columns.size()) : found + 1;
            }
            LoopColumn derived;
            derived.tag = tag;
            derived.rule = &rule;
            columns.insert(columns.begin() + at, derived);
            note("derived " + tag + (rule.source ? std::string(" from ") + rule.source : ""));
        }
        for (LoopColumn& c : columns) {
            if (c.rule && c.rule->source)
                c.from = static_cast<std::size_t>(position("_" + category + "." + c.rule->source));
            for (const EntityLabel& label : kEntityLabels)
                if (!c.rule && category == label.category && c.tag == "_" + category + "." + label.column)
                    c.entityLabel = true;
        }
    }

    Value derived_value(const LoopColumn& c, const std::vector<std::string>& row, const std::vector<bool>& framecodes,
                        std::size_t rowNumber, const FrameItems& frameItems) const {
        const std::string& source = row[c.from];
        switch (c.rule->how) {
        case Derivation::IsotopeOfAtomType:
            return {isotope_of(source)};
        case Derivation::RowOrdinal:
            return {std::to_string(rowNumber + 1)};
        case Derivation::CopyOfSource:
            return {source, framecodes[c.from]};
        case Derivation::ItemOfFrame: {
            auto it = frameItems.find(c.rule->item);
            return {it == frameItems.end() ? kNull : it->second};
        }
        case Derivation::NameOfComponent: {
            if (!entity_of(source, framecodes[c.from]))
                return {source};
            auto it = frameNames_.find(source);
            return {it == frameNames_.end() ? kNull : it->second};
        }
        case Derivation::EntityOfLabel: {
            const std::string* entity = entity_of(source, framecodes[c.from]);
            return {entity ? *entity : kNone};
        }
        case Derivation::ItemOfNamedListRow:
            return list_item(source, c.rule->item);
        }
        return {kNull};
    }

    void loop(DataLoopNode& node, const std::string& category, const std::string& frame,
              const FrameItems& frameItems) {
        if (node.getNames().empty())
            return;
        LoopNameListNode& names = *node.getNames()[0];
        std::vector<LoopColumn> columns;
        for (std::size_t c = 0; c < names.size(); ++c)
            if (std::optional<std::string> t = translate(category, names[c]->myName(), frame)) {
                LoopColumn column;
                column.tag = *t;
                column.source = static_cast<long>(c);
                column.translatesValues = table_.translates_values(category, names[c]->myName());
                columns.push_back(std::move(column));
            }
        if (columns.empty())
            return;
        add_derived_columns(columns);
        std::vector<std::string> tags;
        for (const LoopColumn& c : columns)
            tags.push_back(c.tag);
        writer_.begin_loop(tags);
        std::vector<std::string> texts(columns.size());
        std::vector<const std::string*> values(columns.size());
        std::vector<bool> framecodes(columns.size());
        std::size_t rowNumber = 0;
        for (LoopRowNode* row : node.getVals()) {
            for (std::size_t i = 0; i < columns.size(); ++i) {
                const LoopColumn& c = columns[i];
                values[i] = &texts[i];
                if (c.rule)
                    continue;
                const std::size_t at = static_cast<std::size_t>(c.source);
                DataValueNode* v = at < row->size() ? (*row)[at] : nullptr;
                texts[i] = text_of(v);
                if (c.translatesValues)
                    texts[i] = table_.value(category, names[at]->myName(), texts[i]);
                framecodes[i] = is_framecode(v);
            }
            for (std::size_t i = 0; i < columns.size(); ++i)
                if (columns[i].rule) {
                    Value v = derived_value(columns[i], texts, framecodes, rowNumber, frameItems);
                    texts[i] = std::move(v.text);
                    framecodes[i] = v.framecode;
                }
            for (std::size_t i = 0; i < columns.size(); ++i)
                if (columns[i].entityLabel && !entity_of(texts[i], framecodes[i])) {
                    texts[i] = kNone;
                    framecodes[i] = false;
                }
            writer_.row(values, &framecodes);
            ++rowNumber;
        }
        writer_.end_loop();
    }

    const TagTranslations& table_;
    StarTextWriter& writer_;
    UpgradeReport& report_;
    std::set<std::string> noted_;
    std::unordered_map<std::string, std::vector<ListRow>> lists_; // 2.1 category -> its rows
    // The first list row of each name: its 2.1 category and its number there.
    std::unordered_map<std::string, std::pair<std::string, std::size_t>> namedRows_;
    std::set<std::string> listWritten_;
    std::unordered_map<std::string, std::string> frameNames_; // framecode -> the frame's name
    std::unordered_map<std::string, std::size_t> framesOf_;    // 3.1 category -> frames numbered
    std::unordered_map<const SaveFrameNode*, PreparedFrame> prepared_; // read once, before any is written
    std::unordered_map<std::string, std::string> entityIds_; // framecode of an entity -> its ID
    std::vector<Component> components_;                      // of the assembly, in order
    Gathered gathered_[std::size(kGatheredItems)];           // by rule of kGatheredItems
    std::unordered_map<std::string, std::vector<ListRow>> summaries_; // 3.1 category -> list rows
};

// A field of a line of the list of what was left out: no tab or line end within it.
std::string field(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return out;
}

const char* kind_name(LeftOut::Kind kind) {
    switch (kind) {
    case LeftOut::Kind::Frame:
        return "frame";
    case LeftOut::Kind::Tag:
        return "tag";
    case LeftOut::Kind::Outside:
        return "outside";
    }
    return "tag";
}

} // namespace

std::string left_out_line(const LeftOut& item) {
    return std::string(kind_name(item.kind)) + "\t" + field(item.category) + "\t" + field(item.frame) + "\t" +
           field(item.tag) + "\t" + field(item.reason);
}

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
    upgrade.prepare(*block);
    for (DataNode* node : *block->GiveMyDataList()) {
        if (node->isOfType(ASTnode::SAVEFRAMENODE)) {
            upgrade.frame(*static_cast<SaveFrameNode*>(node));
            continue;
        }
        std::vector<std::string> tags{node->myName()};
        if (node->isOfType(ASTnode::DATALOOPNODE)) {
            auto& loop = *static_cast<DataLoopNode*>(node);
            tags.clear();
            for (std::size_t c = 0; !loop.getNames().empty() && c < loop.getNames()[0]->size(); ++c)
                tags.push_back((*loop.getNames()[0])[c]->myName());
        }
        for (const std::string& tag : tags)
            upgrade.leave_out(LeftOut::Kind::Outside, "", "", tag, "'" + tag + "' stands outside any save frame; left out");
    }
    upgrade.finish();
    return true;
}
