// cvs import and commit of archived depositions and the reporting byte copy of the
// packaging. The import runs cvs without a shell (values from the session never meet a
// command line) and counts only when the module holds every file; a deposit's import takes
// the session's files of that deposit alone, staged by hard links. The commit goes through
// the csh runner with every value quoted.
#include "CvsArchive.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BoundedRun.h"
#include "CgiStartup.h"
#include "CshRunner.h"
#include "DepositedSession.h"
#include "ProgramMessages.h"
#include "ProgramRunner.h"
#include "SessionHold.h"
#include "StagedFile.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

const char kSource[] = "src/deposition/CvsArchive.cpp";

// The composed commands are kept within the lengths the archive scripts always had, so
// that an absurd path is refused instead of being run cut short.
constexpr std::size_t kMaxImportCommand = 4095;
constexpr std::size_t kMaxCommitCommand = 2047;
// The cvs wrapper line that imports the table files without keyword expansion.
const char kBinaryFiles[] = "*.odb -k 'b'";

// The names cvs itself leaves out of an import, though it is asked ("-I !") to ignore none.
struct NameCvsLeavesOut {
    const char* name;
    const char* why;
};
constexpr NameCvsLeavesOut kNamesCvsLeavesOut[] = {
    {"CVS", "cvs keeps its own records under that name and never archives a file of it"},
    {".cvsignore", "cvs reads a file of that name as a list of files to leave out of the archive"},
};
// What cvs adds to a file's name in the repository.
constexpr std::string_view kRcsSuffix = ",v";

struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) close(fd);
    }
};

// The command as a reader of the log would type it: every word quoted for sh.
std::string shown_command(const std::vector<std::string>& argv, const char* dir,
                          const char* logName) {
    std::string line = "cd " + sh_quote(dir) + "; ";
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (i > 0) line += ' ';
        line += sh_quote(argv[i]);
    }
    if (logName != nullptr) line += " >> " + sh_quote(logName) + " 2>&1";
    return line;
}

// Runs argv in dir with its output appended to out_fd (-1: to the process's place for program
// messages), held to the site's bound with every process it starts: a hanging cvs never keeps
// the deposit, and with it the session, from ending. The wait status, or -1 when no child could
// be started.
int run_in(const std::vector<std::string>& argv, const char* dir, int out_fd) {
    ProgramStart cvs = program_in_path(argv);
    cvs.workDir = dir;
    if (out_fd < 0) {
        const ProgramMessages messages(cvs, cvs.path);
        const RunEnd end = run_bounded(cvs, cvs.path);
        messages.Tell(end);
        return end.status();
    }
    // What it writes into a log passes through within the site's output limit.
    cvs.outCopy = OutputCopy{out_fd, false, nullptr, 0, kProgramOutputLimit, kKeptOfCutOutput, false};
    cvs.errWithOut = true;
    return run_bounded(cvs, cvs.path).status();
}

// Claims the module folder of a new project in a local repository by creating it: an
// import never goes into a module that exists (another entry's). False when it exists;
// true also when the repository is not a local folder, which cvs itself then reaches.
bool claim_new_module(const char* cvsRoot, const std::string& projName, std::ostream& log) {
    if (cvsRoot[0] != '/') return true;
    const std::string module = std::string(cvsRoot) + "/" + projName;
    if (mkdir(module.c_str(), 0775) == 0 || errno != EEXIST) return true;
    jeq_log_message(1, "%s:%d: cvs module %s exists; the import is refused", kSource, __LINE__, module.c_str());
    log << "The cvs module " << module << " exists already; nothing is imported into it\n";
    return false;
}

// Gives up the module folder an import claimed: what a failed import left in it would pass
// for the entry's archive, and a repeated import starts anew.
void give_up_module(const std::string& module) {
    std::error_code ignored;
    std::filesystem::remove_all(module, ignored);
}

// The regular files below dir (paths relative to it), folders walked, links not followed.
std::vector<std::string> files_below(const std::string& dir) {
    std::vector<std::string> files;
    std::error_code e;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, e);
         !e && it != std::filesystem::recursive_directory_iterator(); it.increment(e)) {
        if (it->is_regular_file(e) && !it->is_symlink(e))
            files.push_back(std::filesystem::relative(it->path(), dir, e).string());
    }
    return files;
}

// The files below projDir that the module of a local repository lacks after an import.
std::vector<std::string> missing_from_module(const std::string& module, const char* projDir) {
    std::vector<std::string> missing;
    for (const std::string& f : files_below(projDir)) {
        struct stat st {};
        if (stat((module + "/" + f + ",v").c_str(), &st) != 0) missing.push_back(f);
    }
    return missing;
}

