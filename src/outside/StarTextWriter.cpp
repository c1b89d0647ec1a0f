// STAR text layout of the converters: three-space indentation, one free tag per line, loop rows
// one per line (text fields on lines of their own).
#include "StarTextWriter.h"

#include "CifString.h"
#include "DataValueNode.h"
#include "StarLimits.h"
#include "StarReservedWords.h"

// Lays out STAR text piece by piece on the caller's stream, keeping no record of what is open, so
// the caller must make the calls in file order: the data block, then each save frame's begin,
// items, loops and end. Values from item and row pass through formatted, which picks the
// delimiter. It cannot report failure, so a doubtful value has to be put to Unwritable beforehand.
std::string StarTextWriter::formatted(const std::string& value, bool framecode) {
    // "?" and "." are STAR's null markers, never the name of a save frame.
    if (framecode && !is_null_value(value) &&
        DataValueNode::findAppropriateDelimiterType(value) == DataValueNode::NON)
        return "$" + value;
    // A framecode that needs a delimiter also ends up here and is written quoted, without "$".
    switch (DataValueNode::findAppropriateDelimiterType(value)) {
    case DataValueNode::SEMICOLON:
        // The leading line end puts the opening ";" at the start of a line, where STAR requires
        // it.
        return "\n;\n" + value + "\n;\n";
    case DataValueNode::SINGLE:
        return "'" + value + "'";
    case DataValueNode::DOUBLE:
        return "\"" + value + "\"";
    default:
        return value;
    }
}

const char* StarTextWriter::Unwritable(std::string_view value) {
    if (!DataValueNode::fitsOneToken(value)) {
        // Static, so the pointer returned below stays valid after the call.
        static const std::string tooLong =
            "it holds more than " +
            std::to_string(YYLMAX - 1 - DataValueNode::kLongestDelimiterBytes) +
            " characters, the most a value of the archive's NMR-STAR files can hold";
        return tooLong.c_str();
    }
    // Without a ";" no line can end the field early, so the costlier checks are skipped.
    if (value.find(';') == std::string_view::npos ||
        DataValueNode::findAppropriateDelimiterType(value) != DataValueNode::SEMICOLON ||
        DataValueNode::textFieldHolds(value))
        return nullptr;
    return "a line of it begins with \";\", which ends a text field of the archive's files";
}

void StarTextWriter::data_block(const std::string& name) {
    out_ << star_words::kData << name << "\n\n";
}

void StarTextWriter::begin_save_frame(const std::string& name) {
    out_ << star_words::kSave << name << "\n";
}

void StarTextWriter::end_save_frame() {
    out_ << star_words::kSave << "\n\n";
}

void StarTextWriter::item(const std::string& tag, const std::string& value, bool framecode) {
    out_ << "   " << tag;
    // A 12-character tag gets 28 spaces, so values line up; tags of 40 or more get just the single
    // space below.
    if (tag.size() < 40)
        out_ << std::string(40 - tag.size(), ' ');
    out_ << " " << formatted(value, framecode) << "\n";
}

void StarTextWriter::begin_loop(const std::vector<std::string>& tags) {
    out_ << "\n   " << star_words::kLoop << "\n";
    for (const std::string& t : tags)
        out_ << "      " << t << "\n";
    out_ << "\n";
}

void StarTextWriter::row(const std::vector<const std::string*>& values,
                         const std::vector<bool>* framecodes) {
    out_ << "     ";
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string text = formatted(*values[i], framecodes && (*framecodes)[i]);
        // A text field brings its own line end, so it needs no separating space.
        if (!text.empty() && text[0] == '\n')
            out_ << text;
        else
            out_ << " " << text;
    }
    out_ << "\n";
}

void StarTextWriter::end_loop() {
    out_ << "\n   " << star_words::kStop << "\n\n";
}
