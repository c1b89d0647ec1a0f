// lighttpd serving a laid-out site on a free loopback port, and a small HTTP/1.0 client for
// the tests that go through the real web server.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SiteFixture.h"
#include "TestSupport.h"

namespace site_test {

constexpr const char* kLighttpd = "/usr/sbin/lighttpd";

inline int FreePort() {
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

inline int Connect(int port) {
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

// One request; extra header lines end in "\r\n". The answer is read to the end.
inline Answer Request(int port, const std::string& method, const std::string& path, const std::string& headers = "",
                      const std::string& body = "") {
    Answer a;
    int fd = Connect(port);
    if (fd < 0) return a;
    std::string request = method + " " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + headers;
    if (!body.empty() || method == "POST") request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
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

inline Answer Get(int port, const std::string& path) { return Request(port, "GET", path); }

// A form post of application/x-www-form-urlencoded text.
inline Answer Post(int port, const std::string& path, const std::string& form) {
    return Request(port, "POST", path, "Content-Type: application/x-www-form-urlencoded\r\n", form);
}

inline bool ProcessRunning(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

// The processes whose command line (its words joined by blanks) holds the given text.
inline std::vector<pid_t> ProcessIdsNaming(const std::string& text) {
    std::vector<pid_t> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process may end while the folder is read; what cannot be read is not counted
        // (the stream buffer throws when the process goes between the open and the read).
        std::string cmdline;
        try {
            std::ifstream in(entry.path().string() + "/cmdline", std::ios::binary);
            cmdline.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } catch (const std::exception&) {
            continue;
        }
        for (char& c : cmdline)
            if (c == '\0') c = ' ';
        if (cmdline.find(text) != std::string::npos) found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

// Processes whose command line names the given text (the server's configuration file).
inline int ProcessesNaming(const std::string& text) { return static_cast<int>(ProcessIdsNaming(text).size()); }

// lighttpd in the foreground in a process group of its own; stopped on destruction.
class Server {
public:
    Server(const std::string& conf) {
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            // A test program that dies (a sanitizer abort) takes its server along instead of
            // leaving it to hold the test's output open.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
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


// What the site's CGI programs write to standard error, which the server keeps in the site's
// log folder.
inline std::string ProgramLogPath() { return Site().root + "/logs/cgi-error.log"; }

inline std::string ProgramLog() {
    return velk_test::file_exists(ProgramLogPath()) ? velk_test::read_file(ProgramLogPath()) : "";
}

// The laid-out site served on a free port: the configuration written by site/lighttpd-conf.sh
// into W, the server started and waited for. ok() is false when it could not be started.
// A test that fails is shown what the programs wrote meanwhile (a sanitizer's report, say),
// which would otherwise stay in the site's log folder.
class SiteServer {
public:
    SiteServer() : logKept_(ProgramLog().size()) {
        const std::string& w = Site().root;
        port_ = FreePort();
        if (port_ <= 0) return;
        velk_test::RunResult conf =
            velk_test::run_program(velk_test::source_path("site/lighttpd-conf.sh"), {w, std::to_string(port_)});
        if (conf.status != 0) return;
        conf_ = w + "/lighttpd-test-" + std::to_string(port_) + ".conf";
        velk_test::write_file(conf_, conf.out);
        server_ = std::make_unique<Server>(conf_);
        ok_ = server_->pid() > 0 && server_->WaitUntilListening(port_);
    }
    ~SiteServer() {
        server_.reset();
        if (!::testing::Test::HasFailure()) return;
        const std::string log = ProgramLog();
        if (log.size() > logKept_) std::fprintf(stderr, "--- the programs' log\n%s", log.c_str() + logKept_);
    }
    SiteServer(const SiteServer&) = delete;
    SiteServer& operator=(const SiteServer&) = delete;

    bool ok() const { return ok_; }
    int port() const { return port_; }
    const std::string& conf() const { return conf_; }
    Server& server() { return *server_; }
    Answer Get(const std::string& path) const { return site_test::Get(port_, path); }
    Answer Post(const std::string& path, const std::string& form) const { return site_test::Post(port_, path, form); }

private:
    std::size_t logKept_; // the log's length before the server started
    int port_ = -1;
    bool ok_ = false;
    std::string conf_;
    std::unique_ptr<Server> server_;
};

} // namespace site_test
