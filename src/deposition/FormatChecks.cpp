// Pre-checks, translations and the line-end filter: every name that enters a csh line is
// quoted word by word, and a checker that did not end cleanly never passes a file.
#include "FormatChecks.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CategoryState.h"
#include "CifFileObj.h"
#include "CifViewObj.h"
#include "CshRunner.h"
#include "FileNavigator.h"
#include "FileUtilities.h"
#include "PageSkeleton.h"
#include "StagedFile.h"
#include "TblFileObj.h"
#include "VelkGlobals.h"
#include "WorkingDirectory.h"
#include "WebEscape.h"
#include "SessionFileIo.h"
#include "jeq_misclib.h"

namespace {

// Null and the empty string both count as missing, so the public checks can refuse either with one
// call before a path or a csh line is built from it.
bool has_text(const char* s) { return s != nullptr && *s != '\0'; }

// The words of a csh line, each quoted; empty when one of them cannot be quoted.
std::optional<std::string> quoted(std::initializer_list<std::string> words)
{
    std::string line;
    for (const std::string& w : words) {
        std::optional<std::string> q = csh_quote(w);
        // One word that cannot be quoted discards the whole line. The caller gets no partial text
        // that could run as a command with an argument missing.
        if (!q) return std::nullopt;
        if (!line.empty()) line += ' ';
        line += *q;
    }
    return line;
}

std::string with_slash(const char* dir)
{
    std::string d = dir;
    // An empty directory stays empty instead of turning into "/", so a name appended to it stays
    // relative to the current directory. "/a/b" becomes "/a/b/", and "/a/b/" is left as it is.
    if (!d.empty() && d.back() != '/') d += '/';
    return d;
}

// What went wrong with a checker run, or "" when it ended with status 0.
std::string abnormal_end(int status)
{
    // This has to come first: -1 is the mark of a run that never started, not a wait status, so
    // the W macros below would give it a meaning it does not have.
    if (status == -1) return "it could not be started";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    if (WIFEXITED(status)) return "it ended with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "it was ended by signal " + std::to_string(WTERMSIG(status));
    return "it ended abnormally";
}

// A run that did not end cleanly fails the check: the report then names the reason, so that
// the page and the caller see a failed file instead of a silent pass.
int judge_precheck(int status, const char* command, const char* rptFile)
{
    // The file passes (1) only when the run ended with status 0 and no readable report exists.
    // Status 0 with a report gives 0. Status 2 without a report gives 0 too, after a report with
    // the reason has been written. Status 2 with a report gives 0 and leaves the checker's own
    // text untouched.
    const std::string reason = abnormal_end(status);
    if (!reason.empty() && access(rptFile, F_OK) != 0) {
        jeq_log_message(1, "%s:%d: pre-checker %s failed: %s", __FILE__, __LINE__, command,
                        reason.c_str());
        if (FILE* f = std::fopen(rptFile, "w")) {
            std::fprintf(f, "The format pre-check could not be completed: %s.\n", reason.c_str());
            std::fclose(f);
        }
        return 0;
    }
    if (!reason.empty()) return 0;
    return access(rptFile, R_OK) == 0 ? 0 : 1;
}

// The flag tells the checker which kind of CIF it is reading, "xyz" or "sf". The report path is
// used here and also by the checker after its cd, so it must name the same file from both
// directories, as an absolute path does.
int run_cif_precheck(const char* flag, const char* dirPath, const char* rootName, const char* rptFile)
{
    std::optional<std::string> args = quoted({dirPath});
    std::optional<std::string> names =
        quoted({std::string(rootName) + ".cif", "-diags", rptFile, "-dictobj", VELK_MDATA_DICT_PATH});
    if (!args || !names) {
        jeq_log_message(1, "%s:%d: a name of the pre-check cannot be quoted", __FILE__, __LINE__);
        return 0;
    }
    // The option words stand unquoted; quoting them as well changes nothing for csh. The line's
    // output is added to the check's log, within the site's output limit.
    const std::string line = "cd " + *args + " && " + QOX_PRECHECK_CIF_COMMAND + " -f " + *names +
                             " -dflag " + flag;
    // A report left by an earlier run has to go first, because judge_precheck takes the mere
    // presence of a report as a failed check.
    std::remove(rptFile);
    // Appending matters when one request checks both files: the structure factor check runs second
    // and would otherwise wipe the coordinate check's output from the same log.
    const CshEnd end = wsystem_logged(line.c_str(), with_slash(dirPath) + "PREFILTER.ERR", LogWriting::Appended);
    return judge_precheck(end.status, QOX_PRECHECK_CIF_COMMAND, rptFile);
}

// Unlike the CIF checker, this one is not told where to report. It leaves filter.err in the
// folder, which is then renamed to rptFile, so rptFile never enters the csh line and needs no
// quoting.
int run_pdb_precheck(const char* dirPath, const char* rootName, const char* rptFile)
{
    std::optional<std::string> dir = quoted({dirPath});
    std::optional<std::string> input = quoted({std::string(rootName) + ".pdb"});
    if (!dir || !input) {
        jeq_log_message(1, "%s:%d: a name of the pre-check cannot be quoted", __FILE__, __LINE__);
        return 0;
    }
    // Only the exact text "NMR" adds the option; any other method runs the checker without it.
    const bool nmr = std::strcmp(QOX_EXP_METHOD, "NMR") == 0;
    const std::string line = "cd " + *dir + " && " + QOX_PRECHECK_PDB_COMMAND + (nmr ? " -nmr" : "") +
                             " -i " + *input;
    std::remove(rptFile);
    const std::string own = with_slash(dirPath) + "filter.err";
    // A stale filter.err would be renamed into the new report and fail a good file. With it gone,
    // a run that reports nothing makes the rename end in ENOENT, which is the expected case and is
    // not logged.
    std::remove(own.c_str());
    // The line's output is the check's log, within the site's output limit.
    const int status = wsystem_logged(line.c_str(), with_slash(dirPath) + "PREFILTER.ERR", LogWriting::Emptied).status;
    // The checker's own report becomes the report file.
    if (std::rename(own.c_str(), rptFile) != 0 && errno != ENOENT) {
        jeq_log_message(1, "%s:%d: cannot move %s to %s: %s", __FILE__, __LINE__, own.c_str(), rptFile,
                        std::strerror(errno));
    }
    return judge_precheck(status, QOX_PRECHECK_PDB_COMMAND, rptFile);
}

// The file's text up to its first NUL byte, escaped for HTML ("" for a missing file).
void display_escaped_file(FILE* io, const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return;
    std::string text;
    char buf[8192];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    // c_str() is measured up to the first NUL, so the five bytes "ab", NUL, "cd" are cut to "ab".
    // Escaping then works on the whole remaining text at once, not on separate pieces of the
    // buffer.
    text.resize(std::strlen(text.c_str()));
    std::fputs(html_escape(text).c_str(), io);
}

// The page shared by both checks. It opens at the first result, so a request that checks nothing
// prints nothing, and a request that checks both files gets one heading and one return link.
struct SyntaxPage {
    FILE* io;
    int style;
    // Null, not emptiness, decides between the two return links: an empty id still selects the
    // return to the session.
    const char* ufid;       // return to the session when set
    const char* returnText;
    const char* returnURL;  // else return to this page
    bool open = false;

