// Which frames of a session hold a framecode: every table that names frames is read once, a
// frame being its rows of one Sf_ID (or one row, where each row is a frame), so that a
// framecode is judged against the whole entry and not only against the frames of its own
// category, and a label is followed to the frame the archive links it to.
#include "SessionFramecodes.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "CifFileObj.h"
#include "CifString.h"
#include "CifViewObj.h"
#include "SessionShapes.h"
#include "TableCells.h"

namespace {

// Reads the tables of a block that name frames into one flat list and answers three questions from
// it: who else holds a framecode, which frame a label links to, and which names or labels do not
// fit. SessionFrames takes its picture once, in its constructor, and later changes to the tables
// do not reach it. The checks build a picture of their own, while carry_renames is handed one made
// before the save, since only that still knows the old names. A frame is matched between the two
// states by table and key, never by its name.
const char* const kFramecodeColumn = "Sf_framecode";

// The names of the block's tables; the file hands them out as new[] texts in a new[] array.
std::vector<std::string> table_names(CifFileObj* fobj, const char* blockId)
{
    std::vector<std::string> out;
    if (fobj == nullptr || blockId == nullptr)
        return out;
    int n = 0;
    std::unique_ptr<char*[]> names(fobj->GetTableNames(blockId, n));
    for (int i = 0; names && i < n; ++i) {
        // Each text is taken over on its own pass, as the outer array frees only the pointers.
        std::unique_ptr<char[]> name(names[i]);
        if (name)
            out.emplace_back(name.get());
    }
    return out;
}

// A frame's identity across a save: its table and key.
std::string frame_key(const std::string& table, long key) { return lower_case(table) + "\n" + std::to_string(key); }

// A label column of a table: its number, the category of frames it links to and the column of
// its twin, the frame's ID (-1 when the table has none).
struct LabelColumn {
    int col = -1;
    std::string category;
    int idCol = -1;
};
std::vector<LabelColumn> label_columns(ISTable* t)
{
    // A null table gives an empty list, which the callers rely on to pass over a table that could
    // not be had.
    std::vector<LabelColumn> out;
    std::unique_ptr<ReVarCifArray<CifString>> names(t != nullptr ? t->GetColumnNames() : nullptr);
    for (unsigned i = 0; names && i < names->Length(); ++i) {
        const std::string name = (*names)[i].Text();
        // The dereference needs label_id_column to give a name for every column that
        // label_category accepts.
        if (std::optional<std::string> category = label_category(name))
            out.push_back({static_cast<int>(i), std::move(*category), column_no_case(t, label_id_column(name)->c_str())});
    }
    return out;
}

// The column of an item ("_table.column" -> "column").
std::string item_column(const char* item)
{
    // "_Entry.Title" gives "Title"; a text without a dot is returned whole.
    const char* dot = std::strchr(item, '.');
    return dot != nullptr ? dot + 1 : item;
}

} // namespace

bool names_frames(CifViewObj* view, const char* item)
{
    return view != nullptr && item != nullptr && view->GetItemSfNameFlg(item) == 1;
}

std::optional<FrameNaming> frame_naming(CifViewObj* view, ISTable* table)
{
    if (view == nullptr || table == nullptr)
        return std::nullopt;
    const std::string name = table->GetName();
    std::unique_ptr<ReVarCifArray<CifString>> items(view->GetCategoryItems(name.c_str()));
    for (unsigned i = 0; items && i < items->Length(); ++i) {
        const char* item = (*items)[i].Text();
        const std::string column = item_column(item);
        // A view may list a naming item whose column this table lacks, so the search goes on to
        // the next one.
        if (!names_frames(view, item) || column_no_case(table, column.c_str()) < 0)
            continue;
        const bool perRow = !same_name(column, kFramecodeColumn);
        // NMR_spectrometer_view named by its Name column gives category NMR_spectrometer, one
        // frame per row; a table named by Sf_framecode keeps its own name as category.
        return FrameNaming{perRow && same_name(name, kSpectrometerList) ? kSpectrometerCategory : name, column, perRow};
    }
    return std::nullopt;
}

SessionFrames::SessionFrames(CifViewObj* view, CifFileObj* fobj, const char* blockId)
{
    // Rows that repeat the same name under one key fold into one frame, but a second name under
    // that key makes an entry of its own.
    std::map<std::string, std::size_t> seen; // table, key and framecode -> frame
    for (const std::string& name : table_names(fobj, blockId)) {
        ISTable* t = fobj->GetTablePtr(blockId, name.c_str());
        const std::optional<FrameNaming> naming = frame_naming(view, t);
        if (!naming)
            continue;
        // Done before the rows are read, so a table without named rows still makes its category
        // known.
        directory_.know_category(naming->category);
        const int nameCol = column_no_case(t, naming->column.c_str());
        const int sfCol = column_no_case(t, "Sf_ID");
        const int idCol = column_no_case(t, "ID");
        for (int row : live_rows(t)) {
            const char* code = cell_ptr(t, nameCol, row);
            if (is_null_value(code))
                continue;
            // Without an Sf_ID column the row number serves as key. Keys are comparable only
            // within one table.
            const long key = naming->perRow || sfCol < 0 ? row : std::strtol(cell_ptr(t, sfCol, row), nullptr, 10);
            const char* id = cell_ptr(t, idCol, row);
            // The size of the list is the place the new frame takes if it is appended below.
            const auto [at, fresh] = seen.emplace(frame_key(name, key) + "\n" + code, frames_.size());
            if (!fresh) {
                // The first ID set wins: if the rows of Sf_ID 3 have the IDs "?" and then "1", the
                // frame's ID becomes "1".
                if (frames_[at->second].id.empty() && !is_null_value(id))
                    frames_[at->second].id = id;
                continue;
            }
            frames_.push_back({naming->category, name, key, code, is_null_value(id) ? "" : id});
        }
    }
    // A frame is known by its ID once all its rows are read.
    for (const SessionFrame& f : frames_)
        directory_.add(f.category, f.framecode, f.id);
}

