// A program run on a pseudo-terminal, so a test can type replies only after it has seen the
// prompt that asks for them, as a user at a terminal would.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace velk_test {

class PtySession {
public:
    enum class Output { Terminal, Pipe };

    // Starts `program` with `args` on a new terminal without echo or output translation; with
    // Output::Pipe its standard output goes to a pipe instead, as when it is piped into a pager.
    PtySession(const std::string& program, const std::vector<std::string>& args,
               Output output = Output::Terminal);
    ~PtySession(); // kills the program if it is still running
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Reads until `text` has appeared after the previous match; false on timeout or end.
    bool expect(const std::string& text, int timeout_ms = 10000);
    void type(const std::string& text);
    // Reads to the end and returns the exit status (128 + signal number after a signal).
    int wait(int timeout_ms = 10000);

    const std::string& output() const { return output_; } // everything the program wrote

private:
    bool read_some(int timeout_ms); // false at the end of the output or on timeout

    int master_ = -1;
    int output_fd_ = -1; // the master, or the reading end of the output pipe
    pid_t pid_ = -1;
    std::string output_;
    std::size_t matched_ = 0; // output_ up to here has been consumed by expect()
};

} // namespace velk_test