    void ensure_open()
    {
        if (open) return;
        open = true;
        html_display_open_page(io, "DOVY Data Syntax Check", style);
        html_display_page_title_logo(io, "Data Syntax Check", style);
        if (ufid != nullptr) html_display_return_to_session(io, ufid, returnText);
        else html_display_return_to_page(io, returnText, returnURL);
    }
};

// The result says whether a page was written, not whether the files passed: 1 also stands for a
// page full of diagnostics, and 0 means that neither flag was 1.
int write_syntax_page(SyntaxPage& page, const std::string& dir, int flagXYZ, const char* formatTypeXYZ,
                      const char* rootNameXYZ, int flagSF, const char* formatTypeSF,
                      const char* rootNameSF, bool sequenceOnlyWhenPresent)
{
    if (flagXYZ == 1) {
        const std::string report = dir + "xyz.err";
        const std::string sequence = dir + "filter.out";
        // The check runs to its end before the page is opened, so no page output is sent while the
        // checker is working.
        const int ok = coordinate_format_ok(formatTypeXYZ, dir.c_str(), rootNameXYZ, report.c_str());
        page.ensure_open();
        if (ok) {
            std::fputs("<br><br><h2>Coordinate format is OK!</h2>\n", page.io);
            // With sequenceOnlyWhenPresent set, a missing filter.out drops the whole sequence
            // section. Without it the heading and an empty block are printed, since
            // display_escaped_file writes nothing for a missing file.
            if (!sequenceOnlyWhenPresent || access(sequence.c_str(), R_OK) == 0) {
                std::fputs("<br><br><h2>Sequence information:</h2><br><pre>\n", page.io);
                display_escaped_file(page.io, sequence);
                std::fputs("</pre>\n", page.io);
            }
        } else {
            std::fputs("<br><br><h2>Coordinate Syntax Diagnostics:</h2><ul>\n", page.io);
            display_escaped_file(page.io, report);
            std::fputs("</ul><br><br>", page.io);
        }
    }
    if (flagSF == 1) {
        // The structure factor report has its own name, so this check neither removes nor
        // overwrites the coordinate report of the same request.
        const std::string report = dir + "sf.err";
        const int ok = sf_format_ok(formatTypeSF, dir.c_str(), rootNameSF, report.c_str());
        page.ensure_open();
        if (ok) {
            std::fputs("<br><br><h2>Structure Factor format is OK!</h2><br>\n", page.io);
        } else {
            std::fputs("<br><br><h2>Structure Factor Syntax Diagnostics:</h2><ul>", page.io);
            display_escaped_file(page.io, report);
            std::fputs("</ul><br><br>", page.io);
        }
    }
    if (!page.open) return 0;
    html_display_close_page(page.io, page.style);
    return 1;
}

// One row of the translator's option table.
struct Translation {
    const char* in;
    const char* out;
    int depositCif;           // -1: either; 0 or 1: only for that setting
    // These words go into the csh line unquoted so that they split into separate options. They
    // must therefore stay fixed text of this table and never come from input.
    const char* options;
    // Null means that the translator's output already has its final name and no move is added;
    // renameTo is read only when this is set.
    const char* renameFrom;   // root + renameFrom becomes root + renameTo
    const char* renameTo;
    const char* errorFile;    // root + errorFile is moved onto corvix.diags
};

// find_translation returns the first row that fits, so two rows for the same pair must differ in
// depositCif. For "cif" to "cif", a setting of 1 picks "-ligand -o 56" and 0 picks "-o 8 -no_null
// -exchange_in".
constexpr Translation kTranslations[] = {
    {"pdb", "cifeps", -1, "-ligand -o 7", ".cif", ".cifeps", ".pdb.corvix.err"},
    {"pdb", "cif", -1, "-o 1", nullptr, nullptr, ".pdb.corvix.err"},
    {"pdb", "jeq", -1, "-o 3", nullptr, nullptr, ".jeq.corvix.err"},
    {"cifeps", "cif", -1, "-o 8 -no_null -exchange_in", nullptr, nullptr, ".cifeps.corvix.err"},
    {"cifeps", "jeq", -1, "-o 6", nullptr, nullptr, ".cifeps.corvix.err"},
    {"cif", "pdb", -1, "-o 2", nullptr, nullptr, ".cif.corvix.err"},
    {"cif", "jeq", -1, "-o 6", nullptr, nullptr, ".cif.corvix.err"},
    {"cif", "cif", 1, "-ligand -o 56", nullptr, nullptr, ".cifeps.corvix.err"},
    {"cif", "cif", 0, "-o 8 -no_null -exchange_in", nullptr, nullptr, ".cifeps.corvix.err"},
    {"cif", "excif", -1, "-o 8 -exchange_out -no_deriv -no_pdbx_strand_id -iupac", ".cif", ".cif-public",
     ".cifeps.corvix.err"},
    {"jeq", "pdb", -1, "-o 4", nullptr, nullptr, ".pdb.corvix.err"},
    {"jeq", "cif", -1, "-o 5", nullptr, nullptr, ".jeq.corvix.err"},
};

// An input listed here can still lack a row for the wanted output, such as "jeq" to "cifeps". That
// request is not refused: no translator runs, and only the closing cat line does.
constexpr const char* kTranslatorInputs[] = {"pdb", "cifeps", "cif", "jeq"};

// Any nonzero depositCif counts as 1, so a setting of 5 matches the same rows as 1. Rows with -1
// ignore the setting.
const Translation* find_translation(const char* in, const char* out, int depositCif)
{
    for (const Translation& t : kTranslations) {
        if (std::strcmp(t.in, in) == 0 && std::strcmp(t.out, out) == 0 &&
            (t.depositCif < 0 || t.depositCif == (depositCif ? 1 : 0)))
            return &t;
    }
    return nullptr;
}

bool supported_input(const char* in)
{
    for (const char* f : kTranslatorInputs)
        if (std::strcmp(f, in) == 0) return true;
    return false;
}

// A translation as two lines: the translator, whose output is its log TRANSLATOR.ERR in the
// folder (written within the site's output limit), and what is done with its files after it,
// whatever became of it.
struct TranslationLines {
    std::string translator;
    std::string after;
};

std::optional<TranslationLines> translation_lines(const Translation& t, const char* dirPath, const std::string& root,
                                                  int velk_view)
{
    std::optional<std::string> env = quoted({HT_DOVYAPPS_PATH});
    std::optional<std::string> dir = quoted({dirPath});
    std::optional<std::string> in = quoted({root});
    std::optional<std::string> err = quoted({root + t.errorFile});
    // All names are quoted before any text is joined, so a name that cannot be quoted stops the
    // translation before anything has run.
    if (!env || !dir || !in || !err) return std::nullopt;
    TranslationLines lines;
    // The && keeps the translator from running in some other directory when the cd fails.
    lines.translator = "setenv DOVYROOT " + *env + "; cd " + *dir + " && " + HT_TRANSLATOR_NAME + " -view " +
                       std::to_string(velk_view) + " " + t.options + " -i " + *in;
    // The steps are joined by semicolons so that a failed move does not hold back the next one,
    // and the text ends in "; " because the caller appends one more command. For root new-entry,
    // "pdb" to "cifeps" moves new-entry.cif to new-entry.cifeps, then new-entry.pdb.corvix.err to
    // corvix.diags.
    lines.after = "cd " + *dir + "; ";
    if (t.renameFrom != nullptr) {
        std::optional<std::string> move = quoted({root + t.renameFrom, root + t.renameTo});
        if (!move) return std::nullopt;
        lines.after += "mv " + *move + "; ";
    }
    lines.after += "mv " + *err + " corvix.diags; ";
    return lines;
}

} // namespace

