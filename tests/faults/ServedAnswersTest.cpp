// Requests a new user sends to the served site by hand: every file under cgi-bin by its
// name, operations and view modes the site does not have. Each gets a page of the site (or,
// for a file that is no CGI program of the site, the server's refusal), never the server's
// bare error for a program that answered nothing, and nothing of the session changes.
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "../load/LoadClient.h"
#include "TestSupport.h"

namespace {

using site_test::Site;
using site_test::SiteServer;

// The site's CGI programs, as the server configuration takes them.
std::set<std::string> cgi_programs()
{
    std::set<std::string> names;
    std::string list = velk_test::read_file(velk_test::source_path("site/cgi-programs.txt"));
    for (std::size_t at = 0, end; at < list.size(); at = end + 1) {
        end = list.find('\n', at);
        if (end == std::string::npos) end = list.size();
        const std::string line = list.substr(at, end - at);
        if (!line.empty() && line[0] != '#') names.insert(line);
    }
    return names;
}

TEST(ServedAnswers, NoFileUnderCgiBinGetsABareServerError)
{
    ASSERT_SITE_LAID_OUT();
    SiteServer server;
    ASSERT_TRUE(server.ok());
    const std::set<std::string> programs = cgi_programs();
    ASSERT_GT(programs.size(), 10u);
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(Site().cgi)) {
        const std::string name = e.path().filename();
        SCOPED_TRACE(name);
        ++files;
        const site_test::Answer a = server.Get("/cgi-bin/qarn-velk/" + name);
        EXPECT_NE(a.status, 500) << a.body;
        if (programs.count(name) != 0) {
            EXPECT_TRUE(a.status / 100 == 2 || a.status / 100 == 3) << a.status << a.body;
        } else {
            // Neither run nor handed out.
            EXPECT_EQ(a.status, 403) << a.body;
            if (e.file_size() > 0) {
                EXPECT_EQ(a.body.find(velk_test::read_file(e.path())), std::string::npos);
            }
        }
    }
    EXPECT_GT(files, static_cast<int>(programs.size()) - 5) << "the site's programs are not laid out";
    EXPECT_EQ(server.Get("/cgi-bin/qarn-velk/version.txt").status, 403);
    EXPECT_EQ(server.Get("/cgi-bin/qarn-velk/pelorin").status, 403);
}

TEST(ServedAnswers, UnknownOperationsAndFramesGetTheSitesErrorPage)
{
    ASSERT_SITE_LAID_OUT();
    SiteServer server;
    ASSERT_TRUE(server.ok());
    const std::string id = load_test::StartSession(server.port());
    ASSERT_FALSE(id.empty());
    const std::string dir = Site().root + "/velk/sessions/qarn-velk/" + id + "/";
    const std::string table = velk_test::read_file(dir + "Table-db.odb");
    const std::string state = velk_test::read_file(dir + "StateObj.odb");
    const std::string session = "ufid=" + load_test::UrlEncode(id) + "&context=deposit-en";
    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"op Edit", "/cgi-bin/qarn-velk/ovinrod?op=Edit&" + session},
        {"op EDIT", "/cgi-bin/qarn-velk/ovinrod?op=EDIT&" + session},
        {"op with a trailing blank", "/cgi-bin/qarn-velk/ovinrod?op=edit%20&" + session},
        {"op nosuch", "/cgi-bin/qarn-velk/ovinrod?op=nosuch&" + session},
        {"view mode without a frame", "/cgi-bin/qarn-velk/lurquet?newViewMode=QOX%2FQARN&" + session},
        {"view mode for an unknown frame",
         "/cgi-bin/qarn-velk/lurquet?whichRefresh=nosuch&newViewMode=QOX%2FQARN&" + session},
        {"markup as the view mode", "/cgi-bin/qarn-velk/lurquet?whichRefresh=top&newViewMode=%3Cscript%3E&" + session},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const site_test::Answer a = server.Get(c.path);
        EXPECT_EQ(a.status, 200) << a.body;
        EXPECT_NE(a.body.find("Session Error ..."), std::string::npos) << a.body;
        EXPECT_EQ(a.body.find("<script>"), std::string::npos) << a.body;
        EXPECT_TRUE(velk_test::read_file(dir + "Table-db.odb") == table);
        EXPECT_TRUE(velk_test::read_file(dir + "StateObj.odb") == state);
    }
}

} // namespace
