// The restart-id letter goes to the mail program through a pipe into its standard
// input: no file in a shared folder ever holds it, and the typed addresses reach the
// program only after they have been checked, as one argument and without a shell.
#include "RestartIdMail.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "BoundedRun.h"
#include "CifString.h"
#include "FileUtilities.h"
#include "MailAddress.h"
#include "ProgramMessages.h"
#include "ProgramRunner.h"
#include "QarnUtils.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

// A copy fit for the log: bytes below 32 and 127 become "?".
std::string printable(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    return out;
}

} // namespace

std::string restart_id_letter(const char* sessionId)
{
    const std::string id = sessionId;
    return "Subject: VELK-NMR Restart ID: " + id + "\n" + "\n" +
           "Your e-mail address has just been entered into an VELK-NMR\n" +
           "session, indicating that you are a contact person for this entry.\n" + "\n" +
           "The restart ID of this session is:\n" + "\n" + "   " + id + "\n" + "\n" +
           "Please keep this message for your records.  You will need\n" +
           "to use the restart ID if you wish to continue the session at\n" + "a later time.\n" + ".\n";
}

bool is_plain_mail_address(std::string_view address)
{
    // The restart letter goes through the same mail program as every other mail: one rule.
    return is_valid_mail_address(address);
}

bool is_plain_address_list(std::string_view list)
{
    if (list.empty()) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        if (!is_plain_mail_address(list.substr(start, comma == std::string_view::npos ? comma : comma - start)))
            return false;
        if (comma == std::string_view::npos) return true;
        start = comma + 1;
    }
}

bool is_restart_address_list(std::string_view list)
{
    return is_plain_address_list(list) &&
           std::count(list.begin(), list.end(), ',') < kMaxRestartRecipients;
}

int send_restart_id_mail(const char* list, const char* sessionId)
{
    if (!is_restart_address_list(list)) {
        jeq_log_message(1, "%s:%d: restart-id mail not sent: refused address list [%s]", __FILE__, __LINE__,
                        printable(list).c_str());
        return -1;
    }
    std::vector<std::string> words = split_command_words(VELK_QARN_MAIL_PROG);
    if (words.empty()) return -1;
    // After "--" no address can pass for an option of the mail program.
    words.emplace_back("--");
    words.emplace_back(list);
    const std::string letter = restart_id_letter(sessionId);
    ProgramStart mail = program_in_path(std::move(words));
    mail.inText = &letter;
    // What it says goes to the site's log: a line of it in the answer would come before the
    // page's header.
    const ProgramMessages messages(mail, "the mail program " + mail.path);
    // Held to the site's bound from its start, with every process it starts; a delivery the mail
    // program hands the letter to is given until the bound to end, so that no letter is cut.
    const RunEnd end = run_bounded(mail, mail.path, {0, Leftovers::WaitedFor});
    messages.Tell(end);
    return end.status();
}

void mail_restart_id_to_current_addresses(QarnUtils* flags, const char* sessionId)
{
    CifString list = flags->GetCurEmailList();
    const char* text = list.Text();
    if (is_null_value(text)) return;
    const int status = send_restart_id_mail(text, sessionId);
    if (status != 0)
        jeq_log_message(1, "Failed command: %s %s < (restart-id letter)", VELK_QARN_MAIL_PROG,
                        sh_quote(printable(text)).c_str());
    flags->DelCurEmailList();
}
