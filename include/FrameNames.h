// The name of a save frame in STAR text is one word: "save_" and the frame's framecode, which
// therefore holds no blank, tab or line end. The archive writer names its frames so, and the
// site stores every framecode it is given or makes in that form, so that a frame's framecode
// and the name of its save frame are the same text. STAR readers tell frame names apart without
// regard to letter case: so do the site and the archive writer.
#pragma once

#include <string>
#include <string_view>

// Whether the character ends a word of STAR text.
inline bool ends_frame_word(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether the framecode can name a save frame as it is.
inline bool is_frame_word(std::string_view framecode)
{
    for (const char c : framecode)
        if (ends_frame_word(c))
            return false;
    return true;
}

// The framecode as one word: each character that would end the word becomes "_" (a
// component called "X CLUSTER Y" is named "chem_comp_X_CLUSTER_Y").
inline std::string frame_word(std::string framecode)
{
    for (char& c : framecode)
        if (ends_frame_word(c))
            c = '_';
    return framecode;
}

// A framecode as frame names are compared: one word, in lower case. Two framecodes name the
// same frame exactly when their keys are equal.
inline std::string frame_name_key(std::string framecode)
{
    for (char& c : framecode)
        c = ends_frame_word(c) ? '_' : c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return framecode;
}
