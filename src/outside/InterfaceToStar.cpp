// Groups the interface rows into save frames and writes them as NMR-STAR 3.1 entries have them.
// With the site's tag map a table's saveframe category decides its frame: the first table the
// map lists for a category gives the frames their free tags, one frame per row, and every other
// table of the category is a loop in the frame whose free row has the same Sf_ID. Without the
// map (a DDL2 dictionary) a table with Sf_category or Sf_framecode columns gives the frames and
// a loop goes with the parent whose name + "_ID" it has as a column. Every row is written with
// the links a 3.1 entry gives it, whether the session keeps them or not: the entry's ID, the ID
// of the frame a loop row belongs to, and the ID of each frame it names by its framecode among
// the frames of the category the name of its label gives (the label is the link; the stored ID
// only chooses among frames the label names alike). A frame has one name, its save frame's,
// which its framecode and every label that links to it write.
#include "InterfaceToStar.h"

#include "ArchiveValues.h"
#include "DictionaryCategories.h"
#include "FrameNames.h"
#include "InterfaceTables.h"
#include "StarTextWriter.h"
#include "StarToInterface.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

namespace {

const char* const kSfCategoryColumn = "Sf_category";
const char* const kIdColumn = "ID";
const char* const kEntryIdColumn = "Entry_ID";
// The end of the ID twin of a column that refers to a save frame by its framecode.
const std::string kIdSuffix = "_ID";
const char* const kSfFramecodeColumn = "Sf_framecode";
// Frame groups: the frames of one saveframe category, or of one unmapped table.
const std::string kCategoryGroup = "category\n";
const std::string kTableGroup = "table\n";

bool has_frame_columns(const InterfaceTable& t) {
    return t.find_column(kSfCategoryColumn) >= 0 || t.find_column(kSfFramecodeColumn) >= 0;
}

// A given value of the column in the row, or "".
std::string given_cell(const InterfaceTable& t, const char* column, std::size_t row) {
    const long c = t.find_column(column);
    return c >= 0 && given_value(t.cell(static_cast<std::size_t>(c), row))
               ? t.cell(static_cast<std::size_t>(c), row)
               : std::string();
}

struct LoopPart {
    const InterfaceTable* table;
    std::vector<std::size_t> rows;
};

struct Frame {
    std::string group;       // the frames one table or one saveframe category gives
    std::string category;    // the value of Sf_category
    std::string framecode;   // the value of Sf_framecode; "" until the frames are named
    std::string name;        // the save frame's name
    std::string generated;   // the name to make unique when the frame has no framecode
    std::string tagCategory; // the tag category of Sf_category and Sf_framecode; "": none
    const InterfaceTable* free = nullptr;
    std::size_t freeRow = 0;
    std::string id;          // the free row's given ID, "" when it has none
    std::vector<LoopPart> loops;
};

// The NMR-STAR tag prefix of a table: its category in the dictionary's tag map.
using StarNames = std::unordered_map<const InterfaceTable*, std::string>;

class FrameBuilder {
public:
    FrameBuilder(std::vector<const InterfaceTable*> tables, const DictionaryCategories& dictionary,
                 const StarNames& starNames)
        : tables_(std::move(tables)), dictionary_(dictionary), starNames_(starNames) {
        for (const InterfaceTable* t : tables_)
            if (is_free(*t))
                add_free_rows(*t);
        for (const InterfaceTable* t : tables_)
            if (!is_free(*t))
                add_loop_rows(*t);
        name_frames();
    }

    const std::vector<Frame>& frames() const { return frames_; }

private:
    static std::string sf_id(const InterfaceTable& t, std::size_t row) {
        long c = t.find_column(kSfIdColumn);
        return c < 0 ? std::string("1") : t.cell(static_cast<std::size_t>(c), row);
    }

    std::optional<std::string> mapped_category(const InterfaceTable& t) const {
        return dictionary_.saveframe_category(t.name());
    }

