// Deposition sessions on the laid-out demonstration site for the finishing tests: a session
// made by the real sorbane, prepared as the forms leave it and holding the test entry, the
// deposit page of plovessin turned into the request it posts, and casvary run as a CGI
// process whose background worker the tests wait for.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "../deposition/SessionSiteHarness.h"
#include "CifBuilder.h"
#include "CifFileObj.h"
#include "CifViewObj.h"
#include "ISTable.h"
#include "TestSupport.h"
#include "UploadInsertion.h"
#include "WebEscape.h"

namespace finishing_test {

using site_test::Site;

inline std::string session_dir(const std::string& id) { return session_test::sessions() + id + "/"; }

// Sets row `row` of a column in the session's first block, adding rows as needed.
inline void set_cells(const std::string& id, const char* table,
                      const std::vector<std::tuple<const char*, int, const char*>>& cells)
{
    CifFileObj file((session_dir(id) + "Table-db.odb").c_str(), UPDATE_MODE, 140, "?", 0, 0);
    std::unique_ptr<char[]> block(file.GetBlockName(0));
    ISTable* t = file.GetTablePtr(block.get(), table);
    ASSERT_NE(t, nullptr) << table;
    for (const auto& [column, row, value] : cells) {
        const int col = t->GetColumnIndex(column);
        ASSERT_GE(col, 0) << column;
        while (t->GetNumRows() <= row) t->AddRow();
        CifString v(value);
        t->UpdateCell(v, col, row);
    }
    file.WriteTable(t, block.get(), table);
    file.CloseFile(TblFileObj::MAKE_BIN, 0);
}

// Row 0 of a column of the session's first block ("(none)" when missing).
inline std::string cell(const std::string& id, const char* table, const char* column)
{
    CifFileObj file((session_dir(id) + "Table-db.odb").c_str(), READ_MODE, 140, "?", 0, 0);
    std::unique_ptr<char[]> block(file.GetBlockName(0));
    ISTable* t = file.GetTablePtr(block.get(), table);
    if (t == nullptr || t->GetColumnIndex(column) < 0 || t->GetNumRows() < 1) return "(none)";
    const char* text = "";
    t->GetCell(&text, t->GetColumnIndex(column), 0);
    return text;
}

// A session as the forms leave it: the site's default entry, view and dictionary copy, with
// two contact persons.
inline std::string prepared_session()
{
    const std::string id = session_test::new_session();
    const std::string dir = session_dir(id);
    velk_test::write_file(dir + "Table-db.odb", velk_test::read_file(Site().config + "/default-entry.odb"));
    velk_test::write_file(dir + "View-db.odb", velk_test::read_file(Site().config + "/View-qarn.odb"));
    velk_test::write_file(dir + "dict.cif", velk_test::read_file(Site().config + "/dict.cif"));
    set_cells(id, "Contact_person",
              {{"Given_name", 0, "Ada"}, {"Family_name", 0, "Lovelace"}, {"Email_address", 0, "ada@example.org"},
               {"Given_name", 1, "Alan"}, {"Family_name", 1, "Turing"}, {"Email_address", 1, "alan@example.org"}});
    return id;
}

// A prepared session holding the test entry, converted by the site's converter and inserted
// with the insertion functions of the upload program.
inline std::string session_with_entry()
{
    const std::string id = prepared_session();
    const std::string dir = session_dir(id);
    velk_test::TempDir work;
    const std::string input = work.file("entry-15000-v3.str");
    velk_test::write_file(input, velk_test::read_file(velk_test::testdata_path("entry-15000-v3.str")));
    const velk_test::RunResult r = velk_test::run_program(
        velk_test::program_path("bodrenel"), {"-p", "-f", Site().config + "/dict.cif", input});
    EXPECT_EQ(r.status, 0) << r.err;
    session_test::start_request("ufid=" + id);
    char* cwd = getcwd(nullptr, 0);
    {
        CifBuilder dictionary((Site().config + "/cif_qarn.dic.odb").c_str());
        dictionary.BuildDictionaryList();
        dictionary.SetContext("cif_qarn.dic");
        CifViewObj view((dir + "View-db.odb").c_str(), "viewqarn", 0);
        CifFileObj file((dir + "Table-db.odb").c_str(), UPDATE_MODE, 140, "?", 0, 0);
        std::ostringstream out;
        CifString messages("");
        // Categories the site's default entry does not hold are left out (result 0); the
        // entry's own tables go in.
        boilerplate_insert(out, dictionary, &view, &file, work.file("entry-15000-v3.nmrif").c_str(),
                           work.path().c_str(), false, false, true, messages);
        file.CloseFile(TblFileObj::MAKE_BIN, 0);
    }
    EXPECT_EQ(chdir(cwd), 0);
    free(cwd);
    return id;
}

inline velk_test::RunOptions cgi_options(const std::string& method, const std::string& data)
{
    velk_test::RunOptions o;
    o.env = {{"REQUEST_METHOD", method}, {"SERVER_NAME", "localhost"}, {"SERVER_PORT", "8080"}};
    if (method == "GET") {
        o.env["QUERY_STRING"] = data;
        o.unset_env = {"CONTENT_LENGTH", "CONTENT_TYPE"};
    } else {
        o.env["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
        o.env["CONTENT_LENGTH"] = std::to_string(data.size());
        o.unset_env = {"QUERY_STRING"};
        o.stdin_data = data;
    }
    o.cwd = Site().cgi;
    return o;
}

inline velk_test::RunResult run_cgi(const std::string& program, const std::string& method, const std::string& data,
                                    const std::map<std::string, std::string>& extraEnv = {})
{
    velk_test::RunOptions o = cgi_options(method, data);
    for (const auto& [k, v] : extraEnv) o.env[k] = v;
    return velk_test::run_program(Site().cgi + "/" + program, {}, o);
}

// The value of attribute `name` in the tag text (single-quoted values).
inline std::string attribute(const std::string& tag, const std::string& name)
{
    const std::size_t at = tag.find(name + "='");
    if (at == std::string::npos) return "";
    const std::size_t start = at + name.size() + 2;
    return tag.substr(start, tag.find('\'', start) - start);
}

// The form of plovessin's page whose submit button has `button` as value, as the body the
// browser posts: hidden fields, then the extra fields, then the button.
inline std::string form_body(const std::string& page, const std::string& button,
                             const std::vector<std::pair<std::string, std::string>>& extra, std::string* action)
{
    const std::size_t end = page.find("value='" + button + "'");
    if (end == std::string::npos) return "";
    const std::size_t start = page.rfind("<form", end);
    const std::string form = page.substr(start, end - start);
    *action = attribute(form.substr(0, form.find('>')), "action");
    std::string body;
    for (std::size_t at = form.find("<input type=hidden"); at != std::string::npos;
         at = form.find("<input type=hidden", at + 1)) {
        const std::string tag = form.substr(at, form.find('>', at) - at);
        body += (body.empty() ? "" : "&") + url_encode(attribute(tag, "name")) + "=" + url_encode(attribute(tag, "value"));
    }
    for (const auto& [n, v] : extra) body += "&" + url_encode(n) + "=" + url_encode(v);
    return body + "&submit_button=" + url_encode(button);
}

// The deposit page of the session as the menu opens it, and the request its form posts.
inline std::string request_from_page(const std::string& id, bool deposit, const std::string& button,
                                     const std::vector<std::pair<std::string, std::string>>& extra,
                                     std::string* pageText = nullptr)
{
    const velk_test::RunResult page = run_cgi(
        "plovessin", "GET",
        "ufid=" + id + "&context=deposit-en&dbname=&email=help%40qarn.example.org&archdir=&expmeth=NMR&moltype=" +
            (deposit ? "&prvmode=deposit" : ""));
    EXPECT_EQ(page.status, 0) << page.err;
    if (pageText != nullptr) *pageText = page.out;
    std::string action;
    const std::string body = form_body(page.out, button, extra, &action);
    EXPECT_NE(body, "") << page.out;
    EXPECT_NE(action.find("casvary"), std::string::npos) << action;
    return body;
}

// The folder a preview of the session works in: apart from the session, in its scratch folder.
inline std::string preview_dir(const std::string& id)
{
    return Site().root + "/velk/scratch/qarn-velk/" + id + "/preview/";
}

// Waits (at most `seconds`) for an outcome file and returns its text.
inline std::string wait_for_outcome(const std::string& path, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (velk_test::file_exists(path)) return velk_test::read_file(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "(no outcome)";
}

// Waits for the deposit worker's outcome in the session folder.
inline std::string wait_for_worker(const std::string& id, int seconds = 180)
{
    return wait_for_outcome(session_dir(id) + "finishing-status.txt", seconds);
}

// Waits for a preview worker's outcome in the preview folder.
inline std::string wait_for_preview(const std::string& id, int seconds = 180)
{
    return wait_for_outcome(preview_dir(id) + "preview-status.txt", seconds);
}

// The messages in the site's mail spool whose text holds `needle`.
inline std::vector<std::string> mails_with(const std::string& needle)
{
    std::vector<std::string> found;
    for (const std::string& name : velk_test::files_in(Site().root + "/mail")) {
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".msg") != 0) continue;
        const std::string text = velk_test::read_file(Site().root + "/mail/" + name);
        if (text.find(needle) != std::string::npos) found.push_back(text);
    }
    return found;
}

// The files of the deposit's cvs module (paths below it, ",v" cut off); none without a module.
inline std::set<std::string> cvs_module_files(const std::string& code)
{
    return velk_test::cvs_module_files(Site().root + "/cvsroot/qrn" + code);
}

} // namespace finishing_test
