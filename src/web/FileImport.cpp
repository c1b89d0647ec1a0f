// Import of uploaded files into a session. Captures are copied with the file utilities and
// expanded through a pipe of directly started programs, so that no name from the request
// ever meets a shell; only the NMR-STAR converter runs as a csh line, every value quoted.
// Each outside program runs within the site's bound; one stopped there ends the import with
// a page that names the step, before the session's state records anything of it.
#include "FileImport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BoundedRun.h"
#include "CifStateObj.h"
#include "CompressedUploads.h"
#include "CshRunner.h"
#include "DescriptorHolders.h"
#include "FileUtilities.h"
#include "PageSkeleton.h"
#include "ProgramRunner.h"
#include "RequestDecoding.h"
#include "SessionFileChecks.h"
#include "StaffToken.h"
#include "UploadBound.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

const char kSource[] = "src/web/FileImport.cpp";

// ---- extensions and names

struct CaptureExtension {
    const char* type;
    const char* compressed;
    const char* plain;
};

const CaptureExtension kCaptureExtensions[] = {
    {"pdb", "pdb", "pdb"},       {"cifeps", "cifeps", "cifeps"}, {"nmrif", "cif", "cif"},
    {"cif", "cif", "cif"},       {"txt", "txt", "txt"},          {"mr", "mr", "mr"},
    {"any", "any", "any"},       {"other", "other", "other"},    {"star", "unknown", "str"},
    {"html", "html", "html"},
};
const char kUnknownExtension[] = "unknown";

// The root name of the main capture.
const char kMainRoot[] = "new-entry";

// Files copied from the configuration folder into every new session: the global that
// holds each copy's path on either side, and the file name.
struct SessionConfigFile {
    char* configPath;
    char* sessionPath;
    const char* name;
};

const SessionConfigFile kSessionConfigFiles[] = {
    {VELK_QARN_TABLE_DICT_CONFIG_PATH, VELK_QARN_TABLE_DICT_SESSION_PATH, "table_dict.str"},
    {VELK_QARN_DICT_CIF_CONFIG_PATH, VELK_QARN_DICT_CIF_SESSION_PATH, "dict.cif"},
    {VELK_QARN_NMRCIFMATCH_CIF_CONFIG_PATH, VELK_QARN_NMRCIFMATCH_CIF_SESSION_PATH, "nmrcifmatch.cif"},
    {VELK_QARN_POSTPROCESS_CONFIG_PATH, VELK_QARN_POSTPROCESS_SESSION_PATH, "postprocess_velk.str"},
};

// The page a refused or failed re-open shows: the same as for a missing archived file, so
// that a refusal tells nothing about which codes exist.
const char kReopenErrorTitle[] = "File Upload Error ...";
const char kReopenErrorText[] =
    "Unable to upload your input file due to unspecified error.  Please contact the site administrator";

const char kImportStoppedTitle[] = "File Upload Error ...";

std::string text_or_empty(const char* text) { return text != nullptr ? text : ""; }

std::string join_path(const char* dir, const std::string& name)
{
    std::string path = dir;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + name;
}

// A capture source as "cd dir; cp file" would find it.
std::string in_dir(const char* dir, const char* file)
{
    return file[0] == '/' ? std::string(file) : join_path(dir, file);
}

// The expander a compressed capture needs, or null for a plain file.
const char* expander_for(std::string_view file)
{
    const Compression* c = compression_of(file);
    return c != nullptr ? c->command : nullptr;
}

// Copies a file, logging instead of ending the request when it cannot: a capture that
// fails is recorded as having run, as a failed copy command would be.
bool copy_logged(const std::string& src, const std::string& dst)
{
    try {
        copyfile(src, dst);
        return true;
    } catch (const char* name) {
        jeq_log_message(1, "%s:%d: cannot copy %s to %s: %s is not accessible", kSource, __LINE__,
                        src.c_str(), dst.c_str(), name);
        return false;
    }
}

// ---- the expander | filter pipe

// What became of the expansion of a capture.
enum class Expansion { Done, Failed, Stopped };

// The set-up of both programs of the pipe just before their exec: what they write may be read
// by the site's group only.
void private_files() { umask(027); }

