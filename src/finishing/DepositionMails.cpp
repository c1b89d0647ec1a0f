// The deposition mails: a template filled with the session's values, the report and the
// NMR-STAR file as a MIME part, built in full beside the letter's file and handed to the mail
// program without a shell after every recipient address has been checked. A deposit's letters
// carry a message id of their own, by which the mail program delivers each of them once.
#include "DepositionMails.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CifFileObj.h"
#include "DepositedSession.h"
#include "FileUtilities.h"
#include "ISTable.h"
#include "MailTemplates.h"
#include "SessionProbes.h"
#include "StagedFile.h"
#include "StopPoints.h"
#include "TableCells.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

// Closes a C stream at the end of its scope.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The mail program's end in words, from its wait status (-1: it could not be started).
std::string wait_status_text(int status)
{
    if (status < 0) return "it could not be started";
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    return "wait status " + std::to_string(status);
}

std::string joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : ", ") + w;
    return text;
}

// Sends the letter to the valid recipients; invalid ones are logged and left out. What did
// not go names the letter, kept in the session, and whom it was for.
MailResult mail_file(const std::string& letter, const std::vector<std::string>& candidates)
{
    std::vector<std::string> recipients, refused;
    for (const std::string& a : candidates) {
        if (is_valid_mail_address(a)) {
            recipients.push_back(a);
        } else {
            jeq_log_message(1, "Refused mail recipient address: '%s'", a.c_str());
            // A stored value may hold anything, a line break too: the record names it encoded.
            refused.push_back(url_encode(a));
        }
    }
    std::string line = VELK_QARN_MAIL_PROG;
    for (const std::string& r : recipients) line += " " + r;
    line += " < " + letter;
    MailResult result;
    if (recipients.empty()) {
        jeq_log_message(1, "Failed command: %s (no valid recipient)", line.c_str());
        result.failure = "no address the mail program takes (" + joined(refused) + ", percent-encoded); the letter " +
                         letter + " was not sent";
        return result;
    }
    const int status = run_mail_program(letter, recipients);
    if (status != 0) {
        jeq_log_message(1, "Failed command: %s", line.c_str());
        result.failure = "the mail program did not take the letter " + letter + " (" + wait_status_text(status) +
                         "): it was not sent to " + joined(recipients);
    } else if (!refused.empty()) {
        result.failure = "the letter " + letter + " went to " + joined(recipients) + " but not to " + joined(refused) +
                         " (percent-encoded), which the mail program does not take";
    }
    return result;
}

// Appends a file's bytes base64 encoded, in lines of 76 characters; "" when the whole file
// was read, else why not.
std::string output_base64(FILE* out, const char* path)
{
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    File in(std::fopen(path, "rb"));
    if (!in) {
        const std::string why = std::strerror(errno);
        std::fprintf(stderr, "Can't open %s for reading: %s\n", path, why.c_str());
        return "cannot read " + std::string(path) + ": " + why;
    }
    unsigned char bytes[57 * 64];
    std::size_t n;
    while ((n = std::fread(bytes, 1, sizeof bytes, in.get())) > 0) {
        for (std::size_t line = 0; line < n; line += 57) {
            char text[80];
            std::size_t k = 0;
            const std::size_t end = std::min(n, line + 57);
            for (std::size_t i = line; i < end; i += 3) {
                const unsigned v = (bytes[i] << 16) | (i + 1 < end ? bytes[i + 1] << 8 : 0) | (i + 2 < end ? bytes[i + 2] : 0);
                text[k++] = kDigits[(v >> 18) & 63];
                text[k++] = kDigits[(v >> 12) & 63];
                text[k++] = i + 1 < end ? kDigits[(v >> 6) & 63] : '=';
                text[k++] = i + 2 < end ? kDigits[v & 63] : '=';
            }
            text[k++] = '\n';
            std::fwrite(text, 1, k, out);
        }
    }
    return std::ferror(in.get()) != 0 ? "cannot read " + std::string(path) + " to its end" : "";
}