    bool is_free(const InterfaceTable& t) const {
        if (std::optional<std::string> category = mapped_category(t)) {
            std::optional<std::string> free = dictionary_.free_table(*category);
            return free && lower_case(*free) == lower_case(t.name());
        }
        return has_frame_columns(t);
    }

    // The frames of a mapped table are those of its saveframe category; an unmapped free
    // table's are its own.
    std::string group_of(const InterfaceTable& t) const {
        if (std::optional<std::string> category = mapped_category(t))
            return kCategoryGroup + lower_case(*category);
        return kTableGroup + t.name();
    }

    std::size_t add_frame(Frame f, const std::string& id) {
        const std::size_t index = frames_.size();
        byKey_.emplace(f.group + "\n" + id, index);
        firstOfGroup_.emplace(f.group, index);
        frames_.push_back(std::move(f));
        return index;
    }

    void add_free_rows(const InterfaceTable& t) {
        const std::optional<std::string> category = mapped_category(t);
        for (std::size_t r = 0; r < t.rows(); ++r) {
            // A row without a value (the one the spectrometer rule leaves) is no frame.
            if (!row_holds_values(t, r))
                continue;
            Frame f;
            f.group = group_of(t);
            f.free = &t;
            f.freeRow = r;
            f.tagCategory = starNames_.at(&t);
            f.category = given_cell(t, kSfCategoryColumn, r);
            if (f.category.empty())
                f.category = category ? *category : lower_case(t.name());
            f.framecode = given_cell(t, kSfFramecodeColumn, r);
            f.id = given_cell(t, kIdColumn, r);
            const std::string id = sf_id(t, r);
            f.generated = category ? *category : lower_case(t.name()) + "_" + id;
            add_frame(std::move(f), id);
        }
    }

    // The frame of a loop-only part of a saveframe category: its free tags are only the
    // frame's category and framecode, under the tag category of the category's free table.
    Frame category_frame(const InterfaceTable& t, const std::string& category) const {
        Frame f;
        f.group = group_of(t);
        f.category = category;
        f.generated = category;
        std::optional<std::string> free = dictionary_.free_table(category);
        std::optional<std::string> star = free ? dictionary_.star_category(*free) : std::nullopt;
        f.tagCategory = star ? *star : starNames_.at(&t);
        return f;
    }

    // An unmapped loop's frame: the free table whose name + "_ID" the loop has as a column,
    // the one the tag map puts in the loop's own saveframe category (an experiment refers to
    // its sample, conditions and spectrometer too, but belongs to its experiment list), else
    // the one with the longest name; Entry only when no other fits.
    const InterfaceTable* parent_of(const InterfaceTable& loop) const {
        const InterfaceTable* best = nullptr;
        for (const InterfaceTable* t : tables_) {
            if (!is_free(*t) || loop.find_column(t->name() + "_ID") < 0)
                continue;
            if (!best || best->name() == "Entry" ||
                (t->name() != "Entry" && t->name().size() > best->name().size()))
                best = t;
        }
        return best;
    }

    std::size_t frame_of_row(const InterfaceTable& t, std::size_t r,
                             const std::optional<std::string>& category,
                             const InterfaceTable* parent) {
        const std::string id = sf_id(t, r);
        const std::string group = category ? group_of(t) : parent ? group_of(*parent) : "";
        if (!group.empty()) {
            auto it = byKey_.find(group + "\n" + id);
            if (it != byKey_.end())
                return it->second;
            // A row that names no frame of its own goes with the category's first frame.
            auto first = firstOfGroup_.find(group);
            if (category && !given_value(id) && first != firstOfGroup_.end())
                return first->second;
        }
        if (category)
            return add_frame(category_frame(t, *category), id);
        auto own = byKey_.find(kTableGroup + t.name() + "\n" + id);
        if (own != byKey_.end())
            return own->second;
        Frame f;
        f.group = kTableGroup + t.name();
        f.category = lower_case(t.name());
        f.generated = lower_case(t.name()) + "_" + id;
        return add_frame(std::move(f), id);
    }

