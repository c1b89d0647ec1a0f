// Runs the start-up test program as a real CGI process inside a laid-out temporary site
// and reads its answer: the globals it lists and the decoded parameters.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "cgi/TestSite.h"

namespace startup_test {

struct CgiRequest {
    std::string method = "GET";
    std::string query;                        // QUERY_STRING, when not empty
    std::string body;                         // standard input
    std::string contentType;                  // CONTENT_TYPE, when not empty
    std::optional<std::string> contentLength; // CONTENT_LENGTH; the body's size for a POST
    std::map<std::string, std::string> env;   // more variables (HTTP_HOST ...)
    int opt = 1;                              // start-up option of the program
};

// One decoded parameter as the page lists it (values HTML-escaped).
struct PageEntry {
    int isFile = 0;
    std::string name, val, file;
    int marked = 0;   // bytes of the value or of the stored name were replaced
    std::string sent; // a file's name as sent, each byte outside printable ASCII as \xNN
};

struct CgiAnswer {
    velk_test::RunResult run;
    std::map<std::string, std::string> globals; // NAME=value lines of the page
    std::vector<PageEntry> entries;

    const std::string& global(const std::string& name) const;
};

// A temporary site W with the test program and a configuration file.
class TestSite {
public:
    explicit TestSite(const velk_site::ConfigOverrides& config = {});

    const std::string& W() const { return dir_.path(); }
    const std::string& program() const { return program_; }
    void write_config(const velk_site::ConfigOverrides& config) const { velk_site::write_config(W(), config); }
    std::string shared_log() const { return W() + "/velk/scratch/qarn-velk-8080.log"; }

    CgiAnswer run(const CgiRequest& request) const;

private:
    velk_test::TempDir dir_;
    std::string program_;
};

// Standard error without the note that a new site has no configuration cache yet.
std::string without_first_build_note(const std::string& err);

// Every file and folder below root, relative, sorted.
std::vector<std::string> tree(const std::string& root);

} // namespace startup_test
