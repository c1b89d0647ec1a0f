// The mails of a finished deposition: the depositor's confirmation (or the preview mail with
// the NMR-STAR file) and the annotators' notice, filled from the site's templates.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "MailAddress.h"

class CifFileObj;

// Whether the address is one of the entry's contact addresses (Contact_person, any row),
// compared without regard to letter case.
bool is_contact_address(CifFileObj* tableFile, const char* blockId, std::string_view address);

// The first contact address of the entry, "" when there is none.
std::string first_contact_address(CifFileObj* tableFile, const char* blockId);

// The addresses the depositor's confirmation goes to: the set addresses of the first two
// contact persons (rows 0 and 1 of Contact_person), valid or not.
std::vector<std::string> confirmation_addresses(CifFileObj* tableFile, const char* blockId);

// Whether at least one of the confirmation addresses is valid: a deposit needs one.
bool has_valid_confirmation_address(CifFileObj* tableFile, const char* blockId);

// The MIME boundary of the session's mails.
std::string mail_boundary(const char* sessionId);

// The name an attachment goes by: the path's last component without the part from its
// first "." up to its last ".".
std::string attachment_name(const char* path);

// What became of a mail: failure is empty when the letter was written whole and the mail
// program took it for every recipient; otherwise it says what did not go, to whom, and which
// file of the session keeps the letter.
struct MailResult {
    std::string failure;
    bool ok() const { return failure.empty(); }
};

// Builds letter_out in the session folder and sends it: with previewAddress the preview mail
// to that address (the report, then the attachment), otherwise the depositor's confirmation
// to the contact addresses (the attachment when given). The attachment travels base64
// encoded and a report line that could pass for the boundary is set off by a blank, so that
// no content can end its part or add one. A letter that cannot be written whole (its template
// or the template of the attachment's explanation, the report or the attachment unreadable, a
// write failing) is not sent. Addresses that are not
// valid never reach the mail program; the mail goes to the others, and the result names them.
// The depositor's confirmation carries a message id made of the deposition code, the letter
// and the session: handed over again by a deposit taken up after a stop, it is the same
// message, which the site's mail program delivers once.
MailResult send_outgoing_mail(CifFileObj* tableFile, const char* blockId, const char* depNum, const char* reportFile,
                              const char* attachment, const char* previewAddress, const char* qarnNum);

// Builds letter_to_annotator.txt in the session folder and sends it to the annotators, when
// it could be written whole; it carries a message id of its own as the confirmation does.
MailResult send_annotator_mail(CifFileObj* tableFile, const char* blockId, const char* depNum, const char* qarnNum);

// The letters of a deposit that carry a message id, by the word the id names them with.
inline constexpr const char* kDepositorLetter = "depositor";
inline constexpr const char* kAnnotatorLetter = "annotator";

// Asks the mail program whether it holds the deposit's letter (kDepositorLetter or
// kAnnotatorLetter) already, by the letter's message id: the wait status of
// ask_mail_program_holds (exit status 0: it does, 1: it does not).
int ask_deposit_letter_held(const char* depNum, const char* letter);

// Appends the file's bytes to out; a file that cannot be opened is reported on standard error.
void outputFileContents(FILE* out, const char* path);