// Puts into stage hard links to every regular file below sessionDir that belongs to the
// deposit of code, with the folders they lie in; false when one cannot be linked. Left out:
// staged files (texts their writers have not put in place), and in the session's own folder
// the files of other deposits, the import's own log, the session hold's marker and what the
// deposit writes only after its import (at the import the session holds an earlier deposit's letters and logs, if any).
bool stage_deposit_files(const std::string& sessionDir, const std::string& stage, const std::string& code,
                         const std::string& logName, std::ostream& log) {
    namespace fs = std::filesystem;
    std::error_code e;
    fs::remove_all(stage, e);
    if (!fs::create_directory(stage, e)) {
        log << "Cannot make " << stage << ": " << e.message() << "\n";
        return false;
    }
    const fs::path stageFolder = fs::path(stage).lexically_normal();
    const fs::path ownLog = fs::path(logName).lexically_normal();
    for (auto it = fs::recursive_directory_iterator(sessionDir, e); !e && it != fs::recursive_directory_iterator();
         it.increment(e)) {
        const fs::path rel = fs::relative(it->path(), sessionDir, e);
        const bool top = rel.has_filename() && rel.parent_path().empty();
        if (it->path().lexically_normal() == stageFolder) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_symlink(e)) continue;
        const std::string name = rel.filename().string();
        if (it->is_directory(e)) {
            fs::create_directory(fs::path(stage) / rel, e);
            if (e) break;
            continue;
        }
        if (!it->is_regular_file(e) || is_staged_file_name(name)) continue;
        // Only the session's own folder holds files of deposits; an upload keeps its name. The
        // session hold's marker tells of the session's requests, not of the entry.
        if (top && (of_another_deposit(name, code) || written_after_cvs_import(name) || name == kSessionHoldFile ||
                    it->path().lexically_normal() == ownLog))
            continue;
        fs::create_hard_link(it->path(), fs::path(stage) / rel, e);
        if (e) break;
    }
    if (e) log << "Cannot stage the files of " << sessionDir << " in " << stage << ": " << e.message() << "\n";
    return !e;
}

} // namespace

const char* cvs_unarchivable_name(std::string_view name) {
    for (const NameCvsLeavesOut& n : kNamesCvsLeavesOut)
        if (name == n.name) return n.why;
    if (name.size() + kRcsSuffix.size() > NAME_MAX) {
        static const std::string tooLong =
            "the archive keeps a file under its name followed by \",v\", which makes a name longer than "
            "the " + std::to_string(NAME_MAX) + " characters a file name may have";
        return tooLong.c_str();
    }
    if (is_staged_file_name(name))
        return "the archive takes a name of that form for a file still being written, and leaves "
               "it out";
    return nullptr;
}

int add_to_cvs(const char* cvsRoot, const char* projName, const char* projDir,
               const char* logName, std::ostream& log) {
    std::vector<std::string> argv = split_command_words(VELK_CVS_COMMAND);
    const std::size_t commandWords = argv.size();
    // The table files are binary: imported with keyword expansion, a checkout would alter
    // any "$Id$"-like bytes in them.
    // "-I !": every file is imported, none left out by cvs's list of names it ignores.
    for (const char* a : {"-d", cvsRoot != nullptr ? cvsRoot : "", "import", "-I", "!", "-W", kBinaryFiles, "-m",
                          "Initial creation by VELK-NMR", projName != nullptr ? projName : "",
                          "VELK-NMR", "start"})
        argv.emplace_back(a);
    const char* dir = projDir != nullptr ? projDir : "";
    const std::string command = shown_command(argv, dir, logName);

    int status = -1;
    // The project is one plain name: no line break, "/" or leading "-" reaches the repository.
    const bool usable = commandWords > 0 && cvsRoot != nullptr && *cvsRoot != '\0' &&
                        projName != nullptr && velk_is_plain_name(projName) && projName[0] != '-' &&
                        *dir != '\0' && command.size() <= kMaxImportCommand;
    bool claimed = false;
    if (usable && claim_new_module(cvsRoot, projName, log)) {
        claimed = true;
        FdCloser out;
        if (logName != nullptr) {
            log << "Command was: " << command << "\n";
            // The log lies in the session's own folder; a link planted there is not followed.
            out.fd = open(logName, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0660);
        }
        if (logName == nullptr || out.fd >= 0) status = run_in(argv, dir, out.fd);
        else log << "Cannot open " << logName << " for appending\n";
    }
    const bool local = claimed && cvsRoot[0] == '/';
    const std::string module = local ? std::string(cvsRoot) + "/" + projName : "";
    if (status == 0 && local) {
        // An import counts only when the module holds every file: cvs may end well and leave
        // files out (a full disk).
        const std::vector<std::string> missing = missing_from_module(module, dir);
        if (!missing.empty()) {
            log << "The cvs module " << module << " lacks " << missing.size() << " of the imported files, "
                << missing.front() << " among them";
            if (const char* why = cvs_unarchivable_name(std::filesystem::path(missing.front()).filename().string()))
                log << " (" << why << ")";
            log << "\n";
            status = -1;
        }
    }
    if (status != 0) {
        // A module folder this import claimed is given up again, with whatever it received.
        if (local) give_up_module(module);
        jeq_log_message(1, "Failed cvs check-in.");
        log << "Failed cvs check-in for " << command << "\n";
    }
    return status;
}