// One program of the pipe from its configured words, found in the search path as a shell
// would, in dir with its errors into err within the site's output limit.
ProgramStart pipe_program(std::vector<std::string> words, const char* dir, int err)
{
    ProgramStart program = program_in_path(std::move(words));
    program.workDir = dir;
    program.errCopy = OutputCopy{err, false, nullptr, 0, kProgramOutputLimit, kKeptOfCutOutput, false};
    program.inChild = private_files;
    return program;
}

// Runs "expander file | filter > output" in dir without a shell; errors of both programs
// go to the site's SYS-STDERR as the shell runner's would. The two are one run, held to the
// site's bound as one process group led by the expander, with every process either starts
// (Stopped past the bound, the output removed). The expanded upload passes through this
// process on its way to the filter, bounded like the request: an expander that gives more is
// ended, and its cut output is removed; the filter's output is no longer than its input. Their
// errors pass through within the site's output limit: a program that floods them is ended too.
// Done when both ended with 0.
Expansion run_expand_and_filter(const char* dir, const char* expander, const std::string& file,
                                const std::string& output)
{
    std::vector<std::string> expandWords = split_command_words(expander);
    const bool noExpander = expandWords.empty();
    expandWords.push_back(file);
    std::vector<std::string> filterWords = split_command_words(VELK_ULBRATHE_COMMAND);
    if (noExpander || filterWords.empty()) {
        jeq_log_message(1, "%s:%d: no expander or 7-bit filter configured", kSource, __LINE__);
        return Expansion::Failed;
    }

    UniqueFd out(open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640));
    if (out.get() < 0) {
        jeq_log_message(1, "%s:%d: cannot create %s: %s", kSource, __LINE__, output.c_str(),
                        std::strerror(errno));
        return Expansion::Failed;
    }
    const std::string errPath = std::string(VELK_SYS_TMP_PATH) + "SYS-STDERR";
    UniqueFd err(open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640));
    if (err.get() < 0) err.reset(open("/dev/null", O_WRONLY | O_CLOEXEC));
    int filtered[2];
    if (err.get() < 0 || pipe2(filtered, O_CLOEXEC) != 0) {
        jeq_log_message(1, "%s:%d: cannot set up the pipe for %s", kSource, __LINE__, file.c_str());
        return Expansion::Failed;
    }
    UniqueFd intoFilter(filtered[0]), toFilter(filtered[1]);

    BoundedRun run("the expansion of " + file);
    ProgramStart expand = pipe_program(std::move(expandWords), dir, err.get());
    // The run closes the filter's end of the pipe once the expander's output is over, so that
    // the filter sees the end of its input.
    expand.outCopy = OutputCopy{.into = toFilter.release(), .closeInto = true, .limit = VELK_UPLOAD_LIMIT};
    ProgramStart filter = pipe_program(std::move(filterWords), dir, err.get());
    filter.in = intoFilter.get();
    filter.out = out.get();
    const bool started = run.Start(expand) && run.Start(filter);
    // The filter holds its own end of the pipe; with ours closed it alone reads there.
    intoFilter.reset();
    const RunEnd end = run.Finish();
    if (!started || end.programs.size() < 2) {
        jeq_log_message(1, "%s:%d: cannot start the expander and filter for %s", kSource, __LINE__,
                        file.c_str());
        return Expansion::Failed;
    }
    if (end.passed) {
        jeq_log_message(1, "%s:%d: expanding %s took longer than %d seconds; stopped, nothing of it is kept", kSource,
                        __LINE__, file.c_str(), end.seconds);
        unlink(output.c_str());
        return Expansion::Stopped;
    }
    if (end.overLimit && end.cutStream == 2) {
        jeq_log_message(1, "%s:%d: expanding %s wrote more than %lld bytes of messages; stopped, nothing of it is kept",
                        kSource, __LINE__, file.c_str(), kProgramOutputLimit);
        unlink(output.c_str());
        return Expansion::Failed;
    }
    if (end.overLimit) {
        jeq_log_message(1, "%s:%d: %s is too large once unpacked: more than %lld bytes; nothing of it is kept",
                        kSource, __LINE__, file.c_str(), VELK_UPLOAD_LIMIT);
        unlink(output.c_str());
        return Expansion::Failed;
    }
    const int expandStatus = end.programs[0].status;
    const int filterStatus = end.programs[1].status;
    if (expandStatus != 0 || filterStatus != 0) {
        jeq_log_message(1, "%s:%d: expanding %s: expander status %d, filter status %d", kSource,
                        __LINE__, file.c_str(), expandStatus, filterStatus);
        return Expansion::Failed;
    }
    return Expansion::Done;
}

