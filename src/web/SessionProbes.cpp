// Session probes read row 0 of a few interview and entry tables; the alert letter goes to
// the configured mail program, started without a shell so that no path is reinterpreted.
#include "SessionProbes.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "BoundedRun.h"
#include "CifFileObj.h"
#include "ISTable.h"
#include "ProgramMessages.h"
#include "ProgramRunner.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

namespace {

const char kSource[] = "src/web/SessionProbes.cpp";
const char kLetterName[] = "emergency_letter_to_annotator.txt";

// The table of the first data block, or null.
ISTable* first_block_table(CifFileObj* fobj, const char* table)
{
    if (fobj == nullptr || fobj->GetNumBlocks() < 1) return nullptr;
    std::unique_ptr<char[]> block(fobj->GetBlockName(0));
    return block ? fobj->GetTablePtr(block.get(), table) : nullptr;
}

// Row 0 of a column, or null when the column or the row is missing.
const char* first_cell(ISTable* t, const char* column)
{
    const int col = t->GetColumnIndex(column);
    if (col < 0 || t->GetNumRows() < 1) return nullptr;
    const char* text = nullptr;
    return t->GetCell(&text, col, 0) >= 0 ? text : nullptr;
}

bool is_one_of(const char* value, std::initializer_list<const char*> words)
{
    for (const char* w : words)
        if (std::strcmp(value, w) == 0) return true;
    return false;
}

} // namespace

namespace {

// Runs the configured mail program (its words, then the arguments) without a shell, with `in`
// as its standard input, held to the site's bound with every process it starts; what it leaves
// behind is `left` (a delivery it hands a letter to is waited for). What it writes goes to the
// process's place for program messages, never into the answer. The wait status, or -1 when it
// cannot be started.
int run_mail_program_reading(int in, const std::vector<std::string>& arguments, Leftovers left)
{
    std::vector<std::string> words = split_command_words(VELK_QARN_MAIL_PROG);
    if (words.empty()) return -1;
    words.insert(words.end(), arguments.begin(), arguments.end());
    ProgramStart mail = program_in_path(std::move(words));
    mail.in = in;
    const ProgramMessages messages(mail, "the mail program " + mail.path);
    const RunEnd end = run_bounded(mail, mail.path, {0, left});
    messages.Tell(end);
    return end.status();
}

} // namespace

int run_mail_program(const std::string& letter, const std::vector<std::string>& recipients)
{
    const int in = open(letter.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return -1;
    // After "--" no address can pass for an option of the mail program.
    std::vector<std::string> arguments = {"--"};
    arguments.insert(arguments.end(), recipients.begin(), recipients.end());
    const int status = run_mail_program_reading(in, arguments, Leftovers::WaitedFor);
    close(in);
    return status;
}

int ask_mail_program_holds(const std::string& messageId)
{
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in < 0) return -1;
    // A question only: nothing of it needs to outlive the answer.
    const int status = run_mail_program_reading(in, {"--holds", messageId}, Leftovers::Ended);
    close(in);
    return status;
}

bool uploadContinueButtonHit(CifFileObj* fobj)
{
    static const char kTable[] = "Deposited_data_files";
    static const char kColumn[] = "ID";
    ISTable* t = first_block_table(fobj, kTable);
    if (t == nullptr) {
        jeq_log_message(1, "%s:%d: NO TABLE FOUND CALLED %s.  I'M CONFUSED. ", kSource, __LINE__,
                        kTable);
        return false;
    }
    if (t->GetColumnIndex(kColumn) < 0) {
        jeq_log_message(1, "%s:%d: No column in table %s called %s.  Cannot continue.", kSource,
                        __LINE__, kTable, kColumn);
        return false;
    }
    const char* id = first_cell(t, kColumn);
    return id != nullptr && std::strtol(id, nullptr, 10) > 0;
}

trinaryBool hasCoords(CifFileObj* fobj)
{
    ISTable* t = first_block_table(fobj, "Entry_interview");
    if (t == nullptr) {
        jeq_log_message(1, "%s:%d: NO TABLE FOUND CALLED Entry_interview.  I'M CONFUSED. ",
                        kSource, __LINE__);
        return TRINARY_UNDEFINED;
    }
    if (t->GetColumnIndex("QOX_deposition") < 0) {
        jeq_log_message(1,
                        "%s:%d: TABLE Entry_interview HAS NO COLUMN CALLED QOX_deposition.  I'M "
                        "CONFUSED.",
                        kSource, __LINE__);
        return TRINARY_UNDEFINED;
    }
    const char* answer = first_cell(t, "QOX_deposition");
    if (answer == nullptr) return TRINARY_UNDEFINED;
    if (is_one_of(answer, {"yes", "y", "YES", "Y"})) return TRINARY_TRUE;
    if (is_one_of(answer, {"no", "n", "NO", "N"})) return TRINARY_FALSE;
    return TRINARY_UNDEFINED;
}

void read_existing_dep_numbers(CifFileObj* fobj, const char* blockID, CifString& qarnDepNum,
                               CifString& qarnAccNum, CifString& dovyNum, CifString& qoxId)
{
    ISTable* t = fobj != nullptr && blockID != nullptr ? fobj->GetTablePtr(blockID, "Entry")
                                                       : nullptr;
    if (t == nullptr) return;
    struct Code {
        const char* column;
        CifString& value;
    };
    const Code codes[] = {{"Assigned_QARN_deposition_code", qarnDepNum},
                          {"Assigned_QARN_ID", qarnAccNum},
                          {"Assigned_QOX_deposition_code", dovyNum},
                          {"Assigned_QOX_ID", qoxId}};
    for (const Code& c : codes) {
        c.value = "";
        const char* v = first_cell(t, c.column);
        if (v != nullptr && !is_one_of(v, {"", "?", "."})) c.value = v;
    }
}

bool send_mail_to_admins(const char* subj, const char* msg)
{
    std::string text = std::string("Subject: ") + (subj != nullptr ? subj : "") + " (from: " + HT_SERVER_NAME +
                       ")\n\n" + (msg != nullptr ? msg : "") + "\n.\n";
    // The session's copy is a record only: the mail program reads the letter from memory,
    // so a full disk under the session folder never sends an empty or cut letter.
    const std::string letter = std::string(VELK_SESSION_PATH) + "/" + kLetterName;
    if (std::FILE* f = std::fopen(letter.c_str(), "w")) {
        if (std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0)
            jeq_log_message(1, "Failed to write %s: %s", letter.c_str(), std::strerror(errno));
    } else {
        jeq_log_message(1, "Failed to open %s for writing: %s", letter.c_str(), std::strerror(errno));
    }

    int status = -1;
    const int in = memfd_create("emergency-letter", MFD_CLOEXEC);
    if (in >= 0) {
        std::vector<std::string> arguments = {"--"};
        for (std::string& a : split_command_words(VELK_QARN_MAIL_ANNOTATOR)) arguments.push_back(std::move(a));
        if (write(in, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && lseek(in, 0, SEEK_SET) == 0)
            status = run_mail_program_reading(in, arguments, Leftovers::WaitedFor);
        close(in);
    }
    if (status != 0) {
        jeq_log_message(1, "Failed command: %s %s < %s", VELK_QARN_MAIL_PROG, VELK_QARN_MAIL_ANNOTATOR,
                        letter.c_str());
        return false;
    }
    return true;
}
