// Building and writing the correspondence table of a deposition: the session's deposited
// coordinates and acknowledgement letter as messages from the entry's contact.
#include "CorrespondenceTable.h"

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "CgiStartup.h"
#include "CifFileObj.h"
#include "CifTextWriter.h"
#include "DepositionStatus.h"
#include "FileNavigator.h"
#include "ISTable.h"
#include "TableCells.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

namespace {

const char kSource[] = "src/deposition/CorrespondenceTable.cpp";
const char kTable[] = "jeq_database_message";
// Block names longer than this are cut in write_correspondence_cif, after the id has been put in
// upper case.
constexpr std::size_t kMaxBlockName = 19;

// The enumerators are cell positions in a row and also positions in kColumns, so both lists must
// change together and keep the same order. kColumnCount stays last because it sizes the array and
// every new row.
enum Column {
    kEntryId, kMessageId, kDate, kContentType, kMessageType, kSender, kSenderFax, kSenderPhone,
    kSenderEmail, kSenderMail, kReceiver, kReceiverFax, kReceiverPhone, kReceiverEmail,
    kReceiverMail, kContent, kMessage, kColumnCount
};

constexpr const char* kColumns[kColumnCount] = {
    "entry_id", "message_id", "date", "content_type", "message_type", "sender",
    "sender_address_fax", "sender_address_phone", "sender_address_email",
    "sender_address_mail", "receiver", "receiver_address_fax", "receiver_address_phone",
    "receiver_address_email", "receiver_address_mail", "content", "message",
};

// Both fields stay empty when no contact has an e-mail address; the message row then keeps "?" in
// the sender cells.
struct Contact {
    std::string name;
    std::string email;
};

bool given(const std::string& v) { return !v.empty() && v != "?"; }

std::string upper(const char* text) {
    std::string out = text != nullptr ? text : "";
    // The cast to unsigned char is needed because std::toupper is undefined for negative char
    // values, which bytes above 127 can be.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Walks the rows in table order and stops at the first live one with an e-mail address; a contact
// without one is passed over even if it has a name.
Contact find_contact(CifFileObj* fobj) {
    Contact c;
    ISTable* t = fobj->GetTablePtr("Contact_person");
    if (t == nullptr) return c;
    const int emailCol = t->GetColumnIndex("Email_address");
    if (emailCol < 0) return c;
    // A negative answer from IsDelete marks the end of the table, a nonzero one here a deleted row
    // to skip.
    for (int row = 0; t->IsDelete(row) >= 0; ++row) {
        if (t->IsDelete(row) != 0) continue;
        const std::string email = cell_text(t, emailCol, row);
        if (!given(email)) continue;
        c.email = email;
        const std::string family = cell_text(t, t->GetColumnIndex("Family_name"), row);
        const std::string givenName = cell_text(t, t->GetColumnIndex("Given_name"), row);
        // Family "A" and given name "B" become "A, B"; without a given name the result is just
        // "A".
        c.name = given(family) && given(givenName) ? family + ", " + givenName : family;
        break;
    }
    return c;
}

// The whole file encapsulated, or nothing when it cannot be opened.
bool read_message(const std::string& path, std::string& message) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const long size = static_cast<long>(in.tellg());
    in.seekg(0, std::ios::beg);
    jeq_log_message(10, "Reading %s size %d", path.c_str(), static_cast<int>(size));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The pointer first refers to the string's own buffer. jeq_cif_encapsulate redirects it to a
    // new[] copy, so the delete[] below frees that copy and never the buffer owned by text.
    char* encapsulated = text.data();
    jeq_cif_encapsulate(&encapsulated);
    message = encapsulated;
    delete[] encapsulated;
    jeq_log_message(10, "Read %d bytes from %s ", static_cast<int>(text.size()), path.c_str());
    return true;
}

// The archive id names folders in the session: a single plain name only.
bool usable_id(const char* dovyId) {
    // The id is pasted into file paths by the callers, so anything but a plain name is refused
    // before a path is built.
    if (dovyId != nullptr && velk_is_plain_name(dovyId)) return true;
    jeq_log_message(1, "%s:%d: refused archive id %s", kSource,
                    __LINE__, dovyId != nullptr ? dovyId : "(null)");
    return false;
}

} // namespace

// For example, "a\nb" becomes "$$$$$a\n$b". A null *text is treated as empty and gives "$$$$$"
// alone. The caller must keep its own pointer to the old text if it has to free it.
void jeq_cif_encapsulate(char** text) {
    const char* in = *text != nullptr ? *text : "";
    std::string out = "$$$$$";
    // The 16 spare bytes cover a few line feeds; a text with more of them makes the string grow by
    // itself.
    out.reserve(out.size() + std::strlen(in) + 16);
    for (const char* p = in; *p != '\0'; ++p) {
        out += *p;
        if (*p == '\n') out += '$';
    }
    char* copy = new char[out.size() + 1];
    std::memcpy(copy, out.c_str(), out.size() + 1);
    *text = copy;
}

ISTable* new_correspondence_table() {
    auto* table = new ISTable(kTable);
    for (const char* column : kColumns) table->AddColumn(column);
    return table;
}