// Appends a text file line by line; a line that begins with "--" and the boundary is set
// off by a blank, so that it can neither end the part nor start another. "" when the whole
// file was read, else why not.
std::string output_text_part(FILE* out, const char* path, const std::string& boundary)
{
    File in(std::fopen(path, "rb"));
    if (!in) {
        const std::string why = std::strerror(errno);
        std::fprintf(stderr, "Can't open %s for reading: %s\n", path, why.c_str());
        return "cannot read " + std::string(path) + ": " + why;
    }
    const std::string delimiter = "--" + boundary;
    char* line = nullptr;
    std::size_t size = 0;
    ssize_t n;
    while ((n = getline(&line, &size, in.get())) > 0) {
        if (std::string_view(line, static_cast<std::size_t>(n)).starts_with(delimiter)) std::fputc(' ', out);
        std::fwrite(line, 1, static_cast<std::size_t>(n), out);
    }
    std::free(line);
    return std::ferror(in.get()) != 0 ? "cannot read " + std::string(path) + " to its end" : "";
}

// Appends the report, the attachment's part and the closing boundary to the letter; "" when
// all of it was read and written, else why not.
std::string append_to_letter(const std::string& letter, const char* reportFile, const char* attachment, bool preview)
{
    const std::string boundary = mail_boundary(VELK_UNIQUE_ID);
    File out{std::fopen(letter.c_str(), "a")};
    if (!out) return std::strerror(errno);
    std::string unread;
    if (preview && reportFile != nullptr) {
        std::fputs("Below is the output of the program that generated the NMR-STAR file:\n\n", out.get());
        unread = output_text_part(out.get(), reportFile, boundary);
    }
    if (attachment != nullptr && unread.empty()) {
        // The explanation is a part of the letter: without it the letter is not whole.
        const std::string explain = std::string(VELK_CONFIG_PATH) + "/letter_preview_explain.tmpl";
        unread = output_text_part(out.get(), explain.c_str(), boundary);
        if (!unread.empty()) jeq_log_message(1, "Error opening template file %s - %s", explain.c_str(), unread.c_str());
    }
    if (attachment != nullptr && unread.empty()) {
        std::fprintf(out.get(), "\n--%s\n", boundary.c_str());
        std::fputs("Content-Type: text/plain;\nContent-Transfer-Encoding: base64\n"
                   "Content-Disposition: attachment;\n",
                   out.get());
        std::fprintf(out.get(), "   filename=\"%s\"\n\n", attachment_name(attachment).c_str());
        unread = output_base64(out.get(), attachment);
    }
    std::fprintf(out.get(), "\n--%s\n", boundary.c_str());
    const int unwritten = close_written_stream(out.release());
    return !unread.empty() ? unread : unwritten != 0 ? std::strerror(unwritten) : "";
}

// Whether a letter's text begins with a header line (a name of letters, digits and "-" that
// starts with a letter, then ":"); the site's mail program takes a letter that does as one
// that brings its own headers.
bool starts_with_header_line(std::string_view text)
{
    const std::string_view line = text.substr(0, text.find('\n'));
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(line[0])))
        return false;
    const std::string_view name = line.substr(0, colon);
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
}

// Puts the message id header in front of the filled letter at path; a letter that brings no
// headers of its own gets the empty line that ends the header part after it. "" when
// written, else why not.
std::string put_message_id(const std::string& path, const std::string& messageId)
{
    std::ifstream in(path, std::ios::binary);
    // A letter that cannot be opened again only fails the stream: read as empty, it would go
    // out as a message id alone.
    if (!in.is_open()) return "cannot read " + path + " again: " + std::strerror(errno);
    std::string text;
    char piece[65536];
    // The stream's reads turn a failing read into its bad bit.
    while (in.read(piece, sizeof piece) || in.gcount() > 0) text.append(piece, static_cast<std::size_t>(in.gcount()));
    if (in.bad()) return "cannot read " + path + " again";
    in.close();
    File out(std::fopen(path.c_str(), "w"));
    if (!out) return std::strerror(errno);
    std::fprintf(out.get(), "Message-ID: <%s>\n%s", messageId.c_str(), starts_with_header_line(text) ? "" : "\n");
    std::fwrite(text.data(), 1, text.size(), out.get());
    const int unwritten = close_written_stream(out.release());
    return unwritten != 0 ? std::strerror(unwritten) : "";
}

