// The save frames of a session by their framecodes, and the labels that link rows to them. A
// frame is the rows of one Sf_ID of a table whose Sf_framecode names frames, or a row of a list
// whose rows the archive writes as frames of their own (the spectrometers, named by their Name),
// as the view flags the columns that name frames; the archive names every frame by that name and
// the entry's references find a frame by it, so a name names one frame of the entry, whatever
// its category and whatever column holds it. Names are compared as STAR compares the names of
// save frames: made one word (FrameNames.h), without regard to case.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "FrameNames.h"

class CifFileObj;
class CifViewObj;
class ISTable;

// One frame of the entry, by where the session keeps its name.
struct SessionFrame {
    std::string category;  // the category of frames it is one of, as the archive writes it and labels name it
    std::string table;     // the table that holds its name
    long key = 0;          // its Sf_ID, or its row where each row of the table is a frame of its own
    std::string framecode; // its name
    std::string id;        // the "ID" of that row; "" when none is set
};

// Whether the view's item ("_table.column") names frames: the view flags it as a frame's name
// (item_sf_name_flag). This is the one answer to which columns name frames: the forms give such
// an item the label check and keep it one word, completeness and the edition switches find the
// frames of a group by it, and the save checks, the uploads and the deposit page the frames of
// the entry.
bool names_frames(CifViewObj* view, const char* item);

// How a table names frames: the column that holds the names, and whether each row is a frame of
// its own (else the rows of one Sf_ID are one frame), as the view flags the column
// (`names_frames`). A table whose Sf_framecode names its frames holds frames of the category of
// its name; any other column that names frames names each row as a frame of its own, of the
// table's category, but for the spectrometers, which the forms keep as rows of their list and
// the archive writes as frames of their own category (SessionShapes.h).
struct FrameNaming {
    std::string category;
    std::string column;
    bool perRow = false;
};
// The first item of the table's category that names frames and that the table holds (its
// column compared without regard to case); nullopt when there is none.
std::optional<FrameNaming> frame_naming(CifViewObj* view, ISTable* table);

// The frames of a block as its tables hold them when this is made, named as the view says.
class SessionFrames {
public:
    SessionFrames(CifViewObj* view, CifFileObj* fobj, const char* blockId);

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
// most), as the first of them writes it, and the category of each of them in the order of the
// session's tables.
struct SharedFramecode {
    std::string framecode;
    std::vector<std::string> categories;
};

// The framecodes that several frames of the entry hold, in the order of their first frame.
std::vector<SharedFramecode> shared_framecodes(CifViewObj* view, CifFileObj* fobj, const char* blockId);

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
std::vector<StoredLabel> unlinked_labels(CifViewObj* view, CifFileObj* fobj, const char* blockId);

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
