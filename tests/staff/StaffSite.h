// A session of the laid-out demonstration site for the staff and after-deposition programs,
// a staff login in the site's password file, and the runner of their CGI requests (GET or
// POST, each as the web server starts the program).
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "../site/SiteFixture.h"
#include "TestSupport.h"

namespace staff_test {

inline const char kSession[] = "2026-12-17.velk.test.8080.00aa11bb22cc33dd.4242";
inline const char kStaffLogin[] = "annotator7";
inline const char kStaffPassword[] = "tilde~and blank&pass";

inline std::string session_path() { return site_test::Site().root + "/velk/sessions/qarn-velk/" + kSession + "/"; }
inline std::string scratch_path() { return site_test::Site().root + "/velk/scratch/qarn-velk/" + kSession + "/"; }
inline std::string token_folder() { return site_test::Site().root + "/velk/scratch/staff-tokens/"; }

// A fresh, empty session folder and scratch folder.
inline void make_session()
{
    namespace fs = std::filesystem;
    fs::remove_all(session_path());
    fs::remove_all(scratch_path());
    fs::create_directories(session_path());
    fs::create_directories(scratch_path());
}

// Adds the staff login to the site's password file once.
inline bool add_staff_login()
{
    static const bool added = [] {
        const auto& site = site_test::Site();
        velk_test::RunOptions options;
        options.stdin_data = std::string(kStaffPassword) + "\n";
        const velk_test::RunResult r =
            velk_test::run_program(site.root + "/localbin/tulmivarn", {"--make-entry", kStaffLogin}, options);
        if (r.status != 0) return false;
        const std::string file = site.config + "/tulmivarn.passwd";
        velk_test::write_file(file, velk_test::read_file(file) + r.out);
        return true;
    }();
    return added;
}

// A form body (values already encoded as the browser sends them).
using Form = std::map<std::string, std::string>;

struct Request {
    std::string method = "POST";
    std::string body;                         // the url-encoded body, or the query of a GET
    std::map<std::string, std::string> env;   // added to the CGI environment
    std::string cwd;                          // the working folder; the cgi-bin folder when empty
};

inline velk_test::RunResult run_cgi(const std::string& program, const Request& request)
{
    const auto& site = site_test::Site();
    velk_test::RunOptions options;
    options.env = {{"PATH", site.root + "/localbin:/usr/local/bin:/usr/bin:/bin"},
                   {"SERVER_NAME", "velk.test"},
                   {"SERVER_PORT", "8080"},
                   {"SCRIPT_NAME", "/cgi-bin/qarn-velk/" + program},
                   {"REMOTE_ADDR", "192.0.2.7"},
                   {"REQUEST_METHOD", request.method}};
    if (request.method == "POST") {
        options.env["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
        options.env["CONTENT_LENGTH"] = std::to_string(request.body.size());
        options.stdin_data = request.body;
    } else {
        options.env["QUERY_STRING"] = request.body;
    }
    for (const auto& [k, v] : request.env) options.env[k] = v;
    options.cwd = request.cwd.empty() ? site.cgi : request.cwd;
    const std::string path = site.cgi + "/" + program;
    return velk_test::run_program(path, {path}, options);
}

// "name=value&..." of already encoded pairs.
inline std::string form_body(const Form& form)
{
    std::string body;
    for (const auto& [k, v] : form) body += (body.empty() ? "" : "&") + k + "=" + v;
    return body;
}

} // namespace staff_test