    void add_loop_rows(const InterfaceTable& t) {
        const std::optional<std::string> category = mapped_category(t);
        const InterfaceTable* parent = category ? nullptr : parent_of(t);
        // Rows of one frame go together, in their order, into one loop.
        std::map<std::size_t, LoopPart> parts; // by frame index
        for (std::size_t r = 0; r < t.rows(); ++r) {
            if (!row_holds_values(t, r))
                continue;
            LoopPart& part = parts[frame_of_row(t, r, category, parent)];
            part.table = &t;
            part.rows.push_back(r);
        }
        for (auto& [frame, part] : parts)
            frames_[frame].loops.push_back(std::move(part));
    }

    // Frame names that differ in letter case only are one name to a STAR reader.
    std::string unique_name(const std::string& name) {
        std::string candidate = name;
        for (int n = 2; !names_.insert(frame_name_key(candidate)).second; ++n)
            candidate = name + "_" + std::to_string(n);
        return candidate;
    }

    // Given framecodes first, so that each keeps its own word; the frames without one are
    // named after their category, numbered when the category has several.
    void name_frames() {
        std::map<std::string, int> perGroup;
        for (const Frame& f : frames_)
            ++perGroup[f.group];
        for (Frame& f : frames_)
            if (!f.framecode.empty())
                f.name = unique_name(frame_word(f.framecode));
        std::map<std::string, int> seen;
        for (Frame& f : frames_) {
            const int n = ++seen[f.group];
            if (!f.framecode.empty())
                continue;
            const bool numbered = f.group.rfind(kCategoryGroup, 0) == 0 && perGroup[f.group] > 1;
            f.name = unique_name(frame_word(numbered ? f.generated + "_" + std::to_string(n)
                                                     : f.generated));
            f.framecode = f.name;
        }
    }

    std::vector<const InterfaceTable*> tables_;
    const DictionaryCategories& dictionary_;
    const StarNames& starNames_;
    std::vector<Frame> frames_;
    std::unordered_map<std::string, std::size_t> byKey_;        // group + "\n" + Sf_ID -> frame
    std::unordered_map<std::string, std::size_t> firstOfGroup_; // group -> its first frame
    std::set<std::string> names_;
};

bool frame_identity_column(const std::string& column) {
    return column == kSfIdColumn || column == kSfCategoryColumn || column == kSfFramecodeColumn;
}

// The table's column that is the twin of its label column `label` (FrameNames.h); -1 for none.
long label_id_column_of(const InterfaceTable& t, const std::string& label) {
    for (std::size_t c = 0; c < t.columns().size(); ++c)
        if (is_label_id_column(label, t.columns()[c]))
            return static_cast<long>(c);
    return -1;
}

// What ties the archive's rows together as a 3.1 entry has them: the entry's ID and every frame,
// by its tag category and framecode, as a label finds it. A label names a frame of one category
// only (an experiment's Sample_label a frame of Sample), so it is looked up among that category's
// frames alone: a sample named as an entity is no entity. A label is judged only where the frames
// it may name are known: those of a category the file holds frames of, or whose frames the tag map
// gives; a label of any other category (one the dictionary leaves out, or none at all) is written
// as it is.
struct Links {
    std::string entryId;
    const std::vector<Frame>& frames;
    FrameDirectory directory; // the frames, numbered as in `frames`

