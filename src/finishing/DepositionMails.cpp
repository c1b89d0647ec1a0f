// The deposition mails: a template filled with the session's values, the report and the
// NMR-STAR file as a MIME part, handed to the mail program without a shell after every
// recipient address has been checked.
#include "DepositionMails.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CifFileObj.h"
#include "MailTemplates.h"
#include "SessionProbes.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

namespace {

// Closes a C stream at the end of its scope.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

bool is_address_char(char c, bool local)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.')
        return true;
    return local && std::strchr("!#$%&'*+/=?^_`{|}~", c) != nullptr && c != '\0';
}

// Sends the file to the valid recipients; invalid ones are logged and left out.
int mail_file(const std::string& letter, const std::vector<std::string>& candidates)
{
    std::vector<std::string> recipients;
    for (const std::string& a : candidates) {
        if (is_valid_mail_address(a))
            recipients.push_back(a);
        else
            jeq_log_message(1, "Refused mail recipient address: '%s'", a.c_str());
    }
    std::string line = VELK_QARN_MAIL_PROG;
    for (const std::string& r : recipients) line += " " + r;
    line += " < " + letter;
    if (recipients.empty()) {
        jeq_log_message(1, "Failed command: %s (no valid recipient)", line.c_str());
        return -1;
    }
    const int status = run_mail_program(letter, recipients);
    if (status != 0) jeq_log_message(1, "Failed command: %s", line.c_str());
    return status;
}

} // namespace

bool is_valid_mail_address(std::string_view address)
{
    const std::size_t at = address.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 >= address.size() ||
        address.find('@', at + 1) != std::string_view::npos || address.front() == '-' ||
        address.size() > 254)
        return false;
    for (std::size_t i = 0; i < address.size(); ++i)
        if (i != at && !is_address_char(address[i], i < at)) return false;
    return address[at + 1] != '.' && address.back() != '.';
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

int send_outgoing_mail(CifFileObj* tableFile, const char* blockId, const char* depNum,
                       const char* reportFile, const char* attachment, const char* previewAddress,
                       const char* qarnNum)
{
    const bool preview = previewAddress != nullptr;
    const std::string templ =
        std::string(VELK_CONFIG_PATH) + "/" + (preview ? "letter_preview.tmpl" : "letter_ack.tmpl");
    const std::string letter = std::string(VELK_SESSION_PATH) + "/letter_out";
    const std::string boundary = mail_boundary(VELK_UNIQUE_ID);
    fill_mail_template(tableFile, blockId, templ.c_str(), letter.c_str(), depNum, qarnNum, nullptr,
                       nullptr, false);

    if (File out{std::fopen(letter.c_str(), "a")}) {
        if (preview && reportFile != nullptr) {
            std::fputs("Below is the output of the program that generated the NMR-STAR file:\n\n",
                       out.get());
            outputFileContents(out.get(), reportFile);
        }
        if (attachment != nullptr) {
            const std::string explain = std::string(VELK_CONFIG_PATH) + "/letter_preview_explain.tmpl";
            if (File text{std::fopen(explain.c_str(), "r")}) {
                char line[1024];
                while (std::fgets(line, sizeof line, text.get()) != nullptr) std::fputs(line, out.get());
            } else {
                jeq_log_message(1, "Error opening template file %s - %s", explain.c_str(),
                                std::strerror(errno));
            }
            std::fprintf(out.get(), "\n--%s\n", boundary.c_str());
            std::fputs("Content-Type: text/plain;\nContent-Disposition: attachment;\n", out.get());
            std::fprintf(out.get(), "   filename=\"%s\"\n\n", attachment_name(attachment).c_str());
            std::fflush(out.get());
            outputFileContents(out.get(), attachment);
        }
        std::fprintf(out.get(), "\n--%s\n", boundary.c_str());
    }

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
        recipients.push_back(first);
        if (!second.empty()) recipients.push_back(second);
    }
    const int status = mail_file(letter, recipients);

    std::printf("A message has been mailed to:<br>\n");
    std::printf("     %s\n", first.c_str());
    if (!second.empty()) std::printf("and    %s\n", second.c_str());
    std::printf("<br>\n");
    return status;
}

int send_annotator_mail(CifFileObj* tableFile, const char* blockId, const char* depNum,
                        const char* qarnNum)
{
    const std::string notice = std::string(VELK_SESSION_PATH) + "/letter_to_annotator.txt";
    const std::string templ = std::string(VELK_CONFIG_PATH) + "/letter_to_annotator_template.txt";
    fill_mail_template(tableFile, blockId, templ.c_str(), notice.c_str(), depNum, qarnNum, nullptr,
                       nullptr, false);
    return mail_file(notice, {VELK_QARN_MAIL_ANNOTATOR});
}