bool SessionFrames::frame_category(const std::string& category) const { return directory_.knows_category(category); }

const SessionFrame* SessionFrames::holder(const std::string& category, long key, const std::string& framecode) const
{
    // The result points into frames_, so it is valid only as long as this object is.
    if (const std::vector<std::size_t>* frames = directory_.named(framecode))
        for (std::size_t i : *frames) {
            const SessionFrame& f = frames_[i];
            // Both category and key must match for a frame to count as the asker itself; the same
            // key in another category is a different frame.
            if (!same_name(f.category, category) || f.key != key)
                return &f;
        }
    return nullptr;
}

const SessionFrame* SessionFrames::linked(const std::string& category, const std::string& label,
                                          const std::string& storedId) const
{
    // The directory was filled in the order of frames_, so its number is an index there.
    const std::size_t f = directory_.linked(category, label, storedId);
    return f != FrameDirectory::kNone ? &frames_[f] : nullptr;
}

std::vector<SharedFramecode> shared_framecodes(CifViewObj* view, CifFileObj* fobj, const char* blockId)
{
    std::vector<SharedFramecode> shared;
    std::map<std::string, std::size_t> at; // framecode as compared -> its place in `shared`
    const SessionFrames frames(view, fobj, blockId);
    for (const SessionFrame& f : frames.frames()) {
        auto [place, added] = at.emplace(frame_name_key(f.framecode), shared.size());
        if (added)
            shared.push_back({f.framecode, {}});
        // Runs for the first holder too, so a category stands once for each frame and may repeat.
        shared[place->second].categories.push_back(f.category);
    }
    // Must come last: erasing shifts the places that the map holds.
    std::erase_if(shared, [](const SharedFramecode& s) { return s.categories.size() < 2; });
    return shared;
}

std::vector<StoredLabel> unlinked_labels(CifViewObj* view, CifFileObj* fobj, const char* blockId)
{
    std::vector<StoredLabel> found;
    const SessionFrames frames(view, fobj, blockId);
    for (const std::string& name : table_names(fobj, blockId)) {
        ISTable* t = fobj->GetTablePtr(blockId, name.c_str());
        const std::vector<LabelColumn> labels = label_columns(t);
        if (labels.empty())
            continue;
        // The table is not null here, since a null one has no label columns.
        std::unique_ptr<ReVarCifArray<CifString>> columns(t->GetColumnNames());
        const int sfCol = column_no_case(t, "Sf_ID");
        for (int row : live_rows(t))
            for (const LabelColumn& l : labels) {
                const char* value = cell_ptr(t, l.col, row);
                // Labels of a category the session keeps no frames for are left out, as there is
                // nothing to judge them by.
                if (is_null_value(value) || !frames.frame_category(l.category))
                    continue;
                if (frames.linked(l.category, value, cell_ptr(t, l.idCol, row)) == nullptr)
                    found.push_back({name, (*columns)[static_cast<unsigned>(l.col)].Text(), row,
                                     sfCol >= 0 ? std::strtol(cell_ptr(t, sfCol, row), nullptr, 10) : 0, value,
                                     l.category});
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
    // Should a frame be listed twice, its first rename counts.
    for (std::size_t i = 0; i < renames.size(); ++i)
        renamed.emplace(frame_key(renames[i].table, renames[i].key), i);
    for (const std::string& name : table_names(fobj, blockId)) {
        ISTable* t = fobj->GetTablePtr(blockId, name.c_str());
        bool changed = false;
        for (const LabelColumn& l : label_columns(t)) {
            const int col = l.col;
            std::map<std::size_t, std::size_t> counts; // rename -> labels carried
            for (int row : live_rows(t)) {
                const std::string value = cell_ptr(t, col, row);
                // Looked up among the old names. If two frames swap names, A to B and B to A, a
                // label of the first becomes B and is not carried on to A, because each cell is
                // resolved once and against the earlier picture.
                const SessionFrame* f = before.linked(l.category, value, cell_ptr(t, l.idCol, row));
                const auto it = f != nullptr ? renamed.find(frame_key(f->table, f->key)) : renamed.end();
                // A label that already reads as the new name is neither rewritten nor counted.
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
        // Written once, after all label columns are done, and only if a cell changed.
        if (changed)
            fobj->WriteTable(t, blockId, name.c_str());
    }
    return carried;
}
