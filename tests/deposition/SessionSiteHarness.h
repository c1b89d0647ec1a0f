// Requests of the laid-out demonstration site handled inside the test process: start-up
// for a query as the site's CGI programs run it, sessions made by the real sorbane
// program, and the answer a driver writes to standard output.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../site/SiteFixture.h"
#include "CgiStartup.h"
#include "TestSupport.h"
#include "VelkGlobals.h"

namespace session_test {

inline std::string sessions() { return site_test::Site().root + "/velk/sessions/qarn-velk/"; }

// Start-up for a GET request with this query, as if sorbane's folder held the program.
inline void start_request(const std::string& query)
{
    // The decoded parameters of the previous request are released before the table is reset.
    for (int i = 0; i < nentries; ++i) release_entry(entries[i]);
    velk_reset_globals();
    setenv("REQUEST_METHOD", "GET", 1);
    setenv("SERVER_NAME", "localhost", 1);
    setenv("SERVER_PORT", "8080", 1);
    setenv("QUERY_STRING", query.c_str(), 1);
    unsetenv("CONTENT_LENGTH");
    unsetenv("CONTENT_TYPE");
    const std::string argv0 = site_test::Site().cgi + "/sorbane";
    velk_get_environment(1, argv0.c_str());
}

// A new session made by the site's sorbane; its id.
inline std::string new_session()
{
    velk_test::RunOptions o;
    o.env = {{"REQUEST_METHOD", "GET"}, {"SERVER_NAME", "localhost"}, {"SERVER_PORT", "8080"}};
    o.unset_env = {"QUERY_STRING", "CONTENT_LENGTH", "CONTENT_TYPE"};
    o.cwd = site_test::Site().cgi;
    const velk_test::RunResult r = velk_test::run_program(site_test::Site().cgi + "/sorbane", {}, o);
    EXPECT_EQ(r.status, 1) << r.err;
    const std::size_t at = r.out.find("ufid=");
    if (at == std::string::npos) return "";
    return r.out.substr(at + 5, r.out.find('&', at) - at - 5);
}

// Standard output of the process goes to a file while the object lives.
class StdoutCapture {
public:
    explicit StdoutCapture(const std::string& path) : path_(path)
    {
        std::fflush(stdout);
        saved_ = dup(1);
        FILE* f = std::fopen(path.c_str(), "w");
        dup2(fileno(f), 1);
        std::fclose(f);
    }
    ~StdoutCapture() { restore(); }
    // Ends the capture and returns what was written.
    std::string text()
    {
        restore();
        return velk_test::read_file(path_);
    }

private:
    void restore()
    {
        if (saved_ < 0) return;
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        saved_ = -1;
    }
    std::string path_;
    int saved_ = -1;
};

} // namespace session_test
