// Runs a CGI program of the laid-out site as the web server does, with the means to hurt it:
// killed after a delay, or with a file-size limit that makes its writes fail; and a small
// disk to put under the sessions.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../site/SiteServer.h"
#include "TestSupport.h"

namespace fault_test {

struct Hurt {
    int killAfterMs = -1;   // SIGKILL after this many milliseconds; -1: never
    long fileSizeLimit = -1; // RLIMIT_FSIZE in bytes with SIGXFSZ ignored; -1: none
};

struct Outcome {
    int status = -1;      // exit status, or 128 + signal
    std::string out;      // what the program answered on standard output
    std::string err;
};

// The CGI environment of a GET request to program with query, from the site's cgi-bin.
inline std::map<std::string, std::string> cgi_environment(const std::string& program, const std::string& query)
{
    const auto& site = site_test::Site();
    return {{"PATH", site.root + "/localbin:/usr/local/bin:/usr/bin:/bin"},
            {"SERVER_NAME", "localhost"},
            {"SERVER_PORT", "8080"},
            {"SCRIPT_NAME", "/cgi-bin/qarn-velk/" + program},
            {"REMOTE_ADDR", "127.0.0.1"},
            {"REQUEST_METHOD", "GET"},
            {"QUERY_STRING", query}};
}

// Whether the child ends within ms milliseconds; it is not reaped. Waits no longer than the
// child runs, so that a long limit costs nothing when the program answers at once.
inline bool ends_within(pid_t pid, int ms)
{
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        // A kernel without process descriptors: the whole time is waited.
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return false;
    }
    pollfd ended{fd, POLLIN, 0};
    int ready;
    while ((ready = poll(&ended, 1, ms)) < 0 && errno == EINTR) {
    }
    close(fd);
    return ready > 0;
}

inline Outcome run_cgi(const std::string& program, const std::string& query, const Hurt& hurt = {})
{
    const auto& site = site_test::Site();
    velk_test::TempDir io;
    const std::string outPath = io.file("out"), errPath = io.file("err");
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "QUERY_STRING" && name != "CONTENT_LENGTH" && name != "CONTENT_TYPE") env.push_back(entry);
    }
    for (const auto& [name, value] : cgi_environment(program, query)) env.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string path = site.cgi + "/" + program;

    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
        if (chdir(site.cgi.c_str()) != 0) _exit(126);
        if (hurt.fileSizeLimit >= 0) {
            // An ignored SIGXFSZ stays ignored across exec: writes past the limit fail with EFBIG.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(hurt.fileSizeLimit), static_cast<rlim_t>(hurt.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execle(path.c_str(), path.c_str(), static_cast<char*>(nullptr), envp.data());
        _exit(127);
    }
    Outcome o;
    if (pid < 0) return o;
    if (hurt.killAfterMs >= 0 && !ends_within(pid, hurt.killAfterMs)) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    // A program killed before it started has no output files.
    o.out = velk_test::file_exists(outPath) ? velk_test::read_file(outPath) : "";
    o.err = velk_test::file_exists(errPath) ? velk_test::read_file(errPath) : "";
    return o;
}

// A size-limited folder mounted over the session root (the machine allows it as root).
class SmallDisk {
public:
    SmallDisk(const std::string& where, const std::string& size) : where_(where)
    {
        mounted_ = geteuid() == 0 && mount("tmpfs", where.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted_) umount2(where_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    // Fills what is left with one file; removing it frees the space again.
    void Fill(const std::string& file)
    {
        std::ofstream out(file, std::ios::binary);
        const std::string block(4096, 'x');
        for (int i = 0; i < 100000 && out.write(block.data(), block.size()); ++i) {
        }
    }

private:
    std::string where_;
    bool mounted_ = false;
};

inline std::string sessions() { return site_test::Site().root + "/velk/sessions/qarn-velk/"; }

// The state letter of a process ('T' when stopped), '?' when it cannot be read.
inline char process_state(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

// The processes running the site's program (a finisher and its worker alike).
inline std::vector<pid_t> site_processes(const std::string& program)
{
    return site_test::ProcessIdsNaming(site_test::Site().cgi + "/" + program + " ");
}

// Waits (at most `seconds`) for a process of the site's program that stopped itself at a
// stop point (VELK_PAUSE_AT); its id, or -1.
inline pid_t paused_process(const std::string& program, int seconds = 180)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const pid_t p : site_processes(program))
            if (process_state(p) == 'T') return p;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

// Waits (at most `seconds`) until no process runs the site's program.
inline bool none_running(const std::string& program, int seconds = 180)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (site_processes(program).empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The session id of sorbane's refresh page ("" when the answer has none).
inline std::string refreshed_session(const std::string& page)
{
    const std::string key = "ufid=";
    const size_t at = page.find("URL=");
    if (at == std::string::npos) return "";
    const size_t start = page.find(key, at);
    if (start == std::string::npos) return "";
    const size_t end = page.find_first_of("&\"", start);
    return page.substr(start + key.size(), end - start - key.size());
}

// A session made by the real sorbane, with the site's default entry as its table file.
inline std::string new_session_with_table()
{
    const Outcome o = run_cgi("sorbane", "context=deposit-en");
    const std::string id = refreshed_session(o.out);
    if (id.empty()) return "";
    const std::string dir = sessions() + id + "/";
    velk_test::write_file(dir + "Table-db.odb", velk_test::read_file(site_test::Site().config + "/default-entry.odb"));
    velk_test::write_file(dir + "View-db.odb", velk_test::read_file(site_test::Site().config + "/View-qarn.odb"));
    return id;
}

// A restart that reaches the operation driver: the session opens.
inline bool session_opens(const std::string& id, std::string* answer = nullptr)
{
    const Outcome o = run_cgi("sorbane", "ufid=" + id + "&context=deposit-en");
    if (answer != nullptr) *answer = o.out + o.err;
    return o.status == 1 && refreshed_session(o.out) == id && o.out.find("/ovinrod?") != std::string::npos;
}

} // namespace fault_test
