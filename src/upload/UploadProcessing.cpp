// One upload's road into the session: decompression, version sniffing, the converters run
// with argument vectors, insertion of the converted tables, the work files and the file's
// row in Upload_data.
#include "UploadProcessing.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>
#include <ostream>
#include <vector>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CifFileObj.h"
#include "CifString.h"
#include "CompressedUploads.h"
#include "CoordinatePrecheck.h"
#include "CoordinateUpload.h"
#include "DepositedSession.h"
#include "DescriptorHolders.h"
#include "CshRunner.h"
#include "EditionSwitches.h"
#include "FileUtilities.h"
#include "ISTable.h"
#include "KeptWorkFiles.h"
#include "OutsideProgram.h"
#include "QarnUtils.h"
#include "ReaderFindings.h"
#include "SessionFiles.h"
#include "SessionHold.h"
#include "StarReservedWords.h"
#include "StopPoints.h"
#include "TableAccess.h"
#include "TableCells.h"
#include "ArchiveWritable.h"
#include "StarLimits.h"
#include "UploadInsertion.h"
#include "UploadBound.h"
#include "UploadFolderChanges.h"
#include "UploadNames.h"
#include "UploadReport.h"
#include "UserMessages.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "WorkingDirectory.h"
#include "jeq_misclib.h"

const char g_v2_syn[] = "NMR-STAR 2.1";
const char g_v3_syn[] = "NMR-STAR V3";