    Links(const std::vector<Frame>& frameList, const ArchiveValues& values,
          const std::vector<std::string>& frameCategories)
        : entryId(values.entry_id()), frames(frameList) {
        for (const std::string& category : frameCategories)
            directory.know_category(category);
        for (const Frame& f : frameList)
            directory.add(f.tagCategory, f.framecode, f.id);
    }
    // Whether the labels of `category` are judged against the frames of the file.
    bool judged(const std::string& category) const { return directory.knows_category(category); }
    // The frame a given label of a judged category links to (an upload may give several frames
    // one framecode: the stored ID chooses among them); null when it names none of that category.
    const Frame* linked(const std::string& category, const std::string& label, const std::string& storedId) const {
        const std::size_t f = directory.linked(category, label, storedId);
        return f != FrameDirectory::kNone ? &frames[f] : nullptr;
    }
    // The ID a row's reference to a frame of `category` by `label` is written with: the ID of the
    // frame the label links to (the stored value where that frame has no ID, or no label is
    // given). A label that names no frame of the category links to none: the stored value stays
    // only where it is the ID of a frame of the category, the link the row held before.
    const std::string& reference(const std::string& category, const std::string& label,
                                 const std::string& stored) const {
        static const std::string none = "?";
        if (!given_value(label) || !judged(category))
            return stored;
        if (const Frame* f = linked(category, label, stored))
            return f->id.empty() ? stored : f->id;
        return directory.holds_id(category, stored) ? stored : none;
    }
};

// The item by which a loop row names the frame it belongs to is the frame's tag category +
// "_ID", except where 3.1 entries name it otherwise: the loops of a chemical component tie
// their rows to it by the component's code.
struct ParentLinkItem {
    const char* frameCategory;
    const char* item;
};
const ParentLinkItem kParentLinkItems[] = {
    {"Chem_comp", "Comp_ID"},
};

std::string parent_link_item(const std::string& frameCategory) {
    for (const ParentLinkItem& p : kParentLinkItems)
        if (lower_case(p.frameCategory) == lower_case(frameCategory))
            return p.item;
    return frameCategory + kIdSuffix;
}

// One column the archive writes for a table of a frame: one of the table's, or a link column
// the table lacks, whose values the archive derives.
struct OutColumn {
    std::string item;
    long col = -1;      // the table's column; -1 for a derived link
    enum Link { Cell, EntryId, FrameId, Reference, Label } link = Cell;
    long twin = -1;     // Reference: the column that names the frame by its framecode; Label: the
                        // column of its ID, -1 when the table has none
    std::string target; // Reference, Label: the tag category of the frames it names
    ArchiveValues::Column rule;
    mutable std::string word; // Label: the label made one word, for the row being written
};

// The columns written for the table `t` in frame `f`: the table's own but the frame's identity,
// then the links every row of a 3.1 entry carries. A reference by framecode ("X_label") gets the
// ID ("X_ID") of the frame of category X it names beside it; a loop row gets the ID of the frame
// it belongs to; every row but the entry's own gets the entry's ID. A link the table holds
// already keeps its place, and its stored value gives way to the ID of the frame its label
// links to (see `Links::reference`).
std::vector<OutColumn> out_columns(const InterfaceTable& t, bool loop, const Frame& f,
                                   const std::string& starName, const StarNames& starNames,
                                   const Links& links, const ArchiveValues& values) {
    const std::vector<ArchiveValues::Column> rules = values.columns(t);
    std::vector<OutColumn> out;
    out.reserve(t.columns().size() + 3);
    const std::string parentItem =
        loop && f.free && !f.id.empty() ? parent_link_item(starNames.at(f.free)) : std::string();
    const bool entryIds = !links.entryId.empty() && starName != "Entry";
    std::vector<std::pair<std::string, long>> labels; // the category each label column names, and the column
    for (std::size_t c = 0; c < t.columns().size(); ++c) {
        const std::string& name = t.columns()[c];
        if (loop ? name == kSfIdColumn : frame_identity_column(name))
            continue;
        OutColumn column{name, static_cast<long>(c), OutColumn::Cell, -1, {}, rules[c], {}};
        if (name == parentItem && name != kEntryIdColumn)
            column.link = OutColumn::FrameId;
        const std::optional<std::string> target = label_category(name);
        const long idCol = target ? label_id_column_of(t, name) : -1;
        if (target && column.link == OutColumn::Cell) {
            column.link = OutColumn::Label;
            column.twin = idCol;
            column.target = *target;
        }
        out.push_back(column);
        if (!target)
            continue;
        labels.emplace_back(*target, static_cast<long>(c));
        const std::string idItem = *label_id_column(name);
        if (!same_name(idItem, parentItem) && !same_name(idItem, kEntryIdColumn) && idCol < 0)
            out.push_back({idItem, -1, OutColumn::Reference, static_cast<long>(c), *target, {}, {}});
    }
    // A reference ID the table holds is judged against its label.
    for (OutColumn& column : out) {
        if (column.col < 0 || column.link != OutColumn::Cell)
            continue;
        const auto label = std::find_if(labels.begin(), labels.end(), [&](const auto& l) {
            return is_label_id_column(t.columns()[static_cast<std::size_t>(l.second)], column.item);
        });
        if (label != labels.end()) {
            column.link = OutColumn::Reference;
            column.twin = label->second;
            column.target = label->first;
        }
    }
    if (!parentItem.empty() && parentItem != kEntryIdColumn && t.find_column(parentItem) < 0)
        out.push_back({parentItem, -1, OutColumn::FrameId, -1, {}, {}, {}});
    if (entryIds && t.find_column(kEntryIdColumn) < 0)
        out.push_back({kEntryIdColumn, -1, OutColumn::EntryId, -1, {}, {}, {}});
    return out;
}

// The frame a given label of a judged category links to, chosen by the ID beside it; null when
// it names none.
const Frame* label_link(const OutColumn& column, const InterfaceTable& t, std::size_t row, const Links& links) {
    static const std::string null = "?";
    const std::string& label = t.cell(static_cast<std::size_t>(column.col), row);
    return links.linked(column.target, label, column.twin >= 0 ? t.cell(static_cast<std::size_t>(column.twin), row) : null);
}

const std::string& out_value(const OutColumn& column, const InterfaceTable& t, std::size_t row,
                             const Frame& f, const Links& links, const ArchiveValues& values) {
    static const std::string null = "?";
    const std::string& stored =
        column.col >= 0 ? values.value(column.rule, t, static_cast<std::size_t>(column.col), row) : null;
    switch (column.link) {
    case OutColumn::EntryId:
        return links.entryId;
    case OutColumn::FrameId:
        return f.id.empty() ? stored : f.id;
    case OutColumn::Reference:
        return links.reference(column.target, t.cell(static_cast<std::size_t>(column.twin), row), stored);
    case OutColumn::Label: {
        // A link is written with the name of its frame, as a reader that compares names
        // exactly finds it; a label that links to none is not given.
        if (!given_value(stored))
            return stored;
        if (links.judged(column.target)) {
            const Frame* linked = label_link(column, t, row, links);
            return linked != nullptr ? linked->name : null;
        }
        if (is_frame_word(stored))
            return stored;
        column.word = frame_word(stored);
        return column.word;
    }
    default:
        return stored;
    }
}

// A label the archive holds as not given, as it names no frame of the file: named in the report.
void report_unlinked(const OutColumn& c, const InterfaceTable& t, std::size_t row, const std::string& tag,
                     const Frame& f, const Links& links, std::vector<std::string>& report) {
    if (c.link != OutColumn::Label)
        return;
    const std::string& label = t.cell(static_cast<std::size_t>(c.col), row);
    if (given_value(label) && links.judged(c.target) && label_link(c, t, row, links) == nullptr)
        report.push_back(tag + " '" + label + "' in save frame " + f.name + " names no save frame of category " +
                         c.target + "; written as ?");
}

void write_frame(const Frame& f, StarTextWriter& w, const StarNames& starNames,
                 const ArchiveValues& values, const Links& links, std::vector<std::string>& report) {
    w.begin_save_frame(f.name);
    if (!f.tagCategory.empty()) {
        w.item("_" + f.tagCategory + "." + kSfCategoryColumn, f.category);
        w.item("_" + f.tagCategory + "." + kSfFramecodeColumn, f.name);
    }
    if (f.free) {
        const InterfaceTable& t = *f.free;
        const std::string& star = starNames.at(&t);
        for (const OutColumn& c : out_columns(t, false, f, star, starNames, links, values)) {
            const std::string tag = "_" + star + "." + c.item;
            report_unlinked(c, t, f.freeRow, tag, f, links, report);
            w.item(tag, out_value(c, t, f.freeRow, f, links, values), c.col >= 0 && c.rule.framecode);
        }
    }
    for (const LoopPart& part : f.loops) {
        const InterfaceTable& t = *part.table;
        const std::string& star = starNames.at(&t);
        const std::vector<OutColumn> columns = out_columns(t, true, f, star, starNames, links, values);
        if (columns.empty())
            continue;
        std::vector<std::string> tags;
        std::vector<bool> framecodes;
        for (const OutColumn& c : columns) {
            tags.push_back("_" + star + "." + c.item);
            framecodes.push_back(c.col >= 0 && c.rule.framecode);
        }
        w.begin_loop(tags);
        std::vector<const std::string*> row(columns.size());
        for (std::size_t r : part.rows) {
            for (std::size_t i = 0; i < columns.size(); ++i) {
                report_unlinked(columns[i], t, r, tags[i], f, links, report);
                row[i] = &out_value(columns[i], t, r, f, links, values);
            }
            w.row(row, &framecodes);
        }
        w.end_loop();
    }
    w.end_save_frame();
}

// The tag categories whose rows are frames, by the dictionary's tag map: those of the tables that
// give a saveframe category its free tags, whether the file holds frames of them or not.
std::vector<std::string> frame_categories(const std::vector<const InterfaceTable*>& tables,
                                          const DictionaryCategories& dictionary, const StarNames& starNames) {
    std::vector<std::string> out;
    for (const InterfaceTable* t : tables) {
        const std::optional<std::string> category = dictionary.saveframe_category(t->name());
        const std::optional<std::string> free = category ? dictionary.free_table(*category) : std::nullopt;
        if (free && lower_case(*free) == lower_case(t->name()))
            out.push_back(lower_case(starNames.at(t)));
    }
    return out;
}

} // namespace

