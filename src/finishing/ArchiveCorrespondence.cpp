// The structure archive's records of a deposition: the acknowledgement letter, the
// correspondence table and its CIF file beside the archive folder, and the association of
// the two entries, which an outside program records. Names that form paths must be plain
// names; the association program gets its values as arguments, never through a shell.
#include "ArchiveCorrespondence.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CgiStartup.h"
#include "CifString.h"
#include "CorrespondenceTable.h"
#include "DepositionStatus.h"
#include "ISTable.h"
#include "ProgramRunner.h"
#include "SiteEndpoints.h"
#include "StagedFile.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

// Three separate jobs share the small helpers below. One writes the letter and then gathers it
// with the coordinates and the form into a new table. Another takes over such a table and hands it
// on to be written as CIF below the archive folder. The last runs a configured program and reduces
// its outcome to 0 or -1. Folder strings are joined to file names without a separator, so each has
// to end in "/" already.
const char kSource[] = "src/finishing/ArchiveCorrespondence.cpp";
const char kLetterName[] = "ack-deposit-letter.txt";
const char kAssociationLog[] = "qarn_qox_assoc.log";

// Constructing a std::string from a null pointer is undefined, so optional C strings pass through
// here and null becomes empty text.
std::string text_of(const char* text) { return text != nullptr ? text : ""; }

std::string upper(std::string text)
{
    // Only ASCII a to z change, whatever the locale: "d_1ab" becomes "D_1AB", and bytes of
    // multibyte characters stay as they are.
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string letter_text(const char* idName, const char* name, const char* qoxId)
{
    // Null is tested first because strcmp may not be given it; a null, empty or "?" name gives
    // "Dear Sir/Madam:".
    const bool named = name != nullptr && name[0] != '\0' && std::strcmp(name, "?") != 0;
    std::string text = deposition_date_today() + "\n\n";
    text += "Dear " + (named ? std::string(name) : std::string("Sir/Madam")) + ":\n\n";
    text += "    Thank you for depositing your structure with the structure archive.\n";
    text += "Your deposition has been given the ID " + text_of(idName);
    if (!is_null_value(qoxId)) text += std::string(" and the archive ID ") + qoxId;
    text += ".\nPlease quote ";
    // Uses the same test as the archive ID above, so the plural appears exactly when two IDs were
    // named.
    text += !is_null_value(qoxId) ? "these IDs" : "this ID";
    text += " in all correspondence about the entry.\n\n";
    text += "    Questions about your deposition may be sent to ";
    text += site_endpoints::kArchiveDepositEmail;
    text += ".\n\nSincerely yours,\n\nQOX Data Processing Staff\n";
    return text;
}

// The deposited coordinates: the PDB form when the session holds one, else the CIF form.
void append_coordinates(ISTable* table, const CorrespondenceSender& sender, const std::string& dir)
{
    if (!append_correspondence_message(table, sender, kCoordinatesMessage, dir + "new-entry.pdb"))
        append_correspondence_message(table, sender, kCoordinatesMessage, dir + "new-entry.cif");
}

// The command as a reader of the log would type it.
std::string shown_command(const std::vector<std::string>& words)
{
    // For the log only: the program is started from the separate words, so the quoting here has no
    // effect on what runs.
    std::string line;
    for (const std::string& w : words) {
        if (!line.empty()) line += ' ';
        line += sh_quote(w);
    }
    return line;
}

// An id the association program is given: not empty, and not one it would take for an option.
bool usable_argument(const char* id) { return id != nullptr && id[0] != '\0' && id[0] != '-'; }

} // namespace

