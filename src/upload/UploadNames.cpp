// Upload names: a name the site keeps for its records in the upload folder (one beginning with
// ".") gets a "_" before it, a name the deposit's cvs import would leave out (or could not
// write) gets one at its end, which the depositor is told; one that even so cannot be held is
// refused with its reason. The upload folder's module says which names are the site's records,
// the cvs module which names it cannot hold.
#include "UploadNames.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "CvsArchive.h"
#include "FileUtilities.h"
#include "UploadFolderChanges.h"
#include "UserMessages.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

// What the name an upload is stored under adds to the name it came with, as the bound of an
// upload's name counts it: a name rule below adds one character. The rare name two rules mark
// (a name that begins with "." and looks like a file still being written) is held to the bound
// of stored names itself.
constexpr std::size_t kStoringMark = 1;

// Names the site derives from the name an upload is stored under: before it and after it.
struct DerivedName {
    std::string_view first;
    std::string_view second;
    std::string_view after;
};
constexpr DerivedName kDerivedNames[] = {
    {kKeptEarlierPrefix, "", ""},                 // the stored file, set aside by a later upload
    {kCheckedCopyPrefix, "", ""},                 // the checker's copy of it
    {kKeptEarlierPrefix, kCheckedCopyPrefix, ""}, // that copy, set aside
    {"", "", kDecompressionLogSuffix},
    {"", "", kUpgradedSuffix},
    {"", "", kUpgradeLeftOutSuffix},
    {"", "", kUpgradeInputSuffix},
};

// The most a name derived from a stored name adds to it.
constexpr std::size_t longest_derivation()
{
    std::size_t most = 0;
    for (const DerivedName& d : kDerivedNames) most = std::max(most, d.first.size() + d.second.size() + d.after.size());
    return most;
}

constexpr std::size_t longest_addition() { return kStoringMark + longest_derivation(); }

// The longest name an upload may be stored under: every name derived from it is a file name.
constexpr std::size_t kLongestStoredName = NAME_MAX - longest_derivation();

// A way the site stores a name it cannot keep as it is: why it cannot (null: it can) and the
// depositor's own name it takes instead.
struct NameRule {
    const char* (*unfit)(std::string_view name);
    std::string (*instead)(const std::string& name);
    const char* renamed; // the words before the reason when the name is stored otherwise
    const char* refused; // the words before the reason when it is not stored
};

constexpr NameRule kNameRules[] = {
    {site_record_reason, [](const std::string& n) { return "_" + n; }, "", ""},
    {cvs_unarchivable_name, [](const std::string& n) { return n + "_"; },
     "the archive of deposited entries cannot hold it under its own name: ",
     "the archive of deposited entries cannot hold it under its name: "},
};

std::string base_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void tell(const char* uploadDir, const std::string& html) { append_error_msg_to_user(uploadDir, html.c_str()); }

// Why an upload (`shown` on the page) is not stored under the name it would take, which is
// already one of the depositor's files: two names never become one file.
std::string taken_name_refusal(const std::string& shown, const StoredName& s)
{
    const std::string other = "<tt>" + html_escape(s.stored) + "</tt>";
    return "<p class='upload_error_text'>The file " + shown + " was not stored: it would be stored as " + other +
           ", as " + html_escape(s.because) + ", and " + other +
           " is already one of the files of this deposition.  To replace that file, upload it as " + other +
           "; otherwise rename the file and upload it again.</p>\n";
}

} // namespace

std::size_t longest_upload_name() { return NAME_MAX - longest_addition(); }

std::string overlong_upload_name(std::string_view name)
{
    if (name.size() <= longest_upload_name()) return "";
    return "its name has " + std::to_string(name.size()) + " characters, and the site takes names of at most " +
           std::to_string(longest_upload_name()) + ": it keeps files under names of up to " +
           std::to_string(longest_addition()) + " characters more, and a file name may have at most " +
           std::to_string(NAME_MAX);
}

StoredName stored_upload_name(const std::string& name)
{
    StoredName s{name, ""};
    for (const NameRule& rule : kNameRules) {
        const char* why = rule.unfit(s.stored);
        if (why == nullptr) continue;
        const std::string other = rule.instead(s.stored);
        if (rule.unfit(other) != nullptr) return {"", std::string(rule.refused) + why};
        if (s.because.empty()) s.because = std::string(rule.renamed) + why;
        s.stored = other;
    }
    if (s.stored.size() > kLongestStoredName)
        return {"", "the name it would be stored under has " + std::to_string(s.stored.size()) +
                        " characters, and the site stores names of at most " + std::to_string(kLongestStoredName)};
    return s;
}

std::string under_stored_name(const std::string& path, const char* uploadDir,
                              const std::function<bool(const std::string&)>& held)
{
    if (path.empty()) return path;
    const std::string name = base_of(path);
    const StoredName s = stored_upload_name(name);
    if (s.because.empty()) return path;
    const std::string shown = "<tt>" + html_escape(name) + "</tt>";
    if (!s.stored.empty() && held(s.stored)) {
        tell(uploadDir, taken_name_refusal(shown, s));
    } else if (!s.stored.empty()) {
        const std::string renamed = dir_name(path) + "/" + s.stored;
        if (std::rename(path.c_str(), renamed.c_str()) == 0) {
            tell(uploadDir, "<p class='upload_warning_text'>The file " + shown + " is stored as <tt>" +
                                html_escape(s.stored) + "</tt>, as " + html_escape(s.because) + ".</p>\n");
            return renamed;
        }
        jeq_log_message(1, "%s:%d: cannot rename %s to %s: %s", __FILE__, __LINE__, path.c_str(), renamed.c_str(),
                        std::strerror(errno));
        tell(uploadDir, "<p class='upload_error_text'>The file " + shown +
                            " could not be stored under a name the site holds.  Please try the upload again.</p>\n");
    } else {
        tell(uploadDir, "<p class='upload_error_text'>The file " + shown + " was not stored, as " +
                            html_escape(s.because) + ".  Please rename the file and upload it again.</p>\n");
    }
    unlink(path.c_str());
    return "";
}