int coordinate_format_ok(const char* formatType, const char* dirPath, const char* rootName, const char* rptFile)
{
    if (!has_text(formatType) || !has_text(dirPath) || !has_text(rootName) || !has_text(rptFile)) return 0;
    if (std::strcmp(formatType, "pdb") == 0) return run_pdb_precheck(dirPath, rootName, rptFile);
    if (std::strcmp(formatType, "cif") == 0) return run_cif_precheck("xyz", dirPath, rootName, rptFile);
    // No checker runs for other formats. The answer rests on the report file alone: a readable one
    // at rptFile fails the file, and none passes it. It is not removed first, as it is for the
    // checked formats.
    return access(rptFile, R_OK) == 0 ? 0 : 1;
}

int sf_format_ok(const char* formatType, const char* dirPath, const char* rootName, const char* rptFile)
{
    if (!has_text(formatType) || !has_text(dirPath) || !has_text(rootName) || !has_text(rptFile)) return 0;
    // Only CIF has a structure factor checker; even "pdb" falls through to the test for an
    // existing report.
    if (std::strcmp(formatType, "cif") == 0) return run_cif_precheck("sf", dirPath, rootName, rptFile);
    return access(rptFile, R_OK) == 0 ? 0 : 1;
}

int velk_check_input_data_syntax(FILE* io, const char* ufid, int flagXYZ, const char* formatTypeXYZ,
                                 const char* rootNameXYZ, int flagSF, const char* formatTypeSF,
                                 const char* rootNameSF, const char* returnText)
{
    // A null id becomes "" so that the page still offers the return to the session; a null here
    // would select the return URL, which this caller leaves null.
    SyntaxPage page{io, HTML_STYLE_SITE, ufid != nullptr ? ufid : "", returnText, nullptr};
    return write_syntax_page(page, with_slash(VELK_SESSION_PATH), flagXYZ, formatTypeXYZ, rootNameXYZ, flagSF,
                             formatTypeSF, rootNameSF, true);
}

