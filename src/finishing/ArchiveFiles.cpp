// Archive files of a deposition: the session's tables become the interface file, which the
// site's converter turns into NMR-STAR text and its post-processing script into the final
// file; a missing or failing program stops the work instead of archiving without the file.
#include "ArchiveFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "CifFileObj.h"
#include "CifTextWriter.h"
#include "CshRunner.h"
#include "DepositedSession.h"
#include "FileNames.h"
#include "FileUtilities.h"
#include "ISTable.h"
#include "MailTemplates.h"
#include "ProgramRunner.h"
#include "StopPoints.h"
#include "TableCells.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

// Sets row 0 of the column when the table has it.
void set_if_present(ISTable* t, const char* column, const char* value)
{
    const int col = t->GetColumnIndex(column);
    if (col < 0) return;
    if (t->GetNumRows() < 1) t->AddRow();
    set_cell(t, col, 0, value);
}

// Row 0 of the column, or the fallback when the column is missing.
std::string column_or(ISTable* t, const char* column, const char* fallback)
{
    const int col = t->GetColumnIndex(column);
    return col < 0 ? fallback : cell_ptr(t, col, 0);
}

// The program must be there and produce `output`; an older output is removed first so that
// only this run's file counts.
void require_output(const char* what, const std::string& output, const std::string& log)
{
    if (access(output.c_str(), R_OK) != 0)
        throw ArchiveStepError(std::string(what) + " wrote no " + output + " (see " + log + ")");
}

// One csh word for a path; a relative name that could pass for an option gets "./".
std::optional<std::string> csh_path(const std::string& path)
{
    return csh_quote(!path.empty() && path[0] == '-' ? "./" + path : path);
}

} // namespace

void run_required_program(const char* what, const char* prog, const std::vector<std::string>& args,
                          const char* workDir, const char* log, const std::string* input)
{
    if (access(prog, X_OK) != 0)
        throw ArchiveStepError(std::string(what) + " is missing: " + prog + ": " +
                               std::strerror(errno));
    int status = 0;
    const std::string logPath = input != nullptr ? runcmd_with_input(prog, args, workDir, log, *input, &status)
                                                 : runcmd(prog, args, workDir, log, &status);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw ArchiveStepError(std::string(what) + " failed (status " +
                               std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) +
                               "); see " + logPath);
}

std::string nmrstar_file_name(const char* code)
{
    return std::string(VELK_SESSION_PATH) + kDepositFilePrefix + code + ".nmrif.post.nmrstr";
}

