// Findings written and read back in one form: the file as the reader was given it, ": line ",
// the line number, ": " and the reader's words; an output not written: the file, ": cannot be
// written: " and the system's words.
#include "ReaderFindings.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Bytes of a converter's log looked at: far more than any reader's findings take.
constexpr std::size_t kLogStart = 65536;

const char kLineWord[] = ": line ";
const char kUnwrittenWords[] = ": cannot be written: ";

// The finding a line of the log states about `file`, if any: the line begins with the file's
// name, or holds it right after the first ": " (after the program's name).
bool finding_in(const std::string& text, const std::string& file, ReaderFinding& found) {
    std::size_t at = 0;
    if (text.compare(0, file.size(), file) != 0) {
        const std::size_t told = text.find(": ");
        if (told == std::string::npos)
            return false;
        at = told + 2;
        if (text.compare(at, file.size(), file) != 0)
            return false;
    }
    at += file.size();
    if (text.compare(at, sizeof kLineWord - 1, kLineWord) != 0)
        return false;
    at += sizeof kLineWord - 1;
    const std::size_t digits = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
        ++at;
    if (at == digits || text.compare(at, 2, ": ") != 0)
        return false;
    found.line = std::strtol(text.c_str() + digits, nullptr, 10);
    found.what = text.substr(at + 2);
    return true;
}

// `text` cut to at most `longest` bytes, never inside a character of several bytes.
std::string cut_to(std::string text, std::size_t longest) {
    if (text.size() <= longest)
        return text;
    std::size_t end = longest;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.erase(end);
    return text + "...";
}

} // namespace

std::string reader_finding(const std::string& file, long line, const std::string& what) {
    return file + kLineWord + std::to_string(line) + ": " + what + "\n";
}

std::string told_by(const std::string& program, const std::string& text) {
    std::string out;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find('\n', from);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        out += program + ": " + text.substr(from, next - from);
        from = next;
    }
    return out;
}

std::vector<ReaderFinding> reader_findings(std::istream& log, const std::string& file,
                                           std::size_t most, std::size_t longest) {
    std::string start(kLogStart, '\0');
    log.read(start.data(), static_cast<std::streamsize>(start.size()));
    start.resize(static_cast<std::size_t>(log.gcount()));
    std::vector<ReaderFinding> found;
    std::size_t from = 0;
    while (from < start.size() && found.size() < most) {
        std::size_t end = start.find('\n', from);
        if (end == std::string::npos) {
            // A line the start of the log cuts short is no finding.
            if (start.size() == kLogStart)
                break;
            end = start.size();
        }
        ReaderFinding f;
        if (finding_in(start.substr(from, end - from), file, f)) {
            f.what = cut_to(std::move(f.what), longest);
            found.push_back(std::move(f));
        }
        from = end + 1;
    }
    return found;
}

std::string unwritten_output(const std::string& file, int error) {
    return file + kUnwrittenWords + std::strerror(error != 0 ? error : EIO) + "\n";
}

std::string unwritten_output_reason(const std::string& text) {
    const std::size_t at = text.find(kUnwrittenWords);
    if (at == std::string::npos)
        return "";
    const std::size_t from = at + sizeof kUnwrittenWords - 1;
    return text.substr(from, text.find('\n', from) - from);
}