// The file is read before the row is built, so a failed read leaves the table as it was.
bool append_correspondence_message(ISTable* table, const CorrespondenceSender& sender,
                                   const CorrespondenceKind& kind, const std::string& path) {
    std::string message;
    if (!read_message(path, message)) return false;
    // Every cell starts as "?", so columns not set below, such as the receiver's, are written as
    // unknown.
    std::vector<std::string> row(kColumnCount, "?");
    row[kEntryId] = sender.entryId;
    // Numbering follows the row count: with two rows present the new message gets id 3 and is
    // inserted at index 2, the end.
    row[kMessageId] = std::to_string(table->GetNumRows() + 1);
    row[kDate] = sender.date;
    row[kContentType] = kind.contentType;
    row[kMessageType] = kind.messageType;
    if (!sender.name.empty()) row[kSender] = sender.name;
    if (!sender.email.empty()) row[kSenderEmail] = sender.email;
    row[kContent] = kind.content;
    row[kMessage] = std::move(message);
    ReVarCifArray<CifString> values;
    for (const std::string& v : row) values.Add(CifString(v.c_str()));
    table->InsertRow(values, table->GetNumRows());
    return true;
}

bool write_correspondence_cif(CifFileObj* fobj, const char* blockId, ISTable* messages,
                              const char* id, const std::string& workPath,
                              const std::string& outputPath) {
    // Taking ownership at once means messages is freed on each path where the file does not take
    // it over.
    std::unique_ptr<ISTable> owned(messages);
    std::string block = upper(id);
    if (block.size() > kMaxBlockName) block.resize(kMaxBlockName);
    int written = 0;
    {
        // The inner scope destroys the file object before unlink removes its work file.
        CifFileObj file(workPath.c_str(), WRITE_MODE, 140, "?", 0, 0);
        file.AddDataBlock(block.c_str());
        for (const char* name : {"audit_contact_author", "database", "database_2"}) {
            std::unique_ptr<ISTable> copy(fobj->GetTable(blockId != nullptr ? blockId : "", name));
            // A table written successfully belongs to the file object from then on, so the pointer
            // is released to prevent a double delete; on failure the unique_ptr still frees the
            // copy.
            if (copy && file.WriteTable(copy.get(), block.c_str(), name) >= 0) copy.release();
        }
        if (owned && file.WriteTable(owned.get(), block.c_str(), owned->GetName()) >= 0)
            owned.release();
        jeq_log_message_text(10, "Write correspondence file %s", outputPath.c_str());
        written = file.Write(outputPath.c_str(), 0, 0);
        file.CloseFile(TblFileObj::MAKE_BIN, 0);
    }
    unlink(workPath.c_str());
    if (written != CifTextWriter::WRITTEN)
        jeq_log_message(1, "%s:%d: correspondence file %s not written", kSource, __LINE__,
                        outputPath.c_str());
    return written == CifTextWriter::WRITTEN;
}

ISTable* create_package_correspondence_table(CifFileObj* fobj, const char* dovyId) {
    const Contact contact = find_contact(fobj);
    ISTable* table = new_correspondence_table();
    // A refused id still gives the caller a table, with columns but no rows, rather than null.
    if (!usable_id(dovyId)) return table;

    const CorrespondenceSender sender{upper(dovyId), deposition_date_today(), contact.name,
                                      contact.email};
    // The id appears twice, as folder and as file prefix: id "x1" leads to "x1/x1-deposited.cif"
    // under the session path.
    const std::string folder = std::string(VELK_SESSION_PATH) + dovyId + "/" + dovyId;
    // The PDB coordinates are tried only when the CIF file could not be appended, so at most one
    // coordinates message is made.
    if (!append_correspondence_message(table, sender, kCoordinatesMessage, folder + "-deposited.cif"))
        append_correspondence_message(table, sender, kCoordinatesMessage,
                                      folder + "-coords-deposited.pdb");
    // The letter lies directly in the session folder, not in the folder of the id. Its result is
    // ignored because a missing letter simply adds no row.
    append_correspondence_message(table, sender, kLetterMessage,
                                  std::string(VELK_SESSION_PATH) + "letter_out");
    jeq_log_message_text(10, "Done with correspondence table");
    return table;
}

void write_package_correspondence_db(CifFileObj* fobj, ISTable* cortbl, const char* dovyId) {
    // Owned before the id is checked, so a refused id still frees the table; otherwise release()
    // hands it on to write_correspondence_cif.
    std::unique_ptr<ISTable> owned(cortbl);
    if (!usable_id(dovyId)) return;
    jeq_log_message_text(10, "Write correspondence db for id %s", dovyId);
    const char* current = fobj->GetDataBlock();
    write_correspondence_cif(fobj, current, owned.release(), dovyId,
                             std::string(VELK_SESSION_PATH) + "Cordb.odb",
                             std::string(VELK_SESSION_PATH) + dovyId + "/" + dovyId + ".cor.cif");
    jeq_log_message_text(10, "Done with correspondence db");
}
