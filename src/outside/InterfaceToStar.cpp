// Groups the interface rows into save frames by table and Sf_ID and writes them in the order
// their free rows stand in the file; loops without a parent row get save frames of their own.
#include "InterfaceToStar.h"

#include "DictionaryCategories.h"
#include "InterfaceTables.h"
#include "StarTextWriter.h"
#include "StarToInterface.h"

#include <map>
#include <optional>
#include <set>
#include <unordered_map>

namespace {

bool given(const std::string& v) {
    return !v.empty() && v != "?" && v != ".";
}

// A save frame's name is one word of the STAR text: a framecode made from a name with blanks
// (a chemical component called "X CLUSTER Y") gets underscores in their place.
std::string frame_word(std::string name) {
    for (char& c : name)
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            c = '_';
    return name;
}

bool is_free_table(const InterfaceTable& t) {
    return t.find_column("Sf_category") >= 0 || t.find_column("Sf_framecode") >= 0;
}

struct LoopPart {
    const InterfaceTable* table;
    std::vector<std::size_t> rows;
};

struct Frame {
    std::string name;
    std::string category;               // the value of Sf_category
    const InterfaceTable* free = nullptr;
    std::size_t freeRow = 0;
    std::vector<LoopPart> loops;
};

class FrameBuilder {
public:
    FrameBuilder(std::vector<const InterfaceTable*> tables, const DictionaryCategories& dictionary)
        : tables_(std::move(tables)), dictionary_(dictionary) {
        for (const InterfaceTable* t : tables_)
            if (is_free_table(*t))
                add_free_rows(*t);
        for (const InterfaceTable* t : tables_)
            if (!is_free_table(*t))
                add_loop_rows(*t);
    }

    const std::vector<Frame>& frames() const { return frames_; }

private:
    static std::string sf_id(const InterfaceTable& t, std::size_t row) {
        long c = t.find_column(kSfIdColumn);
        return c < 0 ? std::string("1") : t.cell(static_cast<std::size_t>(c), row);
    }

    std::string unique_name(std::string name) {
        std::string candidate = name;
        for (int n = 2; !names_.insert(candidate).second; ++n)
            candidate = name + "_" + std::to_string(n);
        return candidate;
    }

    void add_free_rows(const InterfaceTable& t) {
        const long code = t.find_column("Sf_framecode");
        const long cat = t.find_column("Sf_category");
        for (std::size_t r = 0; r < t.rows(); ++r) {
            Frame f;
            f.free = &t;
            f.freeRow = r;
            const std::string id = sf_id(t, r);
            f.category = cat >= 0 && given(t.cell(static_cast<std::size_t>(cat), r))
                             ? t.cell(static_cast<std::size_t>(cat), r)
                             : lower_case(t.name());
            f.name = unique_name(frame_word(code >= 0 && given(t.cell(static_cast<std::size_t>(code), r))
                                                ? t.cell(static_cast<std::size_t>(code), r)
                                                : lower_case(t.name()) + "_" + id));
            byKey_.emplace(t.name() + "\n" + id, frames_.size());
            frames_.push_back(std::move(f));
        }
    }

    bool same_saveframe_category(const InterfaceTable& a, const InterfaceTable& b) const {
        const std::optional<std::string> fa = dictionary_.saveframe_category(a.name());
        const std::optional<std::string> fb = dictionary_.saveframe_category(b.name());
        return fa && fb && lower_case(*fa) == lower_case(*fb);
    }

    // The free table whose name + "_ID" the loop has as a column: the one the tag map puts in
    // the loop's own saveframe category (an experiment refers to its sample, conditions and
    // spectrometer too, but belongs to its experiment list), else the one with the longest
    // name; Entry only when no other fits.
    const InterfaceTable* parent_of(const InterfaceTable& loop) const {
        const InterfaceTable* best = nullptr;
        for (const InterfaceTable* t : tables_) {
            if (!is_free_table(*t) || loop.find_column(t->name() + "_ID") < 0)
                continue;
            if (same_saveframe_category(*t, loop))
                return t;
            if (!best || best->name() == "Entry" ||
                (t->name() != "Entry" && t->name().size() > best->name().size()))
                best = t;
        }
        return best;
    }

