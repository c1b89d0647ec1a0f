// The deposited flag of a session closed for an earlier entry holds one line naming the entry
// (the sentence sessions have always held there); a deposit's flag is empty.
#include "EarlierEntryClosure.h"

#include <cstdio>
#include <fstream>
#include <string_view>

#include "DepositedSession.h"
#include "SiteEndpoints.h"
#include "StagedFile.h"
#include "VelkGlobals.h"
#include "WebEscape.h"

namespace {

// Marks a session as closed for an earlier entry by a sentence in its deposited flag, reads the
// entry number back from it, and writes the notice shown for such a session. The writer and the
// reader share this sentence, so changing even a blank makes flags already written unrecognisable.
constexpr std::string_view kClosingSentence =
    "This lock file was created because the user said this was an entry based on previous QARN ID = ";

} // namespace

bool close_session_for_earlier_entry(const std::string& sessionDir, const std::string& number)
{
    StagedFile flag(sessionDir + kDepositedFlagFile);
    // The commit runs only after the text was written in full, so a failed write never replaces
    // the flag.
    return flag.write_text(std::string(kClosingSentence) + number + "\n") && flag.commit();
}

std::optional<std::string> earlier_entry_closing_session(const std::string& sessionDir)
{
    std::ifstream in(sessionDir + kDepositedFlagFile);
    std::string line;
    // An empty or missing flag fails at getline, and the size test rejects a sentence with no
    // number after it.
    if (!std::getline(in, line) || line.size() <= kClosingSentence.size() || !line.starts_with(kClosingSentence))
        return std::nullopt;
    return line.substr(kClosingSentence.size());
}

void write_closed_for_earlier_entry(std::FILE* out, const std::string& number)
{
    using site_endpoints::kDataBankHelpEmail;
    // Escaped once here, because the number goes into two HTML paragraphs.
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