int check_input_data_syntax(FILE* io, const char* dirPath, int flagXYZ, const char* formatTypeXYZ,
                            const char* rootNameXYZ, int flagSF, const char* formatTypeSF,
                            const char* rootNameSF, const char* returnText, const char* returnURL)
{
    SyntaxPage page{io, HTML_STYLE_PLAIN, nullptr, returnText, returnURL};
    // A null directory becomes "", which the format checks answer with 0, so the page then shows a
    // diagnostics section rather than an OK.
    return write_syntax_page(page, with_slash(dirPath != nullptr ? dirPath : ""), flagXYZ, formatTypeXYZ,
                             rootNameXYZ, flagSF, formatTypeSF, rootNameSF, false);
}

int translate_coordinate_format(const char* formatTypeIn, const char* formatTypeOut, const char* dirPath,
                                const char* rootName, int is_deposit_cif, int velk_view, bool* stopped, bool* flooded)
{
    // Both marks are cleared before any return, so a caller can read them after a refused
    // translation without setting them first.
    if (stopped != nullptr) *stopped = false;
    if (flooded != nullptr) *flooded = false;
    if (formatTypeIn == nullptr || formatTypeOut == nullptr || dirPath == nullptr || rootName == nullptr) {
        jeq_log_message(1, "NULL arguments passed to translation translate_coordinate_format");
        return 0;
    }
    DirectoryReturn back;
    if (const char* slash = std::strrchr(rootName, '/')) {
        // "/tmp/x/entry" gives "/tmp/x". For "/entry" the slash is the first character, and a
        // length of 1 keeps "/" where 0 would give an empty path. A relative dirPath is resolved
        // after this change of directory.
        const std::string rootDir(rootName, slash == rootName ? 1 : static_cast<std::size_t>(slash - rootName));
        if (chdir(rootDir.c_str()) != 0)
            jeq_log_message(1, "%s:%d: cannot change to %s: %s", __FILE__, __LINE__, rootDir.c_str(),
                            std::strerror(errno));
    }
    jeq_log_message(10, "formatTypeIn %s formatTypeOut %s dirPath %s rootName %s", formatTypeIn, formatTypeOut,
                    dirPath, rootName);
    // Equal formats need no work and count as success, even for a name the translator does not
    // know, because this test precedes the one for supported inputs. "cif" to "cif" goes on, since
    // the table has real translations for it.
    if (std::strcmp(formatTypeIn, formatTypeOut) == 0 && std::strcmp(formatTypeIn, "cif") != 0) return 1;
    if (!supported_input(formatTypeIn)) {
        jeq_log_message(1, "Unsupported translation: %s to %s", formatTypeIn, formatTypeOut);
        return 0;
    }
    std::string line;
    if (const Translation* t = find_translation(formatTypeIn, formatTypeOut, is_deposit_cif)) {
        std::optional<TranslationLines> run = translation_lines(*t, dirPath, rootName, velk_view);
        if (!run) {
            jeq_log_message(1, "%s:%d: a name of the translation cannot be quoted", __FILE__, __LINE__);
            return 0;
        }
        const std::string log = with_slash(dirPath) + "TRANSLATOR.ERR";
        jeq_log_message(3, "File format translation command: %s >& %s", run->translator.c_str(), log.c_str());
        const CshEnd end = wsystem_logged(run->translator.c_str(), log, LogWriting::Emptied);
        if (stopped != nullptr) *stopped = end.timedOut;
        if (flooded != nullptr) *flooded = end.overLimit;
        // The follow-up is kept even when the translator was stopped or went over its output
        // limit, so its error file still reaches corvix.diags.
        line = run->after;
    }
    // This must follow the move onto corvix.diags, which would otherwise replace the text added
    // here. With no table row the line holds only this command and, lacking the cd, runs in the
    // current directory.
    line += "cat -s corvix.err >> corvix.diags";
    jeq_log_message(3, "File format translation command: %s", line.c_str());
    bool afterStopped = false;
    wsystem_within(line.c_str(), 0, &afterStopped);
    // Or-ed with the first result, so a follow-up that ends in time does not hide a translator
    // that was stopped.
    if (stopped != nullptr) *stopped = *stopped || afterStopped;
    // 1 means that the commands were issued, not that the translator succeeded: its exit status is
    // not looked at. Callers have to look at the two marks and at the files.
    return 1;
}

