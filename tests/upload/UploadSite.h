// Sessions of the laid-out demonstration site prepared as the depositor meets them (made by
// the real sorbane, prepared by the editor driver) and the upload program run as the web
// server runs it: multipart/form-data posts and GET requests.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../deposition/DepositionFixtures.h"
#include "../deposition/SessionSiteHarness.h"
#include "CifStateObj.h"
#include "EditorDrivers.h"
#include "TestSupport.h"
#include "VelkGlobals.h"

namespace upload_test {

using site_test::Site;

struct Field {
    std::string name;
    std::string value;
};

struct UploadFile {
    std::string field = "upload_fname";
    std::string filename;
    std::string content;
};

inline std::string session_dir(const std::string& id) { return session_test::sessions() + id + "/"; }
inline std::string upload_dir(const std::string& id) { return session_dir(id) + "upload/"; }
inline std::string scratch_dir(const std::string& id)
{
    return Site().root + "/velk/scratch/qarn-velk/" + id + "/";
}
inline std::string messages(const std::string& id) { return session_dir(id) + "err_msg_to_usr.txt"; }
// What the messages waiting for the depositor say ("" when none wait).
inline std::string message_text(const std::string& id)
{
    return velk_test::file_exists(messages(id)) ? velk_test::read_file(messages(id)) : "";
}

// A session after sorbane and the editor driver, as the site's start leaves it.
inline std::string edited_session()
{
    const std::string id = session_test::new_session();
    velk_test::write_file(session_dir(id) + "Table-db.odb", velk_test::read_file(Site().config + "/default-entry.odb"));
    session_test::start_request("ufid=" + id);
    {
        CifStateObj state(VELK_STATE_OBJECT_FILE_PATH, "state", CifStateObj::MODE_UPDATE, 0);
        UPD_HANDLE upd{};
        velk_test::TempDir tmp;
        session_test::StdoutCapture out(tmp.file("answer"));
        velk_editor_drv(id.c_str(), &upd, &state);
        out.text();
        state.Close();
    }
    return id;
}

// A session whose table file lacks these tables, as a session made before the site's default
// entry held them.
inline void drop_tables(const std::string& id, const std::vector<std::string>& tables)
{
    auto file = deposition_test::OpenFile(session_dir(id) + "Table-db.odb");
    for (const std::string& t : tables) file->DeleteTable("new_entry", t.c_str());
    file->CloseFile(TblFileObj::MAKE_BIN, 0);
}

// A session as the depositor reaches the upload page: the site's default entry holds the
// empty tables of uploaded files and of the entry's data.
inline std::string prepared_session() { return edited_session(); }

inline std::map<std::string, std::string> cgi_env(const std::string& method)
{
    return {{"PATH", Site().root + "/localbin:/usr/local/bin:/usr/bin:/bin"},
            {"SERVER_NAME", "velk.test"},
            {"SERVER_PORT", "8080"},
            {"SCRIPT_NAME", "/cgi-bin/qarn-velk/drunmel"},
            {"REMOTE_ADDR", "192.0.2.7"},
            {"REQUEST_METHOD", method}};
}

inline const char kBoundary[] = "----velkUploadBoundary7MA4YWxkTrZu0gW";

inline std::string multipart_body(const std::vector<Field>& fields, const std::vector<UploadFile>& files)
{
    std::string body;
    for (const Field& f : fields)
        body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + f.name + "\"\r\n\r\n" +
                f.value + "\r\n";
    for (const UploadFile& f : files)
        body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + f.field +
                "\"; filename=\"" + f.filename + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + f.content +
                "\r\n";
    return body + "--" + kBoundary + "--\r\n";
}

inline velk_test::RunResult run_drunmel(velk_test::RunOptions options)
{
    options.cwd = Site().cgi;
    const std::string path = Site().cgi + "/drunmel";
    return velk_test::run_program(path, {path}, options);
}

// The messages waiting for the depositor without the reports of what uploads took: what is
// left is an error or a question.
inline std::string messages_besides_reports(const std::string& id)
{
    if (!velk_test::file_exists(messages(id))) return "";
    std::string text = velk_test::read_file(messages(id));
    const std::string open = "<div class='upload_report'>", close = "</div>\n";
    for (std::size_t at; (at = text.find(open)) != std::string::npos;) {
        const std::size_t end = text.find(close, at);
        text.erase(at, end == std::string::npos ? std::string::npos : end + close.size() - at);
    }
    return text;
}

// A multipart post of the upload form.
inline velk_test::RunResult post(const std::vector<Field>& fields, const std::vector<UploadFile>& files,
                                 const std::map<std::string, std::string>& extraEnv = {})
{
    velk_test::RunOptions o;
    o.stdin_data = multipart_body(fields, files);
    o.env = cgi_env("POST");
    o.env["CONTENT_TYPE"] = std::string("multipart/form-data; boundary=") + kBoundary;
    o.env["CONTENT_LENGTH"] = std::to_string(o.stdin_data.size());
    for (const auto& [k, v] : extraEnv) o.env[k] = v;
    o.unset_env = {"QUERY_STRING"};
    return run_drunmel(o);
}

// The upload form's post of one file.
inline velk_test::RunResult upload(const std::string& id, const std::string& filename, const std::string& content,
                                   const std::string& category = "NMR-STAR file",
                                   const std::vector<Field>& extra = {{"upload_category_0", "assigned chemical shifts"}})
{
    std::vector<Field> fields{{"ufid", id}, {"upload_submit", "Upload File"}, {"upload_category", category}};
    fields.insert(fields.end(), extra.begin(), extra.end());
    return post(fields, {{"upload_fname", filename, content}});
}

inline velk_test::RunResult get(const std::string& query)
{
    velk_test::RunOptions o;
    o.env = cgi_env("GET");
    o.env["QUERY_STRING"] = query;
    o.unset_env = {"CONTENT_TYPE", "CONTENT_LENGTH"};
    return run_drunmel(o);
}

inline deposition_test::Rows table_rows(const std::string& id, const std::string& table)
{
    return deposition_test::RowsIn(session_dir(id) + "Table-db.odb", "new_entry", table);
}

// The rows of Upload_data as (name, category, syntax).
inline std::vector<std::vector<std::string>> uploaded(const std::string& id)
{
    std::unique_ptr<CifFileObj> file = deposition_test::OpenFile(session_dir(id) + "Table-db.odb", READ_MODE);
    ISTable* t = file->GetTablePtr("new_entry", "Upload_data");
    std::vector<std::vector<std::string>> out;
    if (t == nullptr) return out;
    const int n = t->GetColumnIndex("Data_file_name");
    const int c = t->GetColumnIndex("Data_file_Sf_category");
    const int s = t->GetColumnIndex("Data_file_syntax");
    for (const auto& row : deposition_test::RowsOf(t)) out.push_back({row[n], row[c], row[s]});
    return out;
}

inline std::string testdata(const std::string& name) { return velk_test::read_file(velk_test::testdata_path(name)); }

// The NMR-STAR 3.1 test entry with its chemical-shift rows repeated until it holds at least
// `bytes` bytes.
inline std::string large_entry(std::size_t bytes)
{
    const std::string entry = testdata("entry-15000-v3.str");
    const std::size_t loop = entry.find("_Atom_chem_shift.Assigned_chem_shift_list_ID");
    const std::size_t first = entry.find("\n\n", loop) + 2;
    const std::size_t stop = entry.find("   stop_", first);
    const std::string rows = entry.substr(first, stop - first);
    std::string out = entry.substr(0, stop);
    out.reserve(bytes + entry.size());
    while (out.size() < bytes) out += rows;
    return out + entry.substr(stop);
}

// The rows of a session table.
inline std::size_t row_count(const std::string& id, const std::string& table)
{
    std::unique_ptr<CifFileObj> file = deposition_test::OpenFile(session_dir(id) + "Table-db.odb", READ_MODE);
    ISTable* t = file->GetTablePtr("new_entry", table.c_str());
    return t == nullptr ? 0 : static_cast<std::size_t>(t->GetNumRows());
}

} // namespace upload_test