int generate_nmrstar_file(CifFileObj* tableFile, const char* blockId, char* outFile,
                          const char* code, bool isQoxDeposition)
{
    ISTable* entry = tableFile->GetTablePtr(blockId, "Entry");
    if (entry == nullptr) {
        jeq_log_message(1, "generate_nmrstar_file(%s, %s, %s, %s): No entry table", blockId,
                        outFile, code, isQoxDeposition ? "qox" : "qarn");
        return -1;
    }
    const CifString today = get_now_date_string(2);
    set_if_present(entry, "Submission_date", today.Text());
    set_if_present(entry, "Accession_date", today.Text());
    // The archive knows an entry by its accession number: its NMR-STAR file names its data
    // block and every Entry_ID after the entry's ID.
    CifString accession("");
    get_value_for(accession, tableFile, blockId, "Entry", "Assigned_QARN_ID", 0);
    if (accession.Length() > 0) set_if_present(entry, "ID", accession.Text());
    const std::string method = column_or(entry, "Experimental_method", "NMR");
    const std::string subtype = column_or(entry, "Experimental_method_subtype", "SOLUTION");
    tableFile->WriteTable(entry, blockId, "Entry");

    if (ISTable* methods = tableFile->GetTablePtr(blockId, "Entry_experimental_methods")) {
        set_if_present(methods, "ID", "1");
        set_if_present(methods, "Method", method.c_str());
        set_if_present(methods, "Subtype", subtype.c_str());
        tableFile->WriteTable(methods, blockId, "Entry_experimental_methods");
    }

    const std::string session = VELK_SESSION_PATH;
    const std::string current = session + "new-entry-current.cif";
    if (tableFile->Write(current.c_str(), 0, 0) != CifTextWriter::WRITTEN)
        throw ArchiveStepError("cannot write " + current);

    const std::string interfaceFile = session + kDepositFilePrefix + code + ".nmrif";
    const std::string converterLog = interfaceFile + "_nabrostel.log";
    stop_point("archive copy");
    copy_file_or_throw(current, interfaceFile);

    // The converter: the configured command's words, then the dictionary and the file, each
    // one argument.
    const std::string converted = replace_last_extension(interfaceFile, ".str");
    const std::string finalFile = nmrstar_file_name(code);
    unlink(converted.c_str());
    unlink(finalFile.c_str());
    std::vector<std::string> words = split_command_words(VELK_NMRIF_TO_NMRSTAR_COMMAND);
    if (words.empty()) throw ArchiveStepError("no NMR-STAR converter is configured");
    const std::string converter = words.front();
    std::vector<std::string> args(words.begin() + 1, words.end());
    args.insert(args.end(), {"-f", session + "dict.cif", interfaceFile});
    run_required_program("the NMR-STAR converter", converter.c_str(), args, session.c_str(),
                         converterLog.c_str());
    require_output("the NMR-STAR converter", converted, converterLog);

    std::snprintf(outFile, 4096, "%s", finalFile.c_str());
    const std::string script = std::string(VELK_QARN_LOCAL_BIN) + "/velk_postprocess_from_cgi";
    if (access(script.c_str(), R_OK) != 0)
        throw ArchiveStepError("the post-processing script is missing: " + script);
    run_required_program("the post-processing script", "/bin/sh", {script, converted, finalFile},
                         session.c_str(), "validate.out");
    require_output("the post-processing script", finalFile, session + "validate.out");
    return 0;
}

int generate_pdbx_file(char* pdbxFile, std::string& nmrifFile, const char* inFile, const char*,
                       const char* entryId)
{
    const std::string session = VELK_SESSION_PATH;
    const std::string input = inFile != nullptr ? inFile : "";
    nmrifFile = replace_last_extension(input, ".nmrif");
    const std::string pdbx = replace_last_extension(input, ".pdbx.cif");
    const std::string log = nmrifFile + ".log";
    const auto dir = csh_quote(session);
    const auto dict = csh_path(session + "dict.cif");
    const auto match = csh_path(session + "nmrcifmatch.cif");
    const auto in = csh_path(input);
    const auto nmrif = csh_path(nmrifFile);
    const auto out = csh_path(pdbx);
    const auto id = csh_quote(entryId != nullptr ? entryId : "");
    if (!dir || !dict || !match || !in || !nmrif || !out || !id) {
        jeq_log_message(1, "generate_pdbx_file: a name holds a line break; nothing converted");
        return -1;
    }
    // Both converters add their output to one log, within the site's output limit.
    const std::string logPath = !log.empty() && log.front() == '/' ? log : session + log;
    const std::string lines[] = {
        "cd " + *dir + " && " + VELK_NMRSTAR_TO_NMRIF_COMMAND + " -f " + *dict + " " + *in,
        "cd " + *dir + " && " + VELK_NMRIF_TO_PDBX_COMMAND + " " + *id + " " + *dict + " " + *match + " " +
            *nmrif + " " + *out,
    };
    for (const std::string& line : lines) {
        wsystem_logged(line.c_str(), logPath, LogWriting::Appended);
        jeq_log_message(1, "file converted by command: %s >>& %s", line.c_str(), logPath.c_str());
    }
    std::snprintf(pdbxFile, 4096, "%s", pdbx.c_str());
    return 0;
}
