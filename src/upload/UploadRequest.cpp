// The upload program's request driver: session opening, request kinds, the checks on an
// uploaded file, "CONTINUE DEPOSITION", and the answers (refresh page, upload page).
#include "UploadRequest.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "CategoryMenu.h"
#include "CgiStartup.h"
#include "CgiAddresses.h"
#include "CifBuilder.h"
#include "CifFileObj.h"
#include "CifString.h"
#include "CifViewObj.h"
#include "Completeness.h"
#include "EditionSwitches.h"
#include "FileUtilities.h"
#include "FormValueCleaning.h"
#include "FormatChecks.h"
#include "ISTable.h"
#include "PageSkeleton.h"
#include "QarnUtils.h"
#include "RequestDecoding.h"
#include "SessionFileChecks.h"
#include "SessionHold.h"
#include "SessionProbes.h"
#include "StopPoints.h"
#include "TableCells.h"
#include "UploadArea.h"
#include "UploadBound.h"
#include "UploadFileServices.h"
#include "UploadFolderChanges.h"
#include "UploadNames.h"
#include "UploadProcessing.h"
#include "UploadReport.h"
#include "UploadedFileList.h"
#include "UserMessages.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

// A request parameter, "" when absent.
std::string param(const char* name)
{
    CgiText value(velk_get_cgi_parameter(name));
    return value ? value.get() : "";
}

struct OperationRule {
    const char* text;
    bool prefix; // the value only begins with the text
    operation_t op;
};
constexpr OperationRule kOperations[] = {
    {"Upload", true, Upload},
    {"CONTINUE DEPOSITION", false, Continue},
    {"get_file", false, Download},
};

