// The messages of outside programs that have no file of their own: copied by the runner into
// the process's place for them within the site's output limit, the program let go on past it.
#include "ProgramMessages.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include <unistd.h>

#include "CheckedWrites.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

int g_messagesInto = -1; // -1: the site's log

// The site's log keeps one entry a run: each line of what was kept on a line of its own, behind
// a mark that no entry begins with, its bytes escaped, so that no message reads as an entry of
// the log's own.
std::string log_entry(const std::string& who, const std::string& kept)
{
    std::string entry = who + " wrote:";
    std::string_view rest = kept;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        entry += "\n    | " + escape_bytes(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return entry;
}

} // namespace

void send_program_messages_to(int fd) { g_messagesInto = fd; }

ProgramMessages::ProgramMessages(ProgramStart& program, std::string who, MessageStreams streams)
    : who_(std::move(who)), into_(g_messagesInto)
{
    // Past the limit what follows is dropped, the program let go on; a file that finds no room
    // is given up in the same way.
    OutputCopy copy{into_, false, nullptr, 0, kProgramOutputLimit, kKeptOfCutOutput, false, false, &taken_};
    if (into_ < 0) {
        copy.kept = &kept_;
        copy.keep = static_cast<std::size_t>(kKeptOfCutOutput);
        copy.keptOnCut = -1;
    } else {
        // What the process has written to the file comes before the program's messages.
        std::fflush(nullptr);
    }
    if (streams == MessageStreams::OutputAndErrors) {
        program.outCopy = copy;
        program.errWithOut = true;
    } else {
        program.errCopy = copy;
        program.errWithOut = false;
    }
}

void ProgramMessages::Tell(const RunEnd& end) const
{
    if (into_ >= 0) {
        const std::string note = cut_output_note(who_, end);
        if (!note.empty()) write_all(into_, note);
        return;
    }
    if (taken_ == 0) return;
    std::string entry = log_entry(who_, kept_);
    if (end.outputCut)
        entry += "\n    (it wrote more than " + std::to_string(end.cutAt) + " bytes, past which they were dropped; the first " +
                 std::to_string(kept_.size()) + " are kept here)";
    else if (taken_ > static_cast<long long>(kept_.size()))
        entry += "\n    (" + std::to_string(taken_) + " bytes in all; the first " + std::to_string(kept_.size()) +
                 " are kept here)";
    jeq_print_log_message(1, entry.c_str());
}
