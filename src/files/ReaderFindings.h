// What the site's readers could not read in a file, one finding a line, as the converters
// (bodrenel, brastwole, starcopy) tell it on their standard error: "<program>: <file>: line <N>:
// <what>". The upload program reads the findings back from a converter's log, so that the
// depositor learns where and why an upload cannot be read; so too an output the converter could
// not write ("<program>: <file>: cannot be written: <the system's words>"), so that the depositor
// learns that the server, not the upload, failed, and why.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

// The text of one finding about `file`, with its line end.
std::string reader_finding(const std::string& file, long line, const std::string& what);

// Each line of `text` as `program` tells it: after the program's name and ": ".
std::string told_by(const std::string& program, const std::string& text);

struct ReaderFinding {
    long line;
    std::string what;
};

// At most `most` findings about `file` (named as the converter was given it) from the start of
// a converter's log; every other line is passed over. Only the start of the log is read, where
// a failing reader puts its findings, and each `what` is cut to `longest` bytes.
std::vector<ReaderFinding> reader_findings(std::istream& log, const std::string& file,
                                           std::size_t most, std::size_t longest);

// The text of an output `file` a converter could not write, with the system's reason (`error`,
// an errno value; 0 for none known), and its line end.
std::string unwritten_output(const std::string& file, int error);

// The system's words of the first output a converter's text tells it could not write; "" when
// it tells of none.
std::string unwritten_output_reason(const std::string& text);
