// A CGI program for tests and the start-up benchmark: it starts up as every program of
// the site does, opens the shared log, and answers with a page that lists the decoded
// parameters and the globals start-up filled, every value escaped; a test may have it run a
// line as an outside program first.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

#include "BoundedRun.h"
#include "CgiStartup.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

// One line per value: HTML-escaped, with control characters as character references
// so that a value never spans lines.
void put_value(const char* text)
{
    std::string escaped = html_escape(text != nullptr ? text : "");
    for (unsigned char c : escaped) {
        if (c < 0x20 || c == 0x7f) std::printf("&#%d;", c);
        else std::putchar(c);
    }
    std::putchar('\n');
}

// The password is the one global a page never shows.
bool shown(const char* name) { return std::string(name) != "VELK_DB_PW"; }

// Start-up removes the request's upload folder when the process ends: a test that looks at
// what the decoder stored names a folder in VELK_TEST_KEEP_UPLOADS to get a copy of it, taken
// before the end, and the folder's mode as a line of the page.
void keep_uploads()
{
    const char* keep = std::getenv("VELK_TEST_KEEP_UPLOADS");
    struct stat st {};
    if (keep == nullptr || stat(VELK_SESSION_UPLOAD_PATH, &st) != 0) return;
    std::printf("UPLOAD_MODE=%o\n", static_cast<unsigned>(st.st_mode & 0777));
    std::error_code ignored;
    std::filesystem::copy(VELK_SESSION_UPLOAD_PATH, keep, std::filesystem::copy_options::recursive, ignored);
}

// A request whose program is still running when the request is killed: a test names a shell
// line in VELK_TEST_RUN_LINE, and the request runs it as the site runs every outside program,
// before it answers.
void run_test_line()
{
    const char* line = std::getenv("VELK_TEST_RUN_LINE");
    if (line == nullptr) return;
    ProgramStart program;
    program.path = "/bin/sh";
    program.argv = {"sh", "-c", line};
    run_bounded(program, "the test's line", RunBound{60, Leftovers::Ended});
}

} // namespace

// VELK_TEST_OPT chooses the start-up option (default 1: no uploads).
int main(int, char** argv)
{
    const char* opt = std::getenv("VELK_TEST_OPT");
    velk_get_environment(opt != nullptr ? std::atoi(opt) : 1, argv[0]);
    jeq_open_log(argv[0], VELK_LOGFILE_NAME);
    jeq_set_debug_level(JEQ_GLOBAL_DEBUG_LEVEL);
    jeq_log_message(1, "web_startup_cgi answering session %s", VELK_UNIQUE_ID);
    run_test_line();

    std::fputs("Content-type: text/html\n\n<html><body><pre>\n", stdout);
    std::printf("PID=%ld\n", static_cast<long>(getpid()));
    std::printf("NENTRIES=%d\n", nentries);
    for (int i = 0; i < nentries; ++i) {
        std::printf("ENTRY %d isFile=%d name=", i, entries[i].isFile);
        put_value(entries[i].name);
        std::printf("ENTRY %d val=", i);
        put_value(entries[i].val);
        std::printf("ENTRY %d file=", i);
        put_value(entries[i].file);
        std::printf("ENTRY %d marked=%d\n", i, entries[i].replaced);
        if (entries[i].sent != nullptr)
            std::printf("ENTRY %d sent=%s\n", i,
                        html_escape_bytes(std::string_view(entries[i].sent, entries[i].sentLength)).c_str());
    }
#define SHOW_TEXT(name)                  \
    if (shown(#name)) {                  \
        std::fputs(#name "=", stdout);   \
        put_value(name);                 \
    }
#define SHOW_NUMBER(name) std::printf(#name "=%d\n", static_cast<int>(name));
    VELK_TEXT_GLOBALS(SHOW_TEXT)
    VELK_NUMBER_GLOBALS(SHOW_NUMBER)
    VELK_FLAG_GLOBALS(SHOW_NUMBER)
#undef SHOW_TEXT
#undef SHOW_NUMBER
    std::fputs("WHICH_STYLESHEET=", stdout);
    put_value(WHICH_STYLESHEET);
    keep_uploads();
    std::fputs("</pre></body></html>\n", stdout);
    jeq_close_log();
    return 0;
}
