// The save frames of a session by their framecodes, and the labels that link rows to them. A
// frame is the rows of one Sf_ID of a table that has an Sf_framecode column, or a row of a list
// whose rows the archive writes as frames of their own (the spectrometers, named by their Name);
// the archive names every frame by that name and the entry's references find a frame by it, so
// a name names one frame of the entry, whatever its category and whatever column holds it. Names
// are compared as STAR compares the names of save frames: made one word (FrameNames.h), without
// regard to case.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "FrameNames.h"

class CifFileObj;
class ISTable;

// One frame of the entry, by where the session keeps its name.
struct SessionFrame {
    std::string category;  // the category of frames it is one of (its table's name, as the session names it)
    std::string table;     // the table that holds its name
    long key = 0;          // its Sf_ID, or its row where each row of the table is a frame of its own
    std::string framecode; // its name
    std::string id;        // the "ID" of that row; "" when none is set
};

// How a table names frames: the column that holds the names, and whether each row is a frame
// of its own (else the rows of one Sf_ID are one frame). A table with an Sf_framecode column
// names its frames there; the spectrometers, which the forms keep as rows of their list, are
// named by the list's Name, as the archive names their frames.
struct FrameNaming {
    std::string category;
    std::string column;
    bool perRow = false;
};
std::optional<FrameNaming> frame_naming(ISTable* table);
// Whether the column of the table (names compared without regard to case) holds names of frames:
// an Sf_framecode column, or the column that names a table's frames row by row.
bool names_frames(const std::string& table, const std::string& column);

// The frames of a block as its tables hold them when this is made.
class SessionFrames {
public:
    SessionFrames(CifFileObj* fobj, const char* blockId);

    const std::vector<SessionFrame>& frames() const { return frames_; }
    // Whether the session keeps frames of the category (a table of it names frames), compared
    // without regard to case, whether or not it holds any now.
    bool frame_category(const std::string& category) const;
    // The frame, other than the frame `key` of `category` (its key as a SessionFrame has it), that
    // holds the framecode; null when none does, or when the framecode is empty or a null marker
    // ("?", ".").
    const SessionFrame* holder(const std::string& category, long key, const std::string& framecode) const;
    // The frame a label of `category` ("X" of a column "X_label") links to, as
    // `FrameDirectory::linked` finds it; null when none.
    const SessionFrame* linked(const std::string& category, const std::string& label,
                               const std::string& storedId) const;

private:
    std::vector<SessionFrame> frames_;
    FrameDirectory directory_; // the frames, numbered as in frames_
};

// A framecode that several frames of the entry hold (as compared, so differing in letter case at
// most), as the first of them writes it, and the category of each of them in the order of the session's tables.
struct SharedFramecode {
    std::string framecode;
    std::vector<std::string> categories;
};

// The framecodes that several frames of the entry hold, in the order of their first frame.
std::vector<SharedFramecode> shared_framecodes(CifFileObj* fobj, const char* blockId);

// A stored label: a value of a column "X_label" of a table.
struct StoredLabel {
    std::string table;
    std::string column;
    int row = 0;
    long sfId = 0;
    std::string value;
    std::string category; // X
};

// Every stored label of the block that links to no frame, in table and row order: a label of a
// category whose frames the session keeps (see `SessionFrames::frame_category`) that names none
// of them.
std::vector<StoredLabel> unlinked_labels(CifFileObj* fobj, const char* blockId);

// A frame a save renamed: the frame (by its table and key, as `SessionFrames` made before the
// save gives them) and its framecode before and after.
struct FrameRename {
    std::string table;
    long key = 0;
    std::string from;
    std::string to;
};

// Labels a rename carried to: how many of a table's column now name the renamed frame anew.
struct CarriedLabels {
    std::size_t rename = 0; // the rename's place in the list given
    std::string table;
    std::string column;
    std::size_t count = 0;
};

// Gives every stored label of the block that linked to a renamed frame before the save (as
// `before` holds the frames then) the frame's new framecode, and writes the tables it changes
// back; what it changed, by rename, table and column.
std::vector<CarriedLabels> carry_renames(CifFileObj* fobj, const char* blockId, const SessionFrames& before,
                                         const std::vector<FrameRename>& renames);
