// What a form save did to the depositor's values beyond storing them as posted: characters
// replaced by blanks, values refused. The save's own answer refreshes to the redrawn form at
// once, so the notes are kept in the session and shown on that redrawn form, where the
// depositor lands.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct SaveNote {
    std::string field; // the category and item as the form names them
    int row = 0;       // 1 for the first row of its category; 0 for a field outside any table
    std::string value; // the value the note is about, as posted or as stored
    std::string what;  // what happened to it, a whole sentence
};

// The parameter with which the form reader sends the browser to the redrawn form when the
// save left notes; the form then shows the session's notes file.
inline constexpr const char* kSaveNotesParameter = "saveNotes";

// The session's notes file.
std::string save_notes_path();

// Replaces the notes file with these notes, or removes it when there are none. False when they
// could not be stored whole (the file is then left out, never cut short).
bool store_save_notes(const std::string& path, const std::vector<SaveNote>& notes);

// The notes the file holds; none when it is missing or unreadable.
std::vector<SaveNote> load_save_notes(const std::string& path);

// The notes as a page section (every value escaped); nothing for no notes.
void write_save_notes(FILE* out, const std::vector<SaveNote>& notes);
