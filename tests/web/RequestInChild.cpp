// Forked-child runner of request decoding: environment, standard input and output and
// the log are files in a private folder; the decoded rows come back serialized.
#include "RequestInChild.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

#include "RequestDecoding.h"
#include "TestSupport.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

namespace velk_test {

namespace {

// A variable that a decoder reads but that is missing from this list would reach the child from
// the environment of the test run.
const char* const kCgiVariables[] = {"REQUEST_METHOD", "CONTENT_TYPE", "CONTENT_LENGTH",
                                     "QUERY_STRING",   "REMOTE_HOST",  "SERVER_NAME",
                                     "SERVER_PORT"};

// The child's table: static, so rows it fills stay reachable until it ends.
entry g_childTable[VELK_MAX_ENTRIES];

// A field is one flag byte, a length and the bytes: "ab" gives '1', 2, "ab". Null writes '0' and a
// length of 0, which keeps it apart from an empty string. take_text reads the same layout.
void put_text(FILE* out, const char* text) {
    std::fputc(text != nullptr ? '1' : '0', out);
    const unsigned long long n = text != nullptr ? std::strlen(text) : 0;
    std::fwrite(&n, sizeof n, 1, out);
    if (n > 0)
        std::fwrite(text, 1, n, out);
}

std::optional<std::string> take_text(const std::string& data, std::size_t& at) {
    const bool present = data.at(at++) == '1';
    unsigned long long n = 0;
    std::memcpy(&n, data.data() + at, sizeof n);
    at += sizeof n;
    std::string text = data.substr(at, n);
    at += n;
    if (!present)
        return std::nullopt;
    return text;
}

// Ends by _exit, so the forked copy of the test program runs no destructors or exit handlers and
// the folder stays for the parent to read.
[[noreturn]] void run_child(const ChildRequest& request, const TempDir& dir,
                            const std::function<int(entry*)>& decode) {
    for (const char* name : kCgiVariables)
        unsetenv(name);
    for (const auto& [name, value] : request.env)
        setenv(name.c_str(), value.c_str(), 1);
    if (std::freopen(dir.file("stdin").c_str(), "rb", stdin) == nullptr ||
        std::freopen(dir.file("stdout").c_str(), "wb", stdout) == nullptr) {
        _exit(120);
    }
    jeq_open_log("test", dir.file("log").c_str());
    jeq_set_debug_level(10);
    std::memset(g_childTable, 0, sizeof g_childTable);
    const int count = decode(g_childTable);
    // _exit does not flush stdio buffers, so what decode printed could be lost without this.
    std::fflush(stdout);
    FILE* rows = std::fopen(dir.file("rows").c_str(), "wb");
    if (rows == nullptr)
        _exit(121);
    std::fwrite(&count, sizeof count, 1, rows);
    const int cut = ht_request_was_cut() ? 1 : 0;
    std::fwrite(&cut, sizeof cut, 1, rows);
    // A negative count writes no rows, and one beyond the table stops at its end.
    for (int i = 0; i < count && i < VELK_MAX_ENTRIES; ++i) {
        put_text(rows, g_childTable[i].name);
        put_text(rows, g_childTable[i].val);
        put_text(rows, g_childTable[i].file);
        std::fwrite(&g_childTable[i].isFile, sizeof(int), 1, rows);
        std::fwrite(&g_childTable[i].replaced, sizeof(int), 1, rows);
    }
    std::fclose(rows);
    jeq_close_log();
    _exit(0);
}

// Reads in the order run_child wrote. Without a file, as when the decoder ended the process, count
// stays -1.
void read_rows(const std::string& path, ChildRun& run) {
    if (!file_exists(path))
        return;
    const std::string data = read_file(path);
    std::size_t at = 0;
    std::memcpy(&run.count, data.data(), sizeof run.count);
    at += sizeof run.count;
    int cut = 0;
    std::memcpy(&cut, data.data() + at, sizeof cut);
    at += sizeof cut;
    run.cut = cut != 0;
    // A negative count cast to size_t would ask for a huge reserve.
    run.rows.reserve(static_cast<std::size_t>(std::max(run.count, 0)));
    while (at < data.size()) {
        DecodedRow row;
        row.name = take_text(data, at);
        row.val = take_text(data, at);
        row.file = take_text(data, at);
        std::memcpy(&row.isFile, data.data() + at, sizeof(int));
        at += sizeof(int);
        std::memcpy(&row.replaced, data.data() + at, sizeof(int));
        at += sizeof(int);
        run.rows.push_back(std::move(row));
    }
}

} // namespace

ChildRun run_request_in_child(const ChildRequest& request,
                              const std::function<int(entry* table)>& decode) {
    TempDir dir;
    write_file(dir.file("stdin"), request.body);
    // Empties the buffers before the fork; otherwise the child would inherit pending output and
    // could write it a second time.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0)
        run_child(request, dir, decode);
    ChildRun run;
    int status = 0;
    // A failed fork or wait leaves status at -1.
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return run;
    // A child killed by a signal gets 128 plus its number, so signal 11 reads as 139.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (file_exists(dir.file("stdout")))
        run.out = read_file(dir.file("stdout"));
    if (file_exists(dir.file("log")))
        run.log = read_file(dir.file("log"));
    read_rows(dir.file("rows"), run);
    return run;
}

} // namespace velk_test
