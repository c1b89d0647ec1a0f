// The four passes of the interface input's pre-cooking; values are changed only in the memory
// copy of the input, never in the input file.
#include "NmrifPrecook.h"

#include "ConverterGlobals.h"
#include "ISTable.h"
#include "TableCells.h"

#include <cstring>

namespace {

constexpr const char* UNPUBLISHED_STATUSES[] = {"in preparation", "in press", "submitted"};
constexpr const char* CASP_SUFFIX = "(CASP Target)";

// The comparison is exact, so "in press" counts as unpublished and "In press" does not.
bool is_unpublished(const CifString& status) {
    for (const char* text : UNPUBLISHED_STATUSES) {
        if (std::strcmp(status.Text(), text) == 0) {
            return true;
        }
    }
    return false;
}

// The entry citation's ID becomes "primary" (its former ID is returned); unpublished
// citations get the journal "To be Published".
CifString precook_citations() {
    CifString entryCitationId("");
    ISTable* citation = in_table("Citation");
    if (citation == nullptr) {
        return entryCitationId;
    }
    int rows = citation->GetNumRows();
    for (int row = 0; row < rows; ++row) {
        if (cell_text(citation, "Class", row) == CifString("entry citation")) {
            // The former ID has to be saved before the next line overwrites it, since the author
            // rows still refer to it.
            entryCitationId = cell_text(citation, "ID", row);
            write_cell(citation, "ID", row, CifString("primary"));
        }
        if (is_unpublished(cell_text(citation, "Status", row))) {
            write_cell(citation, "Journal_abbrev", row, CifString("To be Published"));
        }
    }
    return entryCitationId;
}

// Moves the authors of the entry citation to the "primary" marker, matching them by the ID it had
// before precook_citations changed it.
void precook_citation_authors(const CifString& entryCitationId) {
    ISTable* authors = in_table("Citation_author");
    if (authors == nullptr) {
        return;
    }
    int col = column_of(authors, "Citation_ID");
    int rows = authors->GetNumRows();
    for (int row = 0; row < rows; ++row) {
        if (col >= 0 && cell_text(authors, col, row) == entryCitationId) {
            write_cell(authors, col, row, CifString("primary"));
        }
    }
}

bool has_casp_suffix(const CifString& title) {
    size_t length = title.Length();
    size_t suffix = std::strlen(CASP_SUFFIX);
    // Compares only the tail: "Ubiquitin (CASP Target)" has 23 characters and the suffix 13, so
    // the comparison starts at position 10. The length test before it keeps the subtraction from
    // wrapping around for short titles, and a title made up of the suffix alone counts as not
    // having it.
    return length > suffix && std::strcmp(title.Text() + length - suffix, CASP_SUFFIX) == 0;
}

void precook_casp_titles(ISTable* entry) {
    int caspCol = column_of(entry, "CASP_target");
    int titleCol = column_of(entry, "Title");
    if (caspCol < 0 || titleCol < 0) {
        return;
    }
    int rows = entry->GetNumRows();
    for (int row = 0; row < rows; ++row) {
        if (cell_text(entry, caspCol, row) != CifString("yes")) {
            continue;
        }
        CifString title = cell_text(entry, titleCol, row);
        // Titles that already end in the suffix are left alone, so repeating the pass does not add
        // it again.
        if (!has_casp_suffix(title)) {
            title += " ";
            title += CASP_SUFFIX;
            write_cell(entry, titleCol, row, title);
        }
    }
}

// Pairs an Entry column with the global that receives it. The pointer refers to the global itself,
// so writing through it changes the value the rest of the converter reads.
struct AssignedIdColumn {
    const char* column;
    CifString* global;
};

void keep_assigned_ids(ISTable* entry) {
    const AssignedIdColumn columns[] = {
        {"Assigned_QARN_ID", &g_entry_qarn_id},
        {"Assigned_QARN_deposition_code", &g_entry_qarn_dep_num},
        {"Assigned_QOX_ID", &g_entry_qox_id},
        {"Assigned_QOX_deposition_code", &g_entry_qox_dep_num},
    };
    int rows = entry->GetNumRows();
    // Later rows overwrite earlier ones, so the last row decides. A missing column, or a table
    // without rows, leaves the global as it was.
    for (int row = 0; row < rows; ++row) {
        for (const AssignedIdColumn& c : columns) {
            int col = column_of(entry, c.column);
            if (col >= 0) {
                *c.global = cell_text(entry, col, row);
            }
        }
    }
}

} // namespace

void precook_nmrif_data() {
    // Citations go first, because their former ID is known only from this return value once the
    // table has been changed.
    CifString entryCitationId = precook_citations();
    precook_citation_authors(entryCitationId);
    ISTable* entry = in_table("Entry");
    if (entry != nullptr) {
        precook_casp_titles(entry);
        keep_assigned_ids(entry);
    }
}