int add_deposit_to_cvs(const char* cvsRoot, const char* projName, const std::string& sessionDir,
                       const std::string& code, const std::string& logName, std::ostream& log) {
    const std::string stage = sessionDir + kCvsStageFolder;
    int status = -1;
    if (stage_deposit_files(sessionDir, stage, code, logName, log))
        status = add_to_cvs(cvsRoot, projName, stage.c_str(), logName.c_str(), log);
    std::error_code ignored;
    std::filesystem::remove_all(stage, ignored);
    return status;
}

void update_cvs_archive_directory(const char* idNameLC, const char* annotPath) {
    // The archive folder comes from the request: one plain name, never a path that climbs
    // out of the working copy.
    if (idNameLC == nullptr || annotPath == nullptr ||
        !velk_is_plain_name(VELK_ARCHIVE_DIRECTORY) || !velk_is_plain_name(idNameLC)) {
        jeq_log_message(1, "%s:%d: refused cvs commit of archive folder %s/%s", kSource,
                        __LINE__, VELK_ARCHIVE_DIRECTORY, idNameLC != nullptr ? idNameLC : "");
        return;
    }
    const std::string target = std::string(VELK_ARCHIVE_DIRECTORY) + "/" + idNameLC;
    // The output stays in the working copy's own folder, not at a fixed shared name.
    const std::string outFile = std::string(annotPath) + "/cvs.log";
    const std::optional<std::string> dir = csh_quote(annotPath);
    const std::optional<std::string> root = csh_quote(VELK_CVS_ARCHIVE_PATH);
    const std::optional<std::string> path = csh_quote(target);
    const std::optional<std::string> out = csh_quote(outFile);
    if (!dir || !root || !path || !out) {
        jeq_log_message(1, "%s:%d: refused cvs commit of %s", kSource, __LINE__, target.c_str());
        return;
    }
    // The line's output is the commit's log, within the site's output limit.
    const std::string command = "cd " + *dir + "; " + VELK_CVS_COMMAND + " -f -d " + *root +
                                " commit -m 'Update by Input Tool' " + *path;
    if (command.size() + 4 + out->size() > kMaxCommitCommand) {
        jeq_log_message(1, "%s:%d: cvs commit command too long for %s", kSource, __LINE__,
                        target.c_str());
        return;
    }
    jeq_log_message_text(10, "CVS commit script %s >& %s", command.c_str(), out->c_str());
    wsystem_logged(command.c_str(), outFile, LogWriting::Emptied);
}

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

} // namespace

int copy_file(const char* srcfile, const char* dstfile, std::ostream& log) {
    File src(std::fopen(srcfile, "rb"));
    if (!src) {
        log << "Cannot open " << srcfile << " for reading\n";
        return COPY_FILE_NO_SOURCE;
    }
    File dst(std::fopen(dstfile, "wb"));
    if (!dst) {
        log << "Cannot open " << dstfile << " for writing\n";
        return COPY_FILE_NO_DESTINATION;
    }
    log << "About to copy " << srcfile << " to " << dstfile << "\n";
    char buffer[65536];
    bool writeFailed = false;
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, src.get())) > 0) {
        if (std::fwrite(buffer, 1, n, dst.get()) != n) {
            writeFailed = true;
            break;
        }
    }
    // An empty source is a complete copy: only a real error of either stream counts.
    int code = COPY_FILE_OK;
    if (std::ferror(src.get())) {
        code = COPY_FILE_READ_ERROR;
        jeq_log_message(1, "Error reading %s", srcfile);
        log << "Error reading " << srcfile << "\n";
    }
    if (std::fflush(dst.get()) != 0 || std::ferror(dst.get())) writeFailed = true;
    if (writeFailed) {
        jeq_log_message(1, "Error writing to %s", dstfile);
        code = COPY_FILE_WRITE_ERROR;
        log << "Error writing to " << dstfile << "\n";
    }
    return code;
}