// Why a letter could not be filled from its template (errno as the filler left it): the
// template named when it cannot be read.
std::string fill_failure(const std::string& templ)
{
    const std::string why = std::strerror(errno);
    if (access(templ.c_str(), R_OK) != 0) return "cannot read " + templ + ": " + std::strerror(errno);
    return why;
}

// The message id of a deposit's letter: the same for every hand-over of that letter of the
// deposit (its code, which letter, the session), so that the mail program, which delivers a
// message of an id once, delivers it once however often a deposit taken up again hands it
// over. Each part is URL-encoded: what is left is a letter, a digit or one of "%-_.~", which
// a message id and the names of the mail program's spool files hold as they are.
std::string deposit_message_id(const char* depNum, const char* letter)
{
    const std::string server = VELK_SERVER_NAME[0] != '\0' ? VELK_SERVER_NAME : "localhost";
    return kDepositFilePrefix + url_encode(depNum != nullptr ? depNum : "") + "." + letter + "." +
           url_encode(VELK_UNIQUE_ID) + "@" + url_encode(server);
}

// Builds a letter in full under a name of its own beside `letter` (the filled template, the
// message id in front of it when there is one, then what `rest` appends) and puts it in place
// only when it is whole: a mail program still reading the letter an earlier, stopped worker
// handed it reads that one to its end. "" when the letter is in place, else why not.
template <typename Rest>
std::string build_letter(CifFileObj* tableFile, const char* blockId, const std::string& templ,
                         const std::string& letter, const char* depNum, const char* qarnNum,
                         const std::string& messageId, Rest&& rest)
{
    StagedFile staged(letter);
    if (!staged.ok()) return std::strerror(errno);
    if (!fill_mail_template(tableFile, blockId, templ.c_str(), staged.temp_path().c_str(), depNum, qarnNum, nullptr,
                            nullptr, false))
        return fill_failure(templ);
    stop_point("letter filled");
    std::string why = messageId.empty() ? "" : put_message_id(staged.temp_path(), messageId);
    if (why.empty()) why = rest(staged.temp_path());
    if (why.empty() && !staged.commit()) why = std::strerror(errno);
    return why;
}

} // namespace

bool is_contact_address(CifFileObj* tableFile, const char* blockId, std::string_view address)
{
    ISTable* contacts = tableFile->GetTablePtr(blockId, "Contact_person");
    const int col = contacts != nullptr ? contacts->GetColumnIndex("Email_address") : -1;
    for (const int row : live_rows(col >= 0 ? contacts : nullptr)) {
        const char* contact = cell_ptr(contacts, col, row);
        if (address.size() == std::strlen(contact) && strncasecmp(address.data(), contact, address.size()) == 0)
            return true;
    }
    return false;
}

std::string first_contact_address(CifFileObj* tableFile, const char* blockId)
{
    CifString contact;
    get_value_for(contact, tableFile, blockId, "Contact_person", "Email_address", 0);
    return contact.Text();
}

std::vector<std::string> confirmation_addresses(CifFileObj* tableFile, const char* blockId)
{
    std::vector<std::string> addresses;
    for (const int row : {0, 1}) {
        CifString a;
        get_value_for(a, tableFile, blockId, "Contact_person", "Email_address", row);
        if (a.Length() > 0) addresses.emplace_back(a.Text());
    }
    return addresses;
}

bool has_valid_confirmation_address(CifFileObj* tableFile, const char* blockId)
{
    const std::vector<std::string> addresses = confirmation_addresses(tableFile, blockId);
    return std::any_of(addresses.begin(), addresses.end(),
                       [](const std::string& a) { return is_valid_mail_address(a); });
}

