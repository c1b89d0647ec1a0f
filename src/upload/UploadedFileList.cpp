// The uploaded-file list of the upload page and the page-header maker's part of the form.
#include "UploadedFileList.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CgiAddresses.h"
#include "CifFileObj.h"
#include "Completeness.h"
#include "FormValueCleaning.h"
#include "ISTable.h"
#include "OutsideProgram.h"
#include "QarnUtils.h"
#include "SessionProbes.h"
#include "TableCells.h"
#include "UploadFolderChanges.h"
#include "UploadState.h"
#include "UserMessages.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "WorkingDirectory.h"
#include "jeq_misclib.h"

namespace {

// One row of the page's list, filled by scan_upload_folder from the folder and, where a row of
// Upload_data names the file, from that row. The strings are copies, so a ListedFile stays good
// after drop_vanished_rows has rewritten the table.
struct ListedFile {
    std::string name;
    long long size = 0;
    std::string category;
    std::string syntax;
    bool frozen = false;
};

// Column positions in Upload_data, with -1 for a column the table lacks. calc_uploaded_file_list
// gives up when name, category or syntax is missing; frozen may stay -1, and then no file counts
// as frozen.
struct UploadColumns {
    int name = -1, category = -1, syntax = -1, frozen = -1;
};

// Takes ownership of the array strip_special_chars returns and frees it with delete[]; a null
// result becomes "".
std::string cleaned(const char* text)
{
    std::unique_ptr<char[]> s(strip_special_chars(text));
    return s ? s.get() : "";
}

// The part of the item name after its first dot, which is the column name in the table:
// "_table.column" gives "column". An item without a dot gives "", which the callers look up like
// any other name and skip when no column is found.
std::string column_of_item(const CIFVIEWOBJITEM& tag)
{
    const char* dot = std::strchr(tag.item, '.');
    return dot != nullptr ? dot + 1 : "";
}


// The parameters that the upload form and its file links carry: the session's, then the
// folder of this request's upload.
std::vector<UrlPair> upload_session_pairs(const char* ufid)
{
    std::vector<UrlPair> pairs = session_pairs(ufid);
    pairs.push_back({"prev_upload_dir", VELK_SESSION_UPLOAD_PATH});
    return pairs;
}

// A null value is written as an empty one, so the field is still posted.
void put_hidden(FILE* out, const char* name, const char* value)
{
    std::fprintf(out, "<INPUT TYPE=hidden NAME= '%s' VALUE='%s'>\n", name, html_escape(value ? value : "").c_str());
}

// Reads the upload folder: the listed files (at most kMaxListedFiles) and, for every row of
// Upload_data, whether its file is there. Every regular file counts for the rows, listed or
// not, so that no row is dropped because the list was full.
std::vector<ListedFile> scan_upload_folder(DIR* dir, ISTable* t, const UploadColumns& cols,
                                           std::vector<bool>& present, std::vector<std::string>& catsPresent)
{
    // Keyed by file name. emplace keeps the row met first, so when two live rows name the same
    // file the later one is not marked present, and drop_vanished_rows then deletes it.
    std::unordered_map<std::string, int> firstRow;
    for (int row : live_rows(t)) firstRow.emplace(cell_ptr(t, cols.name, row), row);
    std::vector<ListedFile> files;
    while (dirent* e = readdir(dir)) {
        if (is_site_record_name(e->d_name)) continue;
        struct stat st;
        // The bare entry name works because the caller has already made the upload folder the
        // current one. lstat does not follow links, so a symbolic link fails the regular-file test
        // and is left out, as are subfolders.
        if (lstat(e->d_name, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        ListedFile f;
        f.name = e->d_name;
        f.size = static_cast<long long>(st.st_size);
        const auto hit = firstRow.find(f.name);
        if (hit == firstRow.end()) {
            // A file without a row gets placeholder texts. The test finds ".nmrif" anywhere in the
            // name, so "a.nmrif.1" is shown as converted too.
            const bool converted = f.name.find(".nmrif") != std::string::npos;
            f.category = converted ? "(Converted upload file)" : "?";
            f.syntax = converted ? "NMRIF" : "?";
        } else {
            const int row = hit->second;
            f.category = cell_ptr(t, cols.category, row);
            f.syntax = cell_ptr(t, cols.syntax, row);
            // Done before the list limit is applied, so an NMR file beyond the limit still counts
            // towards the interview's answers.
            if (f.category.compare(0, 8, "NMR-STAR") == 0) addNmrCats(catsPresent, f.category.c_str());
            f.frozen = cols.frozen >= 0 && std::strcmp(cell_ptr(t, cols.frozen, row), "yes") == 0;
            present[static_cast<std::size_t>(row)] = true;
        }
        if (files.size() < static_cast<std::size_t>(kMaxListedFiles)) files.push_back(std::move(f));
    }
    return files;
}

// Deletes the live rows whose file the scan did not find. present is indexed by stored row number,
// so it must have been sized from this same table before any row was removed. When a row was
// deleted, t is replaced by the pointer fetched after the write, and the caller has to go on with
// that one; otherwise the table is neither compressed nor written.
void drop_vanished_rows(CifFileObj* fobj, const char* block, ISTable*& t, const std::vector<bool>& present)
{
    bool deleted = false;
    // Counts down from the last row: with size 3 the body sees 2, 1, 0, and the unsigned counter
    // is tested before it is decremented, so an empty table runs no step.
    for (std::size_t row = present.size(); row-- > 0;) {
        if (present[row] || !live_row(t, static_cast<int>(row))) continue;
        t->DeleteRow(static_cast<int>(row));
        deleted = true;
    }
    if (!deleted) return;
    t->CompressTable();
    fobj->WriteTable(t, block, "Upload_data");
    t = fobj->GetTablePtr(block, "Upload_data");
}

// Opens the form and writes its hidden fields and the instructions link. The form is left open,
// because the file table and the maker's fragment belong inside it; calc_uploaded_file_list writes
// the closing tag.
void put_form_head(FILE* out, const char* ufid)
{
    std::fprintf(out, "<FORM METHOD=POST enctype='multipart/form-data' ACTION='%s' ",
                 cgi_address("drunmel").c_str());
    // The page's confirmContinue() asks before "CONTINUE DEPOSITION" freezes the files
    // uploaded so far; every other press posts at once.
    std::fputs("onSubmit='return confirmContinue();'>\n\n", out);
    std::vector<UrlPair> hidden = upload_session_pairs(ufid);
    hidden.push_back({"form_has_been_submitted", "1"});
    for (const UrlPair& h : hidden) put_hidden(out, h.name, h.value);
    std::fputs("\n", out);
    const std::string url = cgi_address("drunmel", {{"ufid", ufid},
                                                    {"rowid", "0"},
                                                    {"action", "new"},
                                                    {"context", VELK_APPL_CONTEXT},
                                                    {"expmeth", QOX_EXP_METHOD},
                                                    {"archdir", VELK_ARCHIVE_DIRECTORY},
                                                    {"show_only_instructions", "true"}});
    std::fprintf(out,
                 "<a style='margin-top:0.5em; display:block; text-align:center;' target='_new' href='%s'>\n"
                 "<div style='display:inline; font-size:1.5em; border-width:2px; border-style:solid; "
                 "border-color-bottom:#999999; border-color-right:#999999; border-color-top:#eeeeee; "
                 "border-color-left:#eeeeee; background-color:#dddddd'>\n"
                 "    See Upload Instructions (will open a new window)\n</div>\n</a>\n<p>\n",
                 url.c_str());
}

// Writes one table row for a listed file, with its delete cell, download link, type, syntax and
// size. A frozen file has no delete link, and neither has a coordinate file with content; an empty
// coordinate file can be deleted.
void put_file_rows(FILE* out, const std::vector<ListedFile>& files, const char* ufid)
{
    std::fputs("<table class='nofrills' class='upload_table'>\n", out);
    std::fputs("<tr><th COLSPAN=99><font SIZE=+1>Files uploaded on the server</font></th></tr>\n", out);
    std::fputs("<tr><td>(click to<br>delete)</td>\n", out);
    std::fputs("    <td style='text-align:left; font-weight:bold;'>File Name</td>\n", out);
    std::fputs("\n", out);
    std::fputs("    <td style='font-weight:bold;'>File Type</td>\n", out);
    std::fputs("    <td style='font-weight:bold;'></td>\n", out);
    std::fputs("    <td style='text-align:right; font-weight:bold;'>Size (bytes)</td>\n", out);
    std::fputs("</tr>\n", out);
    int i = 0;
    // upload_fname must stay the second pair, since the loop fills it in as link[1]. The pair
    // holds a pointer into the file's name, which is valid because files outlives the loop.
    std::vector<UrlPair> link{{"upload_submit", "get_file"}, {"upload_fname", ""}};
    const std::vector<UrlPair> session = upload_session_pairs(ufid);
    link.insert(link.end(), session.begin(), session.end());
    for (const ListedFile& f : files) {
        link[1].value = f.name.c_str();
        const std::string url = cgi_address("drunmel", link);
        const bool empty = f.size == 0;
        const char* emptyMark = empty ? "[empty] " : "";
        std::fputs("<TR>\n", out);
        if (f.frozen) {
            std::fputs("<TD align='right' width='80'><a href=\"javascript:explainWindow(450, 175, "
                       "'/qarn-velk/explain_immutable.html', 'immutable')\">(Frozen at upload)&gt;&gt;</a></TD>\n",
                       out);
        } else if (empty || f.category != "Coordinate File") {
            // The delete address is the download address with file_del_num added. The number is
            // the file's position in this listing, counted from 0 and including rows that offer no
            // delete: with a frozen file first, the next file gets 1.
            std::fprintf(out, "<TD align='right' width='80'>%s\n<a href='%s&%s=%d'>\ndelete&gt;&gt;\n</a>\n</TD>\n",
                         emptyMark, url.c_str(), "file_del_num", i);
        } else {
            std::fprintf(out,
                         "<TD align='right' width='80'>Cannot Delete %s<br>(&nbsp;However,&nbsp;you&nbsp;may&nbsp;"
                         "replace it&nbsp;with&nbsp;a&nbsp;new&nbsp;upload.&nbsp;)</TD>\n",
                         html_escape(f.category).c_str());
        }
        std::fprintf(out, "<TD >%s\n      <a href='%s'>\n        %s\n      </A>\n    </TD>\n", emptyMark, url.c_str(),
                     html_escape(f.name).c_str());
        std::fprintf(out, "    <TD BGCOLOR='%s'>%s</TD>\n", i % 2 == 0 ? "#CCFFCC" : "#CCFFFF",
                     f.category.empty() ? "/nil/" : html_escape(f.category).c_str());
        std::fprintf(out, "    <TD >%s</TD>\n", f.syntax.empty() ? "/nil/" : html_escape(f.syntax).c_str());
        std::fputs("    <TD style='text-align:right;'>", out);
        if (empty) std::fputs("<STRONG><EM><BLINK>ZERO</BLINK><BR> bytes recieved!</EM></STRONG></TD>\n", out);
        else std::fprintf(out, "%lld</TD>\n", f.size);
        std::fputs("</TR>\n", out);
        ++i;
    }
    if (files.empty())
        std::fputs("<TR><TD>&nbsp;</TD><TD colspan='99' align='center'><DIV style='margin-left:auto;margin-right:auto;'>"
                   "(no files uploaded)</DIV></TD></TR>\n",
                   out);
    std::fputs("</TABLE>\n", out);
}

// Copies a maker's output file into the page and removes it; the bytes copied.
std::size_t copy_and_remove(FILE* out, const std::string& path)
{
    std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!in) {
        std::fprintf(out, "<br>ERROR opening %s: %s<br>\n", html_escape(path).c_str(), std::strerror(errno));
        return 0;
    }
    char buf[8192];
    // Counts what fwrite accepted rather than what was read, so a failing page stream shows up as
    // a smaller total.
    std::size_t n, copied = 0;
    while ((n = std::fread(buf, 1, sizeof buf, in.get())) > 0) copied += std::fwrite(buf, 1, n, out);
    in.reset();
    unlink(path.c_str());
    return copied;
}

// Result of one run_maker call. The defaults describe a failure, so a run that stopped before the
// program started is not taken for a good one.
struct MakerRun {
    std::string file; // "" when no output file could be made
    bool ended = false; // the maker ran and exited with status 0
    bool stopped = false; // the maker ran longer than the site's bound and was ended
    bool flooded = false; // the maker wrote more than the site keeps of a program's output and was ended
};

// Runs a site maker in the current folder with its standard output in a new temporary file
// named prefix + six unique characters + ".txt".
MakerRun run_maker(const char* maker, const char* prefix, std::vector<std::string> args)
{
    MakerRun run;
    std::string name = std::string(prefix) + "XXXXXX.txt";
    // The 4 is the length of ".txt", the suffix mkstemps must leave alone. It replaces the six X
    // characters inside name itself, so name afterwards holds the real file name.
    const int fd = mkstemps(name.data(), 4);
    // errno from mkstemps is still wanted here: put_maker_output prints it when file is empty, so
    // avoid calls that could change it on the way there.
    if (fd < 0) return run;
    close(fd);
    const std::string program = std::string(VELK_QARN_LOCAL_BIN) + "/" + maker;
    run.file = name;
    OutsideRun maker_run{program, std::move(args), "", name, "/dev/null"};
    // Lets the run report a timeout straight into the result, so run has to stay alive until
    // run_outside_program returns.
    maker_run.timedOut = &run.stopped;
    run.ended = exit_code_of(run_outside_program(maker_run, &run.flooded)) == 0;
    return run;
}

// The maker's fragment in the page; true when it was made whole (the maker ended well and
// wrote something: a full disk leaves it empty). Otherwise the page says what is missing.
bool put_maker_output(FILE* out, const MakerRun& made, const char* prefix, const char* what)
{
    std::size_t copied = 0;
    if (made.file.empty())
        std::fprintf(out, "<br>ERROR opening %s: %s<br>\n", prefix, std::strerror(errno));
    else
        copied = copy_and_remove(out, made.file);
    // Output of a maker that failed has already been copied by now, so the page can hold a partial
    // fragment followed by the message below.
    if (made.ended && copied > 0) return true;
    jeq_log_message(1, "%s:%d: the %s could not be made", __FILE__, __LINE__, what);
    const std::string why = made.stopped ? ": the program that makes it did not finish within " +
                                               std::to_string(outside_program_seconds()) + " seconds and was stopped"
                            : made.flooded ? ": the program that makes it wrote more than " +
                                                 std::to_string(kProgramOutputLimit) + " bytes and was stopped"
                                           : "";
    std::fprintf(out,
                 "<p class='upload_error_text'>The %s could not be made%s. Please try again later; if this happens "
                 "again, contact the site administrator.</p>\n",
                 what, why.c_str());
    return false;
}

// The defaults are what the page-header maker is told when the interview table or one of its two
// columns is missing.
struct PreviousEntry {
    std::string answer = "no";
    std::string entry = "0";
};

PreviousEntry previous_entry(CifFileObj* fobj, const char* block)
{
    PreviousEntry p;
    ISTable* ei = fobj->GetTablePtr(block, "Entry_interview");
    if (ei == nullptr) return p;
    const int use = ei->GetColumnIndex("Use_previous_QARN_entry");
    const int used = ei->GetColumnIndex("Previous_QARN_entry_used");
    if (use < 0 || used < 0) return p;
    p.answer = cell_text(ei, use, 0);
    // The entry is read only for an exact "yes"; with any other answer it stays "0", whatever the
    // table holds.
    if (p.answer == "yes") p.entry = cell_text(ei, used, 0);
    return p;
}

} // namespace

// Appends the colon-separated names after the first slash: "NMR-STAR/a:b" adds "a" and "b". Text
// without a slash, or null, adds nothing. Empty parts are kept, so "NMR-STAR/a:" adds "a" and "",
// and duplicates are not removed.
void addNmrCats(std::vector<std::string>& catsPresent, const char* catString)
{
    const char* slash = catString != nullptr ? std::strchr(catString, '/') : nullptr;
    if (slash == nullptr) return;
    const char* p = slash + 1;
    while (true) {
        const char* colon = std::strchr(p, ':');
        if (colon == nullptr) {
            catsPresent.emplace_back(p);
            return;
        }
        catsPresent.emplace_back(p, static_cast<std::size_t>(colon - p));
        p = colon + 1;
    }
}

// Makes the interview's NMR answers match the files found: a data item whose cleaned viewName
// equals one of catsPresent gets "yes" in row 0, the others "no". Earlier answers in those columns
// are overwritten, so a type whose file has gone returns to "no". Without an Entry_interview table
// nothing happens.
void fillEntryInterviewFromNmrCats(CifFileObj* fobj, CifViewObj*, const std::vector<std::string>& catsPresent)
{
    std::unique_ptr<char[]> block(fobj->GetBlockName(0));
    const char* blockId = block ? block.get() : "";
    ISTable* ei = fobj->GetTablePtr(blockId, "Entry_interview");
    if (ei == nullptr) return;
    // A separate first pass, so that when two items share a column the "no" of one cannot wipe out
    // the "yes" of the other.
    for (const CIFVIEWOBJITEM& tag : g_interviewNMRDataTags) {
        const int col = ei->GetColumnIndex(column_of_item(tag).c_str());
        if (col >= 0) set_cell(ei, col, 0, "no");
    }
    for (const CIFVIEWOBJITEM& tag : g_interviewNMRDataTags) {
        const int col = ei->GetColumnIndex(column_of_item(tag).c_str());
        if (col < 0) continue;
        const std::string type = cleaned(tag.viewName);
        for (const std::string& present : catsPresent)
            if (present == type) set_cell(ei, col, 0, "yes");
    }
    fobj->WriteTable(ei, blockId, "Entry_interview");
}

// Writes the whole upload form to out: it brings Upload_data and the interview into line with the
// folder, then writes the form head, the file table and the maker's fragment. Returns 1 once the
// form is written, even if the maker failed, and 0 with nothing written to out when the folder
// cannot be opened or a required column is missing. fileListTbl may point to a different table
// afterwards.
int calc_uploaded_file_list(CifBuilder&, FILE* out, const char* dirName, const char* ufid, CifFileObj* fobj,
                            CifViewObj* vobj, ISTable*& fileListTbl)
{
    if (ufid == nullptr) ufid = "";
    DirectoryReturn back;
    bool entered = enter_upload_folder(dirName);
    if (!entered && errno == ENOENT && mkdir(dirName, 0755) == 0) {
        // mkdir's mode is reduced by the umask, while chmod sets exactly 0770, giving the group
        // write access.
        chmod(dirName, 0770);
        entered = enter_upload_folder(dirName);
    }
    DIR* dir = entered ? opendir(".") : nullptr;
    if (dir == nullptr) {
        jeq_log_message(1, "%s:%d: upload dir: '%s' could not be opened: %s\n", __FILE__, __LINE__, dirName,
                        std::strerror(errno));
        return 0;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> listing(dir, &closedir);
    UploadColumns cols;
    ISTable* t = fileListTbl;
    const struct {
        const char* name;
        int* column;
    } required[] = {{"Data_file_name", &cols.name}, {"Data_file_Sf_category", &cols.category},
                    {"Data_file_syntax", &cols.syntax}};
    for (const auto& r : required) {
        *r.column = t != nullptr ? t->GetColumnIndex(r.name) : -1;
        if (*r.column < 0) {
            jeq_log_message(1, "%s:%d: %s table has no column called %s.  Cannot continue.\n", __FILE__, __LINE__,
                            "Upload_data", r.name);
            return 0;
        }
    }
    cols.frozen = t->GetColumnIndex("Data_file_immutable_flag");

    std::vector<std::string> catsPresent;
    // One flag per stored row, deleted rows included, because the scan and the clean-up index it
    // by stored row number.
    std::vector<bool> present(static_cast<std::size_t>(stored_rows(t)), false);
    // The scan comes before run_maker, which puts its temporary output file in this same folder;
    // the other way round that file could appear in the list.
    const std::vector<ListedFile> files = scan_upload_folder(listing.get(), t, cols, present, catsPresent);
    listing.reset();
    std::unique_ptr<char[]> block(fobj->GetBlockName(0));
    const char* blockId = block ? block.get() : "";
    drop_vanished_rows(fobj, blockId, t, present);
    fileListTbl = t;
    // Runs before uploads_satisfied, which is given the same fobj, so the answers from this scan
    // are already stored when the needs are worked out.
    fillEntryInterviewFromNmrCats(fobj, vobj, catsPresent);

    put_form_head(out, ufid);
    if (global_bUtils != nullptr) global_bUtils->TempOverrideDestinationFlags(fobj, blockId);
    bool needCoords = false, needConsts = false, needNMR = false, needShifts = false;
    uploads_satisfied(fobj, blockId, needCoords, needConsts, needNMR, needShifts);
    put_file_rows(out, files, ufid);

    // Joins the cleaned type names with colons, as in "a:b:c". Comparing addresses with the first
    // element puts no colon in front, even if two names are equal.
    std::string types;
    for (const CIFVIEWOBJITEM& tag : g_interviewNMRDataTags) {
        if (&tag != &g_interviewNMRDataTags.front()) types += ':';
        types += cleaned(tag.viewName);
    }
    const PreviousEntry prev = previous_entry(fobj, blockId);
    // Sends out the page so far before waiting for the maker, which may run up to the site's time
    // limit.
    std::fflush(out);
    // The arguments go by position, so the empty ones must stay as place holders. The flag made
    // from needNMR is reversed: "no" is passed while NMR data are still needed. The flag from
    // uploadContinueButtonHit is reversed in the same way.
    const MakerRun header = run_maker(
        "omberlith", "uploadHeader",
        {"", "", "no", "no", "no", "no", "no", "no", "yes", needNMR ? "no" : "yes", "QARN",
         uploadContinueButtonHit(fobj) ? "no" : "yes", CONVERSION_TOOL_PAGE, g_alreadyContinued ? "yes" : "no", types,
         prev.answer, prev.entry});
    // The messages have been shown only when the maker's fragment reached the page; otherwise
    // they wait for the next page.
    if (put_maker_output(out, header, "uploadHeader", "upload form")) clear_error_msg_to_user(dirName);
    std::fputs("\n</FORM>\n", out);
    return 1;
}

// Writes the instructions maker's fragment to fp, using the current folder for the temporary file.
// The result of put_maker_output is not needed, since on failure it has already put a message in
// the page.
void show_upload_instructions_page(FILE* fp, const char* siteFlag, bool useContinueButton)
{
    std::fflush(fp);
    const MakerRun made =
        run_maker("brisquent", "uploadInstructions", {siteFlag != nullptr ? siteFlag : "", useContinueButton ? "Y" : "N"});
    put_maker_output(fp, made, "uploadInstructions", "upload instructions");
    std::fflush(fp);
}
