// Which frames of a session hold a framecode: every table that names frames is read once, a
// frame being its rows of one Sf_ID (or one row, where each row is a frame), so that a
// framecode is judged against the whole entry and not only against the frames of its own
// category, and a label is followed to the frame the archive links it to.
#include "SessionFramecodes.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "CifFileObj.h"
#include "CifString.h"
#include "TableCells.h"

namespace {

// Tables each of whose rows is a frame of a category of its own, named by a column of theirs.
struct RowNamedFrames {
    const char* table;
    const char* category;
    const char* column;
};
constexpr RowNamedFrames kRowNamedFrames[] = {
    {"NMR_spectrometer_view", "NMR_spectrometer", "Name"},
};
const char* const kFramecodeColumn = "Sf_framecode";

bool same_text(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// The names of the block's tables; the file hands them out as new[] texts in a new[] array.
std::vector<std::string> table_names(CifFileObj* fobj, const char* blockId)
{
    std::vector<std::string> out;
    if (fobj == nullptr || blockId == nullptr)
        return out;
    int n = 0;
    std::unique_ptr<char*[]> names(fobj->GetTableNames(blockId, n));
    for (int i = 0; names && i < n; ++i) {
        std::unique_ptr<char[]> name(names[i]);
        if (name)
            out.emplace_back(name.get());
    }
    return out;
}

// A frame's identity across a save: its table and key.
std::string frame_key(const std::string& table, long key) { return lower_case(table) + "\n" + std::to_string(key); }

// The label columns of a table: each column's number and the category it links to.
std::vector<std::pair<int, std::string>> label_columns(ISTable* t)
{
    std::vector<std::pair<int, std::string>> out;
    std::unique_ptr<ReVarCifArray<CifString>> names(t != nullptr ? t->GetColumnNames() : nullptr);
    for (unsigned i = 0; names && i < names->Length(); ++i)
        if (std::optional<std::string> category = label_category((*names)[i].Text()))
            out.emplace_back(static_cast<int>(i), *category);
    return out;
}

} // namespace

bool names_frames(const std::string& table, const std::string& column)
{
    for (const RowNamedFrames& r : kRowNamedFrames)
        if (same_text(table, r.table) && same_text(column, r.column))
            return true;
    return same_text(column, kFramecodeColumn);
}

std::optional<FrameNaming> frame_naming(ISTable* table)
{
    if (table == nullptr)
        return std::nullopt;
    for (const RowNamedFrames& r : kRowNamedFrames)
        if (strcasecmp(table->GetName(), r.table) == 0 && column_no_case(table, r.column) >= 0)
            return FrameNaming{r.category, r.column, true};
    if (column_no_case(table, kFramecodeColumn) >= 0)
        return FrameNaming{table->GetName(), kFramecodeColumn, false};
    return std::nullopt;
}

SessionFrames::SessionFrames(CifFileObj* fobj, const char* blockId)
{
    std::vector<std::pair<ISTable*, FrameNaming>> tables;
    for (const std::string& name : table_names(fobj, blockId)) {
        ISTable* t = fobj->GetTablePtr(blockId, name.c_str());
        if (std::optional<FrameNaming> naming = frame_naming(t)) {
            directory_.know_category(naming->category);
            tables.emplace_back(t, std::move(*naming));
        }
    }
    // The frames named by framecodes first: a row of a list whose name a frame of its category
    // has as its framecode is that frame, as in the archive. A frame is known by its name once its
    // table is read, when the ID of its rows is known.
    std::map<std::string, std::size_t> seen; // table, key and framecode -> frame
    for (const bool perRow : {false, true})
        for (const auto& [t, naming] : tables) {
            if (naming.perRow != perRow)
                continue;
            const int nameCol = column_no_case(t, naming.column.c_str());
            const int sfCol = column_no_case(t, "Sf_ID");
            const int idCol = column_no_case(t, "ID");
            for (int row : live_rows(t)) {
                const char* code = cell_ptr(t, nameCol, row);
                if (is_null_value(code))
                    continue;
                const std::vector<std::size_t>* named = directory_.named(code);
                if (perRow && named != nullptr && std::any_of(named->begin(), named->end(), [&](std::size_t i) {
                        return same_text(frames_[i].category, naming.category) && frames_[i].table != t->GetName();
                    }))
                    continue;
                const long key = perRow || sfCol < 0 ? row : std::strtol(cell_ptr(t, sfCol, row), nullptr, 10);
                const char* id = cell_ptr(t, idCol, row);
                const auto [at, fresh] = seen.emplace(frame_key(t->GetName(), key) + "\n" + code, frames_.size());
                if (!fresh) {
                    if (frames_[at->second].id.empty() && !is_null_value(id))
                        frames_[at->second].id = id;
                    continue;
                }
                frames_.push_back({naming.category, t->GetName(), key, code, is_null_value(id) ? "" : id});
            }
            for (std::size_t f = directory_.size(); f < frames_.size(); ++f)
                directory_.add(frames_[f].category, frames_[f].framecode, frames_[f].id);
        }
}

bool SessionFrames::frame_category(const std::string& category) const { return directory_.knows_category(category); }

const SessionFrame* SessionFrames::holder(const std::string& category, long key, const std::string& framecode) const
{
    if (const std::vector<std::size_t>* frames = directory_.named(framecode))
        for (std::size_t i : *frames) {
            const SessionFrame& f = frames_[i];
            if (!same_text(f.category, category) || f.key != key)
                return &f;
        }
    return nullptr;
}

const SessionFrame* SessionFrames::linked(const std::string& category, const std::string& label,
                                          const std::string& storedId) const
{
    const std::size_t f = directory_.linked(category, label, storedId);
    return f != FrameDirectory::kNone ? &frames_[f] : nullptr;
}

std::vector<SharedFramecode> shared_framecodes(CifFileObj* fobj, const char* blockId)
{
    std::vector<SharedFramecode> shared;
    std::map<std::string, std::size_t> at; // framecode as compared -> its place in `shared`
    const SessionFrames frames(fobj, blockId);
    for (const SessionFrame& f : frames.frames()) {
        auto [place, added] = at.emplace(frame_name_key(f.framecode), shared.size());
        if (added)
            shared.push_back({f.framecode, {}});
        shared[place->second].categories.push_back(f.category);
    }
    std::erase_if(shared, [](const SharedFramecode& s) { return s.categories.size() < 2; });
    return shared;
}

std::vector<StoredLabel> unlinked_labels(CifFileObj* fobj, const char* blockId)
{
    std::vector<StoredLabel> found;
    const SessionFrames frames(fobj, blockId);
    for (const std::string& name : table_names(fobj, blockId)) {
        ISTable* t = fobj->GetTablePtr(blockId, name.c_str());
        const std::vector<std::pair<int, std::string>> labels = label_columns(t);
        if (labels.empty())
            continue;
        std::unique_ptr<ReVarCifArray<CifString>> columns(t->GetColumnNames());
        const int sfCol = column_no_case(t, "Sf_ID");
        for (int row : live_rows(t))
            for (const auto& [col, category] : labels) {
                const char* value = cell_ptr(t, col, row);
                if (is_null_value(value) || !frames.frame_category(category))
                    continue;
                const char* id = cell_ptr(t, column_no_case(t, (category + "_ID").c_str()), row);
                if (frames.linked(category, value, id) == nullptr)
                    found.push_back({name, (*columns)[static_cast<unsigned>(col)].Text(), row,
                                     sfCol >= 0 ? std::strtol(cell_ptr(t, sfCol, row), nullptr, 10) : 0, value,
                                     category});
            }
    }
    return found;
}

std::vector<CarriedLabels> carry_renames(CifFileObj* fobj, const char* blockId, const SessionFrames& before,
                                         const std::vector<FrameRename>& renames)
{
    std::vector<CarriedLabels> carried;
    if (renames.empty())
        return carried;
    std::map<std::string, std::size_t> renamed; // frame -> its rename
    for (std::size_t i = 0; i < renames.size(); ++i)
        renamed.emplace(frame_key(renames[i].table, renames[i].key), i);
    for (const std::string& name : table_names(fobj, blockId)) {
        ISTable* t = fobj->GetTablePtr(blockId, name.c_str());
        const std::vector<std::pair<int, std::string>> labels = label_columns(t);
        bool changed = false;
        for (const auto& [col, category] : labels) {
            const int idCol = column_no_case(t, (category + "_ID").c_str());
            std::map<std::size_t, std::size_t> counts; // rename -> labels carried
            for (int row : live_rows(t)) {
                const std::string value = cell_ptr(t, col, row);
                const SessionFrame* f = before.linked(category, value, cell_ptr(t, idCol, row));
                const auto it = f != nullptr ? renamed.find(frame_key(f->table, f->key)) : renamed.end();
                if (it == renamed.end() || value == renames[it->second].to)
                    continue;
                set_cell(t, col, row, renames[it->second].to.c_str());
                ++counts[it->second];
                changed = true;
            }
            std::unique_ptr<ReVarCifArray<CifString>> columns(t->GetColumnNames());
            for (const auto& [rename, count] : counts)
                carried.push_back({rename, name, (*columns)[static_cast<unsigned>(col)].Text(), count});
        }
        if (changed)
            fobj->WriteTable(t, blockId, name.c_str());
    }
    return carried;
}