std::string mail_boundary(const char* sessionId)
{
    return std::string("****MIME**BOUNDARY**") + (sessionId != nullptr ? sessionId : "") + "*******";
}

std::string attachment_name(const char* path)
{
    std::string name = path != nullptr ? path : "";
    if (const std::size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    const std::size_t first = name.find('.');
    const std::size_t last = name.rfind('.');
    if (first != std::string::npos && last > first) name.erase(first, last - first);
    return name.empty() ? "deposition.str" : name;
}

void outputFileContents(FILE* out, const char* path)
{
    File in(std::fopen(path, "rb"));
    if (!in) {
        std::fprintf(stderr, "Can't open %s for reading: %s\n", path, std::strerror(errno));
        return;
    }
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) std::fwrite(buffer, 1, n, out);
}

MailResult send_outgoing_mail(CifFileObj* tableFile, const char* blockId, const char* depNum, const char* reportFile,
                              const char* attachment, const char* previewAddress, const char* qarnNum)
{
    const bool preview = previewAddress != nullptr;
    const std::string templ =
        std::string(VELK_CONFIG_PATH) + "/" + (preview ? "letter_preview.tmpl" : "letter_ack.tmpl");
    const std::string letter = std::string(VELK_SESSION_PATH) + "letter_out";

    std::vector<std::string> recipients;
    std::string first, second;
    if (preview) {
        recipients.push_back(previewAddress);
    } else {
        CifString a, b;
        get_value_for(a, tableFile, blockId, "Contact_person", "Email_address", 0);
        get_value_for(b, tableFile, blockId, "Contact_person", "Email_address", 1);
        first = a.Text();
        second = b.Text();
        for (const std::string* address : {&first, &second})
            if (!address->empty()) recipients.push_back(*address);
    }

    // A letter that could not be written whole (a full disk, a template or attachment that
    // cannot be read) is not sent: a cut letter would pass for the whole one. A preview is
    // mailed anew at each request: it has no id that would make it the same letter.
    const std::string notWhole =
        build_letter(tableFile, blockId, templ, letter, depNum, qarnNum,
                     preview ? "" : deposit_message_id(depNum, kDepositorLetter), [&](const std::string& written) {
                         return append_to_letter(written, reportFile, attachment, preview);
                     });
    if (!notWhole.empty()) {
        jeq_log_message(1, "The letter %s could not be written whole (%s); it is not sent", letter.c_str(),
                        notWhole.c_str());
        std::printf("The letter could not be written whole; no message has been mailed.<br>\n");
        return MailResult{"the letter " + letter + " could not be written whole (" + notWhole +
                          "): it was not sent to " + joined(recipients)};
    }

    const MailResult result = mail_file(letter, recipients);
    if (!result.ok()) {
        std::printf("The message could not be mailed to all of its recipients.<br>\n");
        return result;
    }
    std::printf("A message has been mailed to:<br>\n");
    std::printf("     %s\n", first.c_str());
    if (!second.empty()) std::printf("and    %s\n", second.c_str());
    std::printf("<br>\n");
    return result;
}

MailResult send_annotator_mail(CifFileObj* tableFile, const char* blockId, const char* depNum, const char* qarnNum)
{
    const std::string notice = std::string(VELK_SESSION_PATH) + "letter_to_annotator.txt";
    const std::string templ = std::string(VELK_CONFIG_PATH) + "/letter_to_annotator_template.txt";
    const std::string notWhole = build_letter(tableFile, blockId, templ, notice, depNum, qarnNum,
                                              deposit_message_id(depNum, kAnnotatorLetter),
                                              [](const std::string&) { return std::string(); });
    if (!notWhole.empty()) {
        return MailResult{"the notice " + notice + " could not be written whole (" + notWhole +
                          "): it was not sent to " + VELK_QARN_MAIL_ANNOTATOR};
    }
    return mail_file(notice, {VELK_QARN_MAIL_ANNOTATOR});
}

int ask_deposit_letter_held(const char* depNum, const char* letter)
{
    return ask_mail_program_holds(deposit_message_id(depNum, letter));
}
