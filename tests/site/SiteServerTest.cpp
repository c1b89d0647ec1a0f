// The laid-out site served by the real lighttpd on a free loopback port: the start page, a
// static script, an icon, a session scratch file (served new at once when it is replaced) and
// one CGI answer come back over HTTP, and stopping the server leaves no process of it behind.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "SiteServer.h"

namespace {

using namespace site_test;

constexpr const char* kStartupProgram = "web_startup_cgi";
constexpr const char* kCgiScript =
    "#!/bin/sh\n"
    "printf 'Content-type: text/plain\\n\\n'\n"
    "echo \"PATH=$PATH\"\n"
    "echo \"QUERY_STRING=$QUERY_STRING\"\n"
    "echo \"SERVER_NAME=$SERVER_NAME\"\n"
    "echo \"CWD=$(pwd)\"\n";

TEST(SiteServer, ServesTheSiteAndStopsCleanly) {
    ASSERT_SITE_LAID_OUT();
    ASSERT_TRUE(velk_test::file_exists(kLighttpd)) << "lighttpd is not installed (scripts/install-deps.sh lighttpd)";
    const std::string& w = Site().root;

    const std::string startup = velk_test::program_path(kStartupProgram);
    const bool realProgram = velk_test::file_exists(startup);
    // The server runs only the site's own programs: the test's program stands in for one.
    // The laid-out program may be a link to the build's: it is unlinked, never written over.
    const std::string program = "yarrock";
    const std::string cgi = Site().cgi + "/" + program;
    std::filesystem::remove(cgi);
    if (realProgram) {
        std::filesystem::copy_file(startup, cgi, std::filesystem::copy_options::overwrite_existing);
    } else {
        velk_test::write_file(cgi, kCgiScript);
    }
    chmod(cgi.c_str(), 0750);
    std::filesystem::create_directories(w + "/velk/scratch/qarn-velk/session-1");
    velk_test::write_file(w + "/velk/scratch/qarn-velk/session-1/category-list.html", "<HTML>list</HTML>\n");

    const int port = FreePort();
    ASSERT_GT(port, 0);
    velk_test::RunResult conf =
        velk_test::run_program(velk_test::source_path("site/lighttpd-conf.sh"), {w, std::to_string(port)});
    ASSERT_EQ(conf.status, 0) << conf.err;
    const std::string confPath = w + "/lighttpd-test.conf";
    velk_test::write_file(confPath, conf.out);

    pid_t pid;
    {
        Server server(confPath);
        pid = server.pid();
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(server.WaitUntilListening(port)) << velk_test::read_file(w + "/logs/lighttpd-error.log");

        Answer start = Get(port, "/qarn-velk/");
        EXPECT_EQ(start.status, 200);
        EXPECT_NE(start.body.find("/cgi-bin/qarn-velk/sorbane"), std::string::npos);

        Answer script = Get(port, "/qarn-velk/group-form.js?mandatory_shifts_version=1");
        EXPECT_EQ(script.status, 200);
        EXPECT_NE(script.headers.find("Content-Type: text/javascript"), std::string::npos) << script.headers;
        EXPECT_EQ(script.body, velk_test::read_file(velk_test::source_path("site/static/group-form.js")));

        Answer icon = Get(port, "/qarn-velk/icons/check.gif");
        EXPECT_EQ(icon.status, 200);
        EXPECT_EQ(icon.body.rfind("GIF89a", 0), 0u);

        Answer scratch = Get(port, "/qarn-velk/tmp/session-1/category-list.html");
        EXPECT_EQ(scratch.status, 200);
        EXPECT_EQ(scratch.body, "<HTML>list</HTML>\n");
        // A session page replaced as the programs replace it (a new file renamed into place) and
        // reloaded at once is served new, also to a browser that asks whether its copy still holds.
        const std::string list = w + "/velk/scratch/qarn-velk/session-1/category-list.html";
        velk_test::write_file(list + ".new", "<HTML>the list after the next request</HTML>\n");
        ASSERT_EQ(std::rename((list + ".new").c_str(), list.c_str()), 0);
        const std::size_t tag = scratch.headers.find("ETag: ");
        ASSERT_NE(tag, std::string::npos) << scratch.headers;
        const std::string etag = scratch.headers.substr(tag + 6, scratch.headers.find("\r\n", tag) - tag - 6);
        for (const std::string& asked : {std::string(), "If-None-Match: " + etag + "\r\n"}) {
            const Answer again = Request(port, "GET", "/qarn-velk/tmp/session-1/category-list.html", asked);
            EXPECT_EQ(again.status, 200) << asked;
            EXPECT_EQ(again.body, "<HTML>the list after the next request</HTML>\n") << asked;
        }

        Answer answer = Get(port, "/cgi-bin/qarn-velk/" + program + "?ufid=abc");
        EXPECT_EQ(answer.status, 200);
        if (realProgram) {
            // Start-up found the configuration two folders above the program and read it.
            EXPECT_NE(answer.body.find("HT_SERVER_ROOT=" + w + "/htdocs\n"), std::string::npos) << answer.body;
            EXPECT_NE(answer.body.find("VELK_CONFIG_PATH=" + w + "/velk/config/qarn-velk/\n"), std::string::npos);
        } else {
            EXPECT_NE(answer.body.find("PATH=" + w + "/localbin:"), std::string::npos) << answer.body;
            EXPECT_NE(answer.body.find("QUERY_STRING=ufid=abc"), std::string::npos) << answer.body;
            EXPECT_NE(answer.body.find("SERVER_NAME=127.0.0.1"), std::string::npos) << answer.body;
        }

        int status = server.Stop();
        EXPECT_TRUE(WIFEXITED(status) || WIFSIGNALED(status));
    }
    EXPECT_FALSE(ProcessRunning(pid));
    EXPECT_EQ(ProcessesNaming(confPath), 0);
    EXPECT_EQ(Connect(port), -1);
}

} // namespace
