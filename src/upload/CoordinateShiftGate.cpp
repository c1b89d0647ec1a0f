// The shift-versus-coordinate gate: the comparer run without a shell, its status judged, the
// staff's bypass honoured and the outcome told to the depositor.
#include "CoordinateShiftGate.h"

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "ISTable.h"
#include "OutsideProgram.h"
#include "TableCells.h"
#include "UploadFolderChanges.h"
#include "UserMessages.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

// Decides whether uploaded chemical shifts agree with the coordinates. shift_vs_coord_check
// settles the file names, from its arguments or else from the file table, and run_comparer runs
// the configured program on them. The status it returns is a set of bits: the bypass flag file may
// clear the error bit, and what remains chooses the message and goes back to the caller. Each
// column lookup in the table starts from file_columns, where a name index of -1 means the table
// cannot be used.
struct FileColumns {
    int name = -1;
    int category = -1;
};

// The two columns, or -1s after the log line for the first one missing.
FileColumns file_columns(ISTable* t)
{
    FileColumns c;
    if (t == nullptr) return c;
    for (const char* column : {"Data_file_name", "Data_file_Sf_category"}) {
        // Both columns are checked before either index is stored, so a result is complete or all
        // -1, and callers need to test only the name.
        if (t->GetColumnIndex(column) < 0) {
            jeq_log_message(1, "%s:%d: %s table has no column called %s.  Cannot continue.\n", __FILE__, __LINE__,
                            t->GetName(), column);
            return c;
        }
    }
    c.name = t->GetColumnIndex("Data_file_name");
    c.category = t->GetColumnIndex("Data_file_Sf_category");
    return c;
}

// The checker's preserved form of a file: its folder part, ".proc.", its base name.
std::string checked_form(const std::string& path)
{
    // "/s/upload/a.str" becomes "/s/upload/.proc.a.str"; the prefix goes after the last slash, so
    // the folder stays the same.
    const std::size_t slash = path.rfind('/');
    const std::string prefix(kCheckedCopyPrefix);
    if (slash == std::string::npos) return prefix + path;
    return path.substr(0, slash + 1) + prefix + path.substr(slash + 1);
}

std::string as_argument(const std::string& path)
{
    // A relative name gets "./" in front so that one beginning with a dash, such as "-x.cif", is
    // not read as an option by the comparer. Absolute and empty paths are left as they are.
    return path.empty() || path[0] == '/' ? path : "./" + path;
}

// How the comparer was ended, when it was: past the site's bound, or past the output the site
// keeps of a program.
struct ComparerStop {
    bool timedOut = false;
    bool flooded = false;
};

// The comparer's status; `stopped` tells whether and why it was ended.
int run_comparer(const std::string& coord, const std::vector<std::string>& shifts, const std::string& report,
                 ComparerStop& stopped)
{
    // The configured command may hold more than the program: its first word is run and the others
    // are passed on ahead of the options added here.
    const std::vector<std::string> words = command_words(VELK_COORD_SHIFT_COMPARE_BIN);
    if (words.empty() || !program_runnable(words.front())) {
        jeq_log_message(1, "%s:%d: the shift comparer %s cannot be run", __FILE__, __LINE__,
                        VELK_COORD_SHIFT_COMPARE_BIN);
        return kCompareAbnormal;
    }
    std::vector<std::string> args(words.begin() + 1, words.end());
    args.insert(args.end(), {"--html", "--coordfile", as_argument(coord)});
    // The comparer reads the checker's copy of each shift file, not the file as deposited, so
    // those copies must exist by now. The coordinate file above is passed under its own name.
    for (const std::string& s : shifts) args.insert(args.end(), {"--shiftfile", as_argument(checked_form(s))});
    OutsideRun run{words.front(), args, "", report, ""};
    // The run writes through this pointer, so the caller's ComparerStop has to outlive the call.
    // The flooded mark goes back by a separate argument.
    run.timedOut = &stopped.timedOut;
    return exit_code_of(run_outside_program(run, &stopped.flooded));
}

void tell_depositor(const char* dirPath, int status, bool abnormal, const ComparerStop& stopped,
                    const std::string& reportName)
{
    // Errors outrank warnings: with both bits set the message is headed as errors and says the
    // upload cannot be accepted.
    std::string msg = status & kCompareErrors ? "<div class='upload_error_text'><h4>ERRORS "
                                              : "<div class='upload_warning_text'><h4>Warnings ";
    msg += "were reported attempting to compare the assigned chemical shifts to the coordinates.<br/></h4><ul><li>\n";
    // The particular reasons come first, so that a comparer ended on purpose is not described as
    // crashed when its status also counts as abnormal.
    if (stopped.timedOut)
        msg += "The comparison did not finish within " + std::to_string(outside_program_seconds()) +
               " seconds and was stopped<br/>\n";
    else if (stopped.flooded)
        msg += "The comparison wrote more than " + std::to_string(kProgramOutputLimit) +
               " bytes and was stopped; its report holds the first " + std::to_string(kKeptOfCutOutput) +
               "<br/>\n";
    else if (abnormal)
        msg += "Program exited abnormally (killed or crashed)<br/>\n";
    // The link joins the relative folder to the same report name that shift_vs_coord_check used
    // for the file on disk, so the two must stay in step.
    msg += "<a href='" + html_escape(std::string(VELK_SESSION_REL_TMP_PATH) + reportName) +
           "'>To see the report, click here</a><br/>\n";
    msg += status & kCompareErrors ? "Until the mismatches between the coordinate file and the Assigned chemical "
                                     "shifts are corrected, the upload cannot be accepted."
                                   : "The comparason only contains warnings, not errors, and therefore will be "
                                     "accepted.  ";
    msg += "\n</li></ul>";
    msg += "\n</div>";
    append_error_msg_to_user(dirPath, msg.c_str());
}

} // namespace

