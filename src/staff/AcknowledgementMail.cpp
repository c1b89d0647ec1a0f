// Mails a session's prepared acknowledgement letter: the archive code and the contact
// address come from the session's tables, and the mail program runs without a shell.
#include "AcknowledgementMail.h"

#include <memory>
#include <vector>

#include "CifFileObj.h"
#include "CifString.h"
#include "DirectProgram.h"
#include "FileUtilities.h"
#include "HtmlWriters.h"
#include "SessionFiles.h"
#include "TableAccess.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

// Without a "/" in it, the name is looked up in PATH by run_direct_program.
const char kMailProgram[] = "Mail";

// The values held this way are released with delete[]; the default deleter of a unique_ptr<char>
// would use plain delete, which does not match an array.
struct ArrayText {
    void operator()(char* p) const { delete[] p; }
};
using OwnedValue = std::unique_ptr<char, ArrayText>;

// A missing value is a null pointer, from which no std::string may be built; it becomes the empty
// text here.
std::string text_of(const OwnedValue& v) { return v ? v.get() : ""; }

// A cell holding the table file's null value counts as no value.
std::string value_of(const OwnedValue& v)
{
    const std::string text = text_of(v);
    return is_null_value(text) ? "" : text;
}

bool in_set(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// Written-out ranges do not depend on the locale, and a byte above 0x7f, negative where char is
// signed, simply fails them; std::isalnum would need a cast first.
bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool has_control(std::string_view text)
{
    // Read as unsigned char, the bytes of UTF-8 letters stay at 0x80 or above; as signed chars
    // they would be negative and count as below 0x20.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// The data block: the one of the session's current view, else the file's first.
std::string data_block(CifFileObj& tables)
{
    // The buffers start empty, so a block name that the call leaves unset is seen as none and the
    // first block is used.
    char block[VELK_TEXT_SIZE] = "", category[VELK_TEXT_SIZE] = "", viewCategory[VELK_TEXT_SIZE] = "";
    get_current_view_address(VELK_SESSION_PATH, block, category, viewCategory);
    if (block[0] != '\0') return block;
    OwnedValue first(tables.GetBlockName(0));
    jeq_log_message(1, "norrith: no current view address; using the first block %s", text_of(first).c_str());
    return text_of(first);
}

void end_page(FILE* out) { std::fputs("</BODY>\n</HTML>\n", out); }

} // namespace

bool plain_mail_address(std::string_view address)
{
    const std::size_t at = address.find('@');
    if (at == std::string_view::npos || at == 0 || address.find('@', at + 1) != std::string_view::npos) return false;
    const std::string_view local = address.substr(0, at), domain = address.substr(at + 1);
    // A recipient beginning with "-" could be read as an option. front() is valid because an "@"
    // at position 0 was refused above.
    if (local.front() == '-') return false;
    for (char c : local)
        if (!is_alnum(c) && !in_set(c, "._%+=-")) return false;
    // Together these tests leave no empty part between dots: "a..b", ".a" and "a." are refused. A
    // domain without a dot, such as "host", passes.
    if (domain.empty() || domain.front() == '.' || domain.back() == '.' || domain.find("..") != std::string_view::npos)
        return false;
    for (char c : domain)
        if (!is_alnum(c) && !in_set(c, ".-")) return false;
    return true;
}

bool mail_letter(const std::string& letterPath, const std::string& subject, const std::string& address)
{
    // The checks are made here, before anything is started, so they hold for each caller. A line
    // end in the subject would otherwise reach the mail program within the text of a header line.
    if (!plain_mail_address(address) || has_control(subject)) {
        jeq_log_message(1, "norrith: refused to mail to an address or subject that is not plain");
        return false;
    }
    // The quoting serves only this log line; the program gets the subject as it is, as one
    // argument.
    jeq_log_message(10, "%s -s %s -- %s < %s", kMailProgram, sh_quote(subject).c_str(), address.c_str(),
                    letterPath.c_str());
    // `in` keeps only a pointer into letterPath, which has to stay unchanged until the run is
    // over.
    DirectProgramInput in;
    in.file = letterPath.c_str();
    // The mail program may hand the letter to a delivery of its own and end first.
    const DirectProgramRun run =
        run_direct_program({kMailProgram, "-s", subject, "--", address}, in, 0, Leftovers::WaitedFor);
    // A program that could not be run has status -1 and fails here too. The number logged is the
    // raw wait status, so on Linux an exit with 1 shows as 256.
    if (!direct_program_succeeded(run)) {
        jeq_log_message(1, "norrith: %s failed for %s (wait status %d)", kMailProgram, address.c_str(), run.status);
        return false;
    }
    return true;
}

void answer_acknowledgement_request(FILE* out)
{
    // File names are appended directly, so the session path has to end with "/".
    const std::string S = VELK_SESSION_PATH;
    const std::string letter = S + "ack-deposit-letter.txt";
    jeq_log_message(10, "Opening table object at %s", VELK_TABLE_OBJECT_FILE_PATH);
    CifFileObj tables(VELK_TABLE_OBJECT_FILE_PATH, READ_MODE, 140, "?", 0, 0);
    const std::string block = data_block(tables);

    ht_put_content_type_target(out, "other");
    std::fputs("<BODY BGCOLOR=\"#ffffff\">", out);
    // Only the presence of DEPOSITION_ID counts, not its content. The page's start is already
    // written, so each way out from here on has to call end_page.
    if (!exists(S + "DEPOSITION_ID")) {
        std::fputs("<center><h2> This structure has NOT been deposited. </h2><br>\n"
                   "<h2> Please deposit the structure before sending the <br> letter of acknowledgement.</h2></center>\n",
                   out);
        end_page(out);
        return;
    }
    if (!exists(letter)) {
        std::fputs("<center><h2> Acknowledgment letter is missing. </h2></center>\n", out);
        end_page(out);
        return;
    }
    // The code is taken from the database_2 row whose database_id is "DOVY", as an entry may have
    // codes of several databases.
    const OwnedValue code(
        get_attribute_value_where(&tables, block.c_str(), "database_2", "database_code", "database_id", "DOVY"));
    const OwnedValue address(get_attribute_value(&tables, block.c_str(), "audit_contact_author", "email"));
    const std::string codeText = value_of(code), addressText = value_of(address);
    jeq_log_message(10, "norrith: archive code %s, address %s", codeText.c_str(), addressText.c_str());
    // Null cells have become empty by now, so a code or address given as a null value leads to the
    // "Missing" message and no mail is tried.
    if (!codeText.empty() && !addressText.empty()) {
        // A refused address and a failed mail program give the same words on the page; the log
        // tells them apart. The address comes from a table and is escaped before it is shown.
        const bool mailed = mail_letter(letter, "Structure " + codeText + " deposited", addressText);
        std::fprintf(out, "<center><h2> Acknowledgment letter %s to:<br> %s</h2></center>\n",
                     mailed ? "mailed" : "could not be mailed", html_escape(addressText).c_str());
    } else {
        std::fputs("<center><H2> Missing e-mail or ID code</h2></center>", out);
    }
    end_page(out);
}
