// Coordinate and constraints uploads: the empty-constraints refusal, the coordinate precheck,
// the clearing of the previous coordinate file, the gate with its rejected-upload folder and
// the Deposited_data_files record, each told to the depositor through the message file.
#include "CoordinateUpload.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CifFileObj.h"
#include "CifString.h"
#include "CoordinateShiftGate.h"
#include "CoordinatePrecheck.h"
#include "DepositedFiles.h"
#include "FileUtilities.h"
#include "ISTable.h"
#include "SessionFiles.h"
#include "UploadFileServices.h"
#include "UploadFolderChanges.h"
#include "UploadProcessing.h"
#include "UserMessages.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

// The syntaxes the precheck knows.
const char* const kPrecheckedSyntaxes[] = {"pdb", "cif"};

// Both progress calls of the precheck pass this text, so the start at 0 and the end at 100 carry
// the same legend.
constexpr char kPrecheckLegend[] = "Precheck Coordinate file...";

// Which Deposited_data_files columns a category's file goes to.
struct DepositedFileKind {
    const char* category;
    void (*record)(CifFileObj*, const char*, const char*);
};
// A category gets its columns recorded by having a row here. The setters share one signature, so
// record_deposited_file can call either through the pointer.
constexpr DepositedFileKind kDepositedFileKinds[] = {
    {kCoordinateCategory, setUploadCoord},
    {kConstraintsCategory, setUploadConst},
};

// A null category equals nothing, which lets callers pass fCat on untested; b must not be null.
bool same(const char* a, const char* b) { return a != nullptr && std::strcmp(a, b) == 0; }

std::string folder_of(const std::string& path)
{
    // The slash stays on the result so that a file name can be appended directly: "a/b/x.cif"
    // gives "a/b/", and a bare "x.cif" gives "./".
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

// The folder beside the upload folder that keeps what the gate refused.
std::string rejected_folder(const char* dirName)
{
    // Trailing slashes must go first, or folder_of would return the upload folder itself instead
    // of its parent. "/s/up/" becomes "/s/up", whose folder is "/s/", giving
    // "/s/rejected_upload/". The size test leaves a lone "/" standing.
    std::string dir = dirName != nullptr ? dirName : ".";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return folder_of(dir) + "rejected_upload/";
}

bool keep_rejected(const char* dirName, const std::string& base)
{
    const std::string folder = rejected_folder(dirName);
    // The umask can take bits from the mode given to mkdir, so a folder just made gets its mode
    // again by chmod; one that already existed keeps the mode it has. A failed mkdir shows up in
    // the copy below.
    if (mkdir(folder.c_str(), 0755) == 0) chmod(folder.c_str(), 0755);
    // copyfile reports failure by throwing a C string. It is caught and logged here so that a copy
    // that fails does not change the gate's verdict.
    try {
        copyfile((std::string(dirName) + "/" + base).c_str(), (folder + base).c_str());
    } catch (const char* failed) {
        jeq_log_message(1, "%s:%d: cannot keep the rejected upload %s: %s", __FILE__, __LINE__, failed,
                        std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace

bool is_coordinate_category(const char* fCat) { return same(fCat, kCoordinateCategory); }

bool refused_empty_constraints(const char* dirName, const char* fCat, const std::string& upload,
                               const std::string& base)
{
    struct stat st;
    // A file that cannot be examined is not refused here; the refusal needs a successful stat and
    // a size of exactly 0.
    if (!same(fCat, kConstraintsCategory) || stat(upload.c_str(), &st) != 0 || st.st_size != 0) return false;
    const std::string msg = "<p style='color:red; font-size:1.2em;'>Zero-byte upload: the file <tt>" +
                            html_escape(base) + "</tt> is empty and was not accepted.</p>\n";
    append_error_msg_to_user(dirName, msg.c_str());
    return true;
}

bool coordinate_precheck_passes(const char* dirName, const char* fCat, const std::string& syntax,
                                const std::string& upload, const std::string& base, bool suppressPrecheck)
{
    bool checked = false;
    // Case is ignored, so "PDB" and "pdb" both count. An empty or other syntax leaves checked
    // false and the file passes unexamined.
    for (const char* s : kPrecheckedSyntaxes) checked = checked || strcasecmp(syntax.c_str(), s) == 0;
    if (suppressPrecheck || !checked || !is_coordinate_category(fCat)) return true;
    update_progress_bar(VELK_SESSION_PATH, kPrecheckLegend, 0);
    // The checker's text is on the malloc heap and is released by free. Null means it found
    // nothing to complain of; other text is shown to the depositor, escaped, inside a pre element.
    const std::unique_ptr<char, decltype(&std::free)> problem(
        check_coord_and_sf_file(syntax.c_str(), folder_of(upload).c_str(), base.c_str()), &std::free);
    update_progress_bar(VELK_SESSION_PATH, kPrecheckLegend, 100);
    if (!problem) return true;
    const std::string msg = "Error For File: " + html_escape(base) + "<br/>\n<pre>" + html_escape(problem.get()) +
                            "</pre>\n<h3>Uploading aborted.  Please correct above errors first.</h3>\n";
    append_error_msg_to_user(dirName, msg.c_str());
    return false;
}

bool remove_previous_coordinates(CifFileObj* fobj, const char* dirName, const std::string& base,
                                 UploadFolderChanges& changes)
{
    CifString name(""), syntax("");
    // Both values start empty because getUploadCoord leaves them alone when the table or a column
    // is missing; an empty name then ends in the early return below.
    getUploadCoord(fobj, name, syntax);
    const std::string previous = name.Text();
    // Nothing needs removing when no earlier file is recorded. When the name equals base, removal
    // would take the new upload itself, and a name with a slash is not an entry of the upload
    // folder.
    if (is_null_value(previous) || previous == base ||
        !is_plain_file_name(previous.c_str()))
        return true;
    std::unique_ptr<char[]> block(fobj->GetBlockName(0));
    // A frozen earlier file stays where it is and the upload still goes on, hence true rather than
    // a refusal.
    if (is_frozen_upload(fobj->GetTablePtr(block ? block.get() : "", "Upload_data"), previous)) return true;
    if (changes.Remove(previous)) return true;
    const std::string msg = "<p class='upload_error_text'>The file <tt>" + html_escape(base) +
                            "</tt> could not be stored: the earlier coordinate file <tt>" + html_escape(previous) +
                            "</tt> cannot be replaced.</p>\n";
    append_error_msg_to_user(dirName, msg.c_str());
    return false;
}

bool coordinate_gate_rejects(const char* dirName, const std::string& base, const std::string& pdbx,
                             ISTable* uploads)
{
    const int status = shift_vs_coord_check(dirName, pdbx.c_str(), nullptr, uploads);
    // Statuses 4 and 6 reject, while 2 (warnings alone) passes. The abnormal end, 255, has bit 4
    // set too, so a comparer that broke down also rejects unless the checks are switched off.
    if ((status & kCompareErrors) == 0) return false;
    // This is a copy, so the stored file is still in the upload folder when true is returned.
    keep_rejected(dirName, base);
    return true;
}

void record_deposited_file(CifFileObj* fobj, const char* fCat, const std::string& base, const std::string& syntax)
{
    for (const DepositedFileKind& kind : kDepositedFileKinds)
        if (same(fCat, kind.category)) kind.record(fobj, base.c_str(), syntax.c_str());
}
