// A session of the laid-out demonstration site and the request runner for the small
// navigation programs: each runs as the web server starts it, with a GET request.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "../site/SiteFixture.h"
#include "TestSupport.h"

namespace nav_test {

inline const char kSession[] = "2026-12-17.velk.test.8080.0123456789abcdef.77";

// The session folder as start-up names it (the lock's name is made from this text).
inline std::string session_path() { return site_test::Site().root + "/velk/sessions/qarn-velk/" + kSession + "/"; }
inline std::string frame_file() { return site_test::Site().root + "/velk/scratch/qarn-velk/" + std::string(kSession) + "/item-list.html"; }

// The session's folder with its copies of the view and dictionary, and its scratch folder.
inline void make_session()
{
    namespace fs = std::filesystem;
    const auto& site = site_test::Site();
    fs::create_directories(session_path());
    fs::create_directories(site.root + "/velk/scratch/qarn-velk/" + kSession);
    const auto copy = fs::copy_options::overwrite_existing;
    fs::copy_file(site.config + "/View-qarn.odb", session_path() + "View-db.odb", copy);
    fs::copy_file(site.config + "/cif_qarn.dic.odb", session_path() + "cif_qarn.dic.odb", copy);
}

// The environment the web server gives a program of the site, in the program's folder.
inline velk_test::RunOptions cgi_options(const std::string& program, const std::string& method)
{
    const auto& site = site_test::Site();
    velk_test::RunOptions options;
    options.env = {{"PATH", site.root + "/localbin:/usr/local/bin:/usr/bin:/bin"},
                   {"SERVER_NAME", "velk.test"},
                   {"SERVER_PORT", "8080"},
                   {"SCRIPT_NAME", "/cgi-bin/qarn-velk/" + program},
                   {"REMOTE_ADDR", "192.0.2.7"},
                   {"REQUEST_METHOD", method}};
    options.cwd = site.cgi;
    return options;
}

inline velk_test::RunResult run_program_of_site(const std::string& program, const velk_test::RunOptions& options)
{
    const std::string path = site_test::Site().cgi + "/" + program;
    return velk_test::run_program(path, {path}, options);
}

inline velk_test::RunResult run_cgi(const std::string& program, const std::string& query)
{
    velk_test::RunOptions options = cgi_options(program, "GET");
    options.env["QUERY_STRING"] = query;
    return run_program_of_site(program, options);
}

inline std::string ufid_query() { return std::string("ufid=") + kSession; }

} // namespace nav_test