// ---- the re-open of an archived deposition

const char* requesting_address()
{
    const char* addr = std::getenv("REMOTE_ADDR");
    return addr != nullptr && addr[0] != '\0' ? addr : "an unknown address";
}

[[noreturn]] void end_request()
{
    std::fflush(stdout);
    std::exit(0);
}

[[noreturn]] void refuse_reopen()
{
    html_failure_message(stdout, VELK_HOME_PATH, kReopenErrorTitle, kReopenErrorText, HTML_STYLE_SITE);
    end_request();
}

// Whether path, resolved, lies below root; no value when path does not resolve.
std::optional<bool> lies_under(const std::string& path, const char* root)
{
    std::unique_ptr<char, FreeDeleter> realPath(realpath(path.c_str(), nullptr));
    if (!realPath) return std::nullopt;
    std::unique_ptr<char, FreeDeleter> realRoot(realpath(root, nullptr));
    if (!realRoot) return false;
    std::string prefix = realRoot.get();
    if (prefix.back() != '/') prefix += '/';
    return std::string_view(realPath.get()).starts_with(prefix);
}

UPD_HANDLE* import_from_archive(CifStateObj* sobj, const char* sent)
{
    const char* from = requesting_address();
    std::string code = sent;
    if (!normalize_archive_code(code)) {
        jeq_log_message(1, "%s:%d: refused a re-open request from %s: not an archive code", kSource,
                        __LINE__, from);
        refuse_reopen();
    }
    const std::string path =
        std::string(VELK_ARCHIVE_PATH) + VELK_ARCHIVE_DIRECTORY + "/" + code + "/" + code + ".cif";
    jeq_log_message(1, "%s:%d: re-open of archived deposition %s requested from %s", kSource, __LINE__,
                    code.c_str(), from);
    if (lies_under(path, VELK_ARCHIVE_PATH) == false) {
        jeq_log_message(1, "%s:%d: refused the re-open of %s from %s: %s lies outside the archive",
                        kSource, __LINE__, code.c_str(), from, path.c_str());
        refuse_reopen();
    }
    if (html_advise_missing_file(stdout, path.c_str(), VELK_HOME_PATH) != 0) end_request();
    // Codes are handed out in sequence, so knowing one grants nothing: a re-open is staff work.
    if (!staff_token_valid()) {
        jeq_log_message(1, "%s:%d: refused the re-open of %s from %s: no valid staff token", kSource,
                        __LINE__, code.c_str(), from);
        refuse_reopen();
    }
    return import_archived_entry(sobj, sent, code, path);
}

// ---- the import of uploads

// The default entry's table file becomes the session's only where the session has none to
// lose: a table file that holds data is kept, and one that cannot be read is refused.
void put_default_entry_table_file(const std::string& defaultTableFile)
{
    switch (stored_table_file(VELK_TABLE_OBJECT_FILE_PATH)) {
    case StoredFile::Missing:
    case StoredFile::Empty:
        copyfile(defaultTableFile, VELK_TABLE_OBJECT_FILE_PATH);
        return;
    case StoredFile::Readable:
        jeq_log_message(1, "%s:%d: the session already has its table file %s; the default entry is not put over it",
                        kSource, __LINE__, VELK_TABLE_OBJECT_FILE_PATH);
        return;
    case StoredFile::Damaged:
        refuse_unreadable_session_file(VELK_TABLE_OBJECT_FILE_PATH, "it cannot be read");
    }
}

// Copies the configuration files every session works from (a failed copy ends the request).
void copy_session_config_files()
{
    const char* C = VELK_CONFIG_PATH;
    const char* S = VELK_SESSION_PATH;
    for (const SessionConfigFile& f : kSessionConfigFiles) {
        velk_set_text(f.configPath, join_path(C, f.name).c_str());
        velk_set_text(f.sessionPath, join_path(S, f.name).c_str());
    }
    velk_set_text(VELK_QARN_POSTPROCESS_COMMAND,
                  (std::string(VELK_QARN_LOCAL_BIN) + "/bin/sh velk_postprocess_from_cgi").c_str());
    for (const SessionConfigFile& f : kSessionConfigFiles) copyfile(f.configPath, f.sessionPath);
    copyfile(VELK_VIEW_FILE_CONFIG_PATH, VELK_VIEW_FILE_PATH);
    copyfile(VELK_MDATA_DICT_CONFIG_PATH, VELK_MDATA_DICT_PATH);
}

