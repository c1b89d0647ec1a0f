// The laid-out site served by the real lighttpd on a free loopback port: the start page, a
// static script, an icon, a session scratch file and one CGI answer come back over HTTP,
// and stopping the server leaves no process of it behind.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "SiteFixture.h"

namespace {

using site_test::Site;

constexpr const char* kLighttpd = "/usr/sbin/lighttpd";

// The CGI program the test asks for: the web library's start-up test program, which reads
// the laid-out configuration as every program of the site does. While that program is not
// part of the build, a shell script stands in for it and shows the CGI environment instead;
// once the program is built the test uses it without change here.
constexpr const char* kStartupProgram = "web_startup_cgi";
constexpr const char* kScriptProgram = "startup-probe";
constexpr const char* kCgiScript =
    "#!/bin/sh\n"
    "printf 'Content-type: text/plain\\n\\n'\n"
    "echo \"PATH=$PATH\"\n"
    "echo \"QUERY_STRING=$QUERY_STRING\"\n"
    "echo \"SERVER_NAME=$SERVER_NAME\"\n"
    "echo \"CWD=$(pwd)\"\n";

int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

int Connect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) return fd;
    close(fd);
    return -1;
}

struct Answer {
    int status = 0;
    std::string headers;
    std::string body;
};

Answer Get(int port, const std::string& path) {
    Answer a;
    int fd = Connect(port);
    if (fd < 0) return a;
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
        close(fd);
        return a;
    }
    std::string raw;
    char buf[8192];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) raw.append(buf, static_cast<size_t>(n));
    close(fd);
    const size_t end = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/1.", 0) != 0 || end == std::string::npos) return a;
    a.status = std::stoi(raw.substr(9, 3));
    a.headers = raw.substr(0, end);
    a.body = raw.substr(end + 4);
    return a;
}

bool ProcessRunning(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

// Processes whose command line names the given text (the server's configuration file).
int ProcessesNaming(const std::string& text) {
    int count = 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process may end while the folder is read; what cannot be read is not counted.
        std::ifstream in(entry.path().string() + "/cmdline", std::ios::binary);
        std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (char& c : cmdline)
            if (c == '\0') c = ' ';
        if (cmdline.find(text) != std::string::npos) ++count;
    }
    return count;
}

// lighttpd in the foreground in a process group of its own; stopped on destruction.
class Server {
public:
    Server(const std::string& conf) {
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            execl(kLighttpd, "lighttpd", "-D", "-f", conf.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ > 0) setpgid(pid_, pid_);
    }
    ~Server() { Stop(); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    pid_t pid() const { return pid_; }
    bool WaitUntilListening(int port) {
        for (int i = 0; i < 200; ++i) {
            int fd = Connect(port);
            if (fd >= 0) {
                close(fd);
                return true;
            }
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // SIGINT, as Ctrl-C sends it; the server ends and is reaped.
    int Stop() {
        if (pid_ <= 0) return -1;
        kill(-pid_, SIGINT);
        int status = 0;
        for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (ProcessRunning(pid_)) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
};

TEST(SiteServer, ServesTheSiteAndStopsCleanly) {
    ASSERT_SITE_LAID_OUT();
    ASSERT_TRUE(velk_test::file_exists(kLighttpd)) << "lighttpd is not installed (scripts/install-deps.sh lighttpd)";
    const std::string& w = Site().root;

    const std::string startup = velk_test::program_path(kStartupProgram);
    const bool realProgram = velk_test::file_exists(startup);
    const std::string program = realProgram ? kStartupProgram : kScriptProgram;
    const std::string cgi = Site().cgi + "/" + program;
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
