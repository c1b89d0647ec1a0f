// The start-up test harness: the site, the CGI environment of a request, and the parsing
// of the test program's page.
#include "StartupHarness.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace startup_test {

namespace {

// Runs the test program as a CGI process in a laid-out site and turns its printed page back into
// data. The TestSite constructor prepares the folders and configuration. Each run then builds the
// environment, starts the program and hands its output to parse_page, which fills the answer's
// entries and globals. Two helpers support comparisons: one filters standard error, the other
// lists a folder tree.
const std::string EMPTY;

void parse_page(CgiAnswer& answer)
{
    std::istringstream in(answer.run.out);
    std::string line;
    while (std::getline(in, line)) {
        int index = 0;
        char field[8] = {};
        int consumed = 0;
        // %n is not counted in sscanf's result, so 2 means both the index and the field name were
        // read. For "ENTRY 0 isFile=1 name=up" the rest is "=1 name=up": atoi, started one
        // character later, stops at the blank and gives 1, and the name is "up".
        if (std::sscanf(line.c_str(), "ENTRY %d %7[a-zA-Z]%n", &index, field, &consumed) == 2) {
            // The lines of one parameter arrive separately, so the list grows on the first one and
            // later lines fill the same entry.
            if (static_cast<int>(answer.entries.size()) <= index) answer.entries.resize(index + 1);
            PageEntry& e = answer.entries[index];
            const std::string rest = line.substr(consumed);
            auto value_after = [&](const std::string& tag) {
                const auto at = rest.find(tag);
                return at == std::string::npos ? std::string() : rest.substr(at + tag.size());
            };
            if (std::string(field) == "isFile") {
                e.isFile = std::atoi(rest.c_str() + 1);
                e.name = value_after("name=");
            } else if (std::string(field) == "val") {
                // The search stops at the first "=", the one after the field name, so a value such
                // as "a=b" stays whole.
                e.val = value_after("=");
            } else if (std::string(field) == "file") {
                e.file = value_after("=");
            } else if (std::string(field) == "marked") {
                e.marked = std::atoi(rest.c_str() + 1);
            } else if (std::string(field) == "sent") {
                e.sent = value_after("=");
            }
            continue;
        }
        const auto eq = line.find('=');
        // Global names start with a capital, which keeps markup lines out; the Content-type header
        // has a capital but no "=". If a name came twice, emplace would keep the first value.
        if (eq != std::string::npos && eq > 0 && std::isupper(static_cast<unsigned char>(line[0]))) {
            answer.globals.emplace(line.substr(0, eq), line.substr(eq + 1));
        }
    }
}

} // namespace

// A global the page did not list reads the same as one listed empty; look in globals itself to
// tell them apart.
const std::string& CgiAnswer::global(const std::string& name) const
{
    const auto it = globals.find(name);
    return it == globals.end() ? EMPTY : it->second;
}

TestSite::TestSite(const velk_site::ConfigOverrides& config)
{
    // The folders must exist before the configuration is written, because opening the output file
    // does not create them.
    program_ = velk_site::lay_out(W(), velk_test::program_path("web_startup_cgi"));
    velk_site::write_config(W(), config);
}

CgiAnswer TestSite::run(const CgiRequest& request) const
{
    velk_test::RunOptions options;
    options.clear_env = true;
    options.env = velk_site::cgi_environment(W());
    options.env["REQUEST_METHOD"] = request.method;
    options.env["VELK_TEST_OPT"] = std::to_string(request.opt);
    if (!request.query.empty()) options.env["QUERY_STRING"] = request.query;
    if (!request.contentType.empty()) options.env["CONTENT_TYPE"] = request.contentType;
    // An explicit length is sent as it stands, whatever the method or the body's real size, so a
    // case can send a mismatch. Without one, a POST gets the body's size and other methods get no
    // CONTENT_LENGTH.
    if (request.contentLength) options.env["CONTENT_LENGTH"] = *request.contentLength;
    else if (request.method == "POST") options.env["CONTENT_LENGTH"] = std::to_string(request.body.size());
    // Applied last, so a request's own variables replace those set above.
    for (const auto& [name, value] : request.env) options.env[name] = value;
    options.stdin_data = request.body;
    options.cwd = velk_site::cgi_dir(W());

    CgiAnswer answer;
    answer.run = velk_test::run_program(program_, {}, options);
    parse_page(answer);
    return answer;
}

// Standard error without the note that a new site has no cache yet.
std::string without_first_build_note(const std::string& err)
{
    std::string out;
    std::size_t at = 0;
    while (at < err.size()) {
        std::size_t end = err.find('\n', at);
        // The end lies past the line feed, so kept lines keep theirs, and a last line without one
        // is handled too.
        end = end == std::string::npos ? err.size() : end + 1;
        const std::string line = err.substr(at, end - at);
        // Both parts must match, so the same message about a file that is not a .psf stays in the
        // result.
        if (!(line.starts_with("error getting stats for file: '") && line.find(".psf' : ") != std::string::npos)) {
            out += line;
        }
        at = end;
    }
    return out;
}

std::vector<std::string> tree(const std::string& root)
{
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        out.push_back(std::filesystem::relative(e.path(), root).string());
    }
    // Directory iteration has no fixed order; sorting makes two listings comparable.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace startup_test
