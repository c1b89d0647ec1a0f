// Runs a piece of request handling in a forked child with its own CGI environment,
// standard input and log, and brings back what it wrote and the parameter rows it
// decoded, so that decoders that end the process can be tested like those that return.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CgiEntry.h"

namespace velk_test {

// One decoded parameter as the child saw it (null strings stay absent).
struct DecodedRow {
    std::optional<std::string> name;
    std::optional<std::string> val;
    std::optional<std::string> file;
    int isFile = 0;
    int replaced = 0;
};

struct ChildRun {
    int status = -1;              // exit status of the child
    std::string out;              // its standard output
    std::string log;              // its log file (threshold 10)
    int count = -1;               // what the body returned
    std::vector<DecodedRow> rows; // the first `count` rows of the table it filled
    bool cut = false;             // the decoder left parameters out (ht_request_was_cut)
};

struct ChildRequest {
    std::map<std::string, std::string> env; // CGI variables; the others are unset
    std::string body;                       // standard input
};

// Runs `decode(table)` in a child; the child's CGI variables are exactly `request.env`.
ChildRun run_request_in_child(const ChildRequest& request,
                              const std::function<int(entry* table)>& decode);

} // namespace velk_test
