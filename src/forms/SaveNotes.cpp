// The notes of a form save, kept as one line per note (fields separated by tabs, with tab,
// line feed and backslash written as \t, \n and \\) so that a value of several lines stays
// one record.
#include "SaveNotes.h"

#include <cstdlib>
#include <fstream>
#include <string_view>

#include "StagedFile.h"
#include "VelkGlobals.h"
#include "WebEscape.h"

namespace {

const char* const kNotesFile = "save-notes.txt";

void append_field(std::string& line, std::string_view text)
{
    for (const char c : text) {
        switch (c) {
        case '\\': line += "\\\\"; break;
        case '\t': line += "\\t"; break;
        case '\n': line += "\\n"; break;
        default: line += c;
        }
    }
}

std::vector<std::string> split_fields(std::string_view line)
{
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            const char next = line[++i];
            fields.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next;
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// The most of a note's value the form shows: a longer one (a text pasted many times over) is
// shown by its start and its length, which name it well enough and keep the page light.
constexpr std::size_t kShownNoteValue = 2000;

std::string shown_value(const std::string& value)
{
    if (value.size() <= kShownNoteValue) return html_escape(value);
    return html_escape(value.substr(0, kShownNoteValue)) + "... (" + std::to_string(value.size()) +
           " characters in all)";
}

} // namespace

std::string save_notes_path() { return std::string(VELK_SESSION_PATH) + kNotesFile; }

bool store_save_notes(const std::string& path, const std::vector<SaveNote>& notes)
{
    if (notes.empty()) {
        std::remove(path.c_str());
        return true;
    }
    // Notes of an earlier save must not stand for this one's: whatever fails removes them.
    std::remove(path.c_str());
    StagedFile staged(path);
    FILE* f = staged.ok() ? std::fopen(staged.temp_path().c_str(), "w") : nullptr;
    if (f == nullptr) return false;
    bool written = true;
    for (const SaveNote& n : notes) {
        std::string line;
        append_field(line, n.field);
        line += '\t' + std::to_string(n.row) + '\t';
        append_field(line, n.value);
        line += '\t';
        append_field(line, n.what);
        line += '\n';
        written = std::fputs(line.c_str(), f) >= 0 && written;
    }
    written = std::fclose(f) == 0 && written;
    return written && staged.commit();
}

std::vector<SaveNote> load_save_notes(const std::string& path)
{
    std::vector<SaveNote> notes;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f = split_fields(line);
        if (f.size() != 4) continue;
        notes.push_back({std::move(f[0]), std::atoi(f[1].c_str()), std::move(f[2]), std::move(f[3])});
    }
    return notes;
}

void write_save_notes(FILE* out, const std::vector<SaveNote>& notes)
{
    if (notes.empty()) return;
    std::fputs("<div class='save_notes' style='color:#900000; font-size:large;'>\n"
               "<p><b>Your last save changed or refused these values:</b></p>\n<ul>\n",
               out);
    for (const SaveNote& n : notes) {
        std::fprintf(out, "<li><b>%s</b>", html_escape(n.field).c_str());
        if (n.row > 0) std::fprintf(out, " (row %d)", n.row);
        std::fprintf(out, ": %s <pre style='display:inline; white-space:pre-wrap;'>%s</pre></li>\n",
                     html_escape(n.what).c_str(), shown_value(n.value).c_str());
    }
    std::fputs("</ul>\n</div>\n", out);
}