int write_acknowledgment_letter(const char* fname, const char* idName, const char* name,
                                const char* qoxId)
{
    if (fname == nullptr || fname[0] == '\0') return 0;
    const std::string text = letter_text(idName, name, qoxId);
    StagedFile staged(fname);
    // Opens the staged file a second time by its temporary name; the lock stays with the
    // descriptor that staged holds, so closing this stream does not release it.
    std::FILE* out = staged.ok() ? std::fopen(staged.temp_path().c_str(), "w") : nullptr;
    if (out == nullptr) {
        jeq_log_message(1, "Cannot open file: '%s' for write: %s", fname, std::strerror(errno));
        return 0;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // The order matters: fclose comes first so that the stream is closed even after a short write
    // and its buffered bytes are flushed, and the rename happens only when both succeeded. On any
    // failure the destructor of staged removes the temporary file and fname keeps its old content.
    if (std::fclose(out) != 0 || !written || !staged.commit()) {
        jeq_log_message(1, "%s:%d: acknowledgement letter %s not written: %s", kSource, __LINE__,
                        fname, std::strerror(errno));
        return 0;
    }
    return 1;
}

ISTable* create_correspondence_table(const char* idName, const char* dirPath, const char* email,
                                     const char* name, const char* qoxId)
{
    // With dirPath "/s/1/" the letter is "/s/1/ack-deposit-letter.txt"; without the last slash it
    // would become "/s/1ack-deposit-letter.txt".
    const std::string dir = text_of(dirPath);
    ISTable* table = new_correspondence_table();
    const std::string letter = dir + kLetterName;
    // Written before any message is appended, because the letter's message is read back from this
    // file. The letter shows idName as given, while the sender below carries it in capitals.
    const bool lettered = write_acknowledgment_letter(letter.c_str(), idName, name, qoxId) != 0;

    const CorrespondenceSender sender{upper(text_of(idName)), deposition_date_today(),
                                      !is_null_value(name) ? name : "", !is_null_value(email) ? email : ""};
    append_coordinates(table, sender, dir);
    // A letter left by an earlier run is not this entry's letter.
    if (lettered)
        append_correspondence_message(table, sender, kLetterMessage, letter);
    else
        jeq_log_message(1, "%s:%d: no acknowledgement letter for %s", kSource, __LINE__,
                        text_of(idName).c_str());
    append_correspondence_message(table, sender, kDepositionFormMessage, dir + "new-entry-form.txt");
    jeq_log_message_text(10, "Done with correspondence table");
    return table;
}

void write_correspondence_db(CifFileObj* tableFile, const char* idName, const char* dirPath,
                             const char* blockId, ISTable* correspondence)
{
    // Ownership is taken before the first check, so the early return frees the table as well.
    std::unique_ptr<ISTable> owned(correspondence);
    const std::string id = text_of(idName);
    // The id and the archive folder (a request value) name folders below the session.
    if (!velk_is_plain_name(id) || !velk_is_plain_name(VELK_ARCHIVE_DIRECTORY)) {
        jeq_log_message(1, "%s:%d: refused correspondence file for %s in archive folder %s",
                        kSource, __LINE__, id.c_str(), VELK_ARCHIVE_DIRECTORY);
        return;
    }
    const std::string dir = text_of(dirPath);
    jeq_log_message_text(10, "Write correspondence db for id %s", id.c_str());
    // For dirPath "/s/1/", archive folder "arch" and id "D_1" this is "/s/1/arch/D_1/D_1.cor.cif";
    // the id keeps the case it was passed in.
    const std::string output = dir + VELK_ARCHIVE_DIRECTORY + "/" + id + "/" + id + ".cor.cif";
    // release() ends this function's ownership, so the table is the callee's to free from here on.
    write_correspondence_cif(tableFile, blockId, owned.release(), id.c_str(), dir + "Cordb.odb",
                             output);
    jeq_log_message_text(10, "Done with correspondence db");
}

int make_qarn_qox_association(const char* dovyId, const char* qarnAccNum)
{
    // The configured command may carry arguments of its own: the first word is the program, and
    // the two ids go after the rest. An empty list is refused below, which front() relies on.
    std::vector<std::string> words = split_command_words(QARN_QOX_ASSOCIATION_PROGRAM);
    if (words.empty() || !usable_argument(dovyId) || !usable_argument(qarnAccNum)) {
        jeq_log_message(1, "%s:%d: no association of %s with %s recorded (program '%s')", kSource,
                        __LINE__, text_of(dovyId).c_str(), text_of(qarnAccNum).c_str(),
                        QARN_QOX_ASSOCIATION_PROGRAM);
        return -1;
    }
    words.emplace_back(dovyId);
    words.emplace_back(qarnAccNum);
    const std::string command = shown_command(words);
    const std::string log = std::string(VELK_SESSION_PATH) + kAssociationLog;
    // Mode "w" drops the log of an earlier run. The stream is closed before the program starts, so
    // the heading is on file ahead of the appended output. A log that cannot be opened is reported
    // but does not stop the run.
    if (std::FILE* out = std::fopen(log.c_str(), "w")) {
        std::fprintf(out, "Output of command: %s\n\n", command.c_str());
        std::fclose(out);
    } else {
        jeq_log_message(1, "Cannot open file: '%s' for write: %s", log.c_str(), std::strerror(errno));
    }
    const std::string program = words.front();
    const std::vector<std::string> args(words.begin() + 1, words.end());
    // Starts as -1, which WIFEXITED does not take for a normal exit on Linux, so a status that was
    // never filled in counts as a failure.
    int status = -1;
    try {
        runcmd_appending(program.c_str(), args, VELK_SESSION_PATH, log.c_str(), &status);
    } catch (const std::runtime_error& e) {
        jeq_log_message(1, "%s:%d: %s: %s", kSource, __LINE__, e.what(), command.c_str());
        return -1;
    }
    // The status is in wait form, not the bare exit code: exit code 1 arrives as 256. WEXITSTATUS
    // has a meaning only after WIFEXITED holds, so a program ended by a signal is caught by the
    // first test.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        jeq_log_message(1, "Failed command: %s", command.c_str());
        return -1;
    }
    return 0;
}
