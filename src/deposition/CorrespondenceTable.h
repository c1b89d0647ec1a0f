// The correspondence of a deposition for the structure archive's annotators: the table
// jeq_database_message (deposited coordinates, acknowledgement letter) and its CIF file.
#pragma once

class CifFileObj;
class ISTable;

// A new table jeq_database_message (owned by the caller) with a coordinates message and a
// letter message for those of the two files that exist in the session, sent by the entry's
// first contact with an e-mail address. No row when neither file exists.
ISTable* create_correspondence_table(CifFileObj* fobj, const char* dovyId);

// Writes cortbl (taken over; may be null) with the entry's audit_contact_author, database
// and database_2 tables as VELK_SESSION_PATH + id + "/" + id + ".cor.cif".
void write_correspondence_db(CifFileObj* fobj, ISTable* cortbl, const char* dovyId);

// Points *text at a new[] copy of "$$$$$" + the text with "$" after every line feed; the
// old text stays with its owner.
void jeq_cif_encapsulate(char** text);
