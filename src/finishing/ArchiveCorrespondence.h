// The structure archive's records of a deposition, kept with the finishing program although
// no request path reaches them: the acknowledgement letter, the correspondence table with
// its CIF file, and the association of the data bank's entry with the archive's.
#pragma once

class CifFileObj;
class ISTable;

// Writes the acknowledgement letter to fname: the date, "Dear <name>:" ("Sir/Madam" for a
// missing name or "?") and the archive's thanks naming the id (and the archive id qoxId when
// set) and the address to write to. The letter replaces fname only once it is complete.
// 1, or 0 when it could not be written.
int write_acknowledgment_letter(const char* fname, const char* idName, const char* name,
                                const char* qoxId);

// Writes the acknowledgement letter to dirPath + "ack-deposit-letter.txt" and returns a new
// table jeq_database_message (owned by the caller) with a message for each of the deposited
// coordinates (dirPath + "new-entry.pdb", else "new-entry.cif"), the letter and the
// deposition form (dirPath + "new-entry-form.txt") that can be read, each sent by the
// depositor (name, email) for the entry idName.
ISTable* create_correspondence_table(const char* idName, const char* dirPath, const char* email,
                                     const char* name, const char* qoxId);

// Writes correspondence (taken over; may be null) with the audit_contact_author, database and
// database_2 tables of block blockId as the CIF text dirPath + VELK_ARCHIVE_DIRECTORY + "/" +
// idName + "/" + idName + ".cor.cif", through the work file dirPath + "Cordb.odb". The id and
// the archive folder must be plain names; otherwise nothing is written.
void write_correspondence_db(CifFileObj* tableFile, const char* idName, const char* dirPath,
                             const char* blockId, ISTable* correspondence);

// Runs QARN_QOX_ASSOCIATION_PROGRAM (without a shell) with the two ids as its last arguments
// in the session folder, after writing "Output of command: " and the command to the session's
// qarn_qox_assoc.log; the program's output is added to that log. An empty id, or one that
// would pass for an option, runs nothing. 0 when the program ran and ended with status 0.
int make_qarn_qox_association(const char* dovyId, const char* qarnAccNum);
