// A form save or a restart killed while lighttpd serves it: its CGI process dies, or the
// browser goes away before the answer. The server serves on, the session still opens, and
// its table and view files read whole, the table file holding the value before the save or
// the value saved.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../load/LoadClient.h"
#include "CifFileObj.h"
#include "ISTable.h"

namespace {

using site_test::Site;
using site_test::SiteServer;

// The first child of `parent` whose command line names `program`; -1 when there is none.
pid_t child_running(pid_t parent, const std::string& program)
{
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...: the command may hold blanks, so read after its ")".
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        long ppid = -1;
        rest >> state >> ppid;
        if (ppid != parent) continue;
        std::ifstream cmd(entry.path() / "cmdline", std::ios::binary);
        const std::string cmdline((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
        if (cmdline.find("/" + program) != std::string::npos) return static_cast<pid_t>(std::stol(name));
    }
    return -1;
}

// Waits (at most `ms`) until no `program` runs under the server; false when one still does.
bool wait_until_gone(pid_t server, const std::string& program, int ms)
{
    for (int waited = 0; waited < ms; waited += 10) {
        if (child_running(server, program) < 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Every table of every block, with its rows and columns; "unreadable: ..." when the file
// cannot be read through.
std::map<std::string, std::string> table_shapes(const std::string& path)
{
    std::map<std::string, std::string> shapes;
    try {
        CifFileObj file(path.c_str(), READ_MODE, 140, "?", 0, 0);
        const std::vector<std::vector<std::string>> names = file.TableNamesByBlock();
        for (int b = 0; b < file.GetNumBlocks() && b < static_cast<int>(names.size()); ++b) {
            std::unique_ptr<char[]> block(file.GetBlockName(b));
            for (const std::string& table : names[b]) {
                ISTable* t = file.GetTablePtr(block.get(), table.c_str());
                shapes[std::string(block.get()) + "." + table] =
                    t == nullptr ? "missing" : std::to_string(t->GetNumRows()) + "x" + std::to_string(t->GetNumColumns());
            }
        }
        file.CloseFile(TblFileObj::DONT_MAKE_BIN, 0);
    } catch (const std::exception& e) {
        shapes["unreadable"] = e.what();
    }
    return shapes;
}

// What changes when a file is written in place or replaced: inode, size and change time.
std::string file_state(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return "(none)";
    return std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_ctim.tv_sec) +
           "." + std::to_string(st.st_ctim.tv_nsec);
}

// How a request is broken off: its CGI process killed a time after it started or as soon as
// a watched file changes, or the client gone a time after sending it.
enum class Break { Never, KillAfter, KillOnChange, ClientGone };

// A request (whole HTTP text) sent and broken off as `how` says, through the server whose
// CGI process runs `program`; the milliseconds until that process is gone (finished, killed
// or run to its end).
int send_and_break(SiteServer& server, const std::string& program, const std::string& request, Break how,
                   int ms, const std::string& watched)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t lighttpd = server.server().pid();
    const auto send = [&] {
        const int fd = site_test::Connect(server.port());
        if (fd < 0) return;
        if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            if (how == Break::ClientGone) {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            } else {
                char buf[4096];
                while (read(fd, buf, sizeof buf) > 0) {
                }
            }
        }
        shutdown(fd, SHUT_RDWR);
        close(fd);
    };
    if (how == Break::ClientGone) {
        send();
    } else {
        const std::string before = watched.empty() ? "" : file_state(watched);
        auto answer = std::async(std::launch::async, send);
        // The program under the server, unless it was done before it was seen.
        pid_t pid = -1;
        while (pid <= 0 && answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            pid = child_running(lighttpd, program);
        if (pid > 0 && how == Break::KillAfter) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        while (pid > 0 && how == Break::KillOnChange && file_state(watched) == before && kill(pid, 0) == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (pid > 0 && how != Break::Never) kill(pid, SIGKILL);
        answer.get();
    }
    EXPECT_TRUE(wait_until_gone(lighttpd, program, 60000));
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

std::string post_request(const std::string& path, const std::string& body)
{
    return "POST " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(ServedFaults, FormSaveKilledMidwayLeavesTheSessionWhole)
{
    if (!load_test::FormCycleAvailable(VELK_BIN_DIR)) GTEST_SKIP() << "the form programs are not built";
    ASSERT_SITE_LAID_OUT();
    SiteServer server;
    ASSERT_TRUE(server.ok());
    const std::string id = load_test::StartSession(server.port());
    ASSERT_FALSE(id.empty());
    const std::string table = Site().root + "/velk/sessions/qarn-velk/" + id + "/Table-db.odb";
    const std::string formPath = load_test::GroupFormPath(id, "entry_information");

    load_test::Form form = load_test::ParseForm(server.Get(formPath).body);
    const std::string field = load_test::FirstCellField(form);
    ASSERT_FALSE(field.empty());
    const size_t cgi = form.action.find("/cgi-bin/");
    ASSERT_NE(cgi, std::string::npos) << form.action;
    const std::string action = form.action.substr(cgi);
    form["SUBMIT"] = "Save Changes";
    // What the session's form shows in the field now.
    const auto stored = [&] {
        const load_test::Form shown = load_test::ParseForm(server.Get(formPath).body);
        const std::string* v = shown.find(field);
        return v != nullptr ? *v : std::string("(no field)");
    };

    // Posts the form with `value` in the field and breaks it off `ms` after the program
    // started; the milliseconds the program ran.
    const auto save = [&](const std::string& value, Break how, int ms) {
        form[field] = value;
        return send_and_break(server, "folweth", post_request(action, form.Encoded()), how, ms, table);
    };

    // One whole save first, timed: later saves change only the field's value, and are broken
    // off at points spread over that time. (The field is the entry's saveframe label, stored as
    // one word, so the values are words.)
    const int whole = save("saved_whole", Break::Never, 0);
    const std::map<std::string, std::string> shapes = table_shapes(table);
    ASSERT_EQ(shapes.count("unreadable"), 0u) << shapes.begin()->second;
    std::string value = stored();
    ASSERT_EQ(value, "saved_whole");

    const struct {
        const char* what;
        Break how;
        int percent;  // of the whole save's time
    } breaks[] = {
        {"CGI process killed", Break::KillAfter, 0},
        {"CGI process killed", Break::KillAfter, 40},
        {"CGI process killed", Break::KillAfter, 60},
        {"CGI process killed as the table file changes", Break::KillOnChange, 0},
        {"client gone", Break::ClientGone, 0},
        {"client gone", Break::ClientGone, 50},
    };
    int n = 0;
    for (const auto& b : breaks) {
        const int ms = whole * b.percent / 100;
        SCOPED_TRACE(std::string(b.what) + " after " + std::to_string(ms) + " ms");
        const std::string posted = "broken_save_" + std::to_string(++n);
        save(posted, b.how, ms);
        EXPECT_EQ(table_shapes(table), shapes);
        const std::string now = stored();
        EXPECT_TRUE(now == value || now == posted) << "the field holds \"" << now << "\"";
        value = now;
        const site_test::Answer restart =
            server.Get("/cgi-bin/qarn-velk/sorbane?ufid=" + load_test::UrlEncode(id) + "&context=deposit-en");
        EXPECT_EQ(load_test::RefreshedSession(restart.body), id) << restart.body;
    }
}

// The restart rebuilds the session's view and table files. Killed at any moment, it leaves
// both as they were or as rebuilt: every form still draws, the table file holds the same
// tables, and the next whole restart leaves none of its work files behind.
TEST(ServedFaults, RestartKilledMidwayLeavesTheSessionWhole)
{
    if (!load_test::FormCycleAvailable(VELK_BIN_DIR)) GTEST_SKIP() << "the form programs are not built";
    ASSERT_SITE_LAID_OUT();
    SiteServer server;
    ASSERT_TRUE(server.ok());
    const std::string id = load_test::StartSession(server.port());
    ASSERT_FALSE(id.empty());
    const std::string dir = Site().root + "/velk/sessions/qarn-velk/" + id + "/";
    const std::string table = dir + "Table-db.odb", view = dir + "View-db.odb";
    const std::string formPath = load_test::GroupFormPath(id, "entry_information");
    const std::string restartPath = "/cgi-bin/qarn-velk/ovinrod?op=edit&ufid=" + load_test::UrlEncode(id) +
                                    "&context=deposit-en";
    ASSERT_EQ(server.Get(formPath).status, 200);
    const auto form_draws = [&] {
        const site_test::Answer a = server.Get(formPath);
        return a.status == 200 && !load_test::ParseForm(a.body).action.empty();
    };

    // Runs a restart and breaks it off: `ms` after the program started, or as soon as
    // `watched` changes; the milliseconds the program ran.
    const auto restart = [&](Break how, int ms, const std::string& watched) {
        const std::string request = "GET " + restartPath + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        return send_and_break(server, "ovinrod", request, how, ms, watched);
    };

    const int whole = restart(Break::Never, 0, "");
    const std::map<std::string, std::string> shapes = table_shapes(table);
    ASSERT_EQ(shapes.count("unreadable"), 0u) << shapes.begin()->second;
    const std::map<std::string, std::string> viewShapes = table_shapes(view);
    ASSERT_EQ(viewShapes.count("unreadable"), 0u);
    ASSERT_TRUE(form_draws());

    const struct {
        const char* what;
        Break how;
        int percent; // of the whole restart's time
        std::string watched;
    } breaks[] = {
        {"killed", Break::KillAfter, 0, ""},      {"killed", Break::KillAfter, 20, ""},
        {"killed", Break::KillAfter, 40, ""},     {"killed", Break::KillAfter, 60, ""},
        {"killed", Break::KillAfter, 80, ""},     {"killed", Break::KillAfter, 95, ""},
        {"killed as the view file changes", Break::KillOnChange, 0, view},
        {"killed as its work file appears", Break::KillOnChange, 0, dir + "View-db.odb.restart"},
        {"killed as the table file changes", Break::KillOnChange, 0, table},
        {"client gone", Break::ClientGone, 30, ""},
    };
    for (const auto& b : breaks) {
        const int ms = whole * b.percent / 100;
        SCOPED_TRACE(std::string(b.what) + " after " + std::to_string(ms) + " ms");
        restart(b.how, ms, b.watched);
        EXPECT_EQ(table_shapes(table), shapes);
        EXPECT_EQ(table_shapes(view), viewShapes);
        EXPECT_TRUE(form_draws());
        const site_test::Answer again =
            server.Get("/cgi-bin/qarn-velk/sorbane?ufid=" + load_test::UrlEncode(id) + "&context=deposit-en");
        EXPECT_EQ(load_test::RefreshedSession(again.body), id) << again.body;
    }

    restart(Break::Never, 0, "");
    EXPECT_EQ(table_shapes(table), shapes);
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename();
        // The restarts' CIF copies stay, as every restart leaves its own.
        EXPECT_FALSE(name.ends_with(".restart")) << name;
    }
}

} // namespace