namespace {

std::string after_last_slash(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A path handed to an outside program as one argument that can never read as an option.
std::string as_argument(const std::string& path)
{
    return path.empty() || path[0] == '/' ? path : "./" + path;
}

long long file_size(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : -1;
}

std::string current_directory()
{
    char buf[4096];
    return getcwd(buf, sizeof buf) != nullptr ? buf : ".";
}

void trace(FILE* out, const std::string& text)
{
    if (out != nullptr) std::fputs(text.c_str(), out);
}

// How much of a program's messages the depositor is shown: the first lines locate the fault, and
// a program that floods its messages must cost the request no more than these.
constexpr std::size_t kShownMessages = 4096;

// The first kShownMessages bytes of a file, or of what can be read of them.
std::string first_part_of(const std::string& path)
{
    std::string text(kShownMessages, '\0');
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::size_t got = 0;
    while (fd.get() >= 0 && got < text.size()) {
        const ssize_t n = read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return text;
}

// The decompressor's error lines for the depositor, each escaped for the page: the first
// kShownMessages bytes of them, and a line that says what was left out (`cut`: its messages went
// past the site's limit, and the program was stopped there).
std::string error_log_text(const std::string& path, bool cut)
{
    const long long size = file_size(path);
    std::istringstream shown(first_part_of(path));
    std::string text, line;
    while (std::getline(shown, line)) text += html_escape(line) + "\n";
    if (cut)
        text += "<br>\n(its messages went on past " + std::to_string(kProgramOutputLimit) + " bytes; the first " +
                std::to_string(kShownMessages) + " are shown)<br>\n";
    else if (size > static_cast<long long>(kShownMessages))
        text += "<br>\n(" + std::to_string(size) + " bytes of messages; the first " + std::to_string(kShownMessages) +
                " are shown)<br>\n";
    return text;
}

const char* const kSessionOwnFiles[] = {
    "Category.current", "progressBar.txt", "err_msg_to_usr.txt", "dict.cif", "table_dict.str",
    "postprocess_velk.str", "View-qarn.cif", "timestamp_begin.txt", "bypass_upload_checks_enabled",
    kDepositedFlagFile, "timestamp_submit_qarn.txt", "save-notes.txt", kKeptWorkFilesRecord,
    // The coordinate checks' logs and outputs, and the archive step's coordinates.
    "corvix.err", "corvix.diags", "TRANSLATOR.ERR", "new-entry.cif", "nmrcifmatch.cif",
};

// Which converter of the chain a failure concerns, for the depositor's message.
struct ConversionStep {
    const char* legend;     // progress legend
    const char* what;       // the conversion in words
};
constexpr ConversionStep kToVersion3{"Converting from NMR-STAR v2 to v3...", "from NMR-STAR 2.1 to NMR-STAR 3"};
constexpr ConversionStep kToInterface{"Converting from NMR-STAR to NMRIF...", "from NMR-STAR to the deposition tables"};

// How many of a converter's findings about an unreadable upload the depositor is shown, and
// the longest text of each: the first findings locate the fault, later ones mostly follow.
constexpr std::size_t kShownFindings = 3;
constexpr std::size_t kLongestFinding = 240;

// Where a converter's reader could not read the file it was given.
struct Unread {
    std::string file;                    // the file read, as the upload folder names it
    std::vector<ReaderFinding> findings; // none: the converter failed for another reason
};

// The reader's findings about `input` (as the converter was given it) in what the converter
// told on its standard error.
std::vector<ReaderFinding> unread_places(const std::string& told, const std::string& input)
{
    std::istringstream log(told);
    return reader_findings(log, input, kShownFindings, kLongestFinding);
}

// A reader's words that name its own workings, and what they mean for the file in the words
// the site tells the depositor.
struct ReaderWords {
    std::string_view reader;
    std::string (*meaning)();
};
const ReaderWords kReaderWords[] = {
    // The reader's bound of one value lies beyond the archive's: the archive check names its own.
    {"token too large, exceeds YYLMAX",
     [] {
         const char* why = archive_unwritable(std::string(YYLMAX, 'x'));
         return std::string("a value there is too long") + (why != nullptr ? std::string(": ") + why : "");
     }},
};

// A finding as the depositor reads it.
std::string finding_shown(const std::string& what)
{
    for (const ReaderWords& w : kReaderWords)
        if (what.compare(0, w.reader.size(), w.reader) == 0) return w.meaning() + what.substr(w.reader.size());
    return what;
}

// The findings as the upload page lists them, each escaped for the page.
std::string unread_list(const std::vector<ReaderFinding>& findings)
{
    std::string html = "<ul class='upload_error_text'>\n";
    for (const ReaderFinding& f : findings)
        html += "<li>line " + std::to_string(f.line) + ": " + html_escape(finding_shown(f.what)) + "</li>\n";
    return html + "</ul>\n";
}

void report_conversion_failure(const char* dirName, const std::string& base, const ConversionStep& step,
                               const std::string& reason, const Unread& unread)
{
    std::string msg = "<p class='upload_error_text'>The file <tt>" + html_escape(base) +
                      "</tt> could not be converted " + step.what + ": ";
    if (unread.findings.empty())
        msg += reason;
    else if (unread.file == base)
        msg += "it cannot be read as NMR-STAR.";
    else
        msg += "its NMR-STAR 3 form <tt>" + html_escape(unread.file) + "</tt> cannot be read as NMR-STAR.";
    msg += " The upload was not accepted.</p>\n";
    if (!unread.findings.empty()) msg += unread_list(unread.findings);
    append_error_msg_to_user(dirName, msg.c_str());
    const std::string first = unread.findings.empty() ? reason
                                                      : unread.file + " line " +
                                                            std::to_string(unread.findings.front().line) + ": " +
                                                            unread.findings.front().what;
    jeq_log_message(1, "%s:%d: conversion %s of %s failed: %s", __FILE__, __LINE__, step.what, base.c_str(),
                    first.c_str());
}

// Tells the depositor that the upload was not kept, and why (in words that end without a stop).
void report_not_kept(const char* dirName, const std::string& base, const char* why)
{
    const std::string msg = "<p class='upload_error_text'>The file <tt>" + html_escape(base) + "</tt> was not taken: " +
                            why + ".  Please contact the site administrator.</p>\n";
    append_error_msg_to_user(dirName, msg.c_str());
}

// Tells the depositor that the upload was not taken for what it holds (`why`, HTML).
void report_not_taken(const char* dirName, const std::string& base, const std::string& why)
{
    const std::string msg = "<p class='upload_error_text'>The file <tt>" + html_escape(base) + "</tt> was not taken: " +
                            why + ".  Please correct the file and upload it again.</p>\n";
    append_error_msg_to_user(dirName, msg.c_str());
}

// A converter that wrote more than the site keeps of a program's output, in the depositor's words.
std::string converter_flood_reason()
{
    return "the converter wrote more than " + std::to_string(kProgramOutputLimit) +
           " bytes of messages and was stopped (its log keeps the first " + std::to_string(kKeptOfCutOutput) +
           " bytes).";
}

// Runs one converter of the chain in the upload's work folder workDir (its arguments name files
// there); an empty text when it ran and wrote its output (a path), else the reason for the
// depositor. `told`, when given, takes what the converter told on its standard error, which
// reaches this process even where its log cannot be written. The work folder is new for each
// upload, so no output of an earlier one can pass for this run's.
std::string run_converter(const std::vector<std::string>& words, std::vector<std::string> args,
                          const std::string& workDir, const std::string& logPath, const std::string& output,
                          std::string* told = nullptr)
{
    if (words.empty() || !program_runnable(words.front())) return "the converter program is missing.";
    std::vector<std::string> all(words.begin() + 1, words.end());
    all.insert(all.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
    std::string text;
    bool overTime = false, overLimit = false;
    const int limit = outside_program_seconds();
    OutsideRun run{words.front(), all, workDir, logPath, ""};
    run.outIsLog = true;
    run.errorText = &text;
    run.timeLimit = limit;
    run.timedOut = &overTime;
    const int status = run_outside_program(run, &overLimit);
    if (overTime)
        return "the converter did not finish within " + std::to_string(limit) + " seconds and was stopped.";
    if (overLimit) return converter_flood_reason();
    const int code = exit_code_of(status);
    // A converter that could not write its output says why: the server's fault (a full disk),
    // not the file's.
    const std::string unwritten = unwritten_output_reason(text);
    if (told != nullptr) *told = std::move(text);
    if (code != 0 && !unwritten.empty())
        return "the server could not write the converted file (" + html_escape(unwritten) + ").";
    if (code != 0) return "the converter failed (exit status " + std::to_string(code) + ").";
    if (file_size(output) <= 0) return "the converter wrote no output.";
    return "";
}

// A folder of the session's own in which an upload is converted: the converters read and write
// there under names of the site's own, beside none of the depositor's files, so that no name a
// depositor gives a file can meet one a converter makes. Removed with everything in it when the
// upload is done (after a stopped request, by the session's next holder).
class ConversionFolder {
public:
    ConversionFolder() : path_(std::string(VELK_SESSION_PATH) + kConversionWorkFolderPrefix + "XXXXXX")
    {
        if (mkdtemp(path_.data()) == nullptr) path_.clear();
    }
    ~ConversionFolder()
    {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    ConversionFolder(const ConversionFolder&) = delete;
    ConversionFolder& operator=(const ConversionFolder&) = delete;
    bool made() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A file an upload's conversion made in its work folder, which the session folder keeps once
// the upload is done (the converters' logs and outputs), under the name the upload's name
// gives it there.
struct WorkFile {
    std::string made; // its name in the work folder
    std::string kept; // its name in the session folder
};

// Moves `from` to `to` only where no file of that name is: EEXIST when one is.
bool moved_without_replacing(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a hard link never replaces either.
    if (link(from.c_str(), to.c_str()) != 0) return false;
    unlink(from.c_str());
    return true;
}

// Moves one work file into the session folder: over the file of its name only while that still
// is the file an earlier upload's work kept there (the record identifies it), else only where
// the name is free; the file moved is then the one the record keeps under the name.
void move_work_file(const std::string& from, const std::string& kept, const std::string& sessionDir,
                    KeptWorkRecord& record)
{
    const std::string to = sessionDir + kept;
    const std::optional<KeptFileIdentity> moved = kept_file_identity(from);
    if (!moved) {
        jeq_log_message(1, "%s:%d: work file %s is no regular file; not kept", __FILE__, __LINE__, from.c_str());
        return;
    }
    const bool replaces = record.keeps(kept);
    if (!(replaces ? std::rename(from.c_str(), to.c_str()) == 0 : moved_without_replacing(from, to))) {
        const int e = errno;
        if (e == EEXIST)
            jeq_log_message(1, "%s:%d: work file %s would replace the session file %s, which is no file an upload "
                               "kept; not kept",
                            __FILE__, __LINE__, from.c_str(), kept.c_str());
        else
            jeq_log_message(1, "%s:%d: cannot move %s into %s: %s", __FILE__, __LINE__, from.c_str(),
                            sessionDir.c_str(), std::strerror(e));
        return;
    }
    // Nothing the record does not keep stays in the session folder under a work file's name.
    if (!record.keep(kept, *moved)) unlink(to.c_str());
}

// Moves the work files out of the work folder into the session folder, never over one of the
// session's own files nor over any file the session folder holds that is not the one an
// upload's work kept (such a work file goes with the work folder).
void move_work_files(const ConversionFolder& folder, const std::vector<WorkFile>& workFiles,
                     const std::string& sessionDir)
{
    KeptWorkRecord record(sessionDir);
    for (const WorkFile& f : workFiles) {
        const std::string from = folder.file(f.made);
        if (access(from.c_str(), F_OK) != 0) continue;
        if (is_session_own_file(f.kept)) {
            jeq_log_message(1, "%s:%d: work file %s would replace the session file %s; not kept", __FILE__, __LINE__,
                            from.c_str(), f.kept.c_str());
            continue;
        }
        move_work_file(from, f.kept, sessionDir, record);
    }
}

// The view mode and the destination answers survive an insertion that may replace
// Entry_interview with the upload's values.
struct InterviewKeeper {
    bool found = false;
    std::optional<std::string> viewMode;
};

InterviewKeeper remember_interview(CifFileObj* fobj, const char* block)
{
    InterviewKeeper keep;
    ISTable* ei = fobj->GetTablePtr(block, "Entry_interview");
    if (ei == nullptr) return keep;
    keep.found = true;
    const int col = ei->GetColumnIndex("View_mode");
    if (col >= 0) keep.viewMode = cell_text(ei, col, 0);
    if (global_bUtils != nullptr) global_bUtils->ReadCorrectDestinationFlags(fobj, block);
    return keep;
}

void restore_interview(CifFileObj* fobj, const char* block, const InterviewKeeper& keep)
{
    if (!keep.found) return;
    ISTable* ei = fobj->GetTablePtr(block, "Entry_interview");
    if (ei == nullptr) return;
    const int col = ei->GetColumnIndex("View_mode");
    if (col >= 0 && keep.viewMode) set_cell(ei, col, 0, keep.viewMode->c_str());
    if (global_bUtils != nullptr) global_bUtils->ReadCorrectDestinationFlags(fobj, block);
    const std::string name = ei->GetName();
    fobj->WriteTable(ei, block, name.c_str());
    if (global_bUtils != nullptr) global_bUtils->ReadCorrectDestinationFlags(fobj, block);
}

// The session's table of shift lists.
constexpr const char* kShiftListTable = "Assigned_chem_shift_list";

// Whether the file holds rows of the category that the insertion planned takes, or in whose
// place the session keeps its own (the depositor kept the data entered): either way the file
// is the source of the session's rows of it.
bool source_of_rows_of(const UploadPlan& plan, const char* category)
{
    for (const InsertionPlanEntry& e : plan.categories)
        if (e.category == category && e.fate == InsertionPlanEntry::Taken && e.uploadedRows > 0) return true;
    return false;
}

// What an insertion leaves for the rest of the upload: what the depositor is told once the
// upload is taken, whether the upload is the source of the session's shift lists, and the first
// value it put into the tables that the entry's archive files cannot hold (none: it may be taken).
struct InsertedUpload {
    std::string messages;
    bool shiftLists = false;
    std::string unarchivable; // why, for the depositor (HTML)
};

// Why the value of the item cannot be archived, naming the value's length and the bound of
// the archive's check; "" when it can.
std::string unarchivable_value(const char* category, const char* column, const char* value)
{
    const char* why = archive_unwritable(value);
    if (why == nullptr) return "";
    return "the value of <tt>" + html_escape(std::string("_") + category + "." + column) + "</tt> (category " +
           html_escape(category) + ") has " + std::to_string(std::strlen(value)) +
           " characters and cannot be written into the entry's archive files: " + html_escape(why);
}

// The deposit asks every value of the tables whether the entry's archive files can hold it;
// the upload asks the same of every value it brought, so that none is taken that would stop the
// deposit. The first one they cannot hold, or "".
std::string first_unarchivable(CifFileObj* fobj, const char* blockId, const UploadPlan& plan)
{
    for (const InsertionPlanEntry& e : plan.categories) {
        if (!plan.Takes(e)) continue;
        ISTable* t = fobj->GetTablePtr(blockId, e.category.c_str());
        if (t == nullptr) continue;
        const std::unique_ptr<ReVarCifArray<CifString>> columns(t->GetColumnNames());
        for (const int row : live_rows(t))
            for (int col = 0; col < t->GetNumColumns(); ++col) {
                const std::string why = unarchivable_value(t->GetName(), (*columns)[static_cast<unsigned>(col)].Text(),
                                                           cell_ptr(t, col, row));
                if (!why.empty()) return why;
            }
    }
    return "";
}

// Inserts the converted upload, unless it would replace data already entered and the
// depositor has chosen neither to replace them nor to keep them (and take the rest); `inserted`
// takes the report of what it took and kept, and for a 2.1 upload what its upgrade left out
// (listed in `leftOutList`), for the depositor once the upload is taken, and whether the upload
// is the source of the session's shift lists. False when nothing was inserted.
bool insert_converted(CifBuilder& cb, CifFileObj* fobj, CifViewObj* vobj, const char* dirName,
                      const std::string& converted, const std::string& base, const std::string& star,
                      const std::string& leftOutList, InsertedUpload& inserted)
{
    inserted = {};
    const char* S = VELK_SESSION_PATH;
    UploadPlan plan;
    plan.choice = g_enteredData;
    if (!plan_boilerplate_insert(cb, fobj, converted.c_str(), S, plan.categories, vobj)) {
        report_not_kept(dirName, base, "its converted data could not be read into the deposition");
        return false;
    }
    if (!plan.Replacing().empty() && plan.choice.way == EnteredData::Ask) {
        append_error_msg_to_user(dirName, replacement_question(plan, base, vobj).c_str());
        return false;
    }
    if (plan.choice.way == EnteredData::Keep) plan.KeepEntered(vobj);
    if (!star.empty()) plan.outline = star_outline(star);
    if (!leftOutList.empty()) plan.notTranslated = read_upgrade_left_out(leftOutList);
    std::unique_ptr<char[]> block(fobj->GetBlockName(0));
    const char* blockId = block ? block.get() : "";
    const InterviewKeeper keep = remember_interview(fobj, blockId);
    update_progress_bar(S, "Populating from NMRIF into VELK-NMR fields...", 0);
    CifString msgs;
    std::ostream discard(nullptr);
    const int result =
        boilerplate_insert(discard, cb, vobj, fobj, converted.c_str(), S, true, false, true, msgs, plan.kept);
    // A category that has no table in the session is named with its rows in the report; the
    // others were taken. Without one, a zero result means that the converted file could not be
    // read when it was to be inserted, and nothing of it was.
    if (result == 0 && !plan.HasCategoryWithoutTable()) {
        report_not_kept(dirName, base, "its converted data could not be read into the deposition");
        return false;
    }
    if (msgs.Length() > 0) inserted.messages += msgs.Text();
    restore_interview(fobj, blockId, keep);
    plan.sharedFramecodes = shared_framecodes(vobj, fobj, blockId);
    update_progress_bar(S, "Populating from NMRIF into VELK-NMR fields...", 100);
    inserted.unarchivable = first_unarchivable(fobj, blockId, plan);
    inserted.messages += upload_report(plan, base, vobj);
    inserted.shiftLists = source_of_rows_of(plan, kShiftListTable);
    return true;
}

// The shift lists name the NMR-STAR upload that is their source as their shift file, as the
// deposit page asks of every list: the file is recorded among the session's files. Called only
// when the upload brought the session's shift lists, or held lists in whose place the session
// kept its own. A list that names no file takes the upload's name: the upload's own lists, and
// the lists of a copy, which holds no upload of its own. A list that names a file keeps it, as
// the depositor may have typed it.
void name_shift_file(CifFileObj* fobj, const std::string& base)
{
    std::unique_ptr<char[]> block(fobj->GetBlockName(0));
    const char* blockId = block ? block.get() : "";
    ISTable* t = fobj->GetTablePtr(blockId, kShiftListTable);
    const int col = t != nullptr ? t->GetColumnIndex("Data_file_name") : -1;
    if (col < 0) return;
    bool changed = false;
    for (const int row : live_rows(t)) {
        if (!is_null_value(cell_ptr(t, col, row))) continue;
        set_cell(t, col, row, base.c_str());
        changed = true;
    }
    if (changed) fobj->WriteTable(t, blockId, kShiftListTable);
}

// Moves the received file into the current folder under its base name, so that the disk holds
// one upload once: where it cannot be moved (across file systems) it is copied, and the received
// file removed as soon as the copy is whole. False when it could not be stored (the received
// file then stays), errno saying why.
bool stored_in_folder(const std::string& received, const std::string& base)
{
    if (std::rename(received.c_str(), base.c_str()) == 0) return true;
    try {
        errno = 0;
        copyfile(received.c_str(), base.c_str());
    } catch (const char* failed) {
        const int e = errno != 0 ? errno : EIO;
        jeq_log_message(1, "%s:%d: cannot copy %s: %s", __FILE__, __LINE__, failed, std::strerror(e));
        errno = e;
        return false;
    }
    unlink(received.c_str());
    return true;
}

// What the version sniffing saw of a file, read line by line: the tags of its save frames with
// a "." (3-style) and without (2.1-style), and where its reading went astray.
struct VersionSniff {
    bool opened = false;
    bool dataBlock = false;
    long v2 = 0;
    long v3 = 0;
    long openTextLine = 0; // the line whose ";" began a text field the file never closes, or 0
};

VersionSniff sniff_version(const char* fName)
{
    VersionSniff sniff;
    std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(fName, "r"), &std::fclose);
    if (!in) return sniff;
    sniff.opened = true;
    bool inSave = false, inText = false;
    long lineNo = 0;
    bool lineStart = true;
    char line[2047];
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (std::fgets(line, sizeof line, in.get()) != nullptr) {
        // A line longer than the buffer is read in pieces, each looked at as a line.
        if (lineStart) ++lineNo;
        lineStart = std::strchr(line, '\n') != nullptr;
        if (line[0] == ';') {
            inText = !inText;
            sniff.openTextLine = inText ? lineNo : 0;
        }
        if (char* hash = std::strchr(line, '#')) *hash = '\0';
        const char* text = line;
        while (blank(*text)) ++text;
        if (inText) continue;
        if (!sniff.dataBlock) {
            if (star_words::beginsWith(text, star_words::kData) || star_words::beginsWith(text, star_words::kGlobal))
                sniff.dataBlock = true;
            continue;
        }
        const bool saveWord = star_words::beginsWith(text, star_words::kSave);
        const char afterSave = saveWord ? text[star_words::kSave.size()] : '\0';
        if (!inSave) {
            if (saveWord && afterSave != '\0' && !blank(afterSave)) inSave = true;
            continue;
        }
        if (saveWord && (afterSave == '\0' || blank(afterSave))) {
            inSave = false;
        } else if (text[0] == '_') {
            const char* end = text;
            while (*end != '\0' && !blank(*end)) ++end;
            if (std::memchr(text, '.', static_cast<std::size_t>(end - text)) != nullptr) ++sniff.v3;
            else ++sniff.v2;
        }
    }
    return sniff;
}

const char* sniffed_version(const VersionSniff& sniff, const char* userGivenType)
{
    if (sniff.v2 > sniff.v3) return g_v2_syn;
    if (sniff.v2 < sniff.v3) return g_v3_syn;
    return userGivenType;
}

// Why an upload in an NMR-STAR category cannot be the session's NMR-STAR file, or "" when it
// can: an empty file, or one whose save frames hold no NMR-STAR tags (an mmCIF coordinate file
// sent in the wrong category, say), would otherwise count as the NMR data file and let the
// depositor continue with nothing converted.
std::string nmrstar_refusal(const std::string& upload, const std::string& syntax, const VersionSniff& sniff)
{
    if (file_size(upload) == 0) return "the file is empty.";
    if (syntax == g_v2_syn || syntax == g_v3_syn) return "";
    // Where the sniffing lost its way tells the depositor more than the missing tags.
    if (sniff.opened && !sniff.dataBlock) return "no line of it begins a data block (data_).";
    if (sniff.openTextLine > 0)
        return "line " + std::to_string(sniff.openTextLine) +
               ": the text field that begins on this line with ';' is never closed.";
    return "none of its save frames holds NMR-STAR 2.1 or NMR-STAR 3 tags.";
}

// Tells the depositor that the upload was refused and why; true when it was acceptable.
bool accepted_as_nmrstar(const char* dirName, const std::string& base, const std::string& upload,
                         const std::string& syntax, const VersionSniff& sniff)
{
    const std::string reason = nmrstar_refusal(upload, syntax, sniff);
    if (reason.empty()) return true;
    const std::string msg = "<p class='upload_error_text'>The file <tt>" + html_escape(base) +
                            "</tt> was not accepted as an NMR-STAR file: " + reason + "</p>\n";
    append_error_msg_to_user(dirName, msg.c_str());
    return false;
}

// Whether the row of the name is frozen at upload (Data_file_immutable_flag exactly "yes").
bool frozen_row(ISTable* t, const std::string& base)
{
    if (t == nullptr) return false;
    const int nameCol = t->GetColumnIndex("Data_file_name");
    const int flagCol = t->GetColumnIndex("Data_file_immutable_flag");
    if (nameCol < 0 || flagCol < 0) return false;
    auto rows = matching_rows(t, nameCol, base.c_str());
    return rows && std::strcmp(cell_ptr(t, flagCol, (*rows)[0]), "yes") == 0;
}

bool record_upload(CifFileObj* fobj, ISTable** fileListTbl, const std::string& base, const char* fCat,
                   ExclusiveType eType, const std::string& syntax)
{
    std::unique_ptr<char[]> block(fobj->GetBlockName(0));
    const char* blockId = block ? block.get() : "";
    ISTable* t = fobj->GetTablePtr(blockId, "Upload_data");
    if (t == nullptr) return false;
    const int nameCol = t->GetColumnIndex("Data_file_name");
    const int catCol = t->GetColumnIndex("Data_file_Sf_category");
    const int synCol = t->GetColumnIndex("Data_file_syntax");
    if (nameCol < 0 || catCol < 0 || synCol < 0) {
        jeq_log_message(1, "%s:%d: Upload_data lacks a file column; %s is not recorded", __FILE__, __LINE__,
                        base.c_str());
        return false;
    }
    int row = -1;
    if (auto rows = matching_rows(t, nameCol, base.c_str())) row = (*rows)[0];
    if (row < 0 && eType == EXCLUSIVE) {
        if (auto rows = matching_rows(t, catCol, fCat)) row = (*rows)[0];
    }
    if (row < 0) {
        ReVarCifArray<CifString> values;
        for (int c = 0; c < t->GetNumColumns(); ++c) values.Add(CifString("?"));
        row = stored_rows(t);
        t->InsertRow(values, row);
    }
    set_cell(t, nameCol, row, base.c_str());
    set_cell(t, catCol, row, fCat);
    set_cell(t, synCol, row, syntax.c_str());
    fobj->WriteTable(t, blockId, "Upload_data");
    *fileListTbl = fobj->GetTablePtr(blockId, "Upload_data");
    return true;
}

// The coordinate syntaxes the site's structure translator turns into PDBx.
struct PdbxTranslation {
    const char* syntax;
    const char* command; // a configured csh command prefix that ends in "-i "
    const char* log;     // its output, in the current folder
};

std::array<PdbxTranslation, 4> pdbx_translations()
{
    return {{{"PDB", VELK_PDB_TO_PDBX_COMMAND, "pdb_to_pdbx.out"},
             {"pdb", VELK_PDB_TO_PDBX_COMMAND, "pdb_to_pdbx.out"},
             {"mmCif", VELK_MMCIF_TO_PDBX_COMMAND, "mmcif_to_pdbx.out"},
             {"cif", VELK_MMCIF_TO_PDBX_COMMAND, "mmcif_to_pdbx.out"}}};
}

constexpr ConversionStep kToPdbx{"Converting coordinates to PDBx...", "from its coordinate format to PDBx"};
constexpr ConversionStep kPdbxToInterface{"Converting from PDBx to NMRIF...", "from PDBx to the deposition tables"};

// The mapping dictionaries of the PDBx-to-interface converter, in the configuration folder.
constexpr const char* kPdbxMapping = "pdbx-mapping.cif";
constexpr const char* kInterfaceMapping = "nmrif-mapping.cif";

// The log of a converter run by its argument vector, in its work folder: the program's base name
// without its extension, then ".out".
std::string converter_log(const std::vector<std::string>& words)
{
    std::string name = words.empty() ? "converter" : base_name(words.front());
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
    return name + ".out";
}

bool copied(const std::string& from, const std::string& to)
{
    try {
        copyfile(from, to);
        return true;
    } catch (const char*) {
        return false;
    }
}

// Runs the configured translator through the C shell on the copy "coordinates" in the folder;
// "" when it wrote the PDBx form "coordinates.cif".
std::string translate_to_pdbx(const PdbxTranslation& t, const ConversionFolder& folder, const std::string& log)
{
    if (*t.command == '\0') return "no structure translator is configured.";
    const auto dir = csh_quote(folder.file(""));
    if (!dir) return "the file cannot be handed to the translator.";
    // The line's output is the translator's log, written within the site's output limit.
    const std::string line = "cd " + *dir + " && " + t.command + "coordinates";
    const CshEnd end = wsystem_logged(line.c_str(), log, LogWriting::Emptied);
    const int code = exit_code_of(end.status);
    if (end.timedOut)
        return "the translator did not finish within " + std::to_string(outside_program_seconds()) +
               " seconds and was stopped.";
    if (end.overLimit)
        return "the translator wrote more than " + std::to_string(kProgramOutputLimit) + " bytes and was stopped.";
    if (code != 0) return "the translator failed (exit status " + std::to_string(code) + ").";
    if (file_size(folder.file("coordinates.cif")) <= 0) return "the translator wrote no output.";
    return "";
}

// Runs the PDBx-to-interface converter in the folder on "coordinates.cif" with the site's
// mapping dictionaries; "" when it wrote "interface.nmrif".
std::string convert_pdbx_to_interface(const ConversionFolder& folder, const std::string& entryId,
                                      const std::string& log)
{
    for (const char* dictionary : {kPdbxMapping, kInterfaceMapping})
        if (!copied(std::string(VELK_CONFIG_PATH) + dictionary, folder.file(dictionary)))
            return std::string("the site's mapping dictionary ") + dictionary + " cannot be read.";
    return run_converter(command_words(VELK_PDBX_TO_NMRIF_COMMAND),
                         {entryId, kPdbxMapping, kInterfaceMapping, "coordinates.cif", "interface.nmrif"},
                         folder.path(), log, folder.file("interface.nmrif"));
}

// The entry's id for the converted tables: Entry.ID of the session, else its block name.
std::string entry_id_of(CifFileObj* fobj, const char* blockId)
{
    std::unique_ptr<char[]> id(get_attribute_value(fobj, blockId, "Entry", "ID"));
    return id && *id.get() != '\0' ? id.get() : blockId;
}

// What became of a coordinate file on its way to the interface tables.
struct CoordinateOutcome {
    const ConversionStep* failedStep = nullptr;
    std::string failure;
    bool rejected = false; // kept out by the shift-versus-coordinate gate
};

// One upload on its way through the converters, from the stored file to the interface file
// the insertion takes. The converters work in a folder of their own under names of the site's;
// what they made goes into the session folder under names the upload's name gives.
struct UploadWork {
    UploadWork(const std::string& base, const std::string& syntax)
        : base(base), here(current_directory()), syntax(syntax), name(base)
    {
    }
    std::string base;                       // the stored file's name
    std::string here;                       // the upload folder, as the system names it
    std::optional<ConversionFolder> folder; // made for the first conversion step
    std::vector<WorkFile> workFiles{{"Diagnostics.log", "Diagnostics.log"}};
    std::string syntax;      // the syntax of the working file
    std::string name;        // the working file, as the session folder names it once done
    std::string made;        // the working file's name in the work folder
    std::string starFile;    // its NMR-STAR 3 form in the work folder, which the report outlines
    std::string leftOutList; // what the 2.1 upgrade left out, in the work folder
    std::string failure;
    const ConversionStep* failedStep = nullptr;
    Unread unread; // where a converter's reader could not read its input
    CoordinateOutcome coordinates;
    InsertedUpload inserted;
    bool declined = false; // would replace entered data, and the depositor was asked first
    bool failed() const { return failedStep != nullptr; }
    void fail(const ConversionStep& step, std::string why)
    {
        failedStep = &step;
        failure = std::move(why);
    }
    // Nothing of the way kept the upload from the session.
    bool taken() const { return !failed() && !declined && !coordinates.rejected && inserted.unarchivable.empty(); }
    std::string in_folder(const std::string& file) const { return folder->file(file); }
};

// The name the NMR-STAR converters know the stored upload by, in the work folder.
constexpr const char* kConvertedInput = "upload.str";

// The upload's work folder, made at its first conversion step; false when it cannot be made
// (the step then fails).
bool work_folder_ready(UploadWork& w, const ConversionStep& step)
{
    if (!w.folder) w.folder.emplace();
    if (w.folder->made()) return true;
    w.fail(step, "the server could not make a folder to convert it in (" + std::string(std::strerror(errno)) + ").");
    return false;
}

// The stored upload in the work folder under `as`: a second link to the depositor's file, which
// costs the disk nothing (a copy where no link can be made). False when neither can be made
// (the step then fails).
bool upload_placed(UploadWork& w, const ConversionStep& step, const std::string& as)
{
    if (!work_folder_ready(w, step)) return false;
    const std::string stored = w.here + "/" + w.base;
    if (link(stored.c_str(), w.in_folder(as).c_str()) == 0 || copied(stored, w.in_folder(as))) {
        w.made = as;
        return true;
    }
    w.fail(step, "no working copy could be made.");
    return false;
}

// Gives the converted tables of the work folder the name the session folder keeps them under,
// which the insertion's copy of them takes too. Any other file of the work folder has a name of
// the site's that ends otherwise than ".nmrif", or the same name. False when it cannot (the step
// then fails).
bool converted_as(UploadWork& w, const ConversionStep& step, const std::string& kept)
{
    if (std::rename(w.in_folder(w.made).c_str(), w.in_folder(kept).c_str()) != 0) {
        w.fail(step, "the converted tables could not be stored.");
        return false;
    }
    w.syntax = "nmrif";
    w.name = kept;
    w.made = kept;
    w.workFiles.push_back({kept, kept});
    return true;
}

// A coordinate file in a coordinate syntax becomes PDBx, passes the gate when the deposition also
// goes to the structure archive, and becomes the interface file N + ".nmrif", which the insertion
// then takes; the logs join the work files.
CoordinateOutcome convert_coordinates(CifFileObj* fobj, const char* fCat, const char* dirName, UploadWork& w)
{
    CoordinateOutcome o;
    const auto translations = pdbx_translations();
    const auto t = std::find_if(translations.begin(), translations.end(), [&](const PdbxTranslation& p) {
        return strcasecmp(w.syntax.c_str(), p.syntax) == 0;
    });
    if (!is_coordinate_category(fCat)) return o;
    // A coordinate file in a syntax the chain cannot read never becomes the session's
    // coordinate file (nor takes the place of an earlier one).
    if (t == translations.end() && strcasecmp(w.syntax.c_str(), "pdbx") != 0) {
        o.failedStep = &kToPdbx;
        o.failure = "its syntax is not one of the coordinate formats.";
        return o;
    }
    const bool translated = t != translations.end();
    const ConversionStep& first = translated ? kToPdbx : kPdbxToInterface;
    const char* copyAs = translated ? "coordinates" : "coordinates.cif";
    if (!work_folder_ready(w, first) || !copied(w.here + "/" + w.base, w.in_folder(copyAs))) {
        o.failedStep = &first;
        o.failure = w.failed() ? w.failure : "no working copy could be made.";
        return o;
    }
    const std::string S = VELK_SESSION_PATH;
    if (translated) {
        update_progress_bar(S.c_str(), kToPdbx.legend, 0);
        w.workFiles.push_back({t->log, t->log});
        o.failure = translate_to_pdbx(*t, *w.folder, w.in_folder(t->log));
        update_progress_bar(S.c_str(), kToPdbx.legend, 100);
        if (!o.failure.empty()) {
            o.failedStep = &kToPdbx;
            return o;
        }
        w.syntax = "pdbx";
    }
    // The translator answers a file without atoms with a PDBx file without atoms.
    if (!coordinate_file_has_atoms(w.in_folder("").c_str(), "coordinates.cif")) {
        o.failedStep = &kToPdbx;
        o.failure = "the file holds no atom coordinates.";
        return o;
    }
    std::unique_ptr<char[]> block(fobj->GetBlockName(0));
    const char* blockId = block ? block.get() : "";
    if (is_qox_deposition(fobj, blockId) && coordinate_gate_rejects(dirName, w.base, w.in_folder("coordinates.cif"),
                                                                    fobj->GetTablePtr(blockId, "Upload_data"))) {
        o.rejected = true;
        return o;
    }
    update_progress_bar(S.c_str(), kPdbxToInterface.legend, 0);
    const std::string log = converter_log(command_words(VELK_PDBX_TO_NMRIF_COMMAND));
    w.workFiles.push_back({log, log});
    o.failure = convert_pdbx_to_interface(*w.folder, entry_id_of(fobj, blockId), w.in_folder(log));
    w.made = "interface.nmrif";
    if (o.failure.empty() && !converted_as(w, kPdbxToInterface, w.base + ".nmrif")) o.failure = w.failure;
    update_progress_bar(S.c_str(), kPdbxToInterface.legend, 100);
    if (!o.failure.empty()) o.failedStep = &kPdbxToInterface;
    return o;
}

// Makes the session's upload folder (dirName) the working folder, making it when it is missing;
// the upload is not kept when it is no folder of the session's own.
bool entered_upload_folder(const char* dirName, const std::string& base)
{
    if (enter_upload_folder(dirName)) return true;
    if (errno == ENOENT && mkdir(dirName, 0775) == 0) {
        chmod(dirName, 0770);
        if (enter_upload_folder(dirName)) return true;
    }
    jeq_log_message(1, "%s:%d: cannot enter the upload folder %s: %s", __FILE__, __LINE__, dirName,
                    std::strerror(errno));
    report_not_kept(dirName, base, "the session's folder of uploaded files cannot be used");
    return false;
}

// The refusals that need no stored file: a frozen name, an empty constraints file, a coordinate
// file that fails its precheck. True when refused (the depositor is told).
bool refused_before_storing(CifFileObj* fobj, const char* dirName, const char* fCat, const char* fSyn,
                            const std::string& path, const std::string& base, bool suppressPrecheck)
{
    std::unique_ptr<char[]> block(fobj->GetBlockName(0));
    if (frozen_row(fobj->GetTablePtr(block ? block.get() : "", "Upload_data"), base)) {
        append_error_msg_to_user(dirName, "Error:<br/>A file with that filename already exists and is part of "
                                          "the initial uploads that are now frozen. ");
        append_error_msg_to_user(dirName, "You are allowed to add more files to the list after passing the "
                                          "initial upload screen, but you cannot change ");
        append_error_msg_to_user(dirName, "one of the files that was part of the initialization of this session.\n");
        return true;
    }
    return refused_empty_constraints(dirName, fCat, path, base) ||
           !coordinate_precheck_passes(dirName, fCat, fSyn, path, base, suppressPrecheck);
}

// Stores the received file under its name in the upload folder: a file stored earlier under the
// name is set aside until the table file holds the upload's data; what a full disk let through
// is no stored file. False when it could not be stored (the depositor is told why).
bool stored_upload(UploadFolderChanges& changes, const char* dirName, const std::string& path, const std::string& base)
{
    errno = 0;
    if (changes.Replace(base) && stored_in_folder(path, base)) return true;
    const int error = errno != 0 ? errno : EIO;
    changes.Undo();
    const std::string msg = "<p class='upload_error_text'>The file <tt>" + html_escape(base) +
                            "</tt> could not be stored on the server (" + html_escape(std::strerror(error)) +
                            ").  Please try again later; if this happens again, contact the site "
                            "administrator.</p>\n";
    append_error_msg_to_user(dirName, msg.c_str());
    return false;
}

// The size of the file of that name stored by an earlier upload in the upload folder (the
// current folder), which the upload replaces; -1 when there is none.
long long earlier_upload_size(const std::string& base)
{
    struct stat st;
    if (lstat(base.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<long long>(st.st_size);
}

// What the depositor is told of an earlier file the upload replaced.
std::string replaced_upload_report(const std::string& base, long long bytes)
{
    return "<div class='upload_report'>\n<p>The file <tt>" + html_escape(base) +
           "</tt> replaces the file of that name uploaded earlier (" + std::to_string(bytes) +
           (bytes == 1 ? " byte" : " bytes") + ").</p>\n</div>\n";
}

// The name of the interface tables an NMR-STAR file converts to: its name with its last
// extension replaced by ".nmrif".
std::string interface_name(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    return (dot == std::string::npos ? name : name.substr(0, dot)) + ".nmrif";
}

// Where the converter that read the working file could not: its findings name the file as the
// converter was given it, the page as the depositor knows it.
void note_unread(UploadWork& w, const std::string& told)
{
    w.unread = {w.name, unread_places(told, as_argument(w.made))};
}

// NMR-STAR 2.1 becomes NMR-STAR 3 in the work folder (its name there + ".3.str", N + ".3.str"
// in the session folder); the upgrade's log, its list of what it left out and its copy of the
// input join the work files.
void upgrade_to_version3(FILE* out, UploadWork& w)
{
    update_progress_bar(VELK_SESSION_PATH, kToVersion3.legend, 0);
    trace(out, "converting " + w.name + " from NMR-STAR 2.1 to NMR-STAR V3\n<pre>\n");
    const std::string log = "nmrstar2_to_nmrstar3.out";
    const std::string output = w.made + std::string(kUpgradedSuffix);
    w.leftOutList = w.in_folder(w.made + std::string(kUpgradeLeftOutSuffix));
    w.workFiles.push_back({log, log});
    for (const std::string_view suffix : {kUpgradeLeftOutSuffix, kUpgradeInputSuffix})
        w.workFiles.push_back({w.made + std::string(suffix), w.name + std::string(suffix)});
    std::string told;
    const std::string failure = run_converter(command_words(VELK_NMRSTAR2_TO_NMRSTAR3_COMMAND),
                                              {as_argument(w.made), "-o", as_argument(output)}, w.folder->path(),
                                              w.in_folder(log), w.in_folder(output), &told);
    if (!failure.empty()) {
        w.fail(kToVersion3, failure);
        note_unread(w, told);
    }
    w.syntax = g_v3_syn;
    w.name += kUpgradedSuffix;
    w.made = output;
    w.workFiles.push_back({w.made, w.name});
    update_progress_bar(VELK_SESSION_PATH, kToVersion3.legend, 100);
}

// NMR-STAR 3 becomes the interface tables in the work folder, kept as the working file's name
// with its last extension replaced by ".nmrif".
void convert_to_interface(FILE* out, UploadWork& w)
{
    const std::string S = VELK_SESSION_PATH;
    update_progress_bar(S.c_str(), kToInterface.legend, 0);
    trace(out, "Populating data from " + w.syntax + " file into VELK...\n");
    const std::vector<std::string> words = command_words(VELK_NMRSTAR_TO_NMRIF_COMMAND);
    const std::string log = converter_log(words);
    const std::string output = interface_name(w.made);
    w.workFiles.push_back({log, log});
    std::string told;
    const std::string failure = run_converter(words, {"-p", "-f", S + "dict.cif", as_argument(w.made)},
                                              w.folder->path(), w.in_folder(log), w.in_folder(output), &told);
    if (!failure.empty()) {
        w.fail(kToInterface, failure);
        note_unread(w, told);
    } else {
        w.made = output;
        converted_as(w, kToInterface, interface_name(w.name));
    }
    update_progress_bar(S.c_str(), kToInterface.legend, 100);
}

// The chain of converters from the stored file to the interface tables, each step as far as
// the one before succeeded. An NMR-STAR file goes into the work folder under the converters'
// own name first.
void convert_upload(FILE* out, CifFileObj* fobj, const char* fCat, const char* dirName, UploadWork& w)
{
    const bool version2 = w.syntax == g_v2_syn;
    if ((version2 || w.syntax == g_v3_syn) && !upload_placed(w, version2 ? kToVersion3 : kToInterface, kConvertedInput))
        return;
    // A test stops the upload here: its work folder made, holding a link to the stored file.
    if (version2 || w.syntax == g_v3_syn) stop_point("upload placed for its conversion");
    if (version2) upgrade_to_version3(out, w);
    std::fprintf(stderr, "STAR to IF syntax=%s\n", w.syntax.c_str());
    w.starFile = w.made;
    if (!w.failed() && w.syntax == g_v3_syn) convert_to_interface(out, w);
    if (w.failed()) return;
    w.coordinates = convert_coordinates(fobj, fCat, dirName, w);
    w.failedStep = w.coordinates.failedStep;
    w.failure = w.coordinates.failure;
}

// An upload in an NMR-STAR category is judged by its tags as received, before the move replaces a
// file stored earlier under its name: `syntax` becomes the version they show. False when it
// cannot be the session's NMR-STAR file (the depositor is told).
bool judged_syntax(const char* dirName, const char* fCat, const std::string& path, const std::string& base,
                   std::string& syntax)
{
    if (std::strncmp(fCat, "NMR-STAR", 8) != 0) return true;
    const VersionSniff sniff = sniff_version(path.c_str());
    syntax = sniffed_version(sniff, syntax.c_str());
    return accepted_as_nmrstar(dirName, base, path, syntax, sniff);
}

// The stored upload through the converters and, before "CONTINUE DEPOSITION", into the tables;
// its work files then go into the session folder, and the work folder with the rest.
void work_through(FILE* out, CifBuilder& cb, CifFileObj* fobj, CifViewObj* vobj, const char* fCat,
                  const char* dirName, bool attemptExtract, UploadWork& w)
{
    convert_upload(out, fobj, fCat, dirName, w);
    if (!w.failed() && w.folder && w.syntax == "nmrif" && attemptExtract) {
        // A coordinate file is deposited whole: what the forms do not take from it is not
        // skipped, so only an NMR-STAR file's outline is reported.
        w.declined = !insert_converted(cb, fobj, vobj, dirName, w.in_folder(w.made), w.base,
                                       is_coordinate_category(fCat) ? std::string() : w.in_folder(w.starFile),
                                       w.leftOutList, w.inserted);
    }
    if (w.folder) move_work_files(*w.folder, w.workFiles, VELK_SESSION_PATH);
    trace(out, "</pre>\n");
}

// The converted upload becomes the session's: an earlier coordinate file it replaces is set
// aside, the file is recorded in Upload_data and, as a coordinate or constraints file, in
// Deposited_data_files. False when it cannot be recorded (the depositor is told).
bool kept_in_tables(CifFileObj* fobj, ISTable** fileListTbl, const char* dirName, const std::string& base,
                    const char* fCat, ExclusiveType eType, const std::string& syntax, UploadFolderChanges& changes)
{
    if (is_coordinate_category(fCat) && !remove_previous_coordinates(fobj, dirName, base, changes)) return false;
    if (!record_upload(fobj, fileListTbl, base, fCat, eType, syntax)) {
        report_not_kept(dirName, base, "the session's table of uploaded files cannot record it");
        return false;
    }
    record_deposited_file(fobj, fCat, base, syntax);
    return true;
}

} // namespace

bool is_frozen_upload(ISTable* uploads, const std::string& name) { return frozen_row(uploads, name); }

bool is_session_own_file(const std::string& name)
{
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".odb") == 0) return true;
    return std::any_of(std::begin(kSessionOwnFiles), std::end(kSessionOwnFiles),
                       [&](const char* own) { return name == own; });
}

bool possibly_uncompress(const char* dirPath, std::string& fName)
{
    DirectoryReturn back;
    if (dirPath != nullptr && !enter_upload_folder(dirPath))
        jeq_log_message(1, "%s:%d: cannot enter %s: %s", __FILE__, __LINE__, dirPath, std::strerror(errno));
    const std::string base = after_last_slash(fName);
    const Compression* kind = compression_of(base);
    if (kind == nullptr) return false;

    const std::string compressed = fName;
    const std::string errLog = compressed + std::string(kDecompressionLogSuffix);
    fName.erase(fName.size() - extension_length(*kind));
    const std::vector<std::string> words = command_words(kind->command);
    int code = 255;
    bool overLimit = false, stopped = false, flooded = false;
    if (!words.empty() && program_runnable(words.front())) {
        std::vector<std::string> args(words.begin() + 1, words.end());
        args.push_back(as_argument(compressed));
        // An unpacked upload is bounded like the request that brought it, in bytes and in time;
        // its messages like any program's.
        OutsideRun run{words.front(), args, "", fName, errLog, VELK_UPLOAD_LIMIT};
        run.timedOut = &stopped;
        run.errorsCut = &flooded;
        code = exit_code_of(run_outside_program(run, &overLimit));
    }
    const bool tooLarge = overLimit && !flooded;
    const std::string errors = file_size(errLog) > 0 ? error_log_text(errLog, flooded) : "";
    if (flooded) {
        const std::string msg = "<p class='upload_error_text'>The file <tt>" + html_escape(base) +
                                "</tt> could not be unpacked: the decompression wrote more than " +
                                std::to_string(kProgramOutputLimit) +
                                " bytes of messages and was stopped.  Nothing of it was stored.</p>\n" + errors;
        append_error_msg_to_user(dirPath, msg.c_str());
    } else if (tooLarge) {
        append_error_msg_to_user(dirPath, too_large_unpacked_message(base).c_str());
    } else if (stopped) {
        const std::string msg = "<p class='upload_error_text'>The file <tt>" + html_escape(base) +
                                "</tt> could not be unpacked: the decompression did not finish within " +
                                std::to_string(outside_program_seconds()) +
                                " seconds and was stopped.  Nothing of it was stored.</p>\n";
        append_error_msg_to_user(dirPath, msg.c_str());
    } else if (!errors.empty() || code != 0) {
        std::string msg = "Error decompressing file '" + html_escape(base) + "': <br>\n" + errors;
        if (errors.empty()) msg += "The decompression program failed.<br>\n";
        append_error_msg_to_user(dirPath, msg.c_str());
    }
    // What a failed decompression left behind is no upload, nor is what was cut at a bound.
    if (code != 0 || overLimit || stopped) unlink(fName.c_str());
    unlink(compressed.c_str());
    unlink(errLog.c_str());
    return true;
}

const char* determineVersion(const char* fName, const char* userGivenType)
{
    return sniffed_version(sniff_version(fName), userGivenType);
}

bool processSubmission(FILE* out, CifBuilder& cb, CifFileObj* fobj, CifViewObj* vobj, ISTable** fileListTbl,
                       const char* fName, const char* fCat, ExclusiveType eType, const char* fSyn,
                       const char* dirName, bool attemptExtract, bool suppressPrecheck, UploadFolderChanges& changes)
{
    std::fprintf(stderr, "processSubmission(%s, %s, %d, %s, %s, %d, %d)\n", fName ? fName : "", fCat ? fCat : "",
                 static_cast<int>(eType), fSyn ? fSyn : "", dirName ? dirName : "", attemptExtract, suppressPrecheck);
    const std::string path = fName != nullptr ? fName : "";
    const std::string base = path.find('/') == std::string::npos ? "" : after_last_slash(path);
    // A rejected upload arrives without a name and must never become a row.
    if (base.empty() || fobj == nullptr || dirName == nullptr) return false;
    if (fCat == nullptr) fCat = "";
    if (fSyn == nullptr) fSyn = "";

    DirectoryReturn back;
    std::string syntax = fSyn;
    if (!entered_upload_folder(dirName, base) ||
        refused_before_storing(fobj, dirName, fCat, fSyn, path, base, suppressPrecheck) ||
        !judged_syntax(dirName, fCat, path, base, syntax))
        return false;
    const long long earlier = earlier_upload_size(base);
    if (!stored_upload(changes, dirName, path, base)) return false;
    stop_point("upload stored");

    UploadWork work(base, syntax);
    if (global_overwriteFlg) work_through(out, cb, fobj, vobj, fCat, dirName, attemptExtract, work);
    if (work.taken() && kept_in_tables(fobj, fileListTbl, dirName, base, fCat, eType, syntax, changes)) {
        if (work.inserted.shiftLists && std::strncmp(fCat, "NMR-STAR", 8) == 0) name_shift_file(fobj, base);
        if (earlier >= 0) append_error_msg_to_user(dirName, replaced_upload_report(base, earlier).c_str());
        append_error_msg_to_user(dirName, work.inserted.messages.c_str());
        // A test stops the upload here: taken into the tables in memory, the table file not written.
        stop_point("upload recorded");
        std::fprintf(stderr, "processSubmission done: %s\n", path.c_str());
        return true;
    }
    if (work.failed()) report_conversion_failure(dirName, base, *work.failedStep, work.failure, work.unread);
    if (!work.inserted.unarchivable.empty()) report_not_taken(dirName, base, work.inserted.unarchivable);
    // A file the chain could not take is not kept as if it had been accepted; a file stored
    // earlier under its name comes back.
    changes.Undo();
    return false;
}