std::string after_last_slash(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A damaged session gets an answer that says so and a failing exit status.
[[noreturn]] void cannot_continue(const char* what, const char* table)
{
    jeq_log_message(1, "%s:%d: No table in data with name = %s.  Cannot continue.\n", __FILE__, __LINE__, table);
    const std::string message = std::string("Cannot continue: this session's data have no ") + what + ".";
    html_failure_message(stdout, "", "Upload", message.c_str(), HTML_STYLE_SITE);
    std::fflush(stdout);
    jeq_close_log();
    // Nothing of the session is written on this way out, but the request's upload folder
    // still goes.
    remove_request_upload_directory(VELK_SESSION_UPLOAD_PATH);
    std::_Exit(1);
}

bool file_present(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

void write_redirect_to_instructions()
{
    std::fputs("Location: /upload-instructions.shtml\n", stdout);
    std::fputs("Window-target: _blank\n", stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

void put_head_lines()
{
    std::fputs("Content-type: text/html\n", stdout);
    if (global_topFlg) std::fputs("Window-target: top\n", stdout);
    std::fputs("\n", stdout);
}

void put_form_script_line()
{
    std::fprintf(stdout, "  <script type='text/javascript' src='%s%s'></script>\n", VELK_HOME_PATH,
                 "upload-form.js?mandatory_shifts_version=1");
}

struct Session {
    CifBuilder& cb;
    CifFileObj& fobj;
    CifViewObj& view;
    QarnUtils& utils;
    std::string block;
    std::string uploadDir;
    std::string ufid;
    // The request's changes to the upload folder, which follow the table file's close.
    UploadFolderChanges& changes;
};

// The NMR-STAR category followed by "/" and the ticked NMR data types joined by ":".
std::string category_string(const std::string& category)
{
    if (category.compare(0, 8, "NMR-STAR") != 0) return category;
    std::string result = category + "/";
    bool first = true;
    for (std::size_t i = 0; i < g_interviewNMRDataTags.size(); ++i) {
        const CIFVIEWOBJITEM& tag = g_interviewNMRDataTags[i];
        std::string value = param(("upload_category_" + std::to_string(i)).c_str());
        const char* dot = std::strchr(tag.item, '.');
        if (value.empty() && dot != nullptr) {
            const std::string ticked = param((std::string("upload_category_") + (dot + 1)).c_str());
            if (!ticked.empty() && (ticked[0] == 'y' || ticked[0] == 'Y')) {
                std::unique_ptr<char[]> clean(strip_special_chars(tag.viewName));
                value = clean ? clean.get() : "";
            }
        }
        if (value.empty()) continue;
        if (!first) result += ":";
        result += value;
        first = false;
    }
    return result;
}

// The files uploaded before "CONTINUE DEPOSITION" are those the entry was begun from: the
// step freezes them (Data_file_immutable_flag "yes"), so that no later upload replaces one
// and no delete removes one. Files uploaded afterwards stay free.
void freeze_uploaded_files(Session& s)
{
    ISTable* t = s.fobj.GetTablePtr(s.block.c_str(), "Upload_data");
    if (t == nullptr) return;
    const int nameCol = t->GetColumnIndex("Data_file_name");
    if (nameCol < 0) return;
    int flagCol = t->GetColumnIndex("Data_file_immutable_flag");
    if (flagCol < 0) flagCol = t->AddColumn("Data_file_immutable_flag", ISTable::DEFAULT_OPTIONS);
    if (flagCol < 0) return;
    for (int row : live_rows(t)) {
        if (!is_null_value(cell_ptr(t, nameCol, row))) set_cell(t, flagCol, row, "yes");
    }
    s.fobj.WriteTable(t, s.block.c_str(), "Upload_data");
}

// The continue step: Deposited_data_files.ID becomes "1" once an NMR data file is there.
void mark_continued(Session& s, operation_t op)
{
    ISTable* t = s.fobj.GetTablePtr(s.block.c_str(), "Deposited_data_files");
    if (t == nullptr) cannot_continue("table of deposited files", "Deposited_data_files");
    const int idCol = t->GetColumnIndex("ID");
    if (idCol < 0) {
        jeq_log_message(1, "%s:%d: table %s has no column %s.  Cannot continue.", __FILE__, __LINE__,
                        "Deposited_data_files", "ID");
        cannot_continue("column ID in the table of deposited files", "Deposited_data_files");
    }
    g_alreadyContinued = false;
    bool continuedNow = false;
    for (int row : live_rows(t)) {
        if (std::strcmp(cell_ptr(t, idCol, row), "1") == 0) {
            g_alreadyContinued = true;
            continue;
        }
        if (op != Continue) continue;
        bool needCoords = false, needConsts = false, needNMR = false, needShifts = false;
        uploads_satisfied(&s.fobj, s.block.c_str(), needCoords, needConsts, needNMR, needShifts);
        if (needNMR) {
            append_error_msg_to_user(s.uploadDir.c_str(),
                                     "You have not completed the requirement to upload an NMR data file of some sort.<br/>\n");
            append_error_msg_to_user(s.uploadDir.c_str(),
                                     "<br/>\nThe 'CONTINUE' operation cannot be performed until the above conditions are met.");
        } else {
            set_cell(t, idCol, row, "1");
            continuedNow = true;
        }
    }
    s.fobj.WriteTable(t, s.block.c_str(), "Deposited_data_files");
    if (continuedNow && !g_alreadyContinued) freeze_uploaded_files(s);
}

// The name checks of an upload; "" when the file cannot be used (reported to the depositor).
std::string checked_upload_name(const Session& s, const std::string& stored, const std::string& submit)
{
    if (stored.empty()) {
        append_error_msg_to_user(s.uploadDir.c_str(),
                                 "<p style='color:red; font-size:1.2em;'>No file was selected in Step 1.  The \"");
        append_error_msg_to_user(s.uploadDir.c_str(), html_escape(submit).c_str());
        append_error_msg_to_user(s.uploadDir.c_str(), "\" button requires a file.</p>\n");
        g_fileMissingError = true;
        return "";
    }
    // Only printable 7-bit ASCII. A control byte the server made "_" to store the file counts as
    // sent: the name stored is not the depositor's. The name is shown as sent, byte for byte.
    const std::string name = after_last_slash(stored);
    const bool printable = std::all_of(name.begin(), name.end(), [](unsigned char c) { return c >= 32 && c <= 126; });
    const bool replaced = velk_cgi_filename_replaced("upload_fname");
    if (printable && !replaced) return stored;
    const std::string sent = velk_cgi_filename_sent("upload_fname");
    const std::string shown = html_escape_bytes(sent.empty() ? name : sent);
    const std::string msg = "<p style='color:red; font-size:1.2em;'>Filename " + shown +
                            " contains unsupported characters." + " Please rename the file (use US ASCII)" +
                            " and re-try the upload.</p>\n";
    append_error_msg_to_user(s.uploadDir.c_str(), msg.c_str());
    g_fileMissingError = true;
    return "";
}

// An upload whose name is longer than the site can derive its names from is refused before any
// step makes one; "" then (reported to the depositor), else the name.
std::string name_within_bound(const Session& s, const std::string& stored)
{
    const std::string why = overlong_upload_name(after_last_slash(stored));
    if (why.empty()) return stored;
    const std::string msg = "<p style='color:red; font-size:1.2em;'>The file <tt>" +
                            html_escape(after_last_slash(stored)) + "</tt> was not stored: " + html_escape(why) +
                            ".  Please rename the file and re-try the upload.</p>\n";
    append_error_msg_to_user(s.uploadDir.c_str(), msg.c_str());
    g_fileMissingError = true;
    return "";
}

// Decompression and the 7-bit check; the name, or "" when the file is gone.
std::string prepared_upload(const Session& s, std::string name, const std::string& category)
{
    if (name.empty()) return name;
    const bool wasCompressed = possibly_uncompress(s.uploadDir.c_str(), name);
    if (!file_present(name.c_str())) return "";
    // Nothing larger than an upload may be goes on to be checked and stored.
    if (struct stat st {}; stat(name.c_str(), &st) == 0 && st.st_size > VELK_UPLOAD_LIMIT) {
        append_error_msg_to_user(s.uploadDir.c_str(), too_large_unpacked_message(after_last_slash(name)).c_str());
        unlink(name.c_str());
        return "";
    }
    if (category == "Image") return name;
    const std::string dir = dir_name(name);
    const std::string base = after_last_slash(name);
    const LineEndCheck check = check_line_ends(dir.c_str(), base.c_str());
    if (check == LineEndCheck::Clean) return name;
    if (check == LineEndCheck::Failed) {
        const std::string msg = "<p class='upload_error_text'>The file <tt>" + html_escape(base) +
                                "</tt> could not be read through on the server and was not stored.  Please try "
                                "the upload again.</p>\n";
        append_error_msg_to_user(s.uploadDir.c_str(), msg.c_str());
        return "";
    }
    const std::string shown = name.find('/') == std::string::npos ? "{{filename unknown}}" : html_escape(base);
    std::string msg = "<h4>\nThe file <tt>" + shown + "</tt> appears to have some non-ASCII data in it.<br/>\n";
    if (wasCompressed) msg += "(even after being uncompressed.)<br/>\n";
    msg += "The upload needs to be an ascii file.<br/></h4>\n";
    append_error_msg_to_user(s.uploadDir.c_str(), msg.c_str());
    return "";
}

// Copies the checker's preserved output of the upload (checked under the name it came with)
// beside the stored file, in place of the earlier file's (which goes with the earlier file once
// the table file is written); a missing one is no error, and a copy that fails leaves the upload
// without one.
void copy_checked_form(const Session& s, const std::string& checkedAs, const std::string& name)
{
    const std::string procName = std::string(kCheckedCopyPrefix) + after_last_slash(name);
    const std::string from = std::string(VELK_SESSION_TMP_PATH) + std::string(kCheckedCopyPrefix) + after_last_slash(checkedAs);
    if (!file_present(from.c_str()) || !s.changes.Replace(procName)) return;
    try {
        copyfile(from, s.uploadDir + procName);
    } catch (const char* failed) {
        jeq_log_message(1, "%s:%d: cannot copy %s", __FILE__, __LINE__, failed);
        unlink((s.uploadDir + procName).c_str());
    }
}

// Forgets what the request changed in the tables it holds open, and reads them again as the
// table file holds them: the changes are never written.
void drop_table_changes(Session& s, ISTable*& uploads)
{
    s.fobj.TblFileObj::Reset();
    if (s.fobj.OpenFile(VELK_TABLE_OBJECT_FILE_PATH, UPDATE_MODE) != 0)
        jeq_log_message(1, "%s:%d: the table file %s could not be read again", __FILE__, __LINE__,
                        VELK_TABLE_OBJECT_FILE_PATH);
    uploads = s.fobj.GetTablePtr(s.block.c_str(), "Upload_data");
}

// checkedAs: the name the upload came with, which names the checker's output of it.
void process_upload(Session& s, ISTable*& uploads, const std::string& name, const std::string& category,
                    const std::string& syntaxHint, const std::string& checkedAs)
{
    if (g_fileMissingError) return;
    if (!name.empty() && category.empty())
        append_error_msg_to_user(s.uploadDir.c_str(),
                                 "<p class='upload_error_text'>No type of file was selected when uploading</p>.\n");
    // A rejected upload has no name left and is never recorded.
    if (name.empty()) return;
    const bool image = category.compare(0, 5, "Image") == 0;
    const bool nmrStar = category.compare(0, 8, "NMR-STAR") == 0;
    if (!category.empty() && !image && !nmrStar) {
        const std::string msg = "<p class='upload_error_text'>The file <tt>" + html_escape(after_last_slash(name)) +
                                "</tt> was not taken: this site takes no files of the type \"" +
                                html_escape(category) + "\".</p>\n";
        append_error_msg_to_user(s.uploadDir.c_str(), msg.c_str());
    }
    if (!image && !nmrStar) return;
    std::unique_ptr<FILE, int (*)(FILE*)> discard(std::fopen("/dev/null", "w"), &std::fclose);
    const bool attemptExtract = !uploadContinueButtonHit(&s.fobj);
    const bool recorded =
        processSubmission(discard.get(), s.cb, &s.fobj, &s.view, &uploads, name.c_str(), image ? "Image" : category.c_str(),
                          NOT_EXCLUSIVE, image ? "" : syntaxHint.c_str(), s.uploadDir.c_str(), attemptExtract, true,
                          s.changes);
    // An upload that may have put its data into the tables and was not taken leaves them as
    // they were. Before "CONTINUE DEPOSITION" the request changes no table but by its upload.
    if (!recorded && attemptExtract) drop_table_changes(s, uploads);
    // Only an accepted upload takes the checker's output along; a refused one leaves the
    // stored file's companion as it was.
    if (nmrStar && recorded) copy_checked_form(s, checkedAs, name);
}

void refresh_category_menu(Session& s)
{
    s.view.ApplyManCodeOverrides(&s.fobj, s.block.c_str(), "");
    std::string frame = std::string(VELK_SESSION_REL_TMP_PATH) + "category-list.html";
    mk_group_frame_from_view_obj(s.cb, &s.fobj, frame.data(), VELK_UNIQUE_ID, &s.view, &s.utils);
}

std::string refresh_url(const Session& s)
{
    const UrlPair pairs[] = {
        {"ufid", s.ufid.c_str()},           {"grpid", "deposited_data_files"}, {"rowid", "0"},
        {"action", "new"},                   {"context", VELK_APPL_CONTEXT},     {"expmeth", QOX_EXP_METHOD},
        {"archdir", VELK_ARCHIVE_DIRECTORY},
    };
    return cgi_address("grenwick", pairs);
}

void write_refresh_page(const std::string& url)
{
    std::fprintf(stdout, "<HTML><SCRIPT LANGUAGE=\"JavaScript\">%s</SCRIPT>",
                 "JavaScript:parent.frames['category'].location.reload(true);\n");
    std::fprintf(stdout, "<HEAD><TITLE>redraw group %s</TITLE><META HTTP-EQUIV=Refresh CONTENT=\"0; URL='%s'\"></HEAD>\n",
                 "deposited_data_files", url.c_str());
    std::fputs("<BODY>Data Submitted.<P>\n", stdout);
    std::fputs("<H2>This page should refresh automatically.</H2><P>\n", stdout);
    std::fprintf(stdout, "<H3>If it does not then <A HREF='%s'>use this link</A> to manually refresh it.<P>\n",
                 url.c_str());
    std::fputs("</BODY></HTML>\n", stdout);
}

// What the depositor is told when the request's work could not be stored, by what it was.
struct NotStoredText {
    operation_t op;
    bool file;        // the request brought a file
    const char* text; // "%s" is the file's name
};
constexpr NotStoredText kNotStored[] = {
    {Upload, true, "The file <tt>%s</tt> was not taken"},
    {Upload, false, "Your upload could not be stored"},
    {Continue, true, "CONTINUE DEPOSITION and the file <tt>%s</tt> were not taken"},
    {Continue, false, "CONTINUE DEPOSITION could not be stored"},
};

// Why the request's work was not kept when the session's table file could not be written
// (`error` the system's error number, 0 when none is known), for the upload page.
std::string not_stored_message(operation_t op, const std::string& name, int error)
{
    const std::string shown = html_escape(after_last_slash(name));
    std::string text;
    for (const NotStoredText& t : kNotStored) {
        if (t.op != op || t.file == name.empty()) continue;
        text = t.text;
        if (const std::size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, shown);
    }
    text += ": the session's data could not be written on the server";
    if (error != 0) text += std::string(" (") + html_escape(std::strerror(error)) + ")";
    return "<p class='upload_error_text'>" + text +
           ", so nothing of the request was kept.  Please try again later; if this happens again, contact the "
           "site administrator.</p>\n";
}

// The end of an upload or continue answer whose messages for the upload page could not be kept:
// no refresh into a page that would show the list without a word, but the messages that were
// not stored and the way back to the upload page.
void write_not_stored_page(const std::string& url)
{
    std::fputs("<script type='text/javascript'>uploadProgressStopPolling();</script>\n", stdout);
    std::fputs("<H2>These messages about your upload could not be stored for the upload page:</H2>\n", stdout);
    // Fragments the upload steps wrote for the page, as they would have stood there.
    std::fprintf(stdout, "<DIV>\n%s\n</DIV>\n", user_messages_not_stored().c_str());
    std::fprintf(stdout, "<P><A HREF='%s'>Return to the upload page</A></P>\n", html_escape(url).c_str());
    std::fputs("</body></html>\n", stdout);
}

// Closes the table file, then lets the upload folder follow it: the files the upload set aside
// go when the tables were written, and come back when they were not. True when written; else
// `writeError`, when given, takes the system's reason.
bool close_tables(Session& s, int* writeError = nullptr)
{
    errno = 0;
    const bool written = s.fobj.CloseFile(TblFileObj::MAKE_BIN, 0) == 0;
    if (writeError) *writeError = errno;
    // A test stops the request here: the table file is written, the upload folder not yet
    // brought in step.
    stop_point("tables written");
    if (written)
        s.changes.Commit();
    else
        s.changes.Undo();
    return written;
}

// The upload and continue answer: the progress start, flushed before the work; the work; the
// table file closed; then the refresh to the upload page only when everything was stored.
void answer_upload(Session& s, operation_t op, ISTable*& uploads, const std::string& name, const std::string& category,
                   const std::string& checkedAs)
{
    const bool nmr = category.compare(0, 8, "nmrstar-") == 0 || category.compare(0, 8, "NMR-STAR") == 0;
    const std::string syntaxHint = nmr ? "str" : "";
    put_head_lines();
    std::fputs("<html>\n<head>\n", stdout);
    put_form_script_line();
    std::fputs("</head><body>\n", stdout);
    std::fprintf(stdout,
                 "<script type='text/javascript'>\n  uploadProgressStartPolling( '%s', 2000 ); /* polling every 2 "
                 "seconds */\n",
                 js_string_escape(s.ufid).c_str());
    std::fputs("</script>\n", stdout);
    std::fflush(stdout);

    process_upload(s, uploads, name, category, syntaxHint, checkedAs);
    debug_dump_file_tables(&s.fobj, s.uploadDir.c_str(), 744);
    remove_every_file_not_in(s.uploadDir.c_str(), uploads, {name});
    debug_dump_file_tables(&s.fobj, s.uploadDir.c_str(), 746);
    refresh_category_menu(s);

    stop_point("upload tables to be written");
    int writeError = 0;
    const bool tablesStored = close_tables(s, &writeError);
    if (!tablesStored) {
        jeq_log_message(1, "%s:%d: the table file could not be written; the upload is not stored: %s", __FILE__,
                        __LINE__, std::strerror(writeError));
        // The messages tell of work that did not reach the session: the next page shows instead
        // why nothing was kept.
        withdraw_user_messages(s.uploadDir.c_str());
        append_error_msg_to_user(s.uploadDir.c_str(), not_stored_message(op, name, writeError).c_str());
    }
    const std::string url = refresh_url(s);
    if (user_messages_not_stored().empty()) {
        write_refresh_page(url);
    } else {
        jeq_log_message(1, "%s:%d: messages for the depositor could not be stored", __FILE__, __LINE__);
        write_not_stored_page(url);
    }
    std::fflush(stdout);
}

const char kPageScripts[] =
    "   function explainWindow(windWid, windHei, address, title) {\n"
    "      var left = 100;\n"
    "      var top = 100;\n"
    "      if (screen.width && screen.height) {\n"
    "         left = (screen.width - windWid) / 2;\n"
    "         top = (screen.height - windHei) / 2;\n"
    "      }\n"
    "      window.open(address, title, 'width=' + windWid + ',height=' + windHei + ',top=' + top +\n"
    "                  ',left=' + left + ',scrollbars=yes');\n"
    "   }\n"
    "   function confirmContinue() {\n"
    "      if (!window.confirmClicked) return true;\n"
    "      preventBrokenMacFileUpload();\n"
    "      if (confirm(\"Once the 'CONTINUE DEPOSITION' button is pressed, you will be unable to \" +\n"
    "                  \"modify or delete the files you have uploaded so far for this session.\\n\" +\n"
    "                  \"\\n\" +\n"
    "                  \"From this point onward if you select 'OK', the only way to change these \" +\n"
    "                  \"files will be to abandon this session and start a new one from scratch.\\n\" +\n"
    "                  \"\\n\" +\n"
    "                  \"(It will still be possible to add more NMR data files to the upload after \" +\n"
    "                  \"selecting 'OK', but it will not be possible to alter the ones you have now.)\\n\" +\n"
    "                  \"\\n\" +\n"
    "                  \"Are you sure you want to continue?\\n\")) return true;\n"
    "      window.confirmClicked = false;\n"
    "      return false;\n"
    "   }\n";

void answer_page(Session& s, ISTable*& uploads, const std::string& name)
{
    refresh_category_menu(s);
    put_head_lines();
    std::fputs("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \n"
               "   'http://www.w3.org/TR/html4/loose.dtd'>\n",
               stdout);
    std::fputs("<html>\n", stdout);
    std::fputs("  <script language=JavaScript>JavaScript:parent.frames['category'].location.reload(true);</script>\n",
               stdout);
    std::fputs("<head>\n", stdout);
    std::fputs(" <title>Upload</title>\n", stdout);
    std::fprintf(stdout, "     <link REL='stylesheet' TYPE='text/css' HREF='/qarn-velk/%s' TITLE='stylesheet'>\n",
                 WHICH_STYLESHEET);
    std::fputs("   \n", stdout);
    put_form_script_line();
    std::fputs("   <script>\n", stdout);
    std::fputs("   <!--\n", stdout);
    std::fputs("\n", stdout);
    std::fputs(kPageScripts, stdout);
    std::fputs("   // \n", stdout);
    std::fputs("   -->\n", stdout);
    std::fputs("   </script>\n", stdout);
    std::fputs("</head>\n", stdout);
    std::fputs("<body>\n", stdout);
    std::fprintf(stdout, "<p class='status_bar'>Your restart ID is: %s</p>\n", html_escape(VELK_UNIQUE_ID).c_str());
    std::fputs("<P style='margin-top:1px; margin-bottom:1px; color: red; padding-left:1em;'>(Write down the restart ID "
               "number (on the line above).  You will need it in order to continue the deposition at a later "
               "date.)</p>\n",
               stdout);
    std::fputs("</p>", stdout);
    if (SHIFT_HELP_URL[0] != '\0')
        std::fprintf(stdout,
                     "<p style='font-size:1.2em; margin-left:1em; margin-right:auto;'>\n  For help on the format of a "
                     "NMR-STAR 3.1 chemical shift file\n  <a href='%s' target='_new'>go to this page</a>.\n</p>\n",
                     html_escape(SHIFT_HELP_URL).c_str());
    remove_every_file_not_in(s.uploadDir.c_str(), uploads, {name});
    calc_uploaded_file_list(s.cb, stdout, s.uploadDir.c_str(), s.ufid.c_str(), &s.fobj, &s.view, uploads);
    html_display_close_page(stdout, HTML_STYLE_SITE);
    std::fflush(stdout);
}

// The parts of a session the upload program cannot work without.
bool session_files_present()
{
    return file_present(VELK_TABLE_OBJECT_FILE_PATH) && file_present(VELK_VIEW_OBJECT_FILE_PATH) &&
           file_present(VELK_MDATA_DICT_PATH);
}

} // namespace

operation_t upload_operation(const char* submit, bool haveDeleteNumber)
{
    const std::string value = submit != nullptr ? submit : "";
    for (const OperationRule& r : kOperations) {
        const bool hit = r.prefix ? value.compare(0, std::strlen(r.text), r.text) == 0 : value == r.text;
        if (!hit) continue;
        if (r.op == Download && haveDeleteNumber) return Delete;
        return r.op;
    }
    return Unknown;
}

std::string accepted_upload_path(const char* stored, const char* uploadDir)
{
    if (stored == nullptr || *stored == '\0' || uploadDir == nullptr) return "";
    std::unique_ptr<char, decltype(&std::free)> dir(realpath(uploadDir, nullptr), &std::free);
    const std::string base = after_last_slash(stored);
    if (!dir || base.empty() || base == "." || base == "..") return "";
    std::unique_ptr<char, decltype(&std::free)> parent(realpath(dir_name(stored).c_str(), nullptr), &std::free);
    struct stat st;
    if (!parent || std::strcmp(parent.get(), dir.get()) != 0 || lstat(stored, &st) != 0 || !S_ISREG(st.st_mode))
        return "";
    return stored;
}

int run_upload_request()
{
    if (param("show_only_instructions") == "true") {
        write_redirect_to_instructions();
        jeq_close_log();
        return 0;
    }
    global_overwriteFlg = true;
    global_topFlg = true;
    if (!session_files_present()) cannot_continue("table file", "Table-db.odb");
    require_readable_session(NEED_SESSION_FILES);

    CifBuilder cb(VELK_MDATA_DICT_PATH);
    cb.BuildDictionaryList();
    cb.SetContext(VELK_MDATA_DICT_NAME);
    jeq_log_message(10, "Read dictionary %s from path %s", VELK_MDATA_DICT_NAME, VELK_MDATA_DICT_PATH);
    jeq_log_message(10, "Opening table object at %s", VELK_TABLE_OBJECT_FILE_PATH);
    CifFileObj fobj(VELK_TABLE_OBJECT_FILE_PATH, UPDATE_MODE, 140, "?", 0, 0);
    std::unique_ptr<char[]> block(fobj.GetBlockName(0));
    jeq_log_message(10, "Opening view object at %s", VELK_VIEW_OBJECT_FILE_PATH);
    CifViewObj view(VELK_VIEW_OBJECT_FILE_PATH, VELK_VIEW_NAME, 0);
    QarnUtils utils(VELK_QARN_UTILS_FNAME);
    global_bUtils = &utils;
    utils.SetUploadInstructionsSeenFlag(true);
    UploadFolderChanges changes(std::string(VELK_SESSION_PATH) + "upload/", VELK_TABLE_OBJECT_FILE_PATH);
    Session s{cb, fobj, view, utils, block ? block.get() : "", std::string(VELK_SESSION_PATH) + "upload/",
              VELK_UNIQUE_ID, changes};
    view.ApplyManCodeOverrides(&fobj, s.block.c_str(), "");
    // The depositor's messages are reached through the upload folder, so it exists first.
    if (mkdir(s.uploadDir.c_str(), 0770) == 0) chmod(s.uploadDir.c_str(), 0770);

    const std::string submit = param("upload_submit");
    const operation_t op = upload_operation(submit.c_str(), !param("file_del_num").empty());
    std::string name;
    if (op == Upload || op == Continue) {
        // Only the file the request itself stored counts; a plain value naming a path never does.
        CgiText stored(velk_get_cgi_filename("upload_fname"));
        name = accepted_upload_path(stored ? stored.get() : nullptr, VELK_SESSION_UPLOAD_PATH);
    } else {
        name = param("upload_fname");
    }
    if (op == Upload) name = checked_upload_name(s, name, submit);
    if (op == Upload || op == Continue) name = name_within_bound(s, name);
    const std::string category = param("upload_category");
    g_enteredData = entered_data_choice(param(kReplaceEnteredField) == "yes", param(kKeepEnteredField) == "yes");

    ISTable* uploads = fobj.GetTablePtr(s.block.c_str(), "Upload_data");
    if (uploads == nullptr) cannot_continue("table of uploaded files", "Upload_data");
    g_interviewNMRDataTags = buildNMREntryInterviewDataTags(&fobj, &view);
    const std::string categoryString = category_string(category);
    mark_continued(s, op);
    uploads = fobj.GetTablePtr(s.block.c_str(), "Upload_data");

    if (op == Upload || op == Continue) name = prepared_upload(s, name, category);
    const std::string checkedAs = name;
    if (op == Upload || op == Continue)
        name = under_stored_name(name, s.uploadDir.c_str(),
                                 [&](const std::string& n) { return is_depositor_file(uploads, s.uploadDir, n); });
    switch (op) {
    case Download:
        getFileContents(stdout, name.c_str(), s.uploadDir.c_str());
        break;
    case Delete:
        if (delFile(&fobj, s.block.c_str(), stdout, name.c_str(), s.uploadDir.c_str(),
                    std::atoi(param("file_del_num").c_str()), changes)) {
            uploads = fobj.GetTablePtr(s.block.c_str(), "Upload_data");
            answer_page(s, uploads, name);
        }
        break;
    case Upload:
    case Continue:
        // Closes the table file itself: the answer depends on what could be stored.
        answer_upload(s, op, uploads, name, categoryString, checkedAs);
        break;
    case Unknown:
        answer_page(s, uploads, name);
        break;
    }
    if (op != Upload && op != Continue) close_tables(s);
    jeq_close_log();
    global_bUtils = nullptr;
    release_session_hold();
    return 0;
}
