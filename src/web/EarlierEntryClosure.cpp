// The deposited flag of a session closed for an earlier entry holds one line naming the entry
// (the sentence sessions have always held there); a deposit's flag is empty.
#include "EarlierEntryClosure.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "DescriptorHolders.h"
#include "SiteEndpoints.h"
#include "VelkGlobals.h"
#include "WebEscape.h"

namespace {

// The deposited flag of a session (the finishing program's name for it).
constexpr const char* kFlagName = "lockFlagFileQarn";
// Writer and reader share this text: after a change to it, flags already written would no longer
// be recognised as closures.
constexpr std::string_view kClosingSentence =
    "This lock file was created because the user said this was an entry based on previous QARN ID = ";

} // namespace

// Writes the line to a side file and renames it over the flag, so a reader meets either the former
// flag or the complete new one, never a half-written line.
bool close_session_for_earlier_entry(const std::string& sessionDir, const std::string& number)
{
    const std::string flag = sessionDir + kFlagName;
    const std::string fresh = flag + ".new";
    const std::string text = std::string(kClosingSentence) + number + "\n";
    bool written = false;
    {
        // O_NOFOLLOW makes the open fail if the side file's name is a symbolic link. The
        // descriptor is closed at the end of this block, before the rename.
        const UniqueFd fd(open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0664));
        // A short write counts as a failure, so a cut line never becomes the flag.
        written = fd.get() >= 0 && write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    if (written && rename(fresh.c_str(), flag.c_str()) == 0) return true;
    // unlink may set errno itself, so the earlier value is kept for the caller.
    const int e = errno;
    unlink(fresh.c_str());
    errno = e;
    return false;
}

std::optional<std::string> earlier_entry_closing_session(const std::string& sessionDir)
{
    std::ifstream in(sessionDir + kFlagName);
    std::string line;
    // A missing or empty flag fails at getline, and the sentence with no number after it is
    // refused by the length test.
    if (!std::getline(in, line) || line.size() <= kClosingSentence.size() || !line.starts_with(kClosingSentence))
        return std::nullopt;
    return line.substr(kClosingSentence.size());
}

void write_closed_for_earlier_entry(std::FILE* out, const std::string& number)
{
    using site_endpoints::kDataBankHelpEmail;
    // The number comes from outside this function and goes into HTML, so it is escaped once here
    // for both sentences.
    const std::string entry = html_escape(number);
    std::fputs("<br><p><center><H2>Nothing has been deposited in this session.</H2></center>\n", out);
    std::fprintf(out,
                 "<center><H2>The session was closed because its entry was said to be based on the earlier QARN "
                 "entry %s.</H2></center>\n",
                 entry.c_str());
    std::fprintf(out,
                 "<center><H2>It can be viewed, but no longer altered or deposited here.  Please write to the QARN "
                 "annotators at <a href=\"mailto:%s\">%s</a> about entry %s and this session (%s).</H2></center>\n",
                 kDataBankHelpEmail, kDataBankHelpEmail, entry.c_str(), html_escape(VELK_UNIQUE_ID).c_str());
}