bool only_blanks(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

// The converter of an NMR-STAR upload writes "<upload minus extension>.nmrif" beside it;
// that is moved to the ".cif" name. Returns the ".cif" name.
std::string convert_nmrstar(const std::string& upload)
{
    const std::string cifName = replace_file_extension(upload, ".cif");
    const std::string nmrifName = replace_file_extension(upload, ".nmrif");
    const auto S = csh_quote(VELK_SESSION_PATH);
    const auto dict = csh_quote(std::string(VELK_SESSION_PATH) + "dict.cif");
    const auto in = csh_quote(upload);
    const auto log = csh_quote(upload + ".out");
    const auto from = csh_quote(nmrifName);
    const auto to = csh_quote(cifName);
    if (!S || !dict || !in || !log || !from || !to) {
        jeq_log_message(1, "%s:%d: cannot convert %s: a name holds a line feed", kSource, __LINE__,
                        upload.c_str());
        return cifName;
    }
    // The line's output is the converter's log, written within the site's output limit.
    const std::string command = "cd " + *S + "; ( " + VELK_NMRSTAR_TO_NMRIF_COMMAND + " -f " + *dict +
                                " " + *in + " ); mv " + *from + " " + *to;
    const std::string logPath =
        !upload.empty() && upload.front() == '/' ? upload + ".out" : join_path(VELK_SESSION_PATH, upload + ".out");
    const CshEnd end = wsystem_logged(command.c_str(), logPath, LogWriting::Emptied);
    jeq_log_message(1, "Just ran: %s >& %s", command.c_str(), log->c_str());
    const char* step = "the conversion of the NMR-STAR file to the deposition tables";
    if (end.timedOut) stop_session_start(step);
    if (end.overLimit) stop_session_start(step, StartStopped::PastTheLimit);
    return cifName;
}

// One capture of the import: the request's file field, its type and the root name.
struct Capture {
    std::optional<std::string> file;
    std::optional<std::string> type;
    const char* root;
    int UPD_HANDLE::*flag;
};

std::optional<std::string> request_file(const char* name)
{
    CgiText value(velk_get_cgi_filename(name));
    if (!value) return std::nullopt;
    return std::string(value.get());
}

std::optional<std::string> request_value(const char* name)
{
    CgiText value(velk_get_cgi_parameter(name));
    if (!value) return std::nullopt;
    return std::string(value.get());
}

const char* or_null(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

// The state columns of one kind of file; a null setter is a column the state lacks.
using StateSetter = int (*)(CifStateObj&, const char*);
struct StateRecord {
    StateSetter setFile;
    StateSetter setFormat;
    StateSetter setStatus;
};

#define VELK_STATE_SETTER(column) [](CifStateObj& s, const char* v) { return s.column(v); }

enum CaptureKind { MAIN, NC, DC, DF, CC, CS, NUM_CAPTURES };

const StateRecord kStateRecords[NUM_CAPTURES] = {
    {VELK_STATE_SETTER(SetSessionFileCoords), VELK_STATE_SETTER(SetSessionFormatCoords),
     VELK_STATE_SETTER(SetSessionStatusCoords)},
    {VELK_STATE_SETTER(SetSessionFileNC), VELK_STATE_SETTER(SetSessionFormatNC),
     VELK_STATE_SETTER(SetSessionStatusNC)},
    {VELK_STATE_SETTER(SetSessionFileDC), VELK_STATE_SETTER(SetSessionFormatDC),
     VELK_STATE_SETTER(SetSessionStatusDC)},
    {VELK_STATE_SETTER(SetSessionFileDF), nullptr, VELK_STATE_SETTER(SetSessionStatusDF)},
    {VELK_STATE_SETTER(SetSessionFileCC), nullptr, VELK_STATE_SETTER(SetSessionStatusCC)},
    {VELK_STATE_SETTER(SetSessionFileCS), nullptr, VELK_STATE_SETTER(SetSessionStatusCS)},
};
#undef VELK_STATE_SETTER

// The order in which the "loaded" statuses are set.
const CaptureKind kStatusOrder[] = {MAIN, DF, NC, DC, CC, CS};

void record_state(CifStateObj* sobj, const Capture (&captures)[NUM_CAPTURES], const UPD_HANDLE& handle)
{
    if (sobj == nullptr) return;
    for (int k = 0; k < NUM_CAPTURES; ++k) {
        const Capture& c = captures[k];
        const StateRecord& r = kStateRecords[k];
        if (!c.file) continue;
        r.setFile(*sobj, c.file->c_str());
        if (c.type && r.setFormat != nullptr) r.setFormat(*sobj, c.type->c_str());
    }
    for (CaptureKind k : kStatusOrder) {
        if (handle.*(captures[k].flag) == 1) kStateRecords[k].setStatus(*sobj, "loaded");
    }
}

UPD_HANDLE* import_uploads(CifStateObj* sobj)
{
    const char* C = VELK_CONFIG_PATH;
    const char* S = VELK_SESSION_PATH;
    Capture captures[NUM_CAPTURES] = {
        {request_file("fileid"), request_value("ftype"), kMainRoot, &UPD_HANDLE::iDATA},
        {request_file("ncfileid"), request_value("ncftype"), "new-entry-nc", &UPD_HANDLE::iNC},
        {request_file("dcfileid"), request_value("dcftype"), "new-entry-dc", &UPD_HANDLE::iDC},
        {request_file("dffileid"), std::string("txt"), "new-entry-form", &UPD_HANDLE::iDF},
        {request_file("ccfileid"), std::string("any"), "new-entry-cc", &UPD_HANDLE::iCC},
        {request_file("csfileid"), std::string("any"), "new-entry-cs", &UPD_HANDLE::iCS},
    };
    Capture& primary = captures[MAIN];
    if (!primary.file) primary.type = "cif";

    copy_session_config_files();

    // A depositor without a data file starts from the site's default entry.
    if (only_blanks(primary.file.value_or(""))) {
        primary.type = "cif";
        primary.file = std::string(kMainRoot) + ".cif";
        copyfile(join_path(C, "/default-entry.cif"), join_path(S, *primary.file));
        put_default_entry_table_file(join_path(C, "/default-entry.odb"));
    }
    if (primary.type == "nmrstr") {
        primary.file = convert_nmrstar(*primary.file);
        primary.type = "cif";
    }

    UPD_HANDLE* handle = new UPD_HANDLE{};
    for (const Capture& c : captures) handle->*(c.flag) = capture_input_data(or_null(c.file), or_null(c.type), S, c.root);
    handle->iSF = 0;
    handle->context = VELK_APPL_CONTEXT_TYPE;

    record_state(sobj, captures, *handle);
    jeq_log_message(10, "velk_file_import_drv: done with the import into %s", S);
    return handle;
}

} // namespace

void stop_session_start(const char* step, StartStopped why)
{
    // The session's state, not yet stored, records nothing of the import, so that the next
    // request of the session imports anew.
    const std::string what = why == StartStopped::AtTheBound
                                 ? " did not finish within " + std::to_string(outside_program_seconds()) + " seconds"
                                 : " wrote more than " + std::to_string(kProgramOutputLimit) + " bytes of output";
    const std::string message = std::string("Your upload could not be brought into the session: ") + step + what +
                                " and was stopped, and the session was not started from it.  Please try "
                                "again; if this happens again, contact the site administrator.";
    jeq_log_message(1, "%s:%d: the import stopped: %s%s", kSource, __LINE__, step, what.c_str());
    html_failure_message(stdout, VELK_HOME_PATH, kImportStoppedTitle, message.c_str(), HTML_STYLE_SITE);
    end_request();
}

const char* capture_extension(const char* formatType, bool compressed)
{
    if (formatType == nullptr) return kUnknownExtension;
    for (const CaptureExtension& e : kCaptureExtensions) {
        if (std::strcmp(e.type, formatType) == 0) return compressed ? e.compressed : e.plain;
    }
    return kUnknownExtension;
}

std::string replace_file_extension(std::string_view path, std::string_view ext)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    const std::size_t keep = dot != std::string_view::npos && dot >= nameStart ? dot : path.size();
    std::string result(path.substr(0, keep));
    result += ext;
    return result;
}

