// The site's rule for the names of save frames and the labels that name them, shared by the
// session (its forms and uploads), the archive writer and the converter. The name of a save
// frame in STAR text is one word: "save_" and the frame's framecode, which therefore holds no
// blank, tab or line end; the site stores every framecode it is given or makes in that form, so
// that a frame's framecode and the name of its save frame are the same text. STAR readers tell
// frame names apart without regard to letter case: so do the site and the archive writer. A
// label (a column "X_label") names a frame of category X, and its twin "X_ID" that frame's ID.
#pragma once

#include "LetterCase.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Whether the character ends a word of STAR text.
inline bool ends_frame_word(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether the framecode can name a save frame as it is.
bool is_frame_word(std::string_view framecode);

// The framecode as one word: each character that would end the word becomes "_" (a
// component called "X CLUSTER Y" is named "chem_comp_X_CLUSTER_Y").
std::string frame_word(std::string framecode);

// A framecode as frame names are compared: one word, in lower case. Two framecodes name the
// same frame exactly when their keys are equal.
std::string frame_name_key(const std::string& framecode);

// A label and its twin, one rule for the forms, the uploads, the archive writer and the
// converter: a column "X_label" names a frame of category X by its framecode, and the column
// "X_ID" beside it holds that frame's ID. A label is a column whose name ends in "_label", in
// any case, after at least one character: one rule for which columns are labels and which
// column is a label's twin. A name holding "_label" elsewhere is no label ("Isotopic_labeling"
// is a column of its own, with no twin).

// The category of frames a column links its rows to: "X" of a column "X_label"; nullopt for a
// column of any other name.
std::optional<std::string> label_category(const std::string& column);
// The column that holds the ID of the frame the label column names: "X_ID" for "X_label";
// nullopt for a column that is no label.
std::optional<std::string> label_id_column(const std::string& label);
// Whether `column` is the twin of the label column `label`, names compared without regard to
// case ("SAMPLE_ID" is the twin of "Sample_label").
bool is_label_id_column(const std::string& label, const std::string& column);

// The frames of an entry by category and name, as labels find them: frames are numbered in the
// order they are added, from 0. Categories are compared without regard to case, names as frame
// names are.
class FrameDirectory {
public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // Adds a frame of `category` named `name` whose ID is `id` ("" when it has none); its number.
    std::size_t add(const std::string& category, const std::string& name, const std::string& id);
    // A category whose frames are all known, whether or not any is added.
    void know_category(const std::string& category);

    // Whether the frames of the category are known: a label of such a category that links to
    // none of them names no frame of the entry.
    bool knows_category(const std::string& category) const;
    // The frames of any category named so, in the order added; null when none is, or when the
    // name is a null marker.
    const std::vector<std::size_t>* named(const std::string& name) const;
    // The frame a label of `category` links to: among the frames of that category (of any
    // category where the category's frames are not known) that the label names, the one whose
    // ID is the row's stored ID ("X_ID"), else the first. kNone when none is named, or when the
    // label is a null marker.
    std::size_t linked(const std::string& category, const std::string& label, const std::string& storedId) const;
    // Whether a frame of the category has the ID (a given one).
    bool holds_id(const std::string& category, const std::string& id) const;

private:
    struct Frame {
        std::string category; // lower case
        std::string id;
    };
    std::vector<Frame> frames_;
    std::unordered_map<std::string, std::vector<std::size_t>> byName_; // name key -> frames
    std::unordered_set<std::string> categories_;                      // lower case
    std::unordered_set<std::string> ids_;                             // lower-case category + "\n" + ID
};