// The caller's file object is deleted and replaced through the reference, so other pointers to the
// old object, or to tables taken from it, must not be used afterwards. On return fobj is open on
// Table-db.odb in dirPath, whether or not the translation was accepted.
void update_cif_context(CifFileObj*& fobj, CifViewObj* vobj, const char* dirPath, const char* idName)
{
    if (fobj == nullptr || dirPath == nullptr || idName == nullptr) return;
    const std::string dir = with_slash(dirPath);
    const std::string cifName = std::string(idName) + ".cif";
    const std::string cifPath = dir + cifName;
    const std::string tablePath = dir + "Table-db.odb";

    jeq_log_message_text(10, "UPDATE_CIF_CONTEXT for ID %s", idName);
    // The CIF text has to be written while the object is still open: it is the translator's input,
    // and the rebuilt table file is read from it.
    fobj->Write(cifPath.c_str(), 1, 0);
    fobj->CloseFile(TblFileObj::MAKE_BIN, 0);
    delete fobj;
    fobj = nullptr;

    std::optional<std::string> dirWord = quoted({dir});
    std::optional<std::string> inWord = quoted({cifName});
    // The translator adds its own ".cif" to the input name: for id "entry" it turns entry.cif into
    // entry.cif.cif, which is then moved back over entry.cif.
    std::optional<std::string> moveWords = quoted({cifName + ".cif", cifName});
    // If a name cannot be quoted, the translation is skipped and the steps below read the CIF text
    // as written above.
    if (dirWord && inWord && moveWords) {
        // The translator's output is its log, within the site's output limit; the move follows
        // whatever became of it.
        const std::string line = "cd " + *dirWord + " && " + QOX_TRANSLATOR_COMMMAND + " -o 8 -i " + *inWord;
        const std::string move = "cd " + *dirWord + "; mv " + *moveWords;
        jeq_log_message_text(10, "CIF->CIF script %s >& TRANSLATOR.ERR; %s", line.c_str(), move.c_str());
        wsystem_logged(line.c_str(), dir + "TRANSLATOR.ERR", LogWriting::Emptied);
        wsystem(move.c_str());
    }

    // The session's table file is replaced only by a cleanly read translation.
    {
        // The new table file is built at the staged path, so Table-db.odb keeps its old content
        // until the commit.
        StagedFile staged(tablePath);
        auto* rebuilt = new CifFileObj(staged.temp_path().c_str(), WRITE_MODE, 140, "?", 0, 0);
        jeq_log_message_text(10, "Reading CIF file %s", cifPath.c_str());
        char* diags = nullptr;
        const int result = rebuilt->Read(cifPath.c_str(), diags);
        jeq_log_message_text(10, "Diagnostics reading data %s", diags != nullptr ? diags : "");
        bool good = clean_cif_read(result, diags);
        delete[] diags;
        if (good) {
            char* block = rebuilt->GetBlockName(0);
            sync_categories_to_view(vobj, rebuilt, block);
            jeq_log_message_text(10, "Sync complete for block %s", block != nullptr ? block : "");
            delete[] block;
            // A file that read well but could not be stored counts as bad as well. The object is
            // closed and deleted before the commit, so nothing still has the staged file open when
            // it takes its final name.
            good = rebuilt->CloseFile(TblFileObj::MAKE_BIN, 0) == 0;
        }
        delete rebuilt;
        if (good && staged.commit()) {
            jeq_log_message_text(10, "Deleted object db");
        } else {
            jeq_log_message(1, "%s:%d: the translated CIF file %s was not read cleanly; %s is kept", __FILE__,
                            __LINE__, cifPath.c_str(), tablePath.c_str());
        }
    }

    fobj = new CifFileObj(tablePath.c_str(), UPDATE_MODE, 140, "?", 0, 0);
    jeq_log_message_text(10, "Reading object file %s", tablePath.c_str());
    char* block = fobj->GetBlockName(0);
    jeq_log_message_text(10, "Found block %s", block != nullptr ? block : "");
    delete[] block;
    // The CIF text is written again from the table file now in use, so the two agree. After a
    // refused translation this replaces the translated text with that of the kept tables.
    fobj->Write(cifPath.c_str(), 0, 0);
    jeq_log_message_text(10, "Wrote updated CIF in %s", cifPath.c_str());
}

