// Sessions of a laid-out demonstration site made ready for the group forms, for the form
// tests and the form benchmark: sorbane run as a CGI process, the editor driver and the
// insertion of an NMR-STAR entry each in a process of their own (start-up fills
// process-wide settings), and grenwick run as a CGI process.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CategoryState.h"
#include "CgiStartup.h"
#include "CifBuilder.h"
#include "CifFileObj.h"
#include "CifStateObj.h"
#include "CifViewObj.h"
#include "EditorDrivers.h"
#include "UploadInsertion.h"
#include "VelkGlobals.h"

namespace form_session {

struct Answer {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program with a CGI GET environment and returns its exit status and output.
inline Answer run_cgi(const std::string& program, const std::string& query,
                      const std::map<std::string, std::string>& env = {})
{
    Answer a;
    int fds[2];
    if (pipe(fds) != 0) return a;
    char errName[] = "/tmp/form-session-err-XXXXXX";
    const int errFd = mkstemp(errName);
    if (errFd < 0) return a;
    unlink(errName);
    const pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], 1);
        dup2(errFd, 2);
        close(fds[0]);
        close(fds[1]);
        setenv("REQUEST_METHOD", "GET", 1);
        setenv("SERVER_NAME", "localhost", 1);
        setenv("SERVER_PORT", "8080", 1);
        setenv("QUERY_STRING", query.c_str(), 1);
        unsetenv("CONTENT_LENGTH");
        unsetenv("CONTENT_TYPE");
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        const std::string dir = program.substr(0, program.rfind('/'));
        if (chdir(dir.c_str()) != 0) _exit(126);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char buf[65536];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) a.out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    lseek(errFd, 0, SEEK_SET);
    while ((n = read(errFd, buf, sizeof buf)) > 0) a.err.append(buf, static_cast<std::size_t>(n));
    close(errFd);
    a.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return a;
}

// Runs work in a child process after the start-up of a request for the session; true
// when the child ended with status 0.
inline bool in_request(const std::string& siteRoot, const std::string& id, const std::function<bool()>& work)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        setenv("REQUEST_METHOD", "GET", 1);
        setenv("SERVER_NAME", "localhost", 1);
        setenv("SERVER_PORT", "8080", 1);
        setenv("QUERY_STRING", ("ufid=" + id).c_str(), 1);
        velk_get_environment(1, (siteRoot + "/cgi-bin/qarn-velk/ovinrod").c_str());
        const bool ok = work();
        std::fflush(nullptr);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline std::string session_dir(const std::string& siteRoot, const std::string& id)
{
    return siteRoot + "/velk/sessions/qarn-velk/" + id + "/";
}

// A new session as the editor leaves it: the site's default entry, the dictionary and the
// view in place. The session id, or "" on failure.
inline std::string new_prepared_session(const std::string& siteRoot)
{
    const Answer a = run_cgi(siteRoot + "/cgi-bin/qarn-velk/sorbane", "");
    const std::size_t at = a.out.find("ufid=");
    if (at == std::string::npos) return "";
    const std::string id = a.out.substr(at + 5, a.out.find('&', at) - at - 5);
    {
        std::ifstream in(siteRoot + "/velk/config/qarn-velk/default-entry.odb", std::ios::binary);
        std::ofstream out(session_dir(siteRoot, id) + "Table-db.odb", std::ios::binary);
        out << in.rdbuf();
    }
    const bool ok = in_request(siteRoot, id, [&] {
        CifStateObj state(VELK_STATE_OBJECT_FILE_PATH, "state", CifStateObj::MODE_UPDATE, 0);
        UPD_HANDLE upd{};
        velk_editor_drv(id.c_str(), &upd, &state);
        state.Close();
        return true;
    });
    return ok ? id : "";
}

