// The save frames of a session by their framecodes. A frame is a row of a table that has an
// Sf_framecode column, known by its table and Sf_ID; the archive names every frame by its
// framecode and the entry's references find a frame by it, so a framecode names one frame of
// the entry, whatever its category.
#pragma once

#include <optional>
#include <string>
#include <vector>

class CifFileObj;

// The category (table name) of a frame of the entry other than the frame `sfId` of
// `category` that holds `framecode` (compared as written; categories without regard to
// case); nullopt when none does, or when the framecode is empty or a null marker ("?", ".").
// The form reader asks this before it stores a framecode the depositor posted for a frame.
std::optional<std::string> framecode_holder(CifFileObj* fobj, const char* blockId, const char* category,
                                            long sfId, const std::string& framecode);

// The ID of the frame of `category` (a table of the block, its name compared without regard to
// case) that holds `framecode`: the "ID" of the first live row of that framecode whose ID is
// set; nullopt when no frame of the category holds the framecode, or none of its rows has an ID.
// A label "X_label" names a frame of category X by its framecode, and its twin "X_ID" by this.
std::optional<std::string> frame_id_of(CifFileObj* fobj, const char* blockId, const std::string& category,
                                       const std::string& framecode);

// A framecode that several frames of the entry hold, and the category of each of them in the
// order of the session's tables.
struct SharedFramecode {
    std::string framecode;
    std::vector<std::string> categories;
};

// The framecodes that several frames of the entry hold, in the order of their first frame.
std::vector<SharedFramecode> shared_framecodes(CifFileObj* fobj, const char* blockId);