namespace {

bool is_bare_name(const char* name)
{
    // Without a slash the name cannot lead into another directory, and "." and ".." are the two
    // slash-free names that mean directories. A name such as "a..b" is accepted.
    return std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// Tab, LF and CR pass, while NUL and escape (27) do not. Bytes from 128 up pass, so UTF-8 text is
// accepted; that needs the unsigned type, as a signed char would make them negative and thus less
// than 32.
bool forbidden_control(unsigned char c) { return c < 32 && c != '\t' && c != '\n' && c != '\r'; }

bool put_at(int fd, const char* data, std::size_t n, off_t at)
{
    while (n > 0) {
        const ssize_t w = pwrite(fd, data, n, at);
        if (w < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as a failure, since retrying it could loop forever. A short
        // write is normal, and the loop goes on with the rest at the advanced offset.
        if (w <= 0) return false;
        data += w;
        n -= static_cast<std::size_t>(w);
        at += w;
    }
    return true;
}

// The file as the line-end cleaning works on it.
struct CleanedFile {
    int fd;
    bool writable;        // opened for writing too (a file without CR needs only reading)
    bool touched = false; // a byte of it has been rewritten
};

// Turns CR LF and a lone CR into LF within the file itself, one piece at a time: the text
// never grows, so each cleaned piece is written back no later than where it was read, over
// bytes already read. Until the first CR nothing differs and nothing is written; a file
// without one is only read. Stops at a forbidden control byte.
LineEndCheck clean_in_place(CleanedFile& f)
{
    char buf[65536];
    off_t readAt = 0, writeAt = 0;
    bool afterCR = false;
    for (;;) {
        const ssize_t n = pread(f.fd, buf, sizeof buf, readAt);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return LineEndCheck::Failed;
        if (n == 0) break;
        std::size_t kept = 0;
        bool rewrote = false;
        for (ssize_t i = 0; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(buf[i]);
            if (afterCR) {
                afterCR = false;
                // The CR has already been stored as LF, so its partner is dropped. Within a piece,
                // the seven bytes a CR LF b CR CR c become the six bytes a LF b LF LF c: the
                // second CR is not an LF and yields a line end of its own.
                if (c == '\n') continue;
            }
            if (c == '\r') {
                buf[kept++] = '\n';
                afterCR = rewrote = true;
                continue;
            }
            // Leaves before the current piece is written, though earlier pieces may already have
            // been rewritten. That does no harm, because the caller deletes a rejected file.
            if (forbidden_control(c)) return LineEndCheck::Rejected;
            buf[kept++] = static_cast<char>(c);
        }
        if (rewrote || writeAt != readAt) {
            // A read-only file fails only here, once a change is really needed, and touched is
            // still false, so the caller keeps it.
            if (!f.writable) return LineEndCheck::Failed;
            // Set before the write, because a write that fails partway may already have changed
            // bytes.
            f.touched = true;
            if (!put_at(f.fd, buf, kept, writeAt)) return LineEndCheck::Failed;
        }
        readAt += n;
        writeAt += static_cast<off_t>(kept);
    }
    // The bytes past writeAt are remains of the longer text: a file of seven bytes cleaned to six
    // is cut at six.
    if (writeAt != readAt && ftruncate(f.fd, writeAt) != 0) return LineEndCheck::Failed;
    return LineEndCheck::Clean;
}

} // namespace

LineEndCheck check_line_ends(const char* dirPath, const char* fName)
{
    // Missing names count as clean, as does a file that cannot be opened below, so Clean does not
    // prove that the file exists.
    if (!has_text(fName) || !has_text(dirPath)) return LineEndCheck::Clean;
    // The name comes from the depositor: it may only name a file of this directory.
    if (!is_bare_name(fName)) {
        jeq_log_message(1, "%s:%d: refused file name '%s': not a bare file name", __FILE__, __LINE__, fName);
        return LineEndCheck::Rejected;
    }
    // The directory is held open so that opening the file and deleting it later act on the same
    // directory, even if its path is renamed in between.
    Fd dir(open(dirPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // O_NOFOLLOW makes the open fail on a symbolic link, so a link in the folder never gets its
    // target rewritten.
    Fd in(dir.fd >= 0 ? openat(dir.fd, fName, O_RDWR | O_NOFOLLOW | O_CLOEXEC) : -1);
    const bool writable = in.fd >= 0;
    // A file without write permission is still opened for reading, so its control bytes are
    // checked and it can pass if it holds no CR.
    if (!writable && dir.fd >= 0) in.fd = openat(dir.fd, fName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in.fd < 0) {
        jeq_log_message(1, "Could not open file '%s' for reading: %s", fName, std::strerror(errno));
        return LineEndCheck::Clean;
    }
    CleanedFile file{in.fd, writable};
    const LineEndCheck result = clean_in_place(file);
    if (result == LineEndCheck::Failed)
        jeq_log_message(1, "Could not clean the line ends of file '%s': %s", fName, std::strerror(errno));
    // A rejected file goes, and so does one whose rewriting stopped halfway: it is neither the
    // file received nor its cleaned form. One that failed before a byte was rewritten stays.
    if (result == LineEndCheck::Rejected || (result == LineEndCheck::Failed && file.touched))
        unlinkat(dir.fd, fName, 0);
    return result;
}

bool qarn_ulbrathe_to_unix(const char* dirPath, const char* fName)
{
    // Rejected and Failed both become false, so a caller that must tell a deleted file from a kept
    // one has to use check_line_ends itself.
    return check_line_ends(dirPath, fName) == LineEndCheck::Clean;
}

bool qarn_ascii_filter_to_unix(const char* dirPath, const char* fName)
{
    return qarn_ulbrathe_to_unix(dirPath, fName);
}