bool normalize_archive_code(std::string& code)
{
    for (char& c : code) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return !code.empty() && code.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_-") == std::string::npos;
}

bool staff_token_valid()
{
    // Only a posted token counts: one in a URL ends up in the browser's history and the
    // server's logs, as tamblet's login knows.
    return velk_request_method_is("POST") && staff_token_of_request().has_value();
}

int capture_input_data(const char* fileid, const char* formatType, const char* dirPath, const char* rootName)
{
    for (const char* arg : {fileid, formatType, dirPath, rootName}) {
        if (arg == nullptr || arg[0] == '\0') return 0;
    }
    const char* expander = expander_for(fileid);
    const std::string target = std::string(rootName) + "." + capture_extension(formatType, expander != nullptr);
    const std::string source = in_dir(dirPath, fileid);
    const std::string output = join_path(dirPath, target);
    if (expander != nullptr) {
        jeq_log_message(10, "Files uncompressed by command: cd %s; %s %s | %s > %s", sh_quote(dirPath).c_str(),
                        expander, sh_quote(fileid).c_str(), VELK_ULBRATHE_COMMAND, target.c_str());
        if (run_expand_and_filter(dirPath, expander, source, output) == Expansion::Stopped)
            stop_session_start("the decompression of a compressed file");
    } else {
        jeq_log_message(10, "Files renamed by command: cd %s; cp %s ./%s", sh_quote(dirPath).c_str(),
                        sh_quote(fileid).c_str(), target.c_str());
        copy_logged(source, output);
    }
    return 1;
}