void interface_to_star(const InterfaceFile& tables, const DictionaryCategories& dictionary,
                       std::ostream& out, std::vector<std::string>& skipped) {
    // The spectrometers are written as save frames of their own, as entries have them, in
    // the place of the session's table of them.
    const std::unique_ptr<InterfaceTable> spectrometers = archive_spectrometers(tables, dictionary);
    std::vector<const InterfaceTable*> known;
    StarNames starNames;
    auto keep = [&](const InterfaceTable* t, const std::string& star) {
        known.push_back(t);
        starNames.emplace(t, star);
    };
    for (const InterfaceTable& t : tables.tables()) {
        std::optional<std::string> star = dictionary.star_category(t.name());
        if (!star)
            skipped.push_back("category '" + t.name() + "' is not in the dictionary; skipped");
        else if (spectrometers && t.name() == spectrometers->name())
            keep(spectrometers.get(), *star);
        else
            keep(&t, *star);
    }
    if (spectrometers && !tables.find(spectrometers->name()))
        keep(spectrometers.get(), *dictionary.star_category(spectrometers->name()));

    const ArchiveValues values(known);
    FrameBuilder builder(known, dictionary, starNames);
    StarTextWriter writer(out);
    // An entry's data block is named after its ID, as the archive's entries are.
    writer.data_block(values.entry_id().empty() ? tables.block : frame_word(values.entry_id()));
    const Links links(builder.frames(), values, frame_categories(known, dictionary, starNames));
    for (const Frame& f : builder.frames())
        write_frame(f, writer, starNames, values, links, skipped);
}