    void add_loop_rows(const InterfaceTable& t) {
        const InterfaceTable* parent = parent_of(t);
        // Rows of one Sf_ID go together, in their order, into one frame.
        std::map<std::size_t, LoopPart> parts; // by frame index
        for (std::size_t r = 0; r < t.rows(); ++r) {
            const std::string id = sf_id(t, r);
            std::size_t frame;
            auto it = parent ? byKey_.find(parent->name() + "\n" + id) : byKey_.end();
            if (it != byKey_.end()) {
                frame = it->second;
            } else {
                auto own = byKey_.find(t.name() + "\n" + id);
                if (own == byKey_.end()) {
                    Frame f;
                    f.category = lower_case(t.name());
                    f.name = unique_name(frame_word(lower_case(t.name()) + "_" + id));
                    own = byKey_.emplace(t.name() + "\n" + id, frames_.size()).first;
                    frames_.push_back(std::move(f));
                }
                frame = own->second;
            }
            LoopPart& part = parts[frame];
            part.table = &t;
            part.rows.push_back(r);
        }
        for (auto& [frame, part] : parts)
            frames_[frame].loops.push_back(std::move(part));
    }

    std::vector<const InterfaceTable*> tables_;
    const DictionaryCategories& dictionary_;
    std::vector<Frame> frames_;
    std::unordered_map<std::string, std::size_t> byKey_; // table + "\n" + Sf_ID -> frame
    std::set<std::string> names_;
};

// The NMR-STAR tag prefix of a table: its category in the dictionary's tag map.
using StarNames = std::unordered_map<const InterfaceTable*, std::string>;

void write_frame(const Frame& f, StarTextWriter& w, const StarNames& starNames) {
    w.begin_save_frame(f.name);
    if (f.free) {
        const InterfaceTable& t = *f.free;
        for (std::size_t c = 0; c < t.columns().size(); ++c)
            if (t.columns()[c] != kSfIdColumn)
                w.item("_" + starNames.at(&t) + "." + t.columns()[c], t.cell(c, f.freeRow));
    }
    for (const LoopPart& part : f.loops) {
        const InterfaceTable& t = *part.table;
        std::vector<std::string> tags;
        std::vector<std::size_t> cols;
        for (std::size_t c = 0; c < t.columns().size(); ++c)
            if (t.columns()[c] != kSfIdColumn) {
                tags.push_back("_" + starNames.at(&t) + "." + t.columns()[c]);
                cols.push_back(c);
            }
        if (tags.empty())
            continue;
        w.begin_loop(tags);
        std::vector<const std::string*> values(cols.size());
        for (std::size_t r : part.rows) {
            for (std::size_t i = 0; i < cols.size(); ++i)
                values[i] = &t.cell(cols[i], r);
            w.row(values);
        }
        w.end_loop();
    }
    w.end_save_frame();
}

} // namespace

void interface_to_star(const InterfaceFile& tables, const DictionaryCategories& dictionary,
                       std::ostream& out, std::vector<std::string>& skipped) {
    std::vector<const InterfaceTable*> known;
    StarNames starNames;
    for (const InterfaceTable& t : tables.tables()) {
        if (std::optional<std::string> star = dictionary.star_category(t.name())) {
            known.push_back(&t);
            starNames.emplace(&t, *star);
        } else
            skipped.push_back("category '" + t.name() + "' is not in the dictionary; skipped");
    }
    FrameBuilder builder(std::move(known), dictionary);
    StarTextWriter writer(out);
    writer.data_block(tables.block);
    for (const Frame& f : builder.frames())
        write_frame(f, writer, starNames);
}
