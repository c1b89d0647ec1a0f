// Which frames of a session hold a framecode: every table with an Sf_framecode column is read,
// a frame being its rows of one Sf_ID, so that a framecode is judged against the whole entry
// and not only against the frames of its own category.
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

struct FrameCode {
    std::string category;
    long sfId = 0;
    std::string framecode;
};

// The names of the block's tables; the file hands them out as new[] texts in a new[] array.
std::vector<std::string> table_names(CifFileObj* fobj, const char* blockId) {
    int n = 0;
    std::unique_ptr<char*[]> names(fobj->GetTableNames(blockId, n));
    std::vector<std::string> out;
    for (int i = 0; names && i < n; ++i) {
        std::unique_ptr<char[]> name(names[i]);
        if (name)
            out.emplace_back(name.get());
    }
    return out;
}

// The framecodes of the entry's frames: one per frame and framecode, in table and row order.
std::vector<FrameCode> frame_codes(CifFileObj* fobj, const char* blockId) {
    std::vector<FrameCode> codes;
    if (fobj == nullptr || blockId == nullptr)
        return codes;
    for (const std::string& name : table_names(fobj, blockId)) {
        ISTable* t = fobj->GetTablePtr(blockId, name.c_str());
        const int codeCol = column_no_case(t, "Sf_framecode");
        if (codeCol < 0)
            continue;
        const int sfCol = column_no_case(t, "Sf_ID");
        for (int row : live_rows(t)) {
            const char* code = cell_ptr(t, codeCol, row);
            if (is_null_value(code))
                continue;
            const long sfId = sfCol >= 0 ? std::strtol(cell_ptr(t, sfCol, row), nullptr, 10) : row;
            const bool again = std::any_of(codes.begin(), codes.end(), [&](const FrameCode& c) {
                return c.sfId == sfId && c.framecode == code && c.category == name;
            });
            if (!again)
                codes.push_back({name, sfId, code});
        }
    }
    return codes;
}

} // namespace

std::optional<std::string> framecode_holder(CifFileObj* fobj, const char* blockId, const char* category,
                                            long sfId, const std::string& framecode) {
    if (is_null_value(framecode.c_str()))
        return std::nullopt;
    for (const FrameCode& c : frame_codes(fobj, blockId)) {
        const bool same = category != nullptr && strcasecmp(c.category.c_str(), category) == 0 && c.sfId == sfId;
        if (!same && c.framecode == framecode)
            return c.category;
    }
    return std::nullopt;
}

std::optional<std::string> frame_id_of(CifFileObj* fobj, const char* blockId, const std::string& category,
                                       const std::string& framecode) {
    if (fobj == nullptr || blockId == nullptr || is_null_value(framecode.c_str()))
        return std::nullopt;
    for (const std::string& name : table_names(fobj, blockId)) {
        if (strcasecmp(name.c_str(), category.c_str()) != 0)
            continue;
        ISTable* t = fobj->GetTablePtr(blockId, name.c_str());
        const int codeCol = column_no_case(t, "Sf_framecode");
        const int idCol = column_no_case(t, "ID");
        if (codeCol < 0 || idCol < 0)
            return std::nullopt;
        for (int row : live_rows(t))
            if (cell_ptr(t, codeCol, row) == framecode && !is_null_value(cell_ptr(t, idCol, row)))
                return std::string(cell_ptr(t, idCol, row));
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<SharedFramecode> shared_framecodes(CifFileObj* fobj, const char* blockId) {
    std::vector<SharedFramecode> shared;
    std::map<std::string, std::size_t> at; // framecode -> its place in `shared`
    for (const FrameCode& c : frame_codes(fobj, blockId)) {
        auto [place, added] = at.emplace(c.framecode, shared.size());
        if (added)
            shared.push_back({c.framecode, {}});
        shared[place->second].categories.push_back(c.category);
    }
    std::erase_if(shared, [](const SharedFramecode& s) { return s.categories.size() < 2; });
    return shared;
}
