// Upload names the archive holds: a name the deposit's cvs import would leave out (or could not
// write) gets a "_" at its end, which the depositor is told; one that even so cannot be held is
// refused with its reason. The cvs module says which names it cannot hold.
#include "UploadNames.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "CvsArchive.h"
#include "FileUtilities.h"
#include "UserMessages.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

// Appended to a name the archive cannot hold as it is.
constexpr char kArchivedNameMark = '_';

std::string base_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void tell(const char* uploadDir, const std::string& html) { append_error_msg_to_user(uploadDir, html.c_str()); }

} // namespace

ArchivedName archived_upload_name(const std::string& name)
{
    ArchivedName a;
    a.why = cvs_unarchivable_name(name);
    if (a.why == nullptr) {
        a.stored = name;
        return a;
    }
    const std::string other = name + kArchivedNameMark;
    if (cvs_unarchivable_name(other) == nullptr) a.stored = other;
    return a;
}

std::string under_archived_name(const std::string& path, const char* uploadDir)
{
    if (path.empty()) return path;
    const std::string name = base_of(path);
    const ArchivedName a = archived_upload_name(name);
    if (a.why == nullptr) return path;
    const std::string shown = "<tt>" + html_escape(name) + "</tt>";
    if (!a.stored.empty()) {
        const std::string renamed = dir_name(path) + "/" + a.stored;
        if (std::rename(path.c_str(), renamed.c_str()) == 0) {
            tell(uploadDir, "<p class='upload_warning_text'>The file " + shown + " is stored as <tt>" +
                                html_escape(a.stored) + "</tt>, as the archive of deposited entries cannot hold it "
                                                        "under its own name: " + html_escape(a.why) + ".</p>\n");
            return renamed;
        }
        jeq_log_message(1, "%s:%d: cannot rename %s to %s: %s", __FILE__, __LINE__, path.c_str(), renamed.c_str(),
                        std::strerror(errno));
        tell(uploadDir, "<p class='upload_error_text'>The file " + shown +
                            " could not be stored under a name the archive of deposited entries holds.  Please "
                            "try the upload again.</p>\n");
    } else {
        tell(uploadDir, "<p class='upload_error_text'>The file " + shown +
                            " was not stored, as the archive of deposited entries cannot hold it under its name: " +
                            html_escape(a.why) + ".  Please rename the file and upload it again.</p>\n");
    }
    unlink(path.c_str());
    return "";
}
