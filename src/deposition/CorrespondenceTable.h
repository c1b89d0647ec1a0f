// The correspondence of a deposition for the structure archive's annotators: the table
// jeq_database_message (deposited coordinates, acknowledgement letter) and its CIF file.
#pragma once

#include <string>

class CifFileObj;
class ISTable;

// A new table jeq_database_message (owned by the caller) with a coordinates message and a
// letter message for those of the two files that exist beside the package of the deposition
// in the session, sent by the entry's first contact with an e-mail address. No row when
// neither file exists.
ISTable* create_package_correspondence_table(CifFileObj* fobj, const char* dovyId);

// Writes cortbl (taken over; may be null) with the entry's audit_contact_author, database
// and database_2 tables as VELK_SESSION_PATH + id + "/" + id + ".cor.cif".
void write_package_correspondence_db(CifFileObj* fobj, ISTable* cortbl, const char* dovyId);

// Points *text at a new[] copy of "$$$$$" + the text with "$" after every line feed; the
// old text stays with its owner.
void jeq_cif_encapsulate(char** text);

// ---- pieces shared by every writer of correspondence

// What tells the kinds of message apart in a row of jeq_database_message.
struct CorrespondenceKind {
    const char* contentType;
    const char* messageType;
    const char* content;
};
inline constexpr CorrespondenceKind kCoordinatesMessage{"DEPOSIT", "InputTool", "COORDINATES"};
inline constexpr CorrespondenceKind kLetterMessage{"OTHER", "Annotator", "ACKNOWLEDGEMENT"};
inline constexpr CorrespondenceKind kDepositionFormMessage{"DEPOSIT", "InputTool", "DEPOSITION FORM"};

// The sender of the messages and the entry they belong to.
struct CorrespondenceSender {
    std::string entryId; // the archive id in upper case
    std::string date;    // "%Y-%m-%d"
    std::string name;    // "" leaves the cell "?"
    std::string email;   // "" leaves the cell "?"
};

// A new empty jeq_database_message (owned by the caller) with its 17 columns.
ISTable* new_correspondence_table();

// Appends the whole file at path, encapsulated, as the next message (message_id one above the
// rows already there); false, and nothing appended, when the file cannot be read.
bool append_correspondence_message(ISTable* table, const CorrespondenceSender& sender,
                                   const CorrespondenceKind& kind, const std::string& path);

// Writes messages (taken over; may be null) with copies of the audit_contact_author, database
// and database_2 tables of block blockId of fobj, in a data block named after id in upper case
// (at most 19 characters), through the work table file workPath (removed afterwards) as the
// CIF text outputPath. False when the CIF text could not be written.
bool write_correspondence_cif(CifFileObj* fobj, const char* blockId, ISTable* messages,
                              const char* id, const std::string& workPath,
                              const std::string& outputPath);