void update_aux_files(const char* idname, const char* dirPath, const char* archPath)
{
    struct AuxFile {
        const char* capture;
        const char* archived;
    };
    static const AuxFile kAuxFiles[] = {
        {"new-entry-nc.mr", ".mr"}, {"new-entry-cc.any", "-cc.any"}, {"new-entry-cs.any", "-cs.any"}};
    const std::string id = text_or_empty(idname);
    if (id.empty() || id.find('/') != std::string::npos || id == "." || id == ".." || dirPath == nullptr ||
        archPath == nullptr) {
        jeq_log_message(1, "%s:%d: update_aux_files: no plain archive name or folder given", kSource, __LINE__);
        return;
    }
    jeq_log_message(10, "Aux file update script: copy %s{%s,%s,%s} to %s%s{%s,%s,%s}", dirPath,
                    kAuxFiles[0].capture, kAuxFiles[1].capture, kAuxFiles[2].capture, archPath, id.c_str(),
                    kAuxFiles[0].archived, kAuxFiles[1].archived, kAuxFiles[2].archived);
    for (const AuxFile& f : kAuxFiles) copy_logged(join_path(dirPath, f.capture), archPath + id + f.archived);
    jeq_log_message(10, "Done with aux file update.");
}

UPD_HANDLE* import_archived_entry(CifStateObj* sobj, const char* codeAsSent, const std::string& code,
                                  const std::string& archivedPath)
{
    const std::string target = std::string(kMainRoot) + ".cif";
    copy_logged(archivedPath, join_path(VELK_SESSION_PATH, target));
    jeq_log_message(10, "Coordinate file renamed by command: cd %s; cp %s  ./%s",
                    sh_quote(VELK_SESSION_PATH).c_str(), sh_quote(archivedPath).c_str(), target.c_str());
    UPD_HANDLE* handle = new UPD_HANDLE{};
    handle->iDATA = 1;
    handle->context = VELK_APPL_CONTEXT_TYPE;
    if (sobj != nullptr) {
        const std::string name = code + ".cif";
        sobj->SetSessionFileCoords(name.c_str());
        sobj->SetSessionFormatCoords("cif");
        sobj->SetSessionStatusCoords("loaded");
        sobj->SetSessionSIDCode(codeAsSent);
    }
    return handle;
}

UPD_HANDLE* velk_file_import_drv(CifStateObj* sobj)
{
    CgiText sidcode(velk_get_cgi_parameter("sidcode"));
    if (sidcode) return import_from_archive(sobj, sidcode.get());
    return import_uploads(sobj);
}