std::vector<std::string> getAllShiftFiles(ISTable* fileListTbl)
{
    std::vector<std::string> files;
    // A null table or a missing column gives an empty list, which shift_vs_coord_check treats as
    // nothing to compare.
    const FileColumns c = file_columns(fileListTbl);
    if (c.name < 0) return files;
    for (int row : live_rows(fileListTbl))
        if (std::strstr(cell_ptr(fileListTbl, c.category, row), "Assigned NMR chemical shifts") != nullptr)
            files.emplace_back(cell_ptr(fileListTbl, c.name, row));
    return files;
}

std::string getCoordFile(ISTable* fileListTbl)
{
    std::string file;
    const FileColumns c = file_columns(fileListTbl);
    if (c.name < 0) return file;
    // Each match overwrites the one before, so the last live row of the category wins. The result
    // is empty when no row matches.
    for (int row : live_rows(fileListTbl))
        if (std::strstr(cell_ptr(fileListTbl, c.category, row), "Coordinate File") != nullptr)
            file = cell_ptr(fileListTbl, c.name, row);
    return file;
}

bool getIsIgnoringChecks()
{
    struct stat st;
    // lstat accepts any entry of this name, whatever its content or permissions. The name must
    // equal UPLOAD_OVERRIDE_FLAG_NAME, under which the staff page creates and removes the flag.
    return lstat((std::string(VELK_SESSION_PATH) + "/bypass_upload_checks_enabled").c_str(), &st) == 0;
}

int shift_vs_coord_check(const char* dirPath, const char* new_coordFName, const char* new_shiftFName,
                         ISTable* fileListTbl)
{
    const std::string dir = dirPath != nullptr ? dirPath : ".";
    // A newly uploaded file is used exactly as named. Otherwise the table's name gets the folder
    // in front and ".cif" behind: "m.pdb" in "/s/upload" is compared as "/s/upload/m.pdb.cif".
    const std::string coord = new_coordFName != nullptr && *new_coordFName != '\0'
                                  ? std::string(new_coordFName)
                                  : dir + "/" + getCoordFile(fileListTbl) + ".cif";
    std::vector<std::string> shifts = new_shiftFName != nullptr && *new_shiftFName != '\0'
                                          ? std::vector<std::string>{new_shiftFName}
                                          : getAllShiftFiles(fileListTbl);
    // The table names files of the upload folder, whatever the current folder is.
    for (std::string& s : shifts)
        if (s.find('/') == std::string::npos) s = dir + "/" + s;
    // Without shift files there is nothing to compare: the comparer is not run, no message is
    // added and the result is 0.
    if (shifts.empty()) return 0;
    // The process number keeps reports written by processes running at the same time from
    // overwriting one another.
    const std::string reportName = std::to_string(getpid()) + "_coord_shift_check.html";
    const std::string report = std::string(HT_SESSION_TMP_ROOT_PATH) + VELK_UNIQUE_ID + "/" + reportName;
    ComparerStop stopped;
    int status = run_comparer(coord, shifts, report, stopped);
    // Remembered before the bypass may clear a bit of it.
    const bool abnormal = status == kCompareAbnormal;
    // The bypass clears only the error bit. A status with errors and warnings keeps the warning
    // bit, so the depositor gets this notice and then the warning message with the link.
    if (getIsIgnoringChecks() && (status & kCompareErrors)) {
        status &= ~kCompareErrors;
        append_error_msg_to_user(dirPath, "<div class='upload_error_text' style='font-size:1.1em;background-color:#ffddcc;'>\n"
                                          "Notice:  This upload would normally have been rejected,\n"
                                          "however this session has been specially configured to\n"
                                          "allow all uploads to pass, and to treat all errors as\n"
                                          "if they were just warnings.\n"
                                          "</div>\n");
    }
    // The test uses the status after the bypass. If errors were the only bit set and it was
    // cleared, the notice above is all the depositor sees and no report link is added.
    if (status & (kCompareErrors | kCompareWarnings)) tell_depositor(dirPath, status, abnormal, stopped, reportName);
    return status;
}