// Converts an NMR-STAR 3 file with the site's converter and inserts it into the session.
inline bool insert_entry(const std::string& siteRoot, const std::string& id, const std::string& starFile)
{
    return in_request(siteRoot, id, [&] {
        const std::string work = session_dir(siteRoot, id) + "entry-work/";
        if (mkdir(work.c_str(), 0770) != 0) {
            std::fprintf(stderr, "insert_entry: cannot make %s\n", work.c_str());
            return false;
        }
        const std::string input = work + "entry.str";
        {
            std::ifstream in(starFile, std::ios::binary);
            std::ofstream out(input, std::ios::binary);
            out << in.rdbuf();
        }
        const std::string cmd = std::string(VELK_BIN_DIR) + "/bodrenel -p -f " + siteRoot +
                                "/velk/config/qarn-velk/dict.cif " + input + " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "insert_entry: conversion failed: %s\n", cmd.c_str());
            return false;
        }
        CifBuilder cb(VELK_MDATA_DICT_PATH);
        cb.BuildDictionaryList();
        cb.SetContext(VELK_MDATA_DICT_NAME);
        CifViewObj view(VELK_VIEW_OBJECT_FILE_PATH, VELK_VIEW_NAME, 0);
        CifFileObj file(VELK_TABLE_OBJECT_FILE_PATH, UPDATE_MODE, 140, "?", 0, 0);
        std::unique_ptr<char[]> block(file.GetBlockName(0));
        // Every category of the view gets its table, so that every uploaded one is taken.
        sync_categories_to_view(&view, &file, block.get());
        std::ostringstream notes;
        CifString msgs("");
        const int result = boilerplate_insert(notes, cb, &view, &file, (work + "entry.nmrif").c_str(), work.c_str(),
                                              false, false, true, msgs);
        // 0 also when some uploaded category has no table in the session; the others are in.
        ISTable* shifts = block ? file.GetTablePtr(block.get(), "Atom_chem_shift") : nullptr;
        const bool inserted = result == 1 || (shifts != nullptr && shifts->GetNumRows() > 1);
        if (!inserted) std::fprintf(stderr, "insert_entry: insertion gave %d [%s]\n", result, msgs.Text());
        file.CloseFile(TblFileObj::MAKE_BIN, 0);
        return inserted;
    });
}

// Changes the session's table file in a request of its own.
inline bool change_tables(const std::string& siteRoot, const std::string& id,
                          const std::function<bool(CifFileObj&, const char* block)>& change)
{
    return in_request(siteRoot, id, [&] {
        CifFileObj file(VELK_TABLE_OBJECT_FILE_PATH, UPDATE_MODE, 140, "?", 0, 0);
        char* block = file.GetBlockName(0);
        const bool ok = block != nullptr && change(file, block);
        delete[] block;
        file.CloseFile(TblFileObj::MAKE_BIN, 0);
        return ok;
    });
}

// Replaces the rows of a table: each row gives values by column name; other columns "?".
// A missing table is made with the columns named.
inline bool set_rows(CifFileObj& file, const char* block, const char* table,
                     const std::vector<std::map<std::string, std::string>>& rows)
{
    ISTable* t = file.GetTablePtr(block, table);
    if (t == nullptr) {
        // A category the session has no table for yet: one column per value given.
        t = new ISTable(table);
        for (const auto& values : rows)
            for (const auto& value : values)
                if (t->GetColumnIndex(value.first.c_str()) < 0) t->AddColumn(value.first.c_str());
    }
    for (int row = 0; t->IsDelete(row) >= 0; ++row)
        if (t->IsDelete(row) == 0) t->DeleteRow(row);
    t->CompressTable();
    const int nCols = t->GetNumColumns();
    for (const auto& values : rows) {
        t->AddRow();
        const int row = t->GetNumRows() - 1;
        for (int c = 0; c < nCols; ++c) {
            CifString v("?");
            t->UpdateCell(v, c, row);
        }
        for (const auto& [column, value] : values) {
            const int c = t->GetColumnIndex(column.c_str());
            if (c < 0) {
                std::fprintf(stderr, "set_rows: no column %s in %s\n", column.c_str(), table);
                return false;
            }
            CifString v(value.c_str());
            t->UpdateCell(v, c, row);
        }
    }
    file.WriteTable(t, block, table);
    return true;
}

} // namespace form_session
